// Workers: the threads that serve accepted connections, one each.  Finished
// threads are joined as new ones start; JoinAll waits for the rest.
#ifndef TOOLS_VANTREL_STANDIN_WORKERS_H_
#define TOOLS_VANTREL_STANDIN_WORKERS_H_

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "KCThread.h"

namespace standin {

class Workers {
  public:
    Workers() = default;
    ~Workers() { JoinAll(); }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // False when the system gives no thread; the body is then not run.
    bool Start(std::function<void()> body);
    // The bodies must be on their way out (the server's stop is raised).
    void JoinAll();

  private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<KCThread>> threads_;
};

}  // namespace standin

#endif  // TOOLS_VANTREL_STANDIN_WORKERS_H_
