// Listener: accepts connections on one loopback port on a thread of its own
// and hands each to a worker thread.  It can refuse connections for a while:
// its port is then closed, so that a client's connect fails as it does when
// nothing listens, and opened again at the same number afterwards.
#ifndef TOOLS_VANTREL_STANDIN_LISTENER_H_
#define TOOLS_VANTREL_STANDIN_LISTENER_H_

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "KCSocket.h"
#include "KCThread.h"
#include "StopSignal.h"
#include "WinTypes.h"
#include "Workers.h"

namespace standin {

class Listener {
  public:
    using Serve = std::function<void(KCSocket&)>;

    Listener(const StopSignal& stop, Workers& workers, Serve serve);
    ~Listener() { Join(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Listens at `port` (0: a free port); 0 or the socket's error.
    int Open(WORD port);
    WORD Port() const { return port_; }
    // Starts accepting; false when the system gives no thread.
    bool Start();
    // Waits for the accepting thread, which ends once the stop is raised.
    void Join() { thread_.Join(); }

    // Returns once the port is closed (or open again).
    void SetRefusing(bool refuse);

  private:
    void Run();
    // Closes or reopens the port as asked; under mutex_.
    void ApplyRefusal();

    const StopSignal& stop_;
    Workers& workers_;
    Serve serve_;
    KCListeningSocket socket_;
    WORD port_ = 0;
    KCThread thread_;

    std::mutex mutex_;
    std::condition_variable applied_;
    bool refuseWanted_ = false;
    bool refusing_ = false;
    // The accepting thread applies refusals while it runs.
    bool accepting_ = false;
};

}  // namespace standin

#endif  // TOOLS_VANTREL_STANDIN_LISTENER_H_
