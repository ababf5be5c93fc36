/*
 * Runs one client session over a server connection. Open prepares a fixed set of statements, sets
 * up the session on the server, installs the notification receiver and opens the root transaction;
 * later requests reuse those statements and that connection. Transactions are indexed by object
 * and by name under transactionLock_, and subscriptions are counted by name, so that repeated ones
 * cost no request. At the end the order matters: pending messages and transaction workers finish
 * first, then the children are deleted, and only then does the connection hear of it.
 */
#include "session/NXSESSIONImpl.h"

#include <optional>
#include <vector>

#include "KCFormatContext.h"
#include "NXOptions.h"
#include "NXStrArg.h"
#include "condition/NXTakenConditions.h"
#include "core/NXMemPool.h"
#include "core/NXResultColumn.h"
#include "core/NXSqlText.h"
#include "errors/NXErrors.h"
#include "server/NXSERVERImpl.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

// In the order of NXSESSIONImpl::PreparedStatement.
constexpr const char16_t* kPreparedTexts[NXSESSIONImpl::kPreparedStatementCount] = {
    u"BEGIN TRANSACTION :TrnName AS Version: :VersionFlag, ReadOnly: :ReadOnlyFlag, "
    u"NoCommit: :NoCommitFlag, AllowNoCommit: :AllowNoCommitFlag, Persistent: :PersistentFlag, "
    u"Private: :PrivateFlag, Protected: :ProtectedFlag, AdjustIfErrors: :AdjustIfErrors "
    u"UNDER :UnderTrnName",
    u"ROLLBACK TRANSACTION :TrnName",
    u"COMMIT TRANSACTION :TrnName OPTIONS PHASE: :Phase, WITHRESTART: :WithRestart, "
    u"PROGRESSION: :Progression",
    u"OPEN TRANSACTION :TrnName",
    u"CLOSE TRANSACTION :TrnName",
    u"CALL SetTrnDescription( TrnName: :TrnName, Description: :TrnDescr )",
    u"CALL ListTransactions( DatabaseName: '', VersionOnly: false, TrnName: :TrnName )",
    u"CALL GetTrnErrors( TrnName: :TrnName )",
    u"CALL GetClassNameFromObjID( ObjID: :ObjID, TrnName: :TrnName )",
    u"SELECT isSuspended, sendEventOnRaise, timeInterval, hasBeenRaised FROM {'Root'}.SIGInstance "
    u"WHERE id=:SignalID",
    u"BEGIN TRAN UNDER 'Root'; UPDATE SIGInstance SET isSuspended(:Set_IsSuspended) = "
    u":Val_IsSuspended, sendEventOnRaise(:Set_SendEventOnRaise) = :Val_SendEventOnRaise, "
    u"timeInterval(:Set_TimeInterval) = :Val_TimeInterval WHERE id=:SignalID; COMMIT;",
    u"SELECT CASE WHEN valueAsObjP=0 THEN valueAsStr ELSE TO_CHAR(valueAsObjP, 0) END AS "
    u"valueAsStr FROM {'Root'}.SIGInstanceParam WHERE instanceP=:SignalID ORDER BY paramSeq",
};

// Asks the server for a table's subclasses too.
constexpr ULONG kSubclassesBit = 0x80000000u;

// The format context of logons and log-offs: two empty texts and the first
// predefined zone.
const KCFormatContext& DefaultFormatContext() {
    // Built at the first call and shared afterwards; the language runs the construction once even
    // if several threads arrive together.
    static const KCFormatContext context;
    return context;
}

}  // namespace

// Sends nothing: the server is asked for nothing until Open. Whether the connection is the server
// object's own is settled here by comparing pointers, and the destructor gives it back only in
// that case.
NXSESSIONImpl::NXSESSIONImpl(NXSERVERImpl& server, const KCSmartPtr<SQLSessionI>& connection,
                             const KCString& user, const KCString& database,
                             const KCString& scenario)
    : NXSessionBase(&server),
      server_(server),
      connection_(connection),
      usesServerConnection_(connection.get() == &server.Connection()),
      userName_(user),
      databaseName_(database),
      scenarioName_(scenario),
      notifReceiver_(new NotifReceiver(*this)),
      poster_(connection) {
    server_.AddSession(this);
}

