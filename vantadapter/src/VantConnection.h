// VantConnection: the first deliverable's framework connection, one open
// Vantrel session with its root transaction.
//
// Opening it connects to the server through the client API, sharing one
// server handle among every connection of the process that names the same
// server and host (counted, so that the last connection to let it go
// disconnects it), opens a session in the server's first meta, writes back
// into its properties what the server settled (database, scenario,
// language, meta and its version, the buffering mode) and registers the
// event callback for the session.  It then reads every class of the
// server's schema into framework classes (VantClass), with their foreign
// keys and levels.
//
// It owns the table of the eleven connection properties (names, defaults
// and descriptions) and the adapter's event callback of the client API.
//
// Not locked: the shared servers and the value-list cache are used by one
// thread at a time, as connections of a process are opened and closed one
// at a time.
#ifndef VANTADAPTER_SRC_VANTCONNECTION_H_
#define VANTADAPTER_SRC_VANTCONNECTION_H_

#include <map>
#include <vector>

#include "KCCriticalSection.h"
#include "NXApiTypes.h"
#include "VantChangeLog.h"
#include "VantObjectRegistry.h"
#include "VantService.h"
#include "WinTypes.h"
#include "ZTXAttribute.h"
#include "ZTXCollection.h"
#include "ZTXConnection.h"
#include "ZTXProperty.h"
#include "ZTXStatus.h"

