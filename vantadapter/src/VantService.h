// VantService: the first deliverable's framework service, one instance of a
// server service in the connection's read transaction.
//
// It describes the service's arguments and return value as framework
// parameters, runs the service with the values put into those parameters,
// waits for the run's end, writes the return value into the last parameter,
// and kills a non-blocking run on request.  Only blocking starts are
// offered: a run of a service that the server runs in the background is
// watched until it ends, its progress reported to the framework's service
// as it goes.
//
// A run blocks its caller; a kill, or a reader of the state and progress,
// comes on another thread.  The connection's close waits for them
// (VantServiceCalls), so that no call is inside the client API when the
// session goes.
#ifndef VANTADAPTER_SRC_VANTSERVICE_H_
#define VANTADAPTER_SRC_VANTSERVICE_H_

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

#include "NXApiTypes.h"
#include "WinTypes.h"
#include "ZTXCollection.h"
#include "ZTXParameter.h"
#include "ZTXService.h"
#include "ZTXStatus.h"

class VantConnection;

// The runs and kills of a connection's services that are in the client API
// now.  Closing the connection closes them: new ones are refused, the runs
// in progress are killed, and the close waits until every one has left
// the client API before the session goes.
class VantServiceCalls {
  public:
    // Enters a call: a run of `handle`, or a kill; false once closed.
    bool Enter(NXSERVICE_HDLS* run);
    void Leave(NXSERVICE_HDLS* run);
    void Close();

  private:
    std::mutex lock_;
    std::condition_variable left_;
    std::multiset<NXSERVICE_HDLS*> runs_;
    int calls_ = 0;
    bool closed_ = false;
};

class VantService : public ZTXService {
  public:
    // How long a watched run waits between two questions to the server.
    static constexpr DWORD kDefaultPollIntervalMs = 1000;

    // Makes the service instance; when the server has no such service the
    // instance has no handle (HasInstance is false).
    VantService(const ZTXString& name, VantConnection& connection);
    ~VantService() override;

    bool HasInstance() const { return handle_ != nullptr; }
    // Whether the server runs the service to its end before it answers;
    // false without an instance.
    bool IsBlocking() const;

    // Appends one parameter per argument (flags 1 mandatory, 9 optional;
    // type 9 for an array), then "ReturnValue" (flags 4) when the service
    // returns a value; every value null.  3033 without an instance.
    ZTXStatus GetParamInfo(ZTXCollection<ZTXParameter>& parameters) const;

    // Runs the service with the parameters' values, in collection order,
    // the return value's parameter passed over, and sets the return value
    // into the last parameter.  3033 without an instance, 3067 when asked
    // to run asynchronously, 3053 for an array argument given a value that
    // is no object or vector; arguments the service does not take, a
    // mandatory argument without a value, a value its argument cannot take
    // or an object without record id in an array are refused with a message
    // before anything is sent.  A run the server refuses gives 3033 with
    // the client's code and text; one that ends without finishing (failed
    // or killed) an error that says so, and the state stopped.  A
    // connection that breaks while the run is described, watched or read
    // gives its failure (VantConnection::FailureWatch), the state stopped
    // once the run has started, and no return value.
    ZTXStatus vStart(bool asynchronous, ZTXCollection<ZTXParameter>& parameters) override;
    // Kills the running non-blocking run: 3066 for a blocking service or a
    // service that is not running, 3066 with the client's code and text
    // when the kill fails; the state becomes stopped.
    ZTXStatus vStop() override;

    // Replaces the wait between two questions about a watched run; 0
    // restores the default.
    static void SetPollIntervalForTesting(DWORD milliseconds);

  protected:
    // Releases the service instance.
    ZTXStatus Close();
    // The service's connection as the adapter's.
    const VantConnection& GetConnection() const;

  private:
    // Asks about the run until it has ended, passing its progress on; the
    // last status (2 finished, 3 failed or killed).  The wait also ends,
    // with the status last read, once `broken` says the connection broke.
    NXSvcStatus AwaitEnd(const std::function<bool()>& broken);
    // What the server last said of the run's progress, and the same told
    // to the run's watchers.
    Progress ReadProgress() const;
    void ReportProgress();
    // The value the run returned; none when the client API gives no scalar.
    std::optional<ZTXData> ReturnValue() const;

    NXSERVICE_HDLS* handle_ = nullptr;
};

#endif  // VANTADAPTER_SRC_VANTSERVICE_H_
