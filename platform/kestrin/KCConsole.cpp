/*
 * Gathers each line in its own stream object and writes it under one process-wide lock, which also
 * guards the choice of sink.
 */
#include "KCConsole.h"

#include <csignal>
#include <iostream>
#include <mutex>

#include <pthread.h>

namespace {

std::mutex& ConsoleLock() {
    static std::mutex lock;
    return lock;
}

std::ostream* glbSink = nullptr;

}  // namespace

KCConsoleStream::~KCConsoleStream() {
    std::lock_guard lock(ConsoleLock());
    std::ostream& out = glbSink != nullptr ? *glbSink : std::cout;
    out << line_.str();
    out.flush();
}

// The object is built directly in the caller, so its destructor, and with it the write, runs once.
KCConsoleStream GlbGetCout(int) {
    return KCConsoleStream();
}

void KCSetConsoleSinkForTesting(std::ostream* sink) {
    std::lock_guard lock(ConsoleLock());
    glbSink = sink;
}

void KCInitCatchSignal() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        sigaddset(&signals, number);
    }
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}
