// The news that a server connection is gone, for the waits that no call of
// their own would end soon (a synchronous commit waiting for its completing
// report).  Whatever thread of the process meets a result that says the
// server cannot be reached any more raises it; every watch alive then is
// told at once, and asks its own server whether the loss is its own.
#ifndef COMMIDDLEWARE_SERVER_CONNECTIONLOSS_H_
#define COMMIDDLEWARE_SERVER_CONNECTIONLOSS_H_

#include <functional>

#include "ComTypes.h"

// A failure that says the server cannot be reached any more, rather than
// that it refused the call.
bool IsConnectionLost(HRESULT hr);

// Tells every watch; nothing when `hr` is no loss.
void RaiseConnectionLoss(HRESULT hr);

// Hears of every loss raised while it lives.  `onLoss` runs on the raising
// thread, under the watches' lock: it only notes the news and wakes its
// waiter, and must neither call a server nor make or end a watch.
class ConnectionLossWatch {
  public:
    explicit ConnectionLossWatch(std::function<void()> onLoss);
    ~ConnectionLossWatch();
    ConnectionLossWatch(const ConnectionLossWatch&) = delete;
    ConnectionLossWatch& operator=(const ConnectionLossWatch&) = delete;

  private:
    std::function<void()> onLoss_;
};

#endif  // COMMIDDLEWARE_SERVER_CONNECTIONLOSS_H_