// The workers are joined before DeleteChildren because they run calls for the transactions that it
// deletes. FinishPendingWork may have done the first three steps already, so they must bear being
// repeated.
NXSESSIONImpl::~NXSESSIONImpl() {
    ending_.store(true);
    poster_.Finish();
    WaitForTransactionWorkers(nullptr);
    DeleteChildren();
    // The root transaction was a child and went with DeleteChildren, so the pointer must not
    // outlast it.
    rootTransaction_ = nullptr;
    server_.RemoveSession(this);
    // The server hears of the end of the session as best it can; what it
    // answers changes nothing here.
    try {
        // Takes whatever errors the two calls leave; nobody reads it.
        SQLErrorPtr dropped;
        connection_->SetNotifCallBack(nullptr, dropped);
        connection_->LogonDB(KCString(u"*"), KCString(), KCString(), DefaultFormatContext(),
                             dropped);
    } catch (...) {
    }
    // OpenSteps gave the connection a smart pointer to the receiver, so the receiver may outlive
    // this object and has to be cut off from it.
    notifReceiver_->Detach();
    // Comes last, as the calls above still use the connection.
    if (usesServerConnection_) {
        server_.GiveBackOwnConnection();
    }
}

NXHandleRef<NXSESSIONImpl> NXSESSIONImpl::FromHandle(NXSESSION_HDLS* handle) {
    return NXAbstractImpl::Find<NXSessionBase>(handle).DynamicAs<NXSESSIONImpl>();
}

// Brings the session to rest without deleting anything. Delivery is awaited last because a worker
// can cause notifications until it has been joined.
void NXSESSIONImpl::FinishPendingWork() {
    ending_.store(true);
    poster_.Finish();
    WaitForTransactionWorkers(nullptr);
    notifReceiver_->AwaitDelivery();
}

// The scenario's name replaces "Root" wherever the root transaction is meant: in the opening, the
// subscriptions and the choice of connected users.
KCString NXSESSIONImpl::RootTrnName() const {
    return scenarioName_.empty() ? KCString(u"Root") : scenarioName_;
}

bool NXSESSIONImpl::Open(SQLErrorPtr& error) {
    if (OpenSteps(error)) {
        return true;
    }
    // A statement that the server made without the parameter its text
    // names, or a preparation refused without a reason, fails the opening
    // with no server error; the caller must still read a cause.
    if (error == nullptr) {
        error = NXUndefinedError();
    }
    return false;
}

// The first step that fails ends the sequence, and what was done before it is left for the
// destructor to clear up. Open turns a failure without an error into one with a cause.
bool NXSESSIONImpl::OpenSteps(SQLErrorPtr& error) {
    const bool managed = glbSQLManagedTrnPragma.load();
    // The index serves both arrays, so a new text must stand at the same place as its
    // PreparedStatement enumerator.
    for (int i = 0; i < kPreparedStatementCount; ++i) {
        statements_[i] = connection_->Prepare(KCString(kPreparedTexts[i]), error);
        if (statements_[i] == nullptr) {
            return false;
        }
    }
    if (!managed) {
        // The whole batch travels in one request, and its cursor gives the result of GetSessionID,
        // whose first column is the session's number. An empty cursor leaves sessionId_ as it was.
        // The scenario name is quoted because it becomes part of the statement's text.
        const KCString pragmas =
            KCString(
                u"PRAGMA AutoVersionSubTrn FALSE; PRAGMA PushTrnErrors TRUE; "
                u"PRAGMA AllowInvalidDowncasts TRUE; PRAGMA SetSessionScenarioName ") +
            NXQuoteString(RootTrnName()) + KCString(u"; CALL GetSessionID();");
        KCSmartPtr<SQLCursorI> cursor = connection_->Execute(pragmas, nullptr, error);
        if (cursor != nullptr && !cursor->End()) {
            sessionId_ = NXResultColumn(*cursor, 0).Long();
        }
    }
    // A warning left behind counts as success, as it does everywhere else.
    if (IsFailure(error)) {
        return false;
    }
    // Installed before the root transaction is opened, so that the receiver is in place by then.
    if (!connection_->SetNotifCallBack(KCSmartPtr<SQLNotifCallBackI>(notifReceiver_.get()),
                                       error)) {
        return false;
    }
    if (!OpenTransactionOnServer(RootTrnName(), error)) {
        return false;
    }
    // Made once it is open on the server, which its end closes again.  The
    // handle table owns it, as a child of the session.
    rootTransaction_ = new NXTRNHDLImpl(*this, this, RootTrnName(), false, managed);
    connection_->Execute(KCString(u"PRAGMA NoCommitImplicitTrns ") +
                             NXSqlBool(server_.NoCommitImplicitTrns() ? 1 : 0),
                         nullptr, error);
    return !IsFailure(error);
}

