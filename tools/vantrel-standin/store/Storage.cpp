/*
 * Keeps the objects in one SQLite connection and shows each transaction its own state of them
 * through nested savepoints. Show makes the open savepoints match a transaction's path, undoing
 * those off the path and replaying logs for those on it. Write runs work inside a further
 * savepoint, "request", while SQLite's preupdate hook gathers the changed rows in caught_;
 * CloseWork then drops them or passes them to the log, the row versions and the observers. Merge
 * hands a log on to the parent, and Forget takes a transaction off the connection. shown_ must
 * list just the open transaction savepoints, outermost first, and working_ is set while "request"
 * is open.
 */
#include "Storage.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "GeneratedRows.h"
#include "SqlFunctions.h"
#include "StoreFailure.h"

namespace standin::store {

namespace {

// The quotes belong to the SQL: the colon would not be allowed in a bare name. The probe in Open
// compares the name as a text, so it is written there without them.
constexpr char kMetaTable[] = "\"standin:meta\"";

// Named by number rather than by the transaction's own name: number 7 gives t7, which cannot clash
// with the savepoint "request".
std::string SavepointOf(const Transaction& transaction) {
    return QuoteName("t" + std::to_string(transaction.number));
}

// Catching stops when it goes out of scope, thrown or not.
class CatchingScope {
  public:
    explicit CatchingScope(bool& catching) : catching_(catching) { catching_ = true; }
    // Sets false rather than the earlier value, so these scopes must not be nested.
    ~CatchingScope() { catching_ = false; }
    CatchingScope(const CatchingScope&) = delete;
    CatchingScope& operator=(const CatchingScope&) = delete;