class VantClass;
class VantTransaction;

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

    // When values reach the server.  kUnset only until the properties are
    // first read, as the connection opens.
    enum BufferingMode : int {
        kDirect = 0,
        kByRecord = 1,
        kUnset = 2,
        kBatch = 3,
    };

    // Opens the connection and reads the classes; a failure to open goes to
    // the global error list and leaves the connection invalid, and what
    // reading the classes reports goes there too.
    VantConnection(ZTXAdapter& adapter, const ZTXString& name,
                   const ZTXCollection<ZTXProperty>& properties);
    // Closes a connection that is open.
    ~VantConnection() override;

    // One row of the server's NN links: the link class, its field, and the
    // class and field that field refers to.
    struct NNClassInfo {
        ZTXString nnClassName;
        ZTXString fieldName;
        ZTXString refClassName;
        ZTXString refFieldName;
    };

    // A session is open.
    bool vIsValid() const override { return session_ != nullptr; }
    // The session handle.
    void* vGetPhysicalConnection() const override { return session_; }
    // Lets go of the objects that the connection's objects hold through
    // their references, kills the service runs in progress and waits for
    // them, ends the session and lets the shared server go; 3006 when the connection is
    // not open.  Closing the last connection of the process
    // also unregisters the adapter's process-wide event callback.
    ZTXStatus vClose() override;
    // A class of the server read on its own: neither listed by the
    // connection nor given foreign keys or levels.  Null, with the reason on
    // the global error list, on a closed connection (3018); null for a name
    // the server does not know.
    ZTXClass* vNewClass(const ZTXString& name) override;
    // Appends the names of the server's services, private ones included;
    // 3018 on a closed connection.
    ZTXStatus vListService(std::vector<ZTXString>& names) const override;
    // A VantTransaction, or null when its client-API transaction could not
    // start (the reason on the global error list).  Logging and
    // BufferingMode are read again in either case.
    Transaction* vNewTransaction(ZTXTransaction* transaction) override;
    // An instance of the service in the read transaction; null, with 3018
    // (a closed connection) or message 7003 (a name the server does not
    // know) on the global error list.
    KCSmartPtr<ZTXService> vCreateServiceInstance(const ZTXString& name) override;
    // Whether the service runs in the background, and its parameters
    // (VantService::GetParamInfo); 3018 on a closed connection, message 7003
    // for a name the server does not know.
    ZTXStatus vGetServiceInfo(const ZTXString& name, bool& asynchronous,
                              ZTXCollection<ZTXParameter>& parameters) const override;
    // A VantDelta, whether Initialize found or made the delta or not: the
    // delta keeps the outcome for its class iterators to report.
    ZTXDelta* vGetDelta(const ZTXCollection<ZTXProperty>& properties,
                        DeltaContext context) override;
    // The runs and kills of the connection's services in progress, which a
    // close ends and waits for.
    VantServiceCalls& GetServiceCalls() const { return serviceCalls_; }
    // What the connection wrote, for the values read before it.
    VantChangeLog& GetChanges() const { return changes_; }
    // The foreign-object caches of the connection's objects, which the
    // session's end empties.
    VantObjectRegistry& GetObjects() const { return objects_; }

    NXSESSION_HDLS* GetSession() const { return session_; }
    NXTRNHDL_HDLS* GetRootTrn() const { return rootTrn_; }
    BufferingMode GetBufferingMode() const { return bufferingMode_; }
    // 1 when the trace files are written, else 0.
    int GetLogging() const { return logging_; }
    // The client-API transaction to read in: the current framework
    // transaction's (null once it has ended), else the root transaction.
    NXTRNHDL_HDLS* GetReadTrnHandle() const;
    // The client-API transaction of the current framework transaction, in
    // which objects are created and written; null while there is none.
    NXTRNHDL_HDLS* GetCurrentTrnHandle() const;
    // The current framework transaction's side of this adapter; null while
    // there is none.
    VantTransaction* CurrentVantTransactionP() const;
    // The server's NN links, filled once by the first transaction that
    // needs them.
    std::vector<NNClassInfo>& GetNNClassInfo() const { return nnClassInfo_; }
    // Held by the batches of the connection's transactions while they
    // touch their queues or send and commit.
    KCCriticalSection& GetBatchLock() const { return batchLock_; }
    // The texts and values of the server's value list `id`, asked once and
    // kept until the connection closes; an unknown list is empty.
    const ZTXValueList& GetValueList(int id) const;

    // Reads Logging and BufferingMode from the properties again: they take
    // effect from then on.  The connection does so when it opens.
    void UpdateProperties();

    // The name, default text or description (the adapter's message 7011 +
    // the property's index) of a connection property.
    static ZTXString GetProperty(Property property, PropertyInfo info);
    // The text of a property of this connection; the empty text when it has
    // none.
    ZTXString GetPropertyText(Property property) const;

    // The client API's event callback.  Events that mean a broken or
    // refused connection become a fatal status (adapter message 7004, or
    // 7045 for a request that timed out) with the event's numbers and text
    // arguments as contexts; with user data (the session's VantConnection)
    // it is thrown as ZTXCommFailureException, without (the process-wide
    // registration) it is dropped.  Either way a FailureWatch sees it.
    static void CallbackFct(NXEvent* event, UserWord userData);

    // The client API answers a call that meets a broken connection, or
    // that runs out of memory, as it answers one that finds nothing (an
    // empty list, no object).  A watch made before such a call tells them
    // apart afterwards, so that neither is reported as an empty answer.  It
    // sees what the thread that asks met since the watch was made, and,
    // given a connection, what the client API reported to that
    // connection's session on any thread: a connection that breaks, or
    // memory that runs out, on another thread is not taken for a failure of
    // the call watched.
    class FailureWatch {
      public:
        explicit FailureWatch(const VantConnection* connection = nullptr);
        // The status of the last broken connection that the client API
        // reported since the watch was made; else the out-of-memory status
        // when an allocation failed meanwhile; success when neither.
        ZTXStatus Failure() const;
        // The status of the last broken connection reported since the watch
        // was made; success when there was none.
        ZTXStatus CommunicationFailure() const;

      private:
        const VantConnection* const connection_;
        unsigned commStart_;
        unsigned long allocationStart_;
    };

    // The broken connection that the client API reported since this
    // connection began to open (as a FailureWatch sees it); success while
    // there was none.  Failures of the client API are told with it, so
    // that an "invalid handle" names its cause.
    ZTXStatus CommunicationFailure() const { return opened_.CommunicationFailure(); }

  private:
    ZTXStatus Open();
    // Why the client API gave no server for `host` and `server`: its code,
    // with where a connect over SQL looked; a failed fallback to the COM
    // road after it is told in one line of its own.
    ZTXStatus ConnectFailure(const ZTXString& host, const ZTXString& server, int code,
                             unsigned line) const;
    // Message 7003 for a service the server gave no instance of, or the
    // connection's failure when it broke.
    ZTXStatus UnknownService(const ZTXString& name) const;
    // Writes back a value the server settled.
    void WriteBack(Property property, const NXChar* text);
    // The server did not take `refused` as the session's language: writes
    // back the language the server holds instead and, unless the
    // connection broke, tells the framework of the refusal.
    void KeepServersLanguage(NXSERVER_HDLS* server, const ZTXString& refused);
    void InitializeAllClasses();
    // Repeats the passes that raise the levels of the classes until none
    // changes; a warning when they do not settle.
    void AdjustLevels(const std::vector<VantClass*>& classes);
    // The hidden classes of the NN links of `classes`.
    void AddNNClasses(const std::vector<VantClass*>& classes);

    const FailureWatch opened_{this};
    BufferingMode bufferingMode_ = kUnset;
    int logging_ = 0;
    NXTRNHDL_HDLS* rootTrn_ = nullptr;
    NXSESSION_HDLS* session_ = nullptr;
    mutable std::map<int, ZTXValueList> valueLists_;
    mutable std::vector<NNClassInfo> nnClassInfo_;
    mutable KCCriticalSection batchLock_;
    mutable VantServiceCalls serviceCalls_;
    mutable VantChangeLog changes_;
    mutable VantObjectRegistry objects_;
};

#endif  // VANTADAPTER_SRC_VANTCONNECTION_H_
