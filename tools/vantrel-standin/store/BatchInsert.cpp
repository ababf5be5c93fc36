/*
 * Runs one batch insert from call to answer. DeprecatedBatchInsert has the stream's header
 * decoded, then WriteEntries pulls entries from the BatchStreamReader and hands each to an
 * ObjectWriter or a LinkWriter, as the batch kind asks. Both writers resolve the header's names
 * and check write access in their constructors, so the per-entry work deals with values and
 * objects alone. They share one ConditionFinder, which remembers what conditions found and has to
 * be told when an update may have changed that. Progress turns the reader's entry count into
 * notifications. A refusal goes through Fail, which does not return to its caller.
 */
#include "BatchInsert.h"

#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "BatchStream.h"
#include "Cell.h"
#include "DirectQuery.h"
#include "NativeCondition.h"
#include "PrimaryKey.h"
#include "ProcedureCall.h"
#include "Refusals.h"
#include "ScriptWords.h"
#include "StoreFailure.h"
#include "TransactionNotifications.h"

namespace standin::store {

namespace {

// Progress is reported at every tenth of the entries.
constexpr LONG kProgressSteps = 10;

bool ProgressionOn(const SessionState& session) {
    const auto found = session.pragmas.find(u"BatchProgression");
    return found != session.pragmas.end() &&
           (found->second.Compare(u"TRUE", KCString::kNoCase) == 0 || found->second == u"1");
}

// The notifications of a batch's progress, for a session that asked for
// them.
class Progress {
  public:
    Progress(ProcedureCall& call, LONG total)
        : call_(call), total_(total), on_(ProgressionOn(call.Session())) {}

    // Reports when the running count enters a new tenth. Of 25 entries, entry 3 gives 3 * 10 / 25
    // = 1 and reports 10 percent, entry 4 gives 1 again and stays silent, and entry 5 gives 2 and
    // reports 20. Of 3 entries the steps jump to 3 and 6, so just 30 and 60 are reported on the
    // way.
    void Processed(LONG done) {
        // A total of zero would divide by zero, so it counts as complete. The product is formed in
        // 64 bits because ten times a large entry count can leave the range of a 32-bit LONG.
        const LONG step =
            total_ == 0
                ? kProgressSteps
                : static_cast<LONG>(static_cast<std::int64_t>(done) * kProgressSteps / total_);
        // The last entry reaches step 10 but is not reported here: 100 percent is left to
        // Finished.
        if (on_ && step > reported_ && done < total_) {
            Report(done, step * (100 / kProgressSteps));
        }
        reported_ = std::max(reported_, step);
    }
    // Called once the storage write has returned, so a refused batch never reports 100 percent. An
    // empty batch gets this one report.
    void Finished(LONG done) {
        if (on_) {
            Report(done, 100);
        }
    }

  private:
    void Report(LONG done, LONG percent) {
        // A batch's progression names no transaction: the client gives it to
        // the transaction whose batch it is saving.
        call_.Notify(ProgressionNotification(
            KCString(), percent,
            KCString::FromUTF8("Batch insert: " + std::to_string(done) + " of " +
                               std::to_string(total_) + " entries")));
    }

    ProcedureCall& call_;
    const LONG total_;
    const bool on_;
    LONG reported_ = 0;
};

// Turns an unknown name into a refusal, so callers need no null check. The reference points at the
// schema's own class, and the writers keep it for the whole batch.
const Class& NamedClass(const Schema& schema, const KCString& name) {
    const Class* cls = schema.FindClass(name);
    if (cls == nullptr) {
        Fail(UnknownClass(name));
    }
    return *cls;
}

// Finds the objects that conditions in native form name, each kind of
// condition translated once, and each condition asked once while what it
// found cannot change.  Objects only grow, and a new object has a higher
// record id than any found: none can come before an object of the class
// asked itself, but one of a less derived class can come before a
// descendant's.
class ConditionFinder {
  public:
    explicit ConditionFinder(StoreContext& store) : store_(store) {}