// The lock covers both setting the parameter and executing: the prepared statement is shared, and
// without it a second thread could put its own name in between and the wrong transaction would be
// opened.
bool NXSESSIONImpl::OpenTransactionOnServer(const KCString& name, SQLErrorPtr& error) {
    KCSemLock<KCCriticalSection> lock(statementLock_);
    SQLStatementI& open = Statement(kOpenTrn);
    SQLParamI* param = open.FindParam(KCString(u"TrnName"));
    if (param == nullptr) {
        // The server's statement is not the one its text asked for: the
        // reply changed on the way, or the server misread the text.
        error = NXUndefinedError();
        return false;
    }
    // A step fails by its result or by the error it leaves, and the chain stops there, so the
    // statement is not executed with a name that could not be set.
    return param->SetValue(SQLValue(name), error) && !IsFailure(error) &&
           open.Execute(nullptr, error) && !IsFailure(error);
}

// ---- Transactions by name ---------------------------------------------------

void NXSESSIONImpl::AddTransaction(NXTRNHDLImpl& transaction) {
    KCSemLock<KCCriticalSection> lock(transactionLock_);
    // The set holds every transaction added, the map only the latest under each name. After two
    // additions named "T" the set has both and the map points to the second.
    allTransactions_.insert(&transaction);
    try {
        transactions_[transaction.Name()] = &transaction;
    } catch (...) {
        // If the map cannot take the entry, the set gives its own up again, so that no pointer
        // stays behind for a transaction that was not added.
        allTransactions_.erase(&transaction);
        throw;
    }
}

void NXSESSIONImpl::RemoveTransaction(NXTRNHDLImpl& transaction) {
    KCSemLock<KCCriticalSection> lock(transactionLock_);
    allTransactions_.erase(&transaction);
    // Otherwise the empty name would still lead to a transaction that is going.
    if (batchTransaction_ == &transaction) {
        batchTransaction_ = nullptr;
    }
    // The name may belong to a later transaction by now. With A and then B added as "T", removing
    // A leaves the entry to B; removing B erases it.
    auto found = transactions_.find(transaction.Name());
    if (found != transactions_.end() && found->second == &transaction) {
        transactions_.erase(found);
    }
}

// The lock ends with the return, so a caller that goes on to use the pointer while others may
// remove transactions must hold transactionLock_ itself, as NXFindTransaction does.
NXTRNHDLImpl* NXSESSIONImpl::GetTrnFromName(const KCString& name) const {
    KCSemLock<KCCriticalSection> lock(transactionLock_);
    // The empty name stands for the transaction whose batch is being saved,
    // never for an unnamed one.
    if (name.empty()) {
        return batchTransaction_;
    }
    auto found = transactions_.find(name);
    return found != transactions_.end() ? found->second : nullptr;
}

// Hands back the former transaction so that the caller can restore it afterwards.
NXTRNHDLImpl* NXSESSIONImpl::SetBatchTransaction(NXTRNHDLImpl* transaction) {
    KCSemLock<KCCriticalSection> lock(transactionLock_);
    NXTRNHDLImpl* former = batchTransaction_;
    batchTransaction_ = transaction;
    return former;
}

