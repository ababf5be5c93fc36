/*
 * Prepares and runs texts in the object store for the face's sessions, and turns replies, refusals
 * and notifications into rows, errors and client events. Run is the main path: prepare, execute,
 * decode the rows, then pass on what the store notified. Refusals that the store throws are caught
 * and handed back as errors. The session methods at the end keep error records by transaction
 * name, held weakly and guarded by transactionsMutex_, so that a client can later ask for the
 * words of an error.
 */
#include "FaceContext.h"

#include <atomic>
#include <ctime>

#include "RowBlock.h"
#include "SQLWire.h"
#include "ServerFrames.h"
#include "StoreFailure.h"
#include "TransactionNotifications.h"
#include "Transactions.h"

namespace standin::dcom {

namespace {

constexpr ULONG kServerFacility = 61;

// Shared by every face of the process: two faces over one store (a server
// and a reader of its own) would otherwise give two sessions one id, and
// the store would take them for one.
std::atomic<DWORD> lastSession{0x40000000};

// The values of a reply's rows, decoded from the block the store encoded
// them into, as a client's fetch reads them.
std::vector<std::vector<SQLValue>> RowsOf(const Reply& reply, const std::vector<Column>& columns) {
    std::vector<std::vector<SQLValue>> rows;
    // A reply without a block already carries its rows as values, and they are copied as they are.
    if (!reply.block) {
        for (const Row& row : reply.rows) {
            rows.push_back(row);
        }
        return rows;
    }
    // A row at a time: each fits a frame, the rows of a result together may
    // not.
    SQLSocketBuffer frame(kFrameSize, 13);
    // Values are read in place: a value has no cheap move, and a copy of
    // each would allocate its text again.
    rows.reserve(reply.block->Count());
    for (DWORD i = 0; i < reply.block->Count(); ++i) {
        frame.Reset();
        reply.block->WriteRows(frame, i, 1);
        // Reading has to start behind the frame's header, where the row's first value stands.
        frame.SetPosition(KCSocketBuffer::kHeaderSize);
        std::vector<SQLValue>& row = rows.emplace_back();
        row.reserve(columns.size());
        for (const Column& column : columns) {
            // The kind is taken from the column, not read from the frame, so columns must match
            // the written row in number and order.
            UnstreamSQLValueWoKind(frame, row.emplace_back(column.kind));
        }
    }
    return rows;
}

}  // namespace

HRESULT ResultOf(const Error& error) {
    if (!error.IsFailure()) {
        return S_OK;
    }
    // Code 100 gives 0x803D0064. Only the low 16 bits survive, so 65636 gives the same result; the
    // full code remains in the Error.
    return MAKE_HRESULT(1, kServerFacility, static_cast<ULONG>(error.code) & 0xFFFFu);
}

FaceContext::FaceContext(std::shared_ptr<store::ObjectStore> store)
    : store_(std::move(store)), services_(store_->GetSchema(), *events_) {
    // The observer can outlive this context, because the store is shared; hence the weak pointer
    // to the hub. The store is captured as a plain pointer, since a shared one held by its own
    // observer would keep it alive for good.
    store_->AddObserver(
        [events = std::weak_ptr<EventHub>(events_), store = store_.get()](
            const store::Transaction& where, const std::vector<const store::RowChange*>& changes) {
            const std::shared_ptr<EventHub> hub = events.lock();
            // Changes landing in a transaction other than the root are not told.
            if (hub && where.IsRoot()) {
                hub->Landed(store->GetSchema(), changes);
            }
        });
}

DWORD FaceContext::StartSession(const KCString& user, const KCString& database,
                                const KCString& host) {
    SessionInfo info;
    // The atomic increment gives concurrent logons different ids; the first is 0x40000001.
    info.id = ++lastSession;
    info.user = user;
    info.database = database;
    info.host = host;
    info.logonTime = static_cast<LONG>(std::time(nullptr));
    store_->SessionStarted(info);
    return info.id;
}

void FaceContext::EndSession(DWORD session) {
    store_->SessionEnded(session);
}

HRESULT FaceContext::Answer(const Error& error) {
    serverTexts_.Keep(error);
    return ResultOf(error);
}

Error FaceContext::Check(const KCString& text) const {
    try {
        // Preparing is enough to find a refusal; the program is dropped and nothing is executed.
        store_->Prepare(text);
        return Error{};
    } catch (const store::StoreFailure& failure) {
        return failure.error();
    }
}

std::optional<std::vector<Column>> FaceContext::Describe(const KCString& text,
                                                         Error* refusal) const {
    try {
        return store_->Prepare(text)->columns;
    } catch (const store::StoreFailure& failure) {
        *refusal = failure.error();
        return std::nullopt;
    }
}

StoreResult FaceContext::Run(DWORD session, const KCString& text, std::vector<BoundParam> params) {
    return Run(session, text, std::move(params), nullptr);
}

StoreResult FaceContext::Run(DWORD session, const KCString& text, std::vector<BoundParam> params,
                             std::vector<Notification>* progress) {
    StoreResult result;
    try {
        const auto program = store_->Prepare(text);
        const Reply reply = store_->Execute(*program, Call{session, text, std::move(params)});
        result.error = reply.error;
        result.columns = program->columns;
        result.rowsAffected = reply.rowsAffected;
        // A warning is no failure, so its rows are still decoded.
        if (!result.Failed()) {
            result.rows = RowsOf(reply, result.columns);
        }
        std::vector<FaceEvent> told;
        for (const Notification& notification : reply.notifications) {
            // Without a progress list, progress notifications go to the client like the others.
            if (progress != nullptr && notification.id == store::kNotifyProgression) {
                progress->push_back(notification);
            } else {
                told.push_back(EventOf(notification));
            }
        }
        // The events go out together, also when the reply carries an error; for a session without
        // client events they are dropped.
        if (const auto events = events_->Of(session); events && !told.empty()) {
            events->Send(told);
        }
    } catch (const store::StoreFailure& failure) {
        result.error = failure.error();
    }
    return result;
}

namespace {

void AppendRefusal(const Error& error, bool nested, LONG& lastNumber,
                   std::vector<ListedError>& listed) {
    // Numbers run depth first: with lastNumber at 4, a refusal that nests two others gets 5 and
    // they get 6 and 7. The entry must be filled before the recursion, as growing the vector may
    // leave this reference dangling.
    ListedError& refusal = listed.emplace_back();
    refusal.code = error.code;
    refusal.number = ++lastNumber;
    refusal.severity = error.severity;
    refusal.text = error.text;
    if (nested) {
        for (const Error& inner : error.nested) {
            AppendRefusal(inner, true, lastNumber, listed);
        }
    }
}

}  // namespace

KCString FaceSession::MessageText(LONG code, LONG number, const KCString& uniqueCode) const {
    {
        // The inner block releases the lock before the fallback below. Records that are no longer
        // held are passed over, and the first non-empty words win.
        std::lock_guard<std::mutex> guard(transactionsMutex_);
        for (const auto& [name, held] : transactions_) {
            if (const std::shared_ptr<TransactionErrors> errors = held.lock()) {
                KCString words = errors->Words(code, number, uniqueCode);
                if (!words.empty()) {
                    return words;
                }
            }
        }
    }
    return MessageText(code);
}

std::shared_ptr<TransactionErrors> FaceSession::ErrorsOf(const KCString& name, bool begun) {
    std::lock_guard<std::mutex> guard(transactionsMutex_);
    // Transactions that no object holds any longer leave nothing behind.
    std::erase_if(transactions_, [](const auto& entry) { return entry.second.expired(); });
    // Indexing adds an empty entry for an unknown name, which locks to null and so leads to a new
    // record.
    std::weak_ptr<TransactionErrors>& held = transactions_[name];
    // A transaction that begins now gets a fresh record even while objects hold an older one of
    // the same name; they keep theirs, but the map points to the new one.
    std::shared_ptr<TransactionErrors> errors = begun ? nullptr : held.lock();
    if (!errors) {
        errors = std::make_shared<TransactionErrors>();
        // The map holds the record weakly, so it lives only as long as a caller keeps the returned
        // pointer.
        held = errors;
    }
    return errors;
}

void FaceSession::NoteRefusedStatement(TransactionErrors& errors, const Error& refusal,
                                       bool nested) {
    std::vector<ListedError> listed;
    {
        // The lock guards the counter, which runs on across all transactions of the session. The
        // finished list joins the record after the lock is released.
        std::lock_guard<std::mutex> guard(transactionsMutex_);
        AppendRefusal(refusal, nested, lastRefusalNumber_, listed);
    }
    errors.AddRefusals(std::move(listed));
}

}  // namespace standin::dcom
