// InterruptHold: while it lives, a signal that would end the host at once
// (SIGINT, SIGTERM, SIGHUP) is held instead, so that work which must run
// whole, a commit that writes with one manager after the other, runs to
// its end; its owner asks afterwards whether one came and ends the run
// then.  A signal that the host was started to ignore stays ignored.  One
// hold lives at a time.
#ifndef TOOLS_ZTXHOST_INTERRUPTHOLD_H_
#define TOOLS_ZTXHOST_INTERRUPTHOLD_H_

#include <csignal>
#include <string>

namespace ztxhost {

class InterruptHold {
  public:
    InterruptHold();
    // The actions the signals had before come back.
    ~InterruptHold();
    InterruptHold(const InterruptHold&) = delete;
    InterruptHold& operator=(const InterruptHold&) = delete;

    // The last signal that came while held, or 0.
    int Received() const;

  private:
    static constexpr int kHeld[] = {SIGINT, SIGTERM, SIGHUP};

    struct sigaction previous_[sizeof kHeld / sizeof kHeld[0]];
};

// "SIGINT" and the like, for the signals a hold holds.
std::string SignalName(int signal);

}  // namespace ztxhost

#endif  // TOOLS_ZTXHOST_INTERRUPTHOLD_H_
