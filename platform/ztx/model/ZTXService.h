// ZTXService: one service of a back end, run through the framework.
//
// Counted: a new service has no reference; KCSmartPtr holders take them,
// and the last Release deletes it.  It holds a reference on its connection.
#ifndef PLATFORM_ZTX_MODEL_ZTXSERVICE_H_
#define PLATFORM_ZTX_MODEL_ZTXSERVICE_H_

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

    const ZTXString& GetName() const { return name_; }
    ZTX::ServiceState GetState() const { return state_; }
    void SetState(ZTX::ServiceState state) { state_ = state; }
    KCSmartPtr<ZTXConnection> GetConnection() const { return connection_; }

  private:
    ZTXString name_;
    KCSmartPtr<ZTXConnection> connection_;
    ZTX::ServiceState state_ = ZTX::kServiceIdle;
};

#endif  // PLATFORM_ZTX_MODEL_ZTXSERVICE_H_
