/*
 * Carries out a client's requests on one store transaction, either by running a text of the
 * server's dialect through the shared session with the transaction's name bound, or by passing
 * session and name to helper functions. What the store answers becomes an HRESULT, and objects
 * handed out get the shared session, so they do not need this one. Errors come from two places:
 * the refusals that the transaction's statements put into errors_, and the store's own list, which
 * ListedErrors joins. A commit leaves its errors and result in lastErrors_ and lastResult_ under
 * mutex_, where later calls read them after the store has dropped the transaction.
 */
#include "TransactionObjects.h"

#include <atomic>
#include <optional>

#include "BatchRequests.h"
#include "CatalogueObjects.h"
#include "CursorObjects.h"
#include "DeltaObjects.h"
#include "FaceRequests.h"
#include "FaceValues.h"
#include "ObjectRequests.h"
#include "ServiceObjects.h"
#include "SessionObjects.h"
#include "StatementObjects.h"

namespace standin::dcom {

namespace {

// The names after the colons, apart from the two transaction names, must match the options in
// kStartFlags, because ServeStartChild binds its parameters straight from that table.
constexpr char16_t kBegin[] =
    u"BEGIN TRANSACTION :TrnName AS Version: :Version, ReadOnly: :ReadOnly, "
    u"NoCommit: :NoCommit, AllowNoCommit: :AllowNoCommit, Persistent: :Persistent, "
    u"Private: :Private, Protected: :Protected, AdjustIfErrors: :AdjustIfErrors "
    u"UNDER :UnderTrnName";
constexpr char16_t kCommit[] =
    u"COMMIT TRANSACTION :TrnName OPTIONS PHASE: :Phase, WITHRESTART: :WithRestart, "
    u"PROGRESSION: :Progression";
constexpr char16_t kListed[] =
    u"CALL ListTransactions( DatabaseName: '', VersionOnly: false, TrnName: :TrnName )";
// ListedErrors reads these columns by position, so a change of their order here needs the same
// change there.
constexpr char16_t kErrors[] =
    u"SELECT number, code, message, severity, uniqueCode, objectID "
    u"FROM (CALL ListTrnErrors( TrnName: :TrnName ))";
// The parenthesis stays open on purpose: Lock adds the class name when one table is meant, and
// then closes the call.
constexpr char16_t kLock[] =
    u"CALL InstallLock( TrnName: :TrnName, ToTrnName: :ToTrnName, Timeout: :Timeout";
constexpr char16_t kRollback[] = u"ROLLBACK TRANSACTION :TrnName";
constexpr char16_t kDescribe[] =
    u"CALL SetTrnDescription( TrnName: :TrnName, Description: :Description )";

// The client's start flags, by the store's option of each.
struct StartFlag {
    // Serves as a parameter name when a transaction begins and as a column name when its flags are
    // read back.
    const char16_t* option;
    LONG bit;
};
constexpr StartFlag kStartFlags[] = {
    {u"Version", 0x100},       {u"ReadOnly", 0x200},        {u"NoCommit", 0x400},
    {u"AllowNoCommit", 0x800}, {u"Persistent", 0x10000},    {u"Private", 0x1000},
    {u"Protected", 0x2000},    {u"AdjustIfErrors", 0x4000},
};

// The bits of the flag word, by the store's column of each.
constexpr StartFlag kListedFlags[] = {
    {u"IsVersion", 0x100},      {u"IsReadOnly", 0x200},   {u"IsNoCommit", 0x400},
    {u"IsPrivate", 0x1000},     {u"IsProtected", 0x2000}, {u"IsLogging", 0x8000},
    {u"IsPersistent", 0x10000}, {u"IsLocked", 0x20000},
};

// The store calls a warning 1 and an error 0; a server's record calls a
// warning 0 and an error 1 or more.
SHORT RecordSeverity(int storeSeverity) {
    // The two scales swap 0 and 1: a store warning of 1 becomes 0 and a store error of 0 becomes
    // 1. Other values pass unchanged, so 2 stays 2.
    switch (storeSeverity) {
        case 1:
            return 0;
        case 0:
            return 1;
        default:
            return static_cast<SHORT>(storeSeverity);
    }
}

// The records of a transaction's errors, each with what the client needs to
// ask for its words: its code, number and unique code.
void FillRecords(TransactionErrors& kept, const std::vector<ListedError>& all,
                 VS_ErrorInfoVector* errors) {
    // With no errors, or no vector to fill, nothing is written: the caller's count and data stay
    // as they were.
    if (errors == nullptr || all.empty()) {
        return;
    }
    errors->count = static_cast<ULONG>(all.size());
    errors->data = TaskArray<VS_ErrorInfo>(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const ListedError& listed = all[i];
        // The record handed to the client has no field filled from the error's text, so the error
        // is also kept on the face's side, where its words can be looked up later.
        kept.Keep(listed);
        VS_ErrorInfo& info = errors->data[i];
        // Clears the whole record first, so that a field not set below reads as zero.
        info = VS_ErrorInfo{};
        info.code = listed.code;
        info.number = listed.number;
        info.severity = RecordSeverity(listed.severity);
        info.uniqueCode = TaskText(listed.uniqueCode);
        info.id = listed.objectId;
    }
}

// A null column counts as 0, which spares ListedErrors a test for each number it reads.
LONG LongOf(const SQLValue& value) {
    return value.IsNull() ? 0 : value.As<SQLValueI::LONG>();
}

KCString TextOf(const SQLValue& value) {
    return value.IsNull() ? KCString() : value.As<SQLValueI::KCSTRING>();
}

// A row's values as one line of text.
KCString LineOf(const std::vector<SQLValue>& row) {
    KCString line;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) {
            line += KCString(u"\t");
        }
        // A null adds no text but its tab is still written, so the columns keep their places: the
        // values 1, null and x give "1", two tabs and "x".
        if (!row[i].IsNull()) {
            line += row[i].AsString(nullptr);
        }
    }
    return line;
}