  private:
    bool& catching_;
};

}  // namespace

std::unique_ptr<Storage> Storage::Open(const Schema& schema, const std::string& file,
                                       std::string* error) {
    std::unique_ptr<SqliteDatabase> db = SqliteDatabase::Open(file, error);
    if (!db) {
        return nullptr;
    }
    std::unique_ptr<Storage> storage(new Storage(schema, std::move(db)));
    try {
        // Whether the store is new is told by this table, not by the file: an existing file
        // without it is filled like a new one.
        sqlite3_stmt* probe =
            storage->db_->Cached("SELECT count(*) FROM sqlite_master WHERE name = 'standin:meta'");
        ResetOnExit reset(probe);
        StepRow(storage->db_->handle(), probe);
        const bool fresh = sqlite3_column_int(probe, 0) == 0;
        // Reset by hand before Prepare, so that this read is not pending while tables are made and
        // the transaction commits. The guard above covers the case that StepRow throws.
        sqlite3_reset(probe);
        storage->Prepare(fresh);
    } catch (const StoreFailure& failure) {
        if (error != nullptr) {
            *error = failure.what();
        }
        return nullptr;
    }
    return storage;
}

Storage::Storage(const Schema& schema, std::unique_ptr<SqliteDatabase> db)
    : schema_(schema), layout_(schema), db_(std::move(db)) {
    // One INSERT for each table, in the order of the layout's tables, so that TableIndex picks the
    // right one. The places are the id, the class and the fields: three fields give ?1 to ?5.
    for (const StoreLayout::Table& table : layout_.Tables()) {
        std::string places = "?1";
        for (std::size_t i = 2; i <= table.fields.size() + 2; ++i) {
            places += ", ?" + std::to_string(i);
        }
        inserts_.push_back("INSERT INTO " + QuoteName(table.name) + " VALUES (" + places + ")");
    }
}

Storage::~Storage() {
    if (db_) {
        // The hook holds a pointer to this object, so it is taken off before the members go.
        sqlite3_preupdate_hook(db_->handle(), nullptr, nullptr);
    }
}

void Storage::Prepare(bool fresh) {
    // Comes first because the store's triggers call these functions, and the inserts below may set
    // the triggers off.
    RegisterSqlFunctions(db_->handle(), schema_);
    if (fresh) {
        // Tables, fingerprint and starting objects are made in one transaction. If a step fails,
        // nothing is committed, the meta table included, and the next opening starts afresh.
        db_->Exec("BEGIN");
        layout_.Create(*db_, true);
        db_->Exec(std::string("CREATE TABLE ") + kMetaTable +
                  " (key TEXT PRIMARY KEY, value TEXT)");
        sqlite3_stmt* insert =
            db_->Cached(std::string("INSERT INTO ") + kMetaTable + " VALUES ('layout', ?1)");
        const std::string print = layout_.Fingerprint();
        BindCell(insert, 1, Cell(print));
        StepRow(db_->handle(), insert);
        sqlite3_reset(insert);
        LoadObjects();
        db_->Exec("COMMIT");
    } else {
        sqlite3_stmt* read =
            db_->Cached(std::string("SELECT value FROM ") + kMetaTable + " WHERE key = 'layout'");
        ResetOnExit reset(read);
        const bool found = StepRow(db_->handle(), read);
        // A file without a fingerprint, or with that of another layout, is refused before anything
        // in it is changed, as its columns might not fit this schema.
        if (!found || ColumnCell(read, 0) != Cell(layout_.Fingerprint())) {
            Fail(kErrorStorage, std::string("the store file was made from another schema"));
        }
        sqlite3_reset(read);
        layout_.Create(*db_, false);
    }
    // Ids run across the tables together: with highest ids of 1001 and 2005, the next is at least
    // 2006. An empty table gives null, which reads as 0.
    for (const StoreLayout::Table& table : layout_.Tables()) {
        sqlite3_stmt* highest = db_->Cached("SELECT max(id) FROM " + QuoteName(table.name));
        ResetOnExit reset(highest);
        StepRow(db_->handle(), highest);
        nextId_ = std::max<LONG>(nextId_, static_cast<LONG>(sqlite3_column_int64(highest, 0)) + 1);
    }
    // Set last, so that the starting objects are not reported as changes of a transaction.
    sqlite3_preupdate_hook(db_->handle(), &Storage::OnPreUpdate, this);
}

void Storage::InsertObject(const Class& cls, LONG id,
                           const std::vector<std::pair<const Field*, Cell>>& values) {
    // The row of defaults is worked out once for each class and then copied for each object. The
    // key is the class's address, so the schema's classes must stay where they are.
    auto made = defaultRows_.find(&cls);
    if (made == defaultRows_.end()) {
        const StoreLayout::Table& table = layout_.TableOf(cls);
        std::vector<Cell> row(table.fields.size() + 2);
        // Rows are laid out as id, class id, then the table's fields from place 2 on; Apply and
        // ObjectOf count on the same order.
        row[1] = Cell(std::int64_t{cls.id});
        for (std::size_t i = 0; i < table.fields.size(); ++i) {
            const Field& field = *table.fields[i];
            SQLValue value(field.type->kind);
            // A table may have fields of classes that this one does not descend from; they stay
            // null. So does a field whose default is empty or does not convert to its kind.
            if (cls.IsOrDescendsFrom(*field.owner) && !field.defaultValue.empty() &&
                value.FromString(field.defaultValue, nullptr)) {
                row[i + 2] = CellOf(value);
            }
        }
        made = defaultRows_.emplace(&cls, std::move(row)).first;
    }
    std::vector<Cell> row = made->second;
    row[0] = Cell(std::int64_t{id});
    // Given values replace the defaults, even where the given cell is null.
    for (const auto& [field, cell] : values) {
        row[static_cast<std::size_t>(layout_.ColumnIndex(*field))] = cell;
    }
    sqlite3_stmt* insert = db_->Cached(inserts_[static_cast<std::size_t>(layout_.TableIndex(cls))]);
    ResetOnExit reset(insert);
    for (std::size_t i = 0; i < row.size(); ++i) {
        BindCell(insert, static_cast<int>(i) + 1, row[i]);
    }
    StepRow(db_->handle(), insert);
}

void Storage::LoadObjects() {
    for (const ObjectRows& block : schema_.objects) {
        for (const ObjectRows::Row& row : block.rows) {
            std::vector<std::pair<const Field*, Cell>> values;
            for (std::size_t i = 0; i < block.fields.size(); ++i) {
                // The values of a row stand in the order of the block's fields, so a row needs at
                // least as many values as the block has fields.
                values.emplace_back(block.fields[i], CellOf(row.values[i]));
            }
            InsertObject(*block.cls, row.id, values);
        }
    }
    for (const GeneratedObjects& generated : schema_.generated) {
        const std::vector<const Field*> fields = StoreLayout::VisibleFields(*generated.cls);
        std::vector<Column> columns;
        for (const Field* field : fields) {
            columns.push_back(Column{field->name, field->type->kind, 0});
        }
        // Ids count up from the first one: a first id of 5000 and a count of 3 give 5000 to 5002.
        // The columns are built from the same field list, so cell f of the row belongs to field f.
        for (DWORD i = 0; i < generated.count; ++i) {
            const Row row = GeneratedRows::RowOf(columns, i);
            std::vector<std::pair<const Field*, Cell>> values;
            for (std::size_t f = 0; f < fields.size(); ++f) {
                values.emplace_back(fields[f], CellOf(row[f]));
            }
            InsertObject(*generated.cls, generated.firstId + static_cast<LONG>(i), values);
        }
    }
}

// Runs work as changes of the transaction. While text_ is set, the "request" savepoint stays open
// over several calls, and EndText decides about all of them; otherwise each call keeps its changes
// or undoes them by itself.
void Storage::Write(Transaction& transaction, const std::function<void()>& work) {
    // Only one request can be open, so another transaction's work is closed and kept before this
    // one starts.
    if (working_ != nullptr && working_ != &transaction) {
        CloseWork(true);
    }
    if (working_ == nullptr) {
        // Must come before the savepoint, so that "request" lies innermost and undoing it leaves
        // the transaction's earlier changes in place. The replay done by Show is not caught, as
        // catching starts later.
        Show(transaction);
        db_->Exec("SAVEPOINT request");
        caught_.Clear();
        working_ = &transaction;
    }
    try {
        // Ends with the try block, so catching is off again before CloseWork runs.
        CatchingScope catching(catching_);
        work();
    } catch (...) {
        // Within a text the failed work stays open, and the caller must end it with EndText.
        if (!text_) {
            CloseWork(false);
        }
        throw;
    }
    if (!text_) {
        CloseWork(true);
    }
}

// Ends a run of writes that shared one savepoint: they are kept or undone together.
void Storage::EndText(bool keep) {
    CloseWork(keep);
    text_ = false;
}

void Storage::CloseWork(bool keep) {
    if (working_ == nullptr) {
        return;
    }
    Transaction& transaction = *working_;
    // Cleared before anything else, so that a call back into the storage, from an observer for
    // example, finds no open work and does not close it twice.
    working_ = nullptr;
    if (!keep) {
        char* ignored = nullptr;
        // Run directly rather than through Exec, which would throw: this may run while another
        // failure is on its way to the caller, and the savepoint may be gone already. ROLLBACK TO
        // leaves the savepoint open, hence the RELEASE.
        sqlite3_exec(db_->handle(), "ROLLBACK TO request; RELEASE request", nullptr, nullptr,
                     &ignored);
        sqlite3_free(ignored);
        // SQLite is back in autocommit mode when no transaction is open, which means that the
        // savepoints are gone too. If shown_ kept its entries, Pop would name savepoints that do
        // not exist; the logs remain, so Show can replay them.
        if (sqlite3_get_autocommit(db_->handle()) != 0) {
            // SQLite ended the whole transaction itself: nothing is shown.
            shown_.clear();
        }
        caught_.Clear();
        return;
    }
    db_->Exec("RELEASE request");
    if (!caught_.Empty()) {
        // The root keeps no log: its changes are not replayed or merged into a parent.
        if (!transaction.IsRoot()) {
            transaction.log.AddAll(caught_);
        }
        Landed(transaction, caught_, nullptr);
        Tell(transaction, caught_);
        caught_.Clear();
    }
}

void Storage::Read(Transaction& transaction, const std::function<void()>& work) {
    // Open work of the same transaction is left open, so a read sees what the transaction has just
    // written.
    if (working_ != nullptr && working_ != &transaction) {
        CloseWork(true);
    }
    Show(transaction);
    work();
}

void Storage::Merge(Transaction& transaction) {
    CloseWork(true);
    // Brings the transaction to the top of the savepoints. If its log clashes with what was
    // committed since, this throws before the parent has changed.
    Show(transaction);
    // Folds the changes into the enclosing level without running them again. The transaction is
    // last in shown_ after Show, so removing the last entry fits.
    db_->Exec("RELEASE " + SavepointOf(transaction));
    shown_.pop_back();
    Transaction& parent = *transaction.parent;
    if (!parent.IsRoot()) {
        parent.log.AddAll(transaction.log);
    }
    // The transaction is passed as the one leaving, so that its own start does not make the parent
    // keep versions for it.
    Landed(parent, transaction.log, &transaction);
    Tell(parent, transaction.log);
    // Cleared last, because the observers are given pointers into this log.
    transaction.log.Clear();
}

// Call this while the transaction still exists: shown_ holds plain pointers, and Show would go on
// using them.
void Storage::Forget(const Transaction& transaction) {
    CloseWork(true);
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        if (shown_[i] == &transaction) {
            // The savepoints inside this one build on it, so they go first. Their logs are not
            // touched, and Show can replay them.
            while (shown_.size() > i) {
                Pop();
            }
            return;
        }
    }
}

