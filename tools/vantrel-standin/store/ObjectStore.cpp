/*
 * Answers sessions' requests by turning dialect texts into programs, keeping them by text, and
 * running them against one database. A text goes from the engine's Find to Prepare, and the
 * handler that Find returns later passes the kept program to Execute with the caller's session
 * state. One mutex guards the kept programs, the session map, the custom handlers and the
 * database; it is released while a text is translated. It is not recursive, so code that runs
 * under it must not call back into a method that locks.
 */
#include "ObjectStore.h"

#include "BatchInsert.h"
#include "DeltaProcedures.h"
#include "Execution.h"
#include "ObjectMessages.h"
#include "Refusals.h"
#include "StoreFailure.h"
#include "StoreSignals.h"

namespace standin::store {

namespace {

// Programs kept at most; a client that sends ever new texts does not grow
// the store without end.
constexpr std::size_t kMaxPrograms = 4096;

// Characters of the reason that an error gives.
constexpr std::size_t kQuotedReason = 500;

// The result can be longer than `most`, as the note comes on top: a text of 1200 characters with a
// limit of 500 gives its first 500 followed by "... (1200 characters)".
KCString Shortened(const KCString& text, std::size_t most) {
    if (text.length() <= most) {
        return text;
    }
    return text.Left(most) + u"... (" +
           KCString::FromInt(static_cast<std::int64_t>(text.length())) + u" characters)";
}

}  // namespace

std::shared_ptr<ObjectStore> ObjectStore::Open(std::shared_ptr<const Schema> schema,
                                               const std::string& file, std::string* error) {
    // The database is opened before any store is built, so an ObjectStore never exists without its
    // storage.
    std::unique_ptr<Storage> storage = Storage::Open(*schema, file, error);
    if (!storage) {
        return nullptr;
    }
    // The constructor is private, which std::make_shared could not reach.
    return std::shared_ptr<ObjectStore>(new ObjectStore(std::move(schema), std::move(storage)));
}

// Members are built in the order the class declares them, whatever the order here: `procedures_`
// and `sessions_` must stay declared ahead of `translator_` and `context_`, which are handed them.
// The parameters are moved from at once, so the later initialisers read the members instead.
ObjectStore::ObjectStore(std::shared_ptr<const Schema> schema, std::unique_ptr<Storage> storage)
    : schema_(std::move(schema)),
      storage_(std::move(storage)),
      transactions_(*schema_, *storage_),
      translator_(*schema_, storage_->Layout(), procedures_),
      context_{*schema_, *storage_, transactions_, sessions_} {
    // A procedure added later replaces one of the same name, so the order of these calls decides
    // which one stays. The lock is not held here, which leaves the calls given the store itself
    // free to use AddCustom and AddObserver.
    AddCatalogueProcedures(procedures_);
    AddTransactionProcedures(procedures_);
    AddServerProcedures(procedures_);
    AddObjectMessages(*this);
    AddSignalProcedures(procedures_, *schema_);
    AddBatchProcedures(procedures_);
    AddDeltas(*this);
}

ObjectStore::~ObjectStore() = default;

// Looks the text up under the lock, translates it without the lock when it is new, then locks
// again to keep the result. Two threads can therefore translate the same text at once. A failed
// translation is not kept: the same text is translated, and refused, anew each time.
std::shared_ptr<const Program> ObjectStore::Prepare(const KCString& text) {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (auto found = programs_.find(text); found != programs_.end()) {
            return found->second;
        }
        // Copied under the lock, so that OnTranslation can replace the hook while this copy runs.
        hook = translationHook_;
    }
    // A long text takes long to translate; the other sessions go on
    // meanwhile, as the translator reads nothing that changes.
    if (hook) {
        hook();
    }
    std::shared_ptr<const Program> program;
    try {
        program = std::make_shared<const Program>(translator_.Translate(text));
    } catch (const StoreFailure& failure) {
        // The reason is cut short: an answer to a request of megabytes is
        // not megabytes itself.  It names what the user named; the whole
        // text is not quoted, as a client may have written most of it (a
        // cursor's columns and aliases, a condition's parameters).
        Error named = failure.error();
        named.text = Shortened(named.text, kQuotedReason);
        throw StoreFailure(std::move(named));
    }
    std::lock_guard<std::mutex> guard(mutex_);
    // All programs go at once rather than the oldest. Those in use live on, as each caller shares
    // ownership of its program; a dropped text is simply translated again when it next comes.
    if (programs_.size() >= kMaxPrograms) {
        programs_.clear();
    }
    // A session that translated the same text meanwhile keeps its own.
    return programs_.emplace(text, program).first->second;
}

void ObjectStore::OnTranslation(std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(mutex_);
    translationHook_ = std::move(hook);
}

// The lock is held for the whole run, so the steps of one program are not interleaved with another
// session's.
Reply ObjectStore::Execute(const Program& program, const Call& call) {
    std::lock_guard<std::mutex> guard(mutex_);
    return Execution(context_, SessionOf(call.sessionId), call).Run(program);
}