// Names for the children that a client begins without one.
std::atomic<ULONG> lastChildName{0};

}  // namespace

// Lists the transaction by name and turns each true column that kListedFlags knows into its bit. A
// transaction with IsReadOnly and IsPrivate set answers 0x200 | 0x1000 = 0x1200.
HRESULT TransactionObject::ServeGetFlags(LONG* flags) {
    if (flags == nullptr) {
        return E_POINTER;
    }
    const StoreResult listed = session_->Run(kListed, {Text(u"TrnName", name_)});
    if (listed.Failed()) {
        return ResultOf(listed.error);
    }
    // The flags are taken from the first row alone, so anything but exactly one row is answered as
    // an unknown transaction.
    if (listed.rows.size() != 1) {
        return session_->Answer(store::UnknownTransaction(name_));
    }
    LONG word = 0;
    for (std::size_t i = 0; i < listed.columns.size(); ++i) {
        const SQLValue& value = listed.rows[0][i];
        for (const StartFlag& flag : kListedFlags) {
            // Columns are matched by name and not by position, so the store may list others in
            // between. Null counts as not set, and is tested before the value is read as a BOOL.
            if (listed.columns[i].name == KCString(flag.option) && !value.IsNull() &&
                value.As<SQLValueI::BOOL>()) {
                word |= flag.bit;
            }
        }
    }
    *flags = word;
    return S_OK;
}