    // The record id of the object of `cls` (or a descendant) that the
    // condition finds; of several, as ReferredObjectQuery orders them.
    LONG Find(const Class& cls, const KCString& native) {
        // The newline keeps the class name and the condition apart; without it, class "A" with
        // "BC" and class "AB" with "C" would share one key.
        std::u16string asked(cls.name.view());
        asked += u'\n';
        asked += native.view();
        if (auto known = found_.find(asked); known != found_.end()) {
            return known->second;
        }
        const LONG id = Ask(cls, native);
        // An answer is kept only when no later insert can displace it. Say a base class is asked
        // and a descendant with id 7 is found: a base object inserted later as id 12 would come
        // first, so 7 is not remembered and the next call asks again.
        if (IsOfClassItself(cls, id)) {
            found_.emplace(std::move(asked), id);
        }
        return id;
    }
    // An object changed: what was found may be found no more.
    void Forget() { found_.clear(); }

  private:
    // The slow path of Find: translates the native condition, then runs a query that is built once
    // per class and condition text. The condition's parameters are passed at each run, so
    // conditions with equal text share one query whatever their parameters are.
    LONG Ask(const Class& cls, const KCString& native) {
        const DialectCondition condition = ReadNativeCondition(native, cls, store_.schema);
        const KCString key = cls.name + u"\n" + condition.text;
        auto found = queries_.find(key);
        if (found == queries_.end()) {
            found = queries_
                        .emplace(key, std::make_unique<DirectQuery>(
                                          store_.schema, store_.storage.Layout(),
                                          ReferredObjectQuery(cls.name, condition)))
                        .first;
        }
        const std::vector<std::int64_t> ids =
            found->second->Ids(store_.storage.Db(), condition.params);
        // A condition that finds nothing refuses the batch instead of yielding an empty reference.
        // When it finds several, the query's order decides and the first is taken.
        if (ids.empty()) {
            Fail(NothingFound(cls.name, native));
        }
        return static_cast<LONG>(ids.front());
    }

    // Whether the object `id` is of `cls` itself, not of a descendant.
    bool IsOfClassItself(const Class& cls, std::int64_t id) {
        // Looks in the class's table and compares the cls column, since the view would also show
        // objects of descendants.
        SqliteDatabase& db = store_.storage.Db();
        sqlite3_stmt* probe = db.Cached("SELECT 1 FROM " + store_.storage.Layout().TableName(cls) +
                                        " WHERE id = ?1 AND cls = " + std::to_string(cls.id));
        // The statement comes from the connection's cache and is used again for later entries. It
        // has to be reset on every way out, as SQLite refuses to bind values to a statement that
        // is still in the middle of a run.
        ResetOnExit reset(probe);
        BindCell(probe, 1, Cell(id));
        return StepRow(db.handle(), probe);
    }

    // Held by reference, so the finder must not outlive the store. It is created per batch in
    // WriteEntries, which also keeps remembered ids from reaching into another transaction.
    StoreContext& store_;
    std::map<KCString, std::unique_ptr<DirectQuery>, KCStringCompare<KCString::kExact>> queries_;
    // By the class's name and the condition.
    std::unordered_map<std::u16string, LONG> found_;
};

// Whether the object `id` is one of `cls` or of a descendant.
bool IsObjectOf(StoreContext& store, const Class& cls, std::int64_t id) {
    // Asks the class's view, which takes in descendants, where ConditionFinder's own probe asks
    // the table for exactly one class.
    SqliteDatabase& db = store.storage.Db();
    sqlite3_stmt* probe =
        db.Cached("SELECT 1 FROM " + store.storage.Layout().ViewName(cls) + " WHERE id = ?1");
    ResetOnExit reset(probe);
    BindCell(probe, 1, Cell(id));
    return StepRow(db.handle(), probe);
}

// Both writers call this before they store or use a record id that came from the stream. `what`
// opens the message, as in "The object 7 is no Order here".
void RequireObjectOf(StoreContext& store, const Class& cls, std::int64_t id, const char* what) {
    if (!IsObjectOf(store, cls, id)) {
        Fail(kErrorNoSuchObject,
             std::string(what) + " " + std::to_string(id) + " is no " + U8(cls.name) + " here");
    }
}

// Writes the entries of an object batch. fields_ runs parallel to the header's field names and so
// to each entry's values: position i means the same field in all three.
class ObjectWriter {
  public:
    // Unknown names and missing write access are refused here, before the first entry is read, and
    // so even for a batch without entries.
    ObjectWriter(StoreContext& store, Transaction& transaction, const BatchHeader& header,
                 ConditionFinder& finder)
        : store_(store), cls_(NamedClass(store.schema, header.table)), finder_(finder) {
        for (const KCString& name : header.fields) {
            if (name.Compare(u"id", KCString::kNoCase) == 0) {
                // The record id: an entry that gives it writes that object.
                idPosition_ = static_cast<int>(fields_.size());
                // The null keeps fields_ aligned with the values. Write skips it when it collects
                // cells, so the record id is never written as an ordinary column.
                fields_.push_back(nullptr);
                continue;
            }
            const Field* field = cls_.FindField(name);
            if (field == nullptr) {
                Fail(UnknownField(cls_.name, name));
            }
            fields_.push_back(field);
        }
        // Looks up where the stream carries each key field. With stream fields Name, Code and a
        // key of Code, Region this gives 1 and -1; the -1 means that no entry of this batch can be
        // matched by key.
        for (const Field* key : PrimaryKeyFields(cls_)) {
            auto at = std::find(fields_.begin(), fields_.end(), key);
            keyPositions_.push_back(at == fields_.end() ? -1
                                                        : static_cast<int>(at - fields_.begin()));
        }
        store.transactions.CheckWrite(transaction, cls_);
    }