void Storage::Show(Transaction& transaction) {
    const std::vector<Transaction*> path = transaction.Path();
    // Keeps the part that both paths share: with 1 and 2 shown and a path of 1 and 3, savepoint 1
    // stays, 2 is undone and 3 is opened and replayed. If the path is shown already, nothing runs.
    std::size_t common = 0;
    while (common < shown_.size() && common < path.size() && shown_[common] == path[common]) {
        ++common;
    }
    while (shown_.size() > common) {
        Pop();
    }
    for (std::size_t i = common; i < path.size(); ++i) {
        db_->Exec("SAVEPOINT " + SavepointOf(*path[i]));
        // Listed before the replay, so that Pop can undo a replay that fails halfway; shown_ then
        // still matches the open savepoints.
        shown_.push_back(path[i]);
        try {
            Replay(*path[i]);
        } catch (...) {
            Pop();
            throw;
        }
    }
}

void Storage::Pop() {
    const std::string savepoint = SavepointOf(*shown_.back());
    shown_.pop_back();
    // ROLLBACK TO undoes the changes but keeps the savepoint, and RELEASE removes it. The
    // transaction's log still has the changes.
    db_->Exec("ROLLBACK TO " + savepoint + "; RELEASE " + savepoint);
}

// A commit since the transaction wrote may have taken a unique key that
// the log gives its own row: the log no longer fits what is committed,
// and the transaction cannot be shown (nor committed) until it is rolled
// back.  Nothing committed is replaced to make room.
void Storage::Replay(const Transaction& transaction) {
    for (const RowChange* change : transaction.log.Changes()) {
        try {
            Apply(*change);
        } catch (const StoreFailure& failure) {
            // Other failures, such as an error of the database itself, pass on unchanged; a clash
            // gets the names of the transaction and the object.
            if (failure.error().code != kErrorConstraint) {
                throw;
            }
            Fail(kErrorConstraint, "The changes of the transaction " + transaction.name.AsUTF8() +
                                       " to " + ObjectOf(*change) +
                                       " clash with what was committed since: " + failure.what());
        }
    }
}