// Begins a transaction under this one in the store, and only then makes the object for it. When
// the store refuses, the caller's name is left alone and *child is null.
HRESULT TransactionObject::ServeStartChild(OLECHAR** name, LONG flags, IKvsTransaction** child) {
    if (name == nullptr || child == nullptr) {
        return E_POINTER;
    }
    *child = nullptr;
    KCString childName(*name);
    if (childName.empty()) {
        // The counter is shared by all transactions of the process and is atomic, so two clients
        // that begin unnamed children at once get different names, such as DCOM1 and DCOM2.
        childName = KCString::FromUTF8("DCOM" + std::to_string(++lastChildName));
    }
    std::vector<BoundParam> params{Text(u"TrnName", childName), Text(u"UnderTrnName", name_)};
    for (const StartFlag& flag : kStartFlags) {
        // Each option is bound, set or not, because kBegin names all eight. Flags of 0x1200 bind
        // ReadOnly and Private as true and the other six as false; bits outside the table are
        // ignored.
        params.push_back(BoundParam{flag.option, SQLValue((flags & flag.bit) != 0)});
    }
    const StoreResult begun = session_->Run(kBegin, std::move(params));
    if (begun.Failed()) {
        return ResultOf(begun.error);
    }
    // The name travels back through the caller's pointer; what it held is
    // the caller's own.
    *name = TaskText(childName);
    // The last argument marks the transaction as begun now, so that it does not take over errors
    // kept for an earlier one of the same name.
    return HandOut(new TransactionObject(SharedContext(), session_, childName, true), child);
}

namespace {

std::vector<BoundParam> CommitParams(const KCString& transaction, LONG kind, bool progression) {
    // Kinds: 0 a plain commit, 1 one that restarts the transaction, 2 and 3
    // the first and the second phase.
    const LONG phase = kind == 2 ? 1 : kind == 3 ? 2 : 0;
    // Kind 2 gives phase 1 without a restart, and kind 1 gives phase 0 with one. A kind outside 0
    // to 3 runs as a plain commit.
    return {Text(u"TrnName", transaction), Number(u"Phase", phase),
            BoundParam{u"WithRestart", SQLValue(kind == 1)},
            BoundParam{u"Progression", SQLValue(progression)}};
}

}  // namespace

std::optional<std::vector<ListedError>> TransactionObject::ListedErrors() const {
    const StoreResult listed = session_->Run(kErrors, {Text(u"TrnName", name_)});
    // No value is not the same as an empty list: it tells the callers that the store could not
    // list the transaction, and they turn to what the face itself has kept.
    if (listed.Failed()) {
        return std::nullopt;
    }
    // The refusals come first, and the store's rows are added behind them in the order in which
    // the store lists them.
    std::vector<ListedError> all = errors_->Refusals();
    for (const std::vector<SQLValue>& row : listed.rows) {
        ListedError& error = all.emplace_back();
        error.number = LongOf(row[0]);
        error.code = LongOf(row[1]);
        error.text = TextOf(row[2]);
        error.severity = static_cast<int>(LongOf(row[3]));
        error.uniqueCode = TextOf(row[4]);
        error.objectId = LongOf(row[5]);
    }
    return all;
}

// Needs the answer of a commit that has already run. It also changes shared state, since a commit
// that went through empties the refusals in errors_, so call it once for each commit.
std::vector<ListedError> TransactionObject::CommitErrors(const StoreResult& committed) {
    std::vector<ListedError> errors;
    if (committed.Failed()) {
        // A refused commit ended the transaction; the store keeps what it
        // found for the session to list.
        if (std::optional<std::vector<ListedError>> listed = ListedErrors()) {
            errors = std::move(*listed);
        } else {
            // The store no longer lists the transaction, so the refusals kept by the face are the
            // only errors still known.
            errors = errors_->Refusals();
        }
    } else {
        // The statements' refusals were told while the transaction ran and
        // wrote nothing: a commit that took its writes does not answer them
        // as its own errors, and ends them.
        errors_->ForgetRefusals();
    }
    return errors;
}

HRESULT TransactionObject::ServeCommit(LONG kind, VS_ErrorInfoVector* errors) {
    const StoreResult committed = session_->Run(kCommit, CommitParams(name_, kind, false));
    std::vector<ListedError> listed = CommitErrors(committed);
    // The client's records are filled before the list is moved into lastErrors_ below, which
    // leaves the local list without its contents.
    FillRecords(*errors_, listed, errors);
    // The lock is taken only after the store has answered. Errors and result change together under
    // it, so a reader cannot see the errors of one commit with the result of another.
    std::lock_guard<std::mutex> guard(mutex_);
    lastErrors_ = std::move(listed);
    lastResult_ = ResultOf(committed.error);
    return lastResult_;
}

