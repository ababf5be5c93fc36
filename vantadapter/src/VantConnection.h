// VantConnection: the first deliverable's framework connection, one open
// Vantrel session with its root transaction.
//
// It owns the table of the eleven connection properties (names, defaults
// and descriptions) and the adapter's event callback of the client API.
// Opening a session is not built yet: a new connection fails with a status
// that says so, and the adapter gives the framework no connection.
#ifndef VANTADAPTER_SRC_VANTCONNECTION_H_
#define VANTADAPTER_SRC_VANTCONNECTION_H_

#include "NXApiTypes.h"
#include "WinTypes.h"
#include "ZTXCollection.h"
#include "ZTXConnection.h"
#include "ZTXProperty.h"
#include "ZTXStatus.h"

class VantConnection : public ZTXConnection {
  public:
    enum Property : int {
        kHost,
        kServer,
        kUser,
        kPassword,
        kDatabase,
        kScenario,
        kMeta,
        kMetaVersion,
        kLanguage,
        kBufferingMode,
        kLogging,
    };
    static constexpr int kPropertyCount = 11;
    enum PropertyInfo : int {
        kName,
        kDefault,
        kDescription,
    };

    // Opens the connection; a failure goes to the global error list and
    // leaves the connection invalid.
    VantConnection(ZTXAdapter& adapter, const ZTXString& name,
                   const ZTXCollection<ZTXProperty>& properties);
    ~VantConnection() override;

    // A session is open.
    bool vIsValid() const override { return session_ != nullptr; }

    // The name, default text or description (the adapter's message 7011 +
    // the property's index) of a connection property.
    static ZTXString GetProperty(Property property, PropertyInfo info);

    // The client API's event callback.  Events that mean a broken or
    // refused connection become a fatal status (adapter message 7004) with
    // the event's numbers and text arguments as contexts; with user data
    // (the session's VantConnection) it is thrown as
    // ZTXCommFailureException, without (the process-wide registration) it
    // is dropped.
    static void CallbackFct(NXEvent* event, UserWord userData);

  private:
    ZTXStatus Open();

    NXSESSION_HDLS* session_ = nullptr;
};

#endif  // VANTADAPTER_SRC_VANTCONNECTION_H_
