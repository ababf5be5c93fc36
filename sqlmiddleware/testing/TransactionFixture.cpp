/*
 * Plays the server's side of transactions for tests. Each transaction statement is registered with
 * a handler that looks up its reply by statement text and transaction name, in tables that the
 * test fills through Answer, List and BeforeCommitReply. Handlers and test may run on different
 * threads, so mutex_ guards those tables. Progress callbacks go to a separate log with a mutex of
 * its own, which lasts for the whole process and is therefore emptied in both SetUp and TearDown.
 */
#include "testing/TransactionFixture.h"

#include <thread>
#include <utility>

#include "SQLCLIProtocol.h"
#include "testing/TestDoubles.h"

namespace sqlmwtest {

namespace {

// The transaction a call names in its parameter TrnName.
std::string TransactionOf(const standin::Call& call) {
    // The parameter name is matched without regard to case. A call without that parameter gives
    // the empty string, which then serves as the transaction name in lookups.
    for (const standin::BoundParam& param : call.params) {
        if (param.name.Compare(KCString(u"TrnName"), KCString::kNoCase) == 0) {
            return param.value.AsString(nullptr).AsUTF8();
        }
    }
    return std::string();
}

struct ProgressLog {
    std::mutex mutex;
    std::vector<ProgressRecorder::Call> calls;
    std::function<void(const ProgressRecorder::Call&)> action;
};

// A function-local static is built at first use, and its initialization is thread-safe, so a
// callback on any thread finds it ready.
ProgressLog& Progress() {
    static ProgressLog log;
    return log;
}

}  // namespace

void ProgressRecorder::Callback(SHORT percent, const NXChar* text, INT complete, UserWord handle) {
    const Call call{percent, Text(text), complete, handle};
    // The action is copied under the lock but run after it is released. It may thus call Calls,
    // Clear or OnEach itself, which would otherwise lock the same non-recursive mutex twice.
    std::function<void(const Call&)> action;
    {
        std::lock_guard<std::mutex> lock(Progress().mutex);
        Progress().calls.push_back(call);
        action = Progress().action;
    }
    if (action) {
        action(call);
    }
}

std::vector<ProgressRecorder::Call> ProgressRecorder::Calls() {
    std::lock_guard<std::mutex> lock(Progress().mutex);
    return Progress().calls;
}

void ProgressRecorder::Clear() {
    std::lock_guard<std::mutex> lock(Progress().mutex);
    Progress().calls.clear();
    // The action goes together with the calls, so one test's action does not run on the callbacks
    // of the next.
    Progress().action = nullptr;
}

void ProgressRecorder::OnEach(std::function<void(const Call&)> action) {
    std::lock_guard<std::mutex> lock(Progress().mutex);
    Progress().action = std::move(action);
}

std::string ParamLine(const standin::Request& execution) {
    std::string line;
    for (const standin::BoundParam& param : execution.params) {
        if (!line.empty()) {
            line += ' ';
        }
        line += param.name.AsUTF8() + "=" + param.value.AsString(nullptr).AsUTF8();
    }
    return line;
}

// Polls until the commit reports its end, yielding the processor between two looks, and only then
// reads the return code.
int AsyncOutcome(NXTRNHDL_HDLS* transaction) {
    while (NXAsyncCommitIsFinished(transaction) == 0) {
        std::this_thread::yield();
    }
    return NXGetAsyncCommitReturnCode(transaction);
}

// The values stand in the order in which the notification carries them: transaction, percent,
// text.
standin::Notification Progression(const char16_t* transaction, LONG percent, const char16_t* text) {
    return {108, {TextValue(transaction), LongValue(percent), TextValue(text)}};
}

standin::Notification ErrorAdded(const char16_t* transaction, LONG number, LONG code,
                                 const char16_t* message, LONG severity, const char16_t* uniqueCode,
                                 LONG objectId) {
    return {120,
            {TextValue(transaction), LongValue(number), LongValue(code), TextValue(message),
             LongValue(severity), TextValue(uniqueCode), LongValue(objectId)}};
}

standin::Notification ErrorDeleted(const char16_t* transaction, LONG number) {
    return {121, {TextValue(transaction), LongValue(number)}};
}

standin::Statement TransactionTest::Scripted(const char16_t* text) {
    standin::Statement statement;
    // The handler keeps its own KCString of the text, so it does not depend on the caller's
    // pointer.
    statement.handler = [this, text = KCString(text)](const standin::Call& call) {
        standin::Reply reply;
        // The result is ignored on purpose: without an answer the reply stays as constructed,
        // which is the plain success.
        FindAnswer(text, call, reply);
        std::function<void(const std::string&)> hook;
        if (text == kCommitText) {
            std::lock_guard<std::mutex> lock(mutex_);
            // Copied under the lock and run without it, so the hook may call Answer, List or
            // Unlist. The reply has been looked up already: an answer that the hook sets for this
            // commit counts from the next one on.
            hook = beforeCommitReply_;
        }
        if (hook) {
            hook(TransactionOf(call));
        }
        return reply;
    };
    return statement;
}

bool TransactionTest::FindAnswer(const KCString& text, const standin::Call& call,
                                 standin::Reply& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Both parts of the key must match exactly; `reply` is left untouched when nothing is found.
    auto found = answers_.find({text.AsUTF8(), TransactionOf(call)});
    if (found == answers_.end()) {
        return false;
    }
    reply = found->second;
    return true;
}

void TransactionTest::SetUp() {
    SessionTest::SetUp();
    ProgressRecorder::Clear();
    // The handlers are registered before the session is created, so they are in place for whatever
    // it executes.
    for (const char16_t* text :
         {kBeginText, kCommitText, kRollbackText, kCloseText, kDescribeText, kErrorsText}) {
        Engine().Register(text, Scripted(text));
    }

    standin::Statement list;
    list.columns = {{u"TrnName", SQLValueI::KCSTRING}, {u"IsVersion", SQLValueI::BOOL},
                    {u"IsReadOnly", SQLValueI::BOOL},  {u"IsNoCommit", SQLValueI::BOOL},
                    {u"IsPrivate", SQLValueI::BOOL},   {u"IsProtected", SQLValueI::BOOL},
                    {u"IsLogging", SQLValueI::BOOL},   {u"IsPersistent", SQLValueI::BOOL},
                    {u"IsLocked", SQLValueI::BOOL}};
    list.handler = [this](const standin::Call& call) {
        standin::Reply reply;
        // FindAnswer locks mutex_ itself, so it has to return before the lock below is taken. An
        // answer set for the list goes before the flags in listed_.
        if (FindAnswer(KCString(kListText), call, reply)) {
            return reply;
        }
        const std::string name = TransactionOf(call);
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = listed_.find(name);
        // A listed transaction gives one row, its values in the order of list.columns; an unlisted
        // one gives no row. After List("T1") the row is T1 followed by eight false values.
        if (found != listed_.end()) {
            const ListedFlags& f = found->second;
            reply.rows = {{SQLValue(KCString::FromUTF8(name)), BoolValue(f.isVersion),
                           BoolValue(f.isReadOnly), BoolValue(f.isNoCommit), BoolValue(f.isPrivate),
                           BoolValue(f.isProtected), BoolValue(f.isLogging),
                           BoolValue(f.isPersistent), BoolValue(f.isLocked)}};
        }
        return reply;
    };
    Engine().Register(kListText, list);

    session_ = Create("Plan");
    ASSERT_NE(session_, nullptr);
    // Drops the requests made while the session was created, so tests read back only their own.
    Standin().Log().Clear();
}

void TransactionTest::TearDown() {
    // The session is released while the server still runs; a test that has released it already
    // should set session_ to null.
    if (session_ != nullptr) {
        NXReleaseSession(session_);
    }
    SessionTest::TearDown();
    // The handlers use this fixture: nothing may call them once it goes.
    Standin().Stop();
    ProgressRecorder::Clear();
}

std::vector<std::string> TransactionTest::Executions(const char16_t* text) {
    std::vector<std::string> lines;
    const KCString wanted(text);
    for (const standin::Request& execution : Requests(MsgExecStmt)) {
        if (execution.text == wanted) {
            lines.push_back(ParamLine(execution));
        }
    }
    return lines;
}

std::vector<std::string> TransactionTest::ExecutedTexts() {
    std::vector<std::string> texts;
    for (const standin::Request& request : Standin().Log().Requests()) {
        // Counts both ways of execution, whereas Executions looks at MsgExecStmt alone.
        if (request.code == MsgExecStmt || request.code == MsgExecute) {
            texts.push_back(request.text.AsUTF8());
        }
    }
    return texts;
}

void TransactionTest::Answer(const char16_t* text, const std::string& transaction,
                             standin::Reply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces an earlier answer for the same text and transaction.
    answers_[{KCString(text).AsUTF8(), transaction}] = std::move(reply);
}

void TransactionTest::BeforeCommitReply(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    beforeCommitReply_ = std::move(hook);
}

void TransactionTest::List(const std::string& transaction, ListedFlags flags) {
    std::lock_guard<std::mutex> lock(mutex_);
    listed_[transaction] = flags;
}

void TransactionTest::Unlist(const std::string& transaction) {
    std::lock_guard<std::mutex> lock(mutex_);
    listed_.erase(transaction);
}

}  // namespace sqlmwtest
