#include "testing/SessionFixture.h"

#include <chrono>

#include "testing/TestDoubles.h"

namespace sqlmwtest {

const std::vector<std::string>& PreparedTexts() {
    // Built once, on first use, so the returned reference stays valid between tests. Adjacent
    // literals join into one string: only the commas separate statements, and a lost comma would
    // merge two of them.
    static const std::vector<std::string> texts = {
        "BEGIN TRANSACTION :TrnName AS Version: :VersionFlag, ReadOnly: :ReadOnlyFlag, NoCommit: "
        ":NoCommitFlag, AllowNoCommit: :AllowNoCommitFlag, Persistent: :PersistentFlag, Private: "
        ":PrivateFlag, Protected: :ProtectedFlag, AdjustIfErrors: :AdjustIfErrors UNDER "
        ":UnderTrnName",
        "ROLLBACK TRANSACTION :TrnName",
        "COMMIT TRANSACTION :TrnName OPTIONS PHASE: :Phase, WITHRESTART: :WithRestart, "
        "PROGRESSION: :Progression",
        "OPEN TRANSACTION :TrnName",
        "CLOSE TRANSACTION :TrnName",
        "CALL SetTrnDescription( TrnName: :TrnName, Description: :TrnDescr )",
        "CALL ListTransactions( DatabaseName: '', VersionOnly: false, TrnName: :TrnName )",
        "CALL GetTrnErrors( TrnName: :TrnName )",
        "CALL GetClassNameFromObjID( ObjID: :ObjID, TrnName: :TrnName )",
        "SELECT isSuspended, sendEventOnRaise, timeInterval, hasBeenRaised FROM "
        "{'Root'}.SIGInstance WHERE id=:SignalID",
        "BEGIN TRAN UNDER 'Root'; UPDATE SIGInstance SET isSuspended(:Set_IsSuspended) = "
        ":Val_IsSuspended, sendEventOnRaise(:Set_SendEventOnRaise) = :Val_SendEventOnRaise, "
        "timeInterval(:Set_TimeInterval) = :Val_TimeInterval WHERE id=:SignalID; COMMIT;",
        "SELECT CASE WHEN valueAsObjP=0 THEN valueAsStr ELSE TO_CHAR(valueAsObjP, 0) END AS "
        "valueAsStr FROM {'Root'}.SIGInstanceParam WHERE instanceP=:SignalID ORDER BY paramSeq",
    };
    return texts;
}

std::string ScenarioPragma(const std::string& quotedRootName) {
    // The name is inserted as it is, so the caller supplies the quotes: "'Root'" gives
    // "SetSessionScenarioName 'Root';".
    return "PRAGMA AutoVersionSubTrn FALSE; PRAGMA PushTrnErrors TRUE; PRAGMA "
           "AllowInvalidDowncasts TRUE; PRAGMA SetSessionScenarioName " +
           quotedRootName + "; CALL GetSessionID();";
}

void SessionTest::SetUp() {
    ServerTest::SetUp();
    RegisterOpening();
}

void SessionTest::RegisterOpening() {
    // "Demo" is the database that Create asks for by default; "Other" gives tests a second one.
    Engine().Register(u"CALL ListDatabases()",
                      Answering({{u"DatabaseName", SQLValueI::KCSTRING}},
                                {{TextValue(u"Demo")}, {TextValue(u"Other")}}));
    for (const std::string& text : PreparedTexts()) {
        Engine().Register(KCString::FromUTF8(text), standin::Statement{});
    }
    standin::Statement sessionId;
    sessionId.columns = {{u"id", SQLValueI::LONG}};
    // A handler instead of fixed rows, because the id depends on the connection that asks.
    sessionId.handler = [](const standin::Call& call) {
        standin::Reply reply;
        reply.rows = {{LongValue(static_cast<LONG>(call.sessionId))}};
        return reply;
    };
    Engine().RegisterPattern("PRAGMA AutoVersionSubTrn FALSE; .*; CALL GetSessionID\\(\\);",
                             sessionId);
    Engine().Register(u"PRAGMA NoCommitImplicitTrns FALSE", standin::Statement{});
    Engine().Register(u"PRAGMA NoCommitImplicitTrns TRUE", standin::Statement{});
}

NXSESSION_HDLS* SessionTest::Create(const char* scenario, const char* database, const char* user,
                                    const char* password, NXSERVER_HDLS* server) {
    return NXCreateSession(server != nullptr ? server : server_, Api(user), Api(password),
                           Api(database), nullptr, Api(scenario));
}

void EventRecorder::Callback(NXEvent* event, UserWord userData) {
    // The user data is the recorder's own address, as Word gives it, so the recorder must outlive
    // the registration of the callback.
    auto* recorder = reinterpret_cast<EventRecorder*>(userData);
    Seen seen{event->type, event->nativeNumber, event->ownerId, {}, userData};
    for (INT i = 0; i < event->argCount; ++i) {
        const RecordField& field = event->args[i];
        // An integer field of type 1 holding 42 becomes "{1, 42}". Every type other than
        // NXFT_STRING is read through intValue.
        seen.args.push_back("{" + std::to_string(field.type) + ", " +
                            (field.type == NXFT_STRING ? Text(field.value.text)
                                                       : std::to_string(field.value.intValue)) +
                            "}");
    }
    // Runs after the copy, so changes it makes to the event are not recorded, and before the lock,
    // so it may call Events without a deadlock. The current event is not in that list yet. The
    // mutex does not guard action_, so call OnEach before events can arrive.
    if (recorder->action_) {
        recorder->action_(*event);
    }
    std::lock_guard<std::mutex> lock(recorder->mutex_);
    recorder->events_.push_back(std::move(seen));
    recorder->arrived_.notify_all();
}

bool EventRecorder::WaitFor(std::size_t count, int limitMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is checked before waiting, so events that came earlier count at once. The
    // count runs over the recorder's whole life, as nothing removes events: to await one more
    // after two, pass 3.
    return arrived_.wait_for(lock, std::chrono::milliseconds(limitMs),
                             [&] { return events_.size() >= count; });
}

std::vector<EventRecorder::Seen> EventRecorder::Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy made under the lock, which later callbacks do not change.
    return events_;
}

}  // namespace sqlmwtest