// Makes the state on first use, so a call may come before SessionStarted; the id is set each time
// because a new entry does not have it yet. The caller must hold the lock.
SessionState& ObjectStore::SessionOf(DWORD sessionId) {
    SessionState& session = sessions_[sessionId];
    session.info.id = sessionId;
    return session;
}

void ObjectStore::SessionStarted(const SessionInfo& info) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Only the session's info is replaced; whatever else its state already holds stays.
    SessionOf(info.id).info = info;
}

void ObjectStore::SessionEnded(DWORD sessionId) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = sessions_.find(sessionId);
    if (found == sessions_.end()) {
        return;
    }
    // The transactions must end before the erase, which destroys the state they are looked up
    // from.
    transactions_.EndSession(found->second);
    sessions_.erase(found);
}

void ObjectStore::AddCustom(const KCString& name, CustomHandler handler) {
    std::lock_guard<std::mutex> guard(mutex_);
    // A later handler of the same name replaces the earlier one, but handlers that FindCustom has
    // already given out keep their own copy.
    custom_.insert_or_assign(name, std::move(handler));
}

void ObjectStore::AddObserver(Storage::ChangeObserver observer) {
    std::lock_guard<std::mutex> guard(mutex_);
    storage_->AddObserver(std::move(observer));
}

StatementEngine::CustomHandler ObjectStore::FindCustom(const KCString& name, DWORD sessionId) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = custom_.find(name);
    if (found == custom_.end()) {
        return StatementEngine::CustomHandler();
    }
    // The lock taken above is released before this handler is called, so it takes the lock itself.
    // The session is kept as an id and looked up at each call, since a reference would dangle once
    // the session ended.
    return [this, handler = found->second, sessionId](SQLSocketBuffer& request,
                                                      SQLSocketBuffer& reply) {
        std::lock_guard<std::mutex> guard(mutex_);
        try {
            return handler(context_, SessionOf(sessionId), request, reply);
        } catch (const StoreFailure& failure) {
            // A refusal becomes the message's error; other exceptions pass through to the caller.
            return failure.error();
        }
    };
}

// `work` runs with the lock held, so it must reach the store through the context and not through
// the locking methods, which would deadlock.
void ObjectStore::Inspect(const std::function<void(StoreContext&)>& work) {
    std::lock_guard<std::mutex> guard(mutex_);
    work(context_);
}

void ObjectStore::PlantUnchecked(const KCString& className, const KCString& fieldName, LONG id,
                                 const std::string& literal) {
    std::lock_guard<std::mutex> guard(mutex_);
    const Class* cls = schema_->FindClass(className);
    // An unknown class and an unknown field both end as a null field and share the refusal below.
    const Field* field = cls != nullptr ? cls->FindField(fieldName) : nullptr;
    if (field == nullptr) {
        Fail(kErrorUnknownName, "The schema has no field " + className.AsUTF8() + "." +
                                    fieldName.AsUTF8() + " to plant a value in");
    }
    const StoreLayout& layout = storage_->Layout();
    // The column is sought in the table of the class that declares the field, which may be an
    // ancestor of the one named. The literal enters the SQL as it stands, so a text needs its own
    // quotes, as in 'abc'. An id without a row changes nothing and raises no error.
    storage_->Db().Exec("UPDATE " + layout.TableName(*field->owner) + " SET " +
                        layout.ColumnName(*field) + " = " + literal +
                        " WHERE id = " + std::to_string(id));
}

// A text that cannot be translated still gives a statement, with the reason in `prepareError` and
// no handler, so callers must look at the error first.
std::shared_ptr<const Statement> StoreEngine::Find(const KCString& text,
                                                   const SessionInfo& /*session*/) {
    auto statement = std::make_shared<Statement>();
    try {
        std::shared_ptr<const Program> program = store_->Prepare(text);
        statement->columns = program->columns;
        statement->paramKinds = program->paramKinds;
        // The handler shares ownership of both store and program, so it stays usable after the
        // store has dropped the program from its kept ones.
        statement->handler = [store = store_, program](const Call& call) {
            return store->Execute(*program, call);
        };
    } catch (const StoreFailure& failure) {
        statement->prepareError = failure.error();
    }
    return statement;
}

StatementEngine::CustomHandler StoreEngine::FindCustom(const KCString& name,
                                                       const SessionInfo& session) {
    return store_->FindCustom(name, session.id);
}

Error StoreEngine::Subscription(int type, const KCString& name, const SessionInfo& /*session*/) {
    constexpr int kClassTriggers = 0;
    if (type != kClassTriggers) {
        // The store runs no operations: a subscription to one would never
        // be told anything, so it is refused as the DCOM face refuses it.
        return NotDone("tell of the runs of operations");
    }
    const Class* cls = store_->GetSchema().FindClass(name);
    // An empty Error accepts the subscription; system classes are refused just like unknown ones.
    return cls != nullptr && !cls->system ? Error{} : UnknownClass(name);
}

}  // namespace standin::store