// The commit itself is over when this returns; only the telling of its progress goes on.
// ServeIsCommitFinished gives the outcome.
HRESULT TransactionObject::ServeCommitWithReports(LONG kind, ULONG_PTR, LONG reportHandle) {
    // Held during the store's commit too, so a second call waits here and then meets the reports_
    // of the first, instead of running its own commit alongside it.
    std::lock_guard<std::mutex> guard(mutex_);
    if (reports_ && !reports_->Finished()) {
        return session_->Answer(CommitUnderWay(name_));
    }
    std::vector<Notification> progress;
    const StoreResult committed =
        session_->Run(kCommit, CommitParams(name_, kind, true), &progress);
    lastErrors_ = CommitErrors(committed);
    lastResult_ = ResultOf(committed.error);
    // Ends the earlier run before the next is built. The assignment alone would construct the new
    // ReportRun while the old one still existed.
    reports_.reset();
    reports_ = std::make_unique<ReportRun>(
        session_, ReportsOf(reportHandle, progress, committed.error), Context().reportTiming);
    // Succeeds even when the store refused the commit, because the refusal is already in
    // lastResult_ and reaches the client once the reports are told.
    return S_OK;
}

HRESULT TransactionObject::ServeIsCommitFinished(VS_ErrorInfoVector* errors, BYTE* finished,
                                                 HRESULT* committed) {
    if (errors == nullptr || finished == nullptr || committed == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    *finished = !reports_ || reports_->Finished() ? 1 : 0;
    // While reports are still being told, only *finished is written. With no reported commit at
    // all it is 1, and the answer is that of the last plain commit, or S_OK with no errors if
    // there was none.
    if (*finished != 0) {
        FillRecords(*errors_, lastErrors_, errors);
        *committed = lastResult_;
    }
    return S_OK;
}

HRESULT TransactionObject::ServeRollback() {
    const HRESULT result = ResultOf(session_->Run(kRollback, {Text(u"TrnName", name_)}).error);
    // A rollback that the store refuses leaves the refusals in place, so they can still be listed.
    if (SUCCEEDED(result)) {
        errors_->ForgetRefusals();
    }
    return result;
}

HRESULT TransactionObject::ServeSetDescription(LPCOLESTR text) {
    return ResultOf(
        session_->Run(kDescribe, {Text(u"TrnName", name_), Text(u"Description", KCString(text))})
            .error);
}

HRESULT TransactionObject::ServeExecuteScript(LPCOLESTR script, OLECHAR** result) {
    if (script == nullptr || result == nullptr) {
        return E_POINTER;
    }
    *result = nullptr;
    // The transaction's name is bound by the face, so the client's script runs in this transaction
    // without having to name it.
    const StoreResult ran =
        session_->Run(InTransaction(KCString(script)), {Text(u"TrnName", name_)});
    if (ran.Failed()) {
        return ResultOf(ran.error);
    }
    KCString answer;
    for (std::size_t i = 0; i < ran.rows.size(); ++i) {
        // The line break goes between rows and not after the last one: two rows give one break,
        // and no rows give an empty text.
        if (i > 0) {
            answer += KCString(u"\n");
        }
        answer += LineOf(ran.rows[i]);
    }
    *result = TaskText(answer);
    return S_OK;
}

// Serves both lock requests: a null `table` locks the database, and any other adds the ClassName
// argument to the call.
HRESULT TransactionObject::Lock(IKvsTransaction* unlockWith, LONG timeout, LPCOLESTR table) {
    KCString until = name_;
    if (unlockWith != nullptr) {
        // The interface offers no way used here to ask for a store name, so the other transaction
        // must be one of this class; an object of another class is refused before anything runs.
        const auto* other = dynamic_cast<const TransactionObject*>(unlockWith);
        if (other == nullptr) {
            return session_->Answer(ForeignTransaction());
        }
        until = other->Name();
    }
    std::vector<BoundParam> params{Text(u"TrnName", name_), Text(u"ToTrnName", until),
                                   Number(u"Timeout", timeout)};
    KCString text(kLock);
    if (table != nullptr) {
        text += KCString(u", ClassName: :ClassName");
        params.push_back(Text(u"ClassName", KCString(table)));
    }
    // For a table the finished text ends in "Timeout: :Timeout, ClassName: :ClassName )", and for
    // the database in "Timeout: :Timeout )". The parameters follow the same choice.
    return ResultOf(session_->Run(text + KCString(u" )"), std::move(params)).error);
}

HRESULT TransactionObject::ServeLockDatabase(IKvsTransaction* unlockWith, LONG timeout) {
    return Lock(unlockWith, timeout, nullptr);
}

HRESULT TransactionObject::ServeLockTable(IKvsTransaction* unlockWith, LONG timeout,
                                          LPCOLESTR table) {
    if (table == nullptr) {
        return E_POINTER;
    }
    return Lock(unlockWith, timeout, table);
}

HRESULT TransactionObject::ServeGetLastErrors(VS_ErrorInfoVector* errors) {
    if (errors == nullptr) {
        return E_POINTER;
    }
    // The store is asked first, without the lock; the errors of the last commit serve only when it
    // can no longer list the transaction.
    if (std::optional<std::vector<ListedError>> listed = ListedErrors()) {
        FillRecords(*errors_, *listed, errors);
        return S_OK;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    FillRecords(*errors_, lastErrors_, errors);
    return S_OK;
}

HRESULT TransactionObject::ServeCreateObject(LPCOLESTR className, const VS_StringVector* names,
                                             const VS_FieldValueVector* values, LONG,
                                             IKvsObject** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    const store::Class* cls = ServedClass(Context().GetSchema(), className);
    if (cls == nullptr) {
        return session_->Answer(store::UnknownClass(KCString(className)));
    }
    // The counts are compared only after both vectors have passed Readable. They must be equal,
    // since a name and a value belong together by position.
    if (!Readable(names) || !Readable(values) || names->count != values->count) {
        return E_INVALIDARG;
    }
    LONG id = -1;
    // The record is made in the store first, and the object handed out is then opened on the id
    // that came back.
    const HRESULT made = MakeObject(*session_, name_, *cls, *names, *values, &id);
    if (FAILED(made)) {
        return made;
    }
    return HandOut(new StoredObject(SharedContext(), session_, name_, *cls, id), object);
}

const store::Class* TransactionObject::ClassOf(LONG recordId, HRESULT* result) const {
    return StoredClassOf(*session_, Context().GetSchema(), name_, recordId, result);
}

// Asks the store for the record's class before it builds the object, so an id that cannot be
// resolved returns the refusal from ClassOf. On that path *cls is null and *object is untouched,
// which is why callers clear it first.
HRESULT TransactionObject::OpenStored(LONG recordId, IKvsObject** object,
                                      const store::Class** cls) {
    HRESULT result = S_OK;
    *cls = ClassOf(recordId, &result);
    if (*cls == nullptr) {
        return result;
    }
    return HandOut(new StoredObject(SharedContext(), session_, name_, **cls, recordId), object);
}

HRESULT TransactionObject::ServeOpenObject(LONG recordId, IKvsObject** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    const store::Class* cls = nullptr;
    return OpenStored(recordId, object, &cls);
}

// Works in two steps: the search yields a record id, and OpenStored then opens that id just as
// ServeOpenObject does.
HRESULT TransactionObject::ServeFindObject(LPCOLESTR className, LPCOLESTR condition,
                                           IKvsObject** object, OLECHAR** foundClass,
                                           LONG* recordId) {
    if (object == nullptr || foundClass == nullptr || recordId == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    const store::Class* cls = ServedClass(Context().GetSchema(), className);
    if (cls == nullptr) {
        return session_->Answer(store::UnknownClass(KCString(className)));
    }
    const StoreResult found = FindFirst(*session_, name_, *cls, KCString(condition));
    if (found.Failed()) {
        return ResultOf(found.error);
    }
    if (found.rows.size() != 1) {
        return session_->Answer(store::NothingFound(cls->name, KCString(condition)));
    }
    const LONG id = WordOf(found.rows[0][0]);
    const store::Class* actual = nullptr;
    const HRESULT opened = OpenStored(id, object, &actual);
    // The class reported is the one found for the record itself, not the one the client asked for.
    // Name and id are written only when the object was opened.
    if (SUCCEEDED(opened)) {
        *foundClass = TaskText(actual->name);
        *recordId = id;
    }
    return opened;
}

HRESULT TransactionObject::ServeDeleteObjects(LPCOLESTR className, LPCOLESTR condition,
                                              LONG* count) {
    if (count == nullptr) {
        return E_POINTER;
    }
    const store::Class* cls = ServedClass(Context().GetSchema(), className);
    if (cls == nullptr) {
        return session_->Answer(store::UnknownClass(KCString(className)));
    }
    // The name put into the text is the one from the schema entry, not the client's own string;
    // the condition goes to RunWhere together with the class.
    const StoreResult deleted =
        RunWhere(*session_, name_, KCString(u"DELETE FROM {:TrnName}.") + cls->name, *cls,
                 KCString(condition));
    // On a refusal *count keeps what the caller had in it.
    if (!deleted.Failed()) {
        *count = static_cast<LONG>(deleted.rowsAffected);
    }
    return ResultOf(deleted.error);
}

const store::Class* TransactionObject::LinkClassOf(const store::Class* cls, LPCOLESTR index) const {
    // Accepts a null class and gives null for it. An index that is unknown, or that is not an NN
    // link, gives null as well, so callers need a single test.
    const store::LocalIndex* link = cls != nullptr ? cls->FindLink(KCString(index)) : nullptr;
    return link != nullptr && link->nn ? Context().GetSchema().FindLinkClass(link->nnLink)
                                       : nullptr;
}

// The class of the first record decides which link class is meant, and LinkEnds then finds the
// fields for the two sides. Only the first id is looked up here; the second goes to the store as
// it is.
HRESULT TransactionObject::WriteLink(LONG recordId1, LPCOLESTR index, LONG recordId2, bool make) {
    HRESULT result = S_OK;
    const store::Class* first = ClassOf(recordId1, &result);
    if (first == nullptr) {
        return result;
    }
    const store::Class* linkClass = LinkClassOf(first, index);
    const store::Field* ends[2] = {nullptr, nullptr};
    if (linkClass == nullptr || !LinkEnds(Context().GetSchema(), *linkClass, *first, ends)) {
        return session_->Answer(store::UnknownNNLink(first->name, KCString(index)));
    }
    const std::vector<BoundParam> params{Text(u"TrnName", name_), Number(u"First", recordId1),
                                         Number(u"Second", recordId2)};
    // The first id goes with ends[0] and the second with ends[1], in both texts. For ids 5 and 9,
    // making a link inserts 5 and 9 into those fields, and ending it deletes the rows that hold
    // this same pair.
    const KCString text = make ? KCString(u"INSERT INTO {:TrnName}.") + linkClass->name +
                                     KCString(u" (") + ends[0]->name + KCString(u", ") +
                                     ends[1]->name + KCString(u") VALUES (:First, :Second)")
                               : KCString(u"DELETE FROM {:TrnName}.") + linkClass->name +
                                     KCString(u" WHERE ") + ends[0]->name +
                                     KCString(u" = :First AND ") + ends[1]->name +
                                     KCString(u" = :Second");
    const StoreResult written = session_->Run(text, params);
    // A statement that ran but changed no row is answered as not linked, so ending a link that
    // does not exist is an error for the client and not a silent success.
    if (!written.Failed() && written.rowsAffected == 0) {
        return session_->Answer(NotLinked(first->name, KCString(index), recordId1, recordId2));
    }
    return ResultOf(written.error);
}

HRESULT TransactionObject::ServeLink(LONG recordId1, LPCOLESTR index, LONG recordId2) {
    return WriteLink(recordId1, index, recordId2, true);
}

HRESULT TransactionObject::ServeUnlink(LONG recordId1, LPCOLESTR index, LONG recordId2) {
    return WriteLink(recordId1, index, recordId2, false);
}

// Deletes without a condition, so the links of all records in the link class go, as this
// transaction sees them. Unlike WriteLink it does not look at the row count: having nothing to
// delete is no error.
HRESULT TransactionObject::ServeUnlinkAll(IKvsTable* table, LPCOLESTR index) {
    const store::Class* cls = ClassOfTable(Context().GetSchema(), table);
    if (cls == nullptr) {
        return session_->Answer(ForeignTable());
    }
    const store::Class* linkClass = LinkClassOf(cls, index);
    if (linkClass == nullptr) {
        return session_->Answer(store::UnknownNNLink(cls->name, KCString(index)));
    }
    return ResultOf(
        session_
            ->Run(KCString(u"DELETE FROM {:TrnName}.") + linkClass->name, {Text(u"TrnName", name_)})
            .error);
}

HRESULT TransactionObject::ServeCreateObjects(LPCOLESTR className, const VS_StringVector* names,
                                              const VS_RowValuesVector* rows,
                                              const VS_OctetVector* rowFlags, LONG reportHandle,
                                              ULONG* created) {
    // The batch calls borrow the session by reference for the length of the call, while the cursor
    // calls below get the shared pointer, since a cursor lives on after them.
    return dcom::CreateObjects(*session_, Context().GetSchema(), name_, className, names, rows,
                               rowFlags, reportHandle, created);
}

HRESULT TransactionObject::ServeCreateLinksByCondition(const VS_StringVector* leftConditions,
                                                       LPCOLESTR leftClass, LPCOLESTR index,
                                                       LPCOLESTR rightClass,
                                                       const VS_StringVector* rightConditions,
                                                       BYTE searchIfExists, LONG reportHandle,
                                                       ULONG* created) {
    return dcom::CreateLinksByCondition(*session_, name_, leftConditions, leftClass, index,
                                        rightClass, rightConditions, searchIfExists, reportHandle,
                                        created);
}

HRESULT TransactionObject::ServeCreateLinksById(const VS_LongVector* leftIds, LPCOLESTR index,
                                                const VS_LongVector* rightIds, BYTE searchIfExists,
                                                LONG reportHandle, ULONG* created) {
    return dcom::CreateLinksById(*session_, Context().GetSchema(), name_, leftIds, index, rightIds,
                                 searchIfExists, reportHandle, created);
}

HRESULT TransactionObject::ServeOpenCursor(IKvsTable* table, const VS_CursorSpec* request,
                                           LONG* rowCount, IKvsCursor** cursor) {
    return OpenClassCursor(SharedContext(), session_, name_, table, request, rowCount, cursor);
}

HRESULT TransactionObject::ServeOpenChildCursor(LONG parentId, LPCOLESTR index,
                                                const VS_ChildCursorSpec* request, LONG* rowCount,
                                                IKvsCursor** cursor) {
    return dcom::OpenChildCursor(SharedContext(), session_, name_, parentId, index, request,
                                 rowCount, cursor);
}

HRESULT TransactionObject::ServeCreateSQLStatement(IKvsSQLStatement** statement) {
    // The statement shares errors_ with this transaction, so a text it is refused shows up in
    // ListedErrors until a commit or rollback that succeeds clears it.
    return HandOut(new StatementObject(SharedContext(), session_, name_, errors_), statement);
}

HRESULT TransactionObject::ServeCreateService(LPCOLESTR name, IKvsService** service) {
    // The first name is the transaction's and the second the client's name for the service. The
    // delta calls below keep the same order, and as both are texts a swap could easily go
    // unnoticed.
    return dcom::CreateService(SharedContext(), session_, name_, name, service);
}

HRESULT TransactionObject::ServeCreateDelta(LPCOLESTR name, IKvsDelta** delta) {
    return dcom::CreateDelta(SharedContext(), session_, name_, name, delta);
}

HRESULT TransactionObject::ServeFindDelta(LPCOLESTR name, IKvsDelta** delta) {
    return dcom::FindDelta(SharedContext(), session_, name_, name, delta);
}

}  // namespace standin::dcom
