#include "InterruptHold.h"

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace ztxhost {

namespace {

volatile std::sig_atomic_t gReceived = 0;

// Where an InterruptExit stands.  A signal may come on any of the host's
// threads: whichever of a signal's handler and the end of a put-off moves
// the exit from kOpen to kEnding ends the host, and only one can.
enum ExitState : int { kNoExit, kOpen, kPutOff, kEnding };
std::atomic<int> gExitState{kNoExit};
// The signal that came while the exit was not open.
std::atomic<int> gPutOffSignal{0};
// What the ending says and removes; changed only while no signal can end
// the host.
const char* gNotice = "";
std::size_t gNoticeSize = 0;
const char* gLeftover = nullptr;

const char* NameOf(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return nullptr;
    }
}

// Only what a signal handler may call.
[[noreturn]] void EndNow(int signal) {
    const char* name = NameOf(signal);
    char prefix[] = "ztxhost: ";
    char blank[] = " ";
    char lineEnd[] = "\n";
    iovec parts[] = {{prefix, std::strlen(prefix)},
                     {const_cast<char*>(name), std::strlen(name)},
                     {blank, 1},
                     {const_cast<char*>(gNotice), gNoticeSize},
                     {lineEnd, 1}};
    // An error stream that nobody reads would hold the host here for good.
    pollfd err{STDERR_FILENO, POLLOUT, 0};
    if (::poll(&err, 1, 0) == 1 && (err.revents & POLLOUT) != 0) {
        ::writev(STDERR_FILENO, parts, static_cast<int>(std::size(parts)));
    }
    if (gLeftover != nullptr) {
        ::unlink(gLeftover);
    }
    ::_exit(128 + signal);
}

void Note(int signal) {
    gReceived = signal;
}

void EndOrPutOff(int signal) {
    gPutOffSignal.store(signal);
    int open = kOpen;
    if (gExitState.compare_exchange_strong(open, kEnding)) {
        EndNow(signal);
    }
}

// Moves an open exit to kPutOff; false when there is none open.  Waits
// for the end when a signal ends the host on another thread.
bool PutOffSignals() {
    int open = kOpen;
    while (!gExitState.compare_exchange_strong(open, kPutOff)) {
        if (open != kEnding) {
            return false;
        }
        ::pause();
        open = kOpen;
    }
    return true;
}

void Install(void (*handler)(int), struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = handler;
    // What the step reads and writes goes on as if nothing came while the
    // signal is held.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : kInterrupts) {
        sigaddset(&action.sa_mask, signal);
    }
    for (std::size_t i = 0; i < std::size(kInterrupts); ++i) {
        sigaction(kInterrupts[i], nullptr, &previous[i]);
        if (previous[i].sa_handler != SIG_IGN) {
            sigaction(kInterrupts[i], &action, nullptr);
        }
    }
}

void Restore(const struct sigaction* previous) {
    for (std::size_t i = 0; i < std::size(kInterrupts); ++i) {
        sigaction(kInterrupts[i], &previous[i], nullptr);
    }
}

}  // namespace

InterruptHold::InterruptHold() {
    gReceived = 0;
    Install(Note, previous_);
}

InterruptHold::~InterruptHold() {
    Restore(previous_);
}

int InterruptHold::Received() const {
    return gReceived;
}

InterruptExit::InterruptExit(std::string notice) : notice_(std::move(notice)) {
    gNotice = notice_.data();
    gNoticeSize = notice_.size();
    gLeftover = nullptr;
    gPutOffSignal.store(0);
    gExitState.store(kOpen);
    Install(EndOrPutOff, previous_);
}

InterruptExit::~InterruptExit() {
    PutOffSignals();
    Restore(previous_);
    gExitState.store(kNoExit);
    gLeftover = nullptr;
    if (const int signal = gPutOffSignal.load(); signal != 0) {
        std::raise(signal);
    }
}

void InterruptExit::SetNotice(std::string notice) {
    notice_ = std::move(notice);
    gNotice = notice_.data();
    gNoticeSize = notice_.size();
}

void InterruptExit::RemoveWhenEnding(std::string path) {
    leftover_ = std::move(path);
    gLeftover = leftover_.empty() ? nullptr : leftover_.c_str();
}

InterruptExit::PutOff::PutOff() : active_(PutOffSignals()) {}

InterruptExit::PutOff::~PutOff() {
    if (!active_) {
        return;
    }
    gExitState.store(kOpen);
    const int signal = gPutOffSignal.load();
    int open = kOpen;
    if (signal != 0 && gExitState.compare_exchange_strong(open, kEnding)) {
        EndNow(signal);
    }
}

std::string SignalName(int signal) {
    const char* name = NameOf(signal);
    return name != nullptr ? name : "signal " + std::to_string(signal);
}

}  // namespace ztxhost