std::string Storage::ObjectOf(const RowChange& change) const {
    // A deleted row has no image after the change, so the one before it is used. The class id is
    // its second cell; without a known class the text is "the object 1001".
    const std::vector<Cell>& image = change.after.empty() ? change.before : change.after;
    const auto* classId = image.size() > 1 ? std::get_if<std::int64_t>(&image[1]) : nullptr;
    const Class* cls =
        classId != nullptr ? schema_.FindClass(static_cast<LONG>(*classId)) : nullptr;
    return (cls != nullptr ? cls->name.AsUTF8() : std::string("the object")) + " " +
           std::to_string(change.id);
}

void Storage::Landed(Transaction& where, const ChangeLog& changes, const Transaction* leaving) {
    ++moment_;
    where.lastLanded = moment_;
    // Finds the earliest start among the children still open, leaving out the one being merged and
    // scenarios. Children that began at 5 and 9 give 5, so the versions are recorded with 5 as the
    // oldest start that matters.
    std::optional<std::uint64_t> oldest;
    for (const Transaction* child : where.children) {
        if (child != leaving && !child->scenario) {
            oldest = std::min(oldest.value_or(child->beganAt), child->beganAt);
        }
    }
    if (!oldest) {
        // No subtransaction that began before can commit over them.
        where.versions.Clear();
        return;
    }
    where.versions.Record(changes, moment_, *oldest);
}