    // Converts the values first, then picks the target: the record id given, else the object with
    // the same key if the flag asks for it, else a new object. `values` must have one element per
    // header field, which the reader's NextObject sees to.
    void Write(bool updateIfExists, const std::vector<BatchValue>& values) {
        std::vector<std::pair<const Field*, Cell>> given;
        // Per field, its place in `given`, or -1 for a field given without
        // a value.
        std::vector<int> placed(fields_.size(), -1);
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i] == nullptr) {
                continue;
            }
            Cell cell;
            // A field without a value stays out of `given`, so an insert does not name it and an
            // update leaves its column as it is.
            if (GivenCell(*fields_[i], values[i], cell)) {
                placed[i] = static_cast<int>(given.size());
                given.emplace_back(fields_[i], std::move(cell));
            }
        }
        Storage& storage = store_.storage;
        std::int64_t existing = GivenId(values);
        // The key is searched only when the entry named no record id, so an id given always wins
        // over the key.
        if (existing == 0 && updateIfExists) {
            existing = FindByKey(given, placed);
        }
        if (existing != 0) {
            Update(existing, given);
            // An update can make a remembered object stop matching its condition or let an earlier
            // one match. An insert needs no such call, for the reason given at ConditionFinder.
            finder_.Forget();
        } else {
            storage.InsertObject(cls_, storage.NewId(), given);
        }
    }

  private:
    // The cell a value writes into its field; false for a field given
    // without a value.
    bool GivenCell(const Field& field, const BatchValue& value, Cell& cell) {
        switch (value.form) {
            case BatchValue::kAbsent:
                return false;
            case BatchValue::kCondition:
                // ReferredClass refuses a field that is no reference before the condition is
                // asked. An object written by an earlier entry can be found here, since each entry
                // is stored before the next is read.
                cell = std::int64_t{finder_.Find(ReferredClass(field), value.condition)};
                return true;
            case BatchValue::kValue:
                break;
        }
        SQLValue converted;
        if (!ConvertValue(value.value, field.type->kind, converted)) {
            Fail(kErrorBadParameter, "The value " + DescribeCell(CellOf(value.value)) +
                                         " does not fit the field " + U8(field.name) + " of " +
                                         U8(cls_.name) + " (" +
                                         std::string(KindName(field.type->kind)) + ")");
        }
        // The check runs on the converted value, the one that will be stored, not on the value as
        // the stream gave it.
        RefuseUnfit(field, converted);
        cell = CellOf(converted);
        if (!field.IsReference()) {
            return true;
        }
        const auto* id = std::get_if<std::int64_t>(&cell);
        // 0 and -1 both stand for no object.
        if (id == nullptr || *id == 0 || *id == -1) {
            // The cell is emptied but true is returned, so the field is still written: an update
            // clears the reference instead of leaving the old one in place.
            cell = std::monostate();
            return true;
        }
        if (const Class* target = store_.schema.FindClass(field.refClass)) {
            // The temporary string lives until the call has returned, so passing its c_str() is
            // valid.
            RequireObjectOf(store_, *target, *id,
                            ("The reference " + U8(field.name) + " to").c_str());
        }
        return true;
    }

    // The record id the entry gives, which must be an object of the class;
    // 0 when the stream has no record id or the entry gives none.
    std::int64_t GivenId(const std::vector<BatchValue>& values) const {
        // An id that is absent or given as a condition counts as not given, and the entry goes on
        // to the key search or an insert.
        if (idPosition_ < 0 ||
            values[static_cast<std::size_t>(idPosition_)].form != BatchValue::kValue) {
            return 0;
        }
        SQLValue converted;
        const SQLValueI& value = values[static_cast<std::size_t>(idPosition_)].value;
        if (!ConvertValue(value, SQLValueI::LONG, converted)) {
            Fail(kErrorBadParameter, "The value " + DescribeCell(CellOf(value)) +
                                         " is no record id of " + U8(cls_.name));
        }
        const Cell cell = CellOf(converted);
        const auto* id = std::get_if<std::int64_t>(&cell);
        // Null, 0 and -1 mean that the entry names no object. Any other id has to exist already: a
        // batch cannot choose the id of a new object.
        if (id == nullptr || *id == -1 || *id == 0) {
            return 0;
        }
        RequireObjectOf(store_, cls_, *id, "The object");
        return *id;
    }

    const Class& ReferredClass(const Field& field) const {
        if (!field.IsReference()) {
            Fail(kErrorBadParameter, "The field " + U8(field.name) + " of " + U8(cls_.name) +
                                         " is no reference: a condition cannot give its value");
        }
        return NamedClass(store_.schema, field.refClass);
    }

    // The object whose primary key holds the entry's key values; 0 (no
    // record id) when the class has no key, the entry does not give all of
    // it, or no object holds it.
    std::int64_t FindByKey(const std::vector<std::pair<const Field*, Cell>>& given,
                           const std::vector<int>& placed) {
        // Without this an object class that has no key would produce a query with an empty WHERE
        // clause.
        if (keyPositions_.empty()) {
            return 0;
        }
        std::string sql = "SELECT id FROM " + store_.storage.Layout().ViewName(cls_) + " WHERE ";
        std::vector<const Cell*> keys;
        for (std::size_t k = 0; k < keyPositions_.size(); ++k) {
            const int at = keyPositions_[k];
            // Two lookups lead from a key field to its cell. With stream fields id, Name, Code, a
            // key of Code and an entry that leaves Name out, the key position is 2, placed is {-1,
            // -1, 0}, and the cell is given[0]. A -1 at either stage means that the key is
            // incomplete, so nothing is searched.
            if (at < 0 || placed[static_cast<std::size_t>(at)] < 0) {
                return 0;
            }
            keys.push_back(
                &given[static_cast<std::size_t>(placed[static_cast<std::size_t>(at)])].second);
            // IS compares null with null as equal, where = would never match, so a key field given
            // as null finds an object whose key is null there.
            sql += (k == 0 ? "" : " AND ") +
                   QuoteName(U8(fields_[static_cast<std::size_t>(at)]->name)) + " IS ?" +
                   std::to_string(k + 1);
        }
        SqliteDatabase& db = store_.storage.Db();
        // Should several objects share the key values, the one with the lowest record id is taken.
        sqlite3_stmt* find = db.Cached(sql + " ORDER BY id LIMIT 1");
        ResetOnExit reset(find);
        for (std::size_t k = 0; k < keys.size(); ++k) {
            BindCell(find, static_cast<int>(k) + 1, *keys[k]);
        }
        // The id is read before ResetOnExit resets the statement, after which the row would be
        // gone.
        return StepRow(db.handle(), find) ? sqlite3_column_int64(find, 0) : 0;
    }

    // Writes just the columns the entry gave. The SQL text depends on which fields those are, so
    // entries that give the same fields share one cached statement.
    void Update(std::int64_t id, const std::vector<std::pair<const Field*, Cell>>& given) {
        // An entry may give a record id and nothing else; an empty SET list would be a syntax
        // error.
        if (given.empty()) {
            return;
        }
        const StoreLayout& layout = store_.storage.Layout();
        std::string sql = "UPDATE " + layout.TableName(cls_) + " SET ";
        for (std::size_t i = 0; i < given.size(); ++i) {
            sql += (i == 0 ? "" : ", ") + layout.ColumnName(*given[i].first) + " = ?" +
                   std::to_string(i + 1);
        }
        // The id takes the number after the last value: with two cells the text ends in "= ?1, ...
        // = ?2 WHERE id = ?3", and the bindings below follow the same numbering.
        sql += " WHERE id = ?" + std::to_string(given.size() + 1);
        SqliteDatabase& db = store_.storage.Db();
        sqlite3_stmt* update = db.Cached(sql);
        ResetOnExit reset(update);
        for (std::size_t i = 0; i < given.size(); ++i) {
            BindCell(update, static_cast<int>(i) + 1, given[i].second);
        }
        BindCell(update, static_cast<int>(given.size()) + 1, Cell(id));
        StepRow(db.handle(), update);
    }

    StoreContext& store_;
    const Class& cls_;
    ConditionFinder& finder_;
    std::vector<const Field*> fields_;
    // Per field of the primary key, its place among fields_, or -1.
    std::vector<int> keyPositions_;
    // The place of the record id among the fields (null there), or -1.
    int idPosition_ = -1;
};