// A null top takes in all transactions of the session. Asking has an effect: queued service calls
// are dropped on the way. The shared pointers keep the workers alive after the lock is released,
// so the caller can join them without it.
std::vector<std::shared_ptr<NXTrnWorker>> NXSESSIONImpl::TransactionWorkers(
    const NXTRNHDLImpl* top) const {
    std::vector<std::shared_ptr<NXTrnWorker>> workers;
    KCSemLock<KCCriticalSection> lock(transactionLock_);
    for (NXTRNHDLImpl* transaction : allTransactions_) {
        if (top == nullptr || transaction->IsWithin(*top)) {
            // The workers are asked for to be waited for before the
            // transactions go: service calls still queued never run.
            transaction->DropQueuedServiceCalls();
            workers.push_back(transaction->Worker());
        }
    }
    return workers;
}

void NXSESSIONImpl::WaitForTransactionWorkers(const NXTRNHDLImpl* top) const {
    // Called from destructors, so it allocates nothing, which running out of
    // memory would turn into the end of the process: the workers are taken
    // one at a time, each joined outside the lock (a worker's notifications
    // take it).
    const auto within = [top](const NXTRNHDLImpl& transaction) {
        return top == nullptr || transaction.IsWithin(*top);
    };
    {
        // All queues are emptied before the first join, so that no queued call starts on one
        // worker while another is being waited for.
        KCSemLock<KCCriticalSection> lock(transactionLock_);
        for (NXTRNHDLImpl* transaction : allTransactions_) {
            if (within(*transaction)) {
                transaction->DropQueuedServiceCalls();
            }
        }
    }
    // Each round looks for the match with index next from the start of the set. If the first and
    // third of three transactions match, round 0 joins the first's worker, round 1 the third's,
    // and round 2 finds none and returns. This counts on the set keeping its members between
    // rounds.
    for (std::size_t next = 0;; ++next) {
        std::shared_ptr<NXTrnWorker> worker;
        {
            KCSemLock<KCCriticalSection> lock(transactionLock_);
            std::size_t seen = 0;
            for (const NXTRNHDLImpl* transaction : allTransactions_) {
                // The count goes up only for transactions within top, because the left side is
                // tested first.
                if (within(*transaction) && seen++ == next) {
                    worker = transaction->Worker();
                    break;
                }
            }
        }
        if (worker == nullptr) {
            return;
        }
        worker->Join();
    }
}

// One transaction that blocks is enough for true; with none in range the answer is false. The
// answer holds for the moment of asking, as the lock is released with it.
bool NXSESSIONImpl::CommitBlocksRelease(const NXTRNHDLImpl* top) const {
    KCSemLock<KCCriticalSection> lock(transactionLock_);
    for (const NXTRNHDLImpl* transaction : allTransactions_) {
        if ((top == nullptr || transaction->IsWithin(*top)) && transaction->CommitBlocksRelease()) {
            return true;
        }
    }
    return false;
}

// ---- Entry points -------------------------------------------------------------

LONG NXSESSIONImpl::Failure(const SQLErrorPtr& error) {
    // The event goes out before the code is returned. A failure without an error object still
    // yields a code that is not success.
    DispatchEvent(error);
    return error != nullptr ? error->GetCode() : NXRC_UNDEFINED_ERROR;
}

// Only the first subscription to a name reaches the server, and its flags hold while the count is
// above zero. Two subscriptions make one request and a count of 2; of two table unsubscriptions
// the first lowers it to 1 and the second tells the server. The lock is held during the request,
// so that two first subscribers cannot both send one.
LONG NXSESSIONImpl::Subscribe(SubscriptionMap& counts, SQLSessionI::NotifType type,
                              const KCString& name, int flags) {
    KCSemLock<KCCriticalSection> lock(subscriptionLock_);
    // Creates the entry with 0 for a new name. It stays 0 if the server refuses, so the next
    // attempt asks again.
    int& count = counts[name];
    if (count > 0) {
        ++count;
        return NXRC_OK;
    }
    NXErrorISP error;
    if (!connection_->Subscribe(type, name, flags, RootTrnName(), error)) {
        return Failure(error);
    }
    count = 1;
    return NXRC_OK;
}

