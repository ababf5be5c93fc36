// ZTXService: one service of a back end, run through the framework.
//
// Counted: a new service has no reference; KCSmartPtr holders take them,
// and the last Release deletes it.  It holds a reference on its connection.
//
// A run blocks its caller; its state and the progress its adapter reports
// may be read, and the run stopped, from other threads meanwhile.  An
// adapter sets the state of a run that ended before the progress it last
// reports, so that a watcher that reads the progress and then the state
// never takes what a failure left there for a step of a run still going.
#ifndef PLATFORM_ZTX_MODEL_ZTXSERVICE_H_
#define PLATFORM_ZTX_MODEL_ZTXSERVICE_H_

#include <atomic>
#include <mutex>

#include "KCSmartPtr.h"
#include "WinTypes.h"
#include "ZTXCollection.h"
#include "ZTXConnection.h"
#include "ZTXCounted.h"
#include "ZTXParameter.h"
#include "ZTXStatus.h"
#include "ZTXTypes.h"

class ZTX_API ZTXService : public ZTXCounted {
  public:
    ZTXService(const ZTXString& name, ZTXConnection* connection);

    // Runs the service with the parameters' values; the return values come
    // back in the parameters.
    virtual ZTXStatus vStart(bool asynchronous, ZTXCollection<ZTXParameter>& parameters);
    virtual ZTXStatus vStop();
    ~ZTXService() override;

    // What the back end last said of a run's progress.
    struct Progress {
        int percent = 0;
        ZTXString text;
    };

    const ZTXString& GetName() const { return name_; }
    ZTX::ServiceState GetState() const { return state_.load(); }
    void SetState(ZTX::ServiceState state) { state_.store(state); }
    Progress GetProgress() const;
    void SetProgress(int percent, const ZTXString& text);
    KCSmartPtr<ZTXConnection> GetConnection() const { return connection_; }

  private:
    ZTXString name_;
    KCSmartPtr<ZTXConnection> connection_;
    std::atomic<ZTX::ServiceState> state_{ZTX::kServiceIdle};
    mutable std::mutex progressLock_;
    Progress progress_;
};

#endif  // PLATFORM_ZTX_MODEL_ZTXSERVICE_H_