// Writes the entries of both link kinds. A link is stored as an object of the link class whose two
// reference fields hold the record ids of its ends.
class LinkWriter {
  public:
    LinkWriter(StoreContext& store, Transaction& transaction, const BatchHeader& header,
               ConditionFinder& finder)
        : store_(store),
          left_(NamedClass(store.schema, header.table)),
          right_(NamedClass(store.schema, header.rightTable)),
          searchIfExists_(header.searchIfExists),
          finder_(finder) {
        const LocalIndex* link = left_.FindLink(header.link);
        if (link == nullptr || !link->nn) {
            Fail(UnknownNNLink(left_.name, header.link));
        }
        const Class& target = NamedClass(store.schema, link->target);
        // The right class may be narrower than the link's target but not wider, or the link could
        // refer to objects the target class does not cover.
        if (!right_.IsOrDescendsFrom(target)) {
            Fail(WrongLinkTarget(left_.name, header.link, target.name, right_.name));
        }
        linkClass_ = store.schema.FindLinkClass(link->nnLink);
        if (linkClass_ == nullptr) {
            Fail(kErrorUnknownName, "No class is the NN link " + U8(link->nnLink));
        }
        // The order matters: the left field is chosen first and then excluded for the right one.
        // When a class is linked with itself both ends fit the same fields, and this makes the
        // first field the left end and the second the right.
        leftField_ = LinkField(left_, nullptr);
        rightField_ = LinkField(right_, leftField_);
        store.transactions.CheckWrite(transaction, *linkClass_);
    }