LONG NXSESSIONImpl::NXSubscribeToTableTriggers(const KCString& table, LONG mask,
                                               int withSubclasses) {
    // The top bit shares the word with the trigger mask: mask 5 with subclasses gives 0x80000005.
    // The bits are joined as unsigned and cast to int only for the call.
    const ULONG flags = static_cast<ULONG>(mask) | (withSubclasses != 0 ? kSubclassesBit : 0);
    return Subscribe(tableSubscriptions_, SQLSessionI::NOTIF_TABLE, table, static_cast<int>(flags));
}

LONG NXSESSIONImpl::NXUnsubscribeToTableTriggers(const KCString& table) {
    KCSemLock<KCCriticalSection> lock(subscriptionLock_);
    auto found = tableSubscriptions_.find(table);
    // While others still use the subscription, only the count changes. The last use, and also a
    // name that was never counted, goes on to the server, whose answer is returned.
    if (found != tableSubscriptions_.end() && found->second > 1) {
        --found->second;
        return NXRC_OK;
    }
    if (found != tableSubscriptions_.end()) {
        // Forgotten before the server is asked, so a refusal does not bring the count back.
        tableSubscriptions_.erase(found);
    }
    NXErrorISP error;
    if (!connection_->Unsubscribe(SQLSessionI::NOTIF_TABLE, table, RootTrnName(), error)) {
        return Failure(error);
    }
    return NXRC_OK;
}

LONG NXSESSIONImpl::NXSubscribeToOperTriggers(const KCString& operation, LONG argument) {
    return Subscribe(operationSubscriptions_, SQLSessionI::NOTIF_OPERATION, operation,
                     static_cast<int>(argument));
}

// Answers a transaction already known by that name with one more use, or else opens it on the
// server and makes its object. An empty name skips the search, since GetTrnFromName would read it
// as the transaction whose batch is being saved.
NXTRNHDL_HDLS* NXSESSIONImpl::NXFindTransaction(const KCString& name) {
    if (!name.empty()) {
        // Held until the use is added, so that RemoveTransaction cannot take the transaction away
        // in between. GetTrnFromName enters the same lock again, which a critical section allows
        // its own thread.
        KCSemLock<KCCriticalSection> lock(transactionLock_);
        if (NXTRNHDLImpl* found = GetTrnFromName(name)) {
            // The root transaction belongs to the session and ends with it, so its uses are not
            // counted.
            if (found != rootTransaction_) {
                found->AddUse();
            }
            return found->AsHandle<NXTRNHDL_HDLS>();
        }
    }
    NXErrorISP error;
    // The object is made only after the server has opened the transaction, so a refusal leaves
    // nothing to undo here.
    if (!OpenTransactionOnServer(name, error)) {
        Failure(error);
        return nullptr;
    }
    // The handle table owns the transaction, as a child of the session.
    auto* transaction = new NXTRNHDLImpl(*this, this, name, false, false);
    return transaction->AsHandle<NXTRNHDL_HDLS>();
}

NXMETA_HDLS* NXSESSIONImpl::NXGetSessionMeta() {
    const NXOutArray<NXMETA_HDLS*> metas = server_.GetAvailableMetas();
    return metas.count > 0 ? metas.array[0] : nullptr;
}

void NXSESSIONImpl::NXPostMessageToUser(INT messageId, const RecordField* args, UINT count,
                                        const KCString& toUser) {
    // A message reports nothing to its sender: one that cannot be sent as
    // given is not sent.  The conditions it names are used up all the same.
    NXTakenConditions conditions;
    // Must come before the statement is built, which may end without one.
    conditions.TakeValues(args, count);
    const std::optional<KCString> statement =
        NXPostMessageStatement(messageId, args, count, toUser, conditions);
    if (statement.has_value()) {
        poster_.Post(*statement);
    }
}

