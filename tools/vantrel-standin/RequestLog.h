// RequestLog: every message that the launcher received, in the order of
// arrival across all connections, for tests to assert what a client sent.
#ifndef TOOLS_VANTREL_STANDIN_REQUESTLOG_H_
#define TOOLS_VANTREL_STANDIN_REQUESTLOG_H_

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "KCString.h"
#include "StandinTypes.h"
#include "WinTypes.h"

namespace standin {

class RequestLog {
  public:
    using Predicate = std::function<bool(const std::vector<Request>&)>;

    void Add(Request request);
    void Clear();

    std::vector<Request> Requests() const;
    // The messages of one code, in order.
    std::vector<Request> Requests(int code) const;
    // The texts of the statements prepared or executed directly (codes 4, 6
    // and 7), in order: what a client asked the server to run.
    std::vector<KCString> StatementTexts() const;

    // Waits until `done` holds for the log, at most `limitMs`; gives whether
    // it held.  For messages that get no reply, whose arrival a client cannot
    // observe otherwise.
    bool WaitFor(const Predicate& done, DWORD limitMs) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Request> requests_;
};

}  // namespace standin

#endif  // TOOLS_VANTREL_STANDIN_REQUESTLOG_H_
