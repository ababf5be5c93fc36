// Storage: the object store's SQLite database and how it shows one
// transaction at a time.
//
// SQLite holds what is committed (the transaction "Root").  SQLite's own
// transactions and savepoints form one stack per connection, while the
// store's transactions nest and have siblings open at once; so each open
// transaction keeps its changes in its own change log (Transactions.h), and
// to work in a transaction the database is made to show it: one savepoint
// per transaction of its path below Root, each holding that transaction's
// log replayed.  Working on in the transaction shown last costs nothing;
// turning to another transaction rolls back the savepoints it does not
// share and replays the logs of those it needs.
//
// Every request runs in a savepoint of its own: its changes, caught row by
// row as SQLite makes them (the pre-update hook), join the transaction's log
// when it succeeds and are rolled back with it when it fails, so a failed
// request leaves nothing half-written.  Changes in Root are committed when
// the request ends.
#ifndef TOOLS_VANTREL_STANDIN_STORE_STORAGE_H_
#define TOOLS_VANTREL_STANDIN_STORE_STORAGE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ChangeLog.h"
#include "Schema.h"
#include "Sqlite.h"
#include "StoreLayout.h"
#include "Transactions.h"
#include "WinTypes.h"

namespace standin::store {

class Storage {
  public:
    // Hears the changes that land in a transaction: a request's own, or a
    // subtransaction's at its commit.  Changes that land in Root are
    // committed.
    using ChangeObserver =
        std::function<void(const Transaction& where, const std::vector<const RowChange*>& changes)>;

    // An empty file name keeps the store in memory.  A new database gets
    // its tables and the schema's objects; a file made before keeps its
    // objects, and must have been made from a schema of the same layout.
    // Null, with the reason in *error, when the database cannot be had.
    static std::unique_ptr<Storage> Open(const Schema& schema, const std::string& file,
                                         std::string* error);
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    const Schema& GetSchema() const { return schema_; }
    const StoreLayout& Layout() const { return layout_; }
    SqliteDatabase& Db() { return *db_; }

    // A record id no object has had.
    LONG NewId() { return nextId_++; }
    // Makes an object of the class in the database as it is shown: its
    // fields hold their defaults, then the values given.
    void InsertObject(const Class& cls, LONG id,
                      const std::vector<std::pair<const Field*, Cell>>& values);

    // Runs `work` with the database showing `transaction`; what it changes
    // joins the transaction's log (or is committed, for Root).  When `work`
    // throws, whatever it changed is rolled back and the exception goes on.
    // Within a text (BeginText), the writes that follow one another in one
    // transaction are kept or dropped together when the text ends.
    void Write(Transaction& transaction, const std::function<void()>& work);
    // A text of several statements begins and ends: with `keep` false, the
    // writes not kept yet are rolled back.
    void BeginText() { text_ = true; }
    void EndText(bool keep);
    // Runs `work` with the database showing `transaction`, for reading.
    void Read(Transaction& transaction, const std::function<void()>& work);
    // Brings a transaction's changes into its parent: into the parent's log,
    // or, for a transaction under Root, into the database.  Throws
    // StoreFailure when they cannot be applied (a unique index).
    void Merge(Transaction& transaction);
    // The database stops showing the transaction (it ends, or changed under
    // the savepoint that shows it).
    void Forget(const Transaction& transaction);

    // The store's moment of change: it moves on whenever changes land in a
    // transaction.
    std::uint64_t Moment() const { return moment_; }
    // The object a logged change is of, as "Class id", for errors.
    std::string ObjectOf(const RowChange& change) const;

    void AddObserver(ChangeObserver observer) { observers_.push_back(std::move(observer)); }
    // The changes the running request (a Write's work) made so far.
    const ChangeLog& Caught() const { return caught_; }

  private:
    Storage(const Schema& schema, std::unique_ptr<SqliteDatabase> db);

    void Prepare(bool fresh);
    void LoadObjects();
    void Show(Transaction& transaction);
    void Pop();
    void Replay(const Transaction& transaction);
    void Apply(const RowChange& change);
    // Changes landed in `where`; `leaving` is the subtransaction whose
    // commit brings them, which no longer commits over them.
    void Landed(Transaction& where, const ChangeLog& changes, const Transaction* leaving);
    void Tell(const Transaction& where, const ChangeLog& changes);
    static void OnPreUpdate(void* self, struct sqlite3* db, int op, const char* database,
                            const char* table, long long oldKey, long long newKey);

    const Schema& schema_;
    const StoreLayout layout_;
    std::unique_ptr<SqliteDatabase> db_;
    // The transactions the database shows, Root's child first.
    std::vector<Transaction*> shown_;
    // Ends the writes in `working_`: kept (released, joining its log) or
    // rolled back.
    void CloseWork(bool keep);

    // Changes of the running request, caught while `catching_`.
    ChangeLog caught_;
    bool catching_ = false;
    // The transaction whose writes the request savepoint holds, or null.
    Transaction* working_ = nullptr;
    bool text_ = false;
    LONG nextId_ = 1;
    std::uint64_t moment_ = 0;
    std::vector<ChangeObserver> observers_;
    // A new object's row by class, its id not yet set.
    std::map<const Class*, std::vector<Cell>> defaultRows_;
    // By table: the statement that inserts a whole row.
    std::vector<std::string> inserts_;
};

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_STORAGE_H_
