// What SIGINT, SIGTERM and SIGHUP, the signals that would end the host at
// once, do while a step runs work that an interrupt must not cut short.
//
// InterruptHold: while it lives, such a signal is held instead, so that work
// which must run whole, a commit that writes with one manager after the
// other, runs to its end; its owner asks afterwards whether one came and
// ends the run then.
//
// InterruptExit: while it lives, such a signal ends the host at once, also
// while the host waits on something outside it (an output that nobody
// reads, a lock that another process holds), where an ending by the
// signal's own action would leave a file half made or say nothing: the
// notice of the moment goes to the error stream, a file the run made is
// removed, and the host exits with 128 plus the signal's number.  Within
// it, a PutOff holds a signal back for the few steps that must not be cut
// in two (a file made and named for removal, a file put in another's
// place), and the signal ends the host once they are done.
//
// A signal that the host was started to ignore stays ignored.  One of them
// lives at a time.
#ifndef TOOLS_ZTXHOST_INTERRUPTHOLD_H_
#define TOOLS_ZTXHOST_INTERRUPTHOLD_H_

#include <csignal>
#include <iterator>
#include <string>

namespace ztxhost {

// The signals both hold or act on.
inline constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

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
    struct sigaction previous_[std::size(kInterrupts)];
};

class InterruptExit {
  public:
    // `notice` follows the signal's name on the error stream: "ztxhost:
    // SIGINT <notice>".
    explicit InterruptExit(std::string notice);
    // The actions the signals had before come back; a signal that came
    // meanwhile then takes its own action.
    ~InterruptExit();
    InterruptExit(const InterruptExit&) = delete;
    InterruptExit& operator=(const InterruptExit&) = delete;

    // While it lives, a signal waits, and ends the host as the exit says
    // once it goes.
    class PutOff {
      public:
        PutOff();
        ~PutOff();
        PutOff(const PutOff&) = delete;
        PutOff& operator=(const PutOff&) = delete;

      private:
        // Whether an exit was open to put off.
        bool active_;
    };

    // What a signal says from now on.  Called within a PutOff, so that no
    // signal reads it half changed.
    void SetNotice(std::string notice);
    // The file that a signal removes as it ends the host; empty for none.
    // Called within a PutOff, made in the same one, so that no signal comes
    // between the file's making and its naming here.
    void RemoveWhenEnding(std::string path);

  private:
    std::string notice_;
    std::string leftover_;
    struct sigaction previous_[std::size(kInterrupts)];
};

// "SIGINT" and the like, for the signals a hold holds.
std::string SignalName(int signal);

}  // namespace ztxhost

#endif  // TOOLS_ZTXHOST_INTERRUPTHOLD_H_