// includeSelf has three levels: 0 lists the other sessions of this database and scenario, 1 adds
// this session, and 2 or more lists the sessions of all scenarios in the database. A user appears
// once for each session that passes.
NXOutArray<const NXChar*> NXSESSIONImpl::NXGetConnectedUsers(NXMemPool& pool, int includeSelf,
                                                             int hostNames) {
    // The server's list lives only for this call; the names returned are placed in the caller's
    // pool instead.
    NXMemPool listPool;
    const NXOutArray<NXSessionInfo> list = server_.GetSessionInfo(listPool, KCString());
    if (list.code != NXRC_OK) {
        return {nullptr, 0, list.code};
    }
    const KCString rootName = RootTrnName();
    std::vector<KCString> users;
    for (ULONG i = 0; i < list.count; ++i) {
        const NXSessionInfo& info = list.array[i];
        const NXStrArg scenario(info.scenarioName);
        if (NXStrArg(info.databaseName).Compare(databaseName_, KCString::kNoCase) != 0) {
            continue;
        }
        // Compared with the name that OpenSteps sets as the session's scenario, "Root" when none
        // was given.
        if (includeSelf < 2 && scenario.Compare(rootName, KCString::kNoCase) != 0) {
            continue;
        }
        if (includeSelf == 0 && info.id == static_cast<ULONG>(sessionId_)) {
            continue;
        }
        KCString user = NXStrArg(info.userName);
        // User "u1" on host "h1" in scenario "S" becomes "u1 (h1, S)", or "u1 (h1)" if the
        // scenario is empty.
        if (hostNames != 0) {
            user += u" (";
            user += NXStrArg(info.hostName);
            if (!scenario.empty()) {
                user += u", ";
                user += scenario;
            }
            user += u")";
        }
        users.push_back(user);
    }
    // The number is known only after filtering, so the array is allocated now, at its exact size.
    const auto count = static_cast<ULONG>(users.size());
    auto* array = pool.AllocArray<const NXChar*>(count);
    for (ULONG i = 0; i < count; ++i) {
        array[i] = pool.AllocString(users[i]);
    }
    return {array, count, NXRC_OK};
}

KCString NXSESSIONImpl::NXGetSessionLanguage() const {
    return connection_->GetFormatContext().GetLanguage();
}

bool NXSESSIONImpl::NXChangeSessionLanguage(const KCString& language) {
    // No code names no language: the session keeps the one it has.
    if (language.empty()) {
        return false;
    }
    // Changes a copy and sets it as a whole, so the time zone and other settings stay as they are.
    // A longer code is cut to kLanguageUnits, and the connection's answer decides the result.
    KCFormatContext context = connection_->GetFormatContext();
    context.SetLanguage(language.Left(KCFormatContext::kLanguageUnits));
    return connection_->SetFormatContext(context);
}

KCString NXSESSIONImpl::NXGetSessionTimeZone(INT* offset) const {
    const KCTimeZone& zone = connection_->GetFormatContext().GetTimeZone();
    // A caller that wants only the name passes null. The bias is scaled by 60, so -60 is returned
    // as -3600.
    if (offset != nullptr) {
        *offset = zone.GetBias() * 60;
    }
    return zone.GetStandardName();
}

void NXSESSIONImpl::AddNamedCursor(const KCString& name, NXCURHDLImpl& cursor) {
    // The map holds a plain pointer and owns nothing, so a cursor must be removed before it is
    // deleted. A second cursor under the same name takes the entry over.
    namedCursors_[name] = &cursor;
}

void NXSESSIONImpl::RemoveNamedCursor(const KCString& name) {
    namedCursors_.erase(name);
}

NXCURHDLImpl* NXSESSIONImpl::FindNamedCursor(const KCString& name) const {
    // Searches without operator[], which would add an empty entry for an unknown name; such a name
    // gives null.
    const auto found = namedCursors_.find(name);
    return found != namedCursors_.end() ? found->second : nullptr;
}