    // Both ends are checked before anything is stored. Ids found by condition pass through here
    // too.
    void Write(LONG left, LONG right) {
        RequireObjectOf(store_, left_, left, "The left object");
        RequireObjectOf(store_, right_, right, "The right object");
        // Pairs linked by earlier entries of the same stream count as well, because they are
        // stored by now. A skipped pair still counts as processed.
        if (searchIfExists_ && Linked(left, right)) {
            return;
        }
        std::vector<std::pair<const Field*, Cell>> ends;
        ends.emplace_back(leftField_, std::int64_t{left});
        ends.emplace_back(rightField_, std::int64_t{right});
        Storage& storage = store_.storage;
        storage.InsertObject(*linkClass_, storage.NewId(), ends);
    }

    void WriteFound(const KCString& left, const KCString& right) {
        // Which condition is asked first is up to the compiler. It affects only which failure is
        // reported when neither finds an object.
        Write(finder_.Find(left_, left), finder_.Find(right_, right));
    }

  private:
    // The link class's first field, other than `taken`, that refers to
    // `end`'s class or one of its ancestors.
    const Field* LinkField(const Class& end, const Field* taken) const {
        for (const Field& field : linkClass_->fields) {
            const Class* referred = store_.schema.FindClass(field.refClass);
            // Needs linkClass_ to be set. A field that refers to no known class is passed over.
            if (&field != taken && referred != nullptr && end.IsOrDescendsFrom(*referred)) {
                return &field;
            }
        }
        Fail(kErrorUnknownName, "The NN link class " + U8(linkClass_->name) +
                                    " has no field that refers to " + U8(end.name));
    }

