#include "InterruptHold.h"

#include <iterator>

namespace ztxhost {

namespace {

volatile std::sig_atomic_t gReceived = 0;

void Note(int signal) {
    gReceived = signal;
}

}  // namespace

InterruptHold::InterruptHold() {
    gReceived = 0;
    struct sigaction hold {};
    hold.sa_handler = Note;
    // The commit's own reads and writes go on as if nothing came.
    hold.sa_flags = SA_RESTART;
    sigemptyset(&hold.sa_mask);
    for (std::size_t i = 0; i < std::size(kHeld); ++i) {
        sigaction(kHeld[i], nullptr, &previous_[i]);
        if (previous_[i].sa_handler != SIG_IGN) {
            sigaction(kHeld[i], &hold, nullptr);
        }
    }
}

InterruptHold::~InterruptHold() {
    for (std::size_t i = 0; i < std::size(kHeld); ++i) {
        sigaction(kHeld[i], &previous_[i], nullptr);
    }
}

int InterruptHold::Received() const {
    return gReceived;
}

std::string SignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal " + std::to_string(signal);
    }
}

}  // namespace ztxhost