// A later commit may have changed or removed a row that the log changes:
// for showing the transaction the log's values win, column by column, and
// a row that is gone stays gone (its commit is refused, RowVersions).
void Storage::Apply(const RowChange& change) {
    // The table is kept as a place in the layout's list, as OnPreUpdate recorded it.
    const StoreLayout::Table& table = layout_.Tables()[static_cast<std::size_t>(change.table)];
    const std::string name = QuoteName(table.name);
    sqlite3_stmt* statement = nullptr;
    switch (change.kind) {
        case ChangeKind::kInsert: {
            std::string values = "?1";
            for (std::size_t i = 2; i <= change.after.size(); ++i) {
                values += ", ?" + std::to_string(i);
            }
            statement = db_->Cached("INSERT INTO " + name + " VALUES (" + values + ")");
            for (std::size_t i = 0; i < change.after.size(); ++i) {
                BindCell(statement, static_cast<int>(i) + 1, change.after[i]);
            }
            break;
        }
        case ChangeKind::kDelete:
            // A row that is already gone matches nothing, which is no error.
            statement = db_->Cached("DELETE FROM " + name + " WHERE id = ?1");
            BindCell(statement, 1, Cell(change.id));
            break;
        case ChangeKind::kUpdate: {
            std::string sets;
            std::vector<const Cell*> values;
            for (std::size_t i = 1; i < change.after.size(); ++i) {
                // Only columns that the transaction changed are written, so a later commit to
                // other columns of the row stays visible. If one field differs, the statement sets
                // that column to ?1 where the id is ?2. The loop starts at 1 because the id finds
                // the row.
                if (change.before[i] != change.after[i]) {
                    values.push_back(&change.after[i]);
                    const std::string column =
                        i == 1 ? std::string("cls") : layout_.ColumnName(*table.fields[i - 2]);
                    sets += (sets.empty() ? "" : ", ") + column + " = ?" +
                            std::to_string(values.size());
                }
            }
            // An UPDATE with nothing to set is not valid SQL, so a change that alters no column
            // ends here.
            if (values.empty()) {
                return;
            }
            statement = db_->Cached("UPDATE " + name + " SET " + sets + " WHERE id = ?" +
                                    std::to_string(values.size() + 1));
            for (std::size_t i = 0; i < values.size(); ++i) {
                BindCell(statement, static_cast<int>(i) + 1, *values[i]);
            }
            BindCell(statement, static_cast<int>(values.size()) + 1, Cell(change.id));
            break;
        }
    }
    ResetOnExit reset(statement);
    StepRow(db_->handle(), statement);
}

void Storage::Tell(const Transaction& where, const ChangeLog& changes) {
    if (observers_.empty()) {
        return;
    }
    // The list points into the log, which the callers clear afterwards, so an observer must copy
    // what it wants to keep beyond the call.
    const std::vector<const RowChange*> list = changes.Changes();
    for (const ChangeObserver& observer : observers_) {
        observer(where, list);
    }
}

void Storage::OnPreUpdate(void* self, sqlite3* db, int op, const char* database, const char* table,
                          long long oldKey, long long newKey) {
    auto* storage = static_cast<Storage*>(self);
    // Changes outside a Write, such as those of a replay, are in a log already or belong to none.
    // Temporary and attached databases are passed over too.
    if (!storage->catching_ || std::strcmp(database, "main") != 0) {
        return;
    }
    const int index = storage->layout_.TableIndex(table);
    // Tables outside the layout, such as the meta table, are not objects and leave no change.
    if (index < 0) {
        return;
    }
    RowChange change;
    change.table = index;
    // An insert has no old key; an update or delete is recorded under the key the row had before.
    change.id = op == SQLITE_INSERT ? newKey : oldKey;
    change.kind = op == SQLITE_INSERT   ? ChangeKind::kInsert
                  : op == SQLITE_DELETE ? ChangeKind::kDelete
                                        : ChangeKind::kUpdate;
    const int count = sqlite3_preupdate_count(db);
    sqlite3_value* value = nullptr;
    for (int i = 0; i < count; ++i) {
        // SQLite offers the old and new values only during this call, so they are copied into
        // cells now. An insert leaves before empty and a delete leaves after empty, which ObjectOf
        // relies on.
        if (op != SQLITE_INSERT && sqlite3_preupdate_old(db, i, &value) == SQLITE_OK) {
            change.before.push_back(CellOf(value));
        }
        if (op != SQLITE_DELETE && sqlite3_preupdate_new(db, i, &value) == SQLITE_OK) {
            change.after.push_back(CellOf(value));
        }
    }
    storage->caught_.Add(std::move(change));
}

}  // namespace standin::store