    // The pair is compared in its direction: with a class linked to itself, 3 to 5 does not count
    // as linked when only 5 to 3 exists.
    bool Linked(LONG left, LONG right) {
        SqliteDatabase& db = store_.storage.Db();
        sqlite3_stmt* probe =
            db.Cached("SELECT 1 FROM " + store_.storage.Layout().ViewName(*linkClass_) + " WHERE " +
                      QuoteName(U8(leftField_->name)) + " = ?1 AND " +
                      QuoteName(U8(rightField_->name)) + " = ?2");
        ResetOnExit reset(probe);
        BindCell(probe, 1, Cell(std::int64_t{left}));
        BindCell(probe, 2, Cell(std::int64_t{right}));
        return StepRow(db.handle(), probe);
    }

    StoreContext& store_;
    const Class& left_;
    const Class& right_;
    const bool searchIfExists_;
    ConditionFinder& finder_;
    const Class* linkClass_ = nullptr;
    const Field* leftField_ = nullptr;
    const Field* rightField_ = nullptr;
};

// Writes every entry of the stream; the number written.
LONG WriteEntries(StoreContext& store, Transaction& transaction, BatchStreamReader& reader,
                  Progress& progress) {
    // One finder serves the whole batch, so a condition repeated across entries need not be asked
    // each time.
    ConditionFinder finder(store);
    const BatchHeader& header = reader.Header();
    if (header.kind == BatchKind::kObjects) {
        ObjectWriter writer(store, transaction, header, finder);
        bool updateIfExists = false;
        std::vector<BatchValue> values;
        // AtEnd does more than end the loop: it refuses a stream whose length and entry count
        // disagree. Bytes left over are noticed only after the last entry was written, which is
        // why this has to run inside the storage write.
        while (!reader.AtEnd()) {
            reader.NextObject(updateIfExists, values);
            writer.Write(updateIfExists, values);
            // Read() already counts the entry just written, so the count reported is of finished
            // entries.
            progress.Processed(reader.Read());
        }
        return reader.Read();
    }
    LinkWriter writer(store, transaction, header, finder);
    while (!reader.AtEnd()) {
        if (header.kind == BatchKind::kLinksById) {
            LONG left = 0;
            LONG right = 0;
            reader.NextIdLink(left, right);
            writer.Write(left, right);
        } else {
            KCString left;
            KCString right;
            reader.NextConditionLink(left, right);
            writer.WriteFound(left, right);
        }
        progress.Processed(reader.Read());
    }
    return reader.Read();
}

// Checks the arguments and decodes the header before the storage write begins, so a stream with a
// broken header is refused without touching the store.
void DeprecatedBatchInsert(ProcedureCall& call) {
    Transaction& transaction = call.TransactionArgument(u"TrnName");
    const Argument* stream = call.Find(u"Stream");
    if (stream == nullptr || stream->list || stream->values.size() != 1 ||
        stream->values[0].GetKind() != SQLValueI::BLOB) {
        Fail(kErrorBadParameter, std::string("DeprecatedBatchInsert wants its Stream as bytes"));
    }
    BatchStreamReader reader(stream->values[0].As<SQLValueI::BLOB>());
    Progress progress(call, reader.Header().count);
    StoreContext& store = call.Store();
    LONG written = 0;
    // The lambda runs inside Write, which gives the batch its all-or-nothing effect. `written` is
    // captured by reference and is read only after Write has returned.
    store.storage.Write(transaction,
                        [&] { written = WriteEntries(store, transaction, reader, progress); });
    progress.Finished(written);
    call.AddRow({SQLValue::Of<SQLValueI::LONG>(written)});
}

}  // namespace

// Registers the procedure with its argument names and its single answer column, which must match
// the one value that DeprecatedBatchInsert adds as its row.
void AddBatchProcedures(ProcedureTable& table) {
    table.Add({u"DeprecatedBatchInsert",
               {u"TrnName", u"Stream"},
               {NumberColumn(u"Count")},
               DeprecatedBatchInsert});
}

}  // namespace standin::store
