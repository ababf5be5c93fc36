// ServiceRuns: the services that the stand-in runs, as small scripted
// actions that take their time, report their progress and can be killed.
//
// A declared service answers the calls of the server's dialect:
//
//   CALL {:TrnName}.[Name](args) OPTIONS PROGRESSION
//       a blocking call: runs the steps inside the request and answers the
//       return value in the column "ReturnValue" (no column for a service
//       without one);
//   CALL NONBLOCKING {:TrnName}.[Name](args) OPTIONS PROGRESSION
//       answers the call's number in the column "ServiceNo" at once and runs
//       the steps on a thread of its own;
//   CALL GetServiceReturnValue( ServiceNo: n )
//       the return value of call n, once it has ended well, as text in the
//       column "ReturnValue" (times in UTC);
//   CALL KillService( DatabaseName: "db", TrnName: "name" )
//       stops the call that runs in that transaction of that database.
//
// A call tells its session how it goes, through the notifications about a
// transaction (each naming the transaction first): 122 run status (1 when
// it starts, 2 when it ends well, 3 when it fails or is killed), 108 the
// progress of a step (percent, text), 119 a lock status (status, text).  A
// killed blocking call answers error 9011; a call of a script that fails
// answers the script's error.  Of the argument list ("name": value, ...)
// only the names are read: a call that does not name an argument that the
// script holds mandatory is refused with error 9013 before it runs, on
// every road to the runs alike.  The request record keeps the text as the
// client sent it.
//
// The server owns one (StandinServer::Services) and asks it after the
// scripted engine's registrations and before the object store, whether the
// server uses registrations or not; it stops every run when it stops.
// Thread-safe.
#ifndef TOOLS_VANTREL_STANDIN_SERVICERUNS_H_
#define TOOLS_VANTREL_STANDIN_SERVICERUNS_H_

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "KCString.h"
#include "KCThread.h"
#include "SQLValue.h"
#include "ScriptedEngine.h"
#include "ServiceScript.h"
#include "StandinTypes.h"
#include "StatementEngine.h"
#include "WinTypes.h"

namespace standin {

class SessionTable;

class ServiceRuns : public StatementEngine {
  public:
    explicit ServiceRuns(SessionTable& sessions);
    ~ServiceRuns() override;
    ServiceRuns(const ServiceRuns&) = delete;
    ServiceRuns& operator=(const ServiceRuns&) = delete;

    // Declares the service `name` (compared exactly), whose calls this
    // engine answers from now on.  A later declaration of the name replaces the script
    // for the calls that start afterwards; it must keep the kind of the
    // return value, which the registered calls announce (std::invalid_argument
    // otherwise).
    void Declare(const KCString& name, ServiceScript script);

    // Waits until a call runs in `transaction` (letter case aside), at most
    // `limitMs`; true when one does.
    bool WaitUntilRunning(const KCString& transaction, DWORD limitMs) const;

    // Kills every call, now and from now on, and waits for the threads of
    // the non-blocking ones.
    void StopAll();

    // Hears every notification of every call, besides the call's session:
    // for a server face whose sessions the session table does not hold.  Set
    // before the first call.
    using Listener = std::function<void(DWORD sessionId, const Notification& notification)>;
    void SetListener(Listener listener) { listener_ = std::move(listener); }

    std::shared_ptr<const Statement> Find(const KCString& text,
                                          const SessionInfo& session) override {
        return calls_.Find(text, session);
    }
    CustomHandler FindCustom(const KCString& /*name*/, const SessionInfo& /*session*/) override {
        return {};
    }

  private:
    struct Run;

    // A call of the service `name`, blocking or not.
    Reply Start(const KCString& name, bool blocking, const Call& call);
    Reply Kill(const Call& call);
    Reply ReturnValue(const Call& call);

    // A new run of the service `name` for the call; null, with the reason
    // in *refusal, for a service that is not declared, once the runs are
    // stopped, and for a call that leaves out a mandatory argument.
    std::shared_ptr<Run> Begin(const KCString& name, const Call& call, Error* refusal);
    // Runs the steps; the status the call ended with (2 or 3).
    LONG Perform(Run& run);
    void End(Run& run, LONG status);
    void Notify(const Run& run, const Notification& notification);

    // The texts of the calls, each answered by this engine's handlers.
    ScriptedEngine calls_;
    SessionTable& sessions_;
    Listener listener_;

    mutable std::mutex mutex_;
    mutable std::condition_variable started_;
    bool stopped_ = false;
    LONG lastNumber_ = 0;
    std::map<KCString, ServiceScript, KCStringCompare<KCString::kExact>> scripts_;
    // The calls that run, and the return values of those that ended well.
    std::map<LONG, std::shared_ptr<Run>> running_;
    std::map<LONG, SQLValue> returned_;
    std::vector<std::unique_ptr<KCThread>> threads_;
};

}  // namespace standin

#endif  // TOOLS_VANTREL_STANDIN_SERVICERUNS_H_
