// ObjectStore: the stand-in's server that keeps what it is told.  A schema
// (Schema.h) gives its classes and first objects; SQLite keeps them
// (Storage.h), in memory or in a file; texts of the server's SQL dialect
// are translated once (Translator.h) and then run in the store's named
// transactions (TransactionManager.h) for the sessions that send them.
//
// Thread-safe: one lock serialises every request's work in the database,
// as one SQLite connection serves them all; texts are translated outside
// it, so that a long text holds no other session up while it is read.
#ifndef TOOLS_VANTREL_STANDIN_STORE_OBJECTSTORE_H_
#define TOOLS_VANTREL_STANDIN_STORE_OBJECTSTORE_H_

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "KCString.h"
#include "ProcedureCall.h"
#include "Procedures.h"
#include "Program.h"
#include "Schema.h"
#include "SessionState.h"
#include "StandinTypes.h"
#include "StatementEngine.h"
#include "Storage.h"
#include "TransactionManager.h"
#include "Translator.h"

class SQLSocketBuffer;

namespace standin::store {

class ObjectStore {
  public:
    // Answers one custom message of a session, under the store's lock:
    // reads the client's payload from `request`, writes its own into `reply`
    // and gives the error that goes in front of it.
    using CustomHandler = std::function<Error(StoreContext& store, SessionState& session,
                                              SQLSocketBuffer& request, SQLSocketBuffer& reply)>;

    // `file` empty: in memory.  Null, with the reason in *error, when the
    // database cannot be opened or was made from another schema.
    static std::shared_ptr<ObjectStore> Open(std::shared_ptr<const Schema> schema,
                                             const std::string& file, std::string* error);
    ~ObjectStore();
    ObjectStore(const ObjectStore&) = delete;
    ObjectStore& operator=(const ObjectStore&) = delete;

    const Schema& GetSchema() const { return *schema_; }

    // The program of a text, translated on its first use and kept.  Throws
    // StoreFailure with an error that names the text when it cannot be
    // translated.
    std::shared_ptr<const Program> Prepare(const KCString& text);
    // For tests: `hook` runs before each translation, on the translating
    // thread, without the store's lock.
    void OnTranslation(std::function<void()> hook);
    // Runs a program for one call of a session.
    Reply Execute(const Program& program, const Call& call);

    void SessionStarted(const SessionInfo& session);
    // The session's transactions are rolled back.
    void SessionEnded(DWORD sessionId);

    // Where later parts of the store plug in: procedures, custom messages
    // and observers of changes.  Add them before the store serves.
    ProcedureTable& Procedures() { return procedures_; }
    void AddCustom(const KCString& name, CustomHandler handler);
    void AddObserver(Storage::ChangeObserver observer);
    // A custom message's handler bound to a session, or an empty one.
    StatementEngine::CustomHandler FindCustom(const KCString& name, DWORD sessionId);

    // Runs `work` with the store's parts under its lock (for tests and
    // tools that look inside).
    void Inspect(const std::function<void(StoreContext&)>& work);
    // For tests: puts `literal` (a value as SQLite writes it) into the field
    // of the committed object `id`, past every check that a write meets, as
    // a store file made before those checks, or edited by hand, holds it.
    // Throws StoreFailure for a class or field the schema lacks.
    void PlantUnchecked(const KCString& className, const KCString& fieldName, LONG id,
                        const std::string& literal);

  private:
    ObjectStore(std::shared_ptr<const Schema> schema, std::unique_ptr<Storage> storage);

    SessionState& SessionOf(DWORD sessionId);

    std::mutex mutex_;
    const std::shared_ptr<const Schema> schema_;
    std::unique_ptr<Storage> storage_;
    TransactionManager transactions_;
    ProcedureTable procedures_;
    const Translator translator_;
    std::map<DWORD, SessionState> sessions_;
    StoreContext context_;
    std::map<KCString, std::shared_ptr<const Program>, KCStringCompare<KCString::kExact>> programs_;
    std::function<void()> translationHook_;
    std::map<KCString, CustomHandler, KCStringCompare<KCString::kExact>> custom_;
};

// The store as an engine of the stand-in's server.
class StoreEngine : public StatementEngine {
  public:
    explicit StoreEngine(std::shared_ptr<ObjectStore> store) : store_(std::move(store)) {}

    std::shared_ptr<const Statement> Find(const KCString& text,
                                          const SessionInfo& session) override;
    CustomHandler FindCustom(const KCString& name, const SessionInfo& session) override;
    // A class's triggers are followed only for a class the store serves, as
    // the DCOM face refuses the others.
    Error Subscription(int type, const KCString& name, const SessionInfo& session) override;
    void SessionStarted(const SessionInfo& session) override { store_->SessionStarted(session); }
    void SessionEnded(DWORD sessionId) override { store_->SessionEnded(sessionId); }

  private:
    const std::shared_ptr<ObjectStore> store_;
};

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_OBJECTSTORE_H_
