// The core library's console stream: where background threads report what
// no caller can be told (a thread that could not start, a wait that timed
// out, an exception that ended a message loop).  Lines from several threads
// never mix.
#ifndef PLATFORM_KESTRIN_KCCONSOLE_H_
#define PLATFORM_KESTRIN_KCCONSOLE_H_

#include <ostream>
#include <sstream>
#include <string>

class KCConsoleStream {
  public:
    // Gathers one line; the line reaches the console, whole, when the
    // object goes.
    template <class T>
    KCConsoleStream& operator<<(const T& value) {
        line_ << value;
        return *this;
    }
    KCConsoleStream& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
        line_ << manipulator;
        return *this;
    }
    ~KCConsoleStream();

  private:
    std::ostringstream line_;
};

// A new line of the console stream (`which` 1: the standard output).
KCConsoleStream GlbGetCout(int which);

// Sends the console's lines to `sink` instead of the standard output (null:
// back to it), so that a test reads them.
void KCSetConsoleSinkForTesting(std::ostream* sink);

// Installs the core library's signal handling on the calling thread: a
// worker thread leaves the process's asynchronous signals (interrupt,
// termination, hang-up, quit, broken pipe) to the threads that expect them.
void KCInitCatchSignal();

#endif  // PLATFORM_KESTRIN_KCCONSOLE_H_
