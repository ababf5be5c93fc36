/*
 * Keeps named deltas, each a record of the objects that changed in one base transaction. Hear
 * receives a transaction's changes and adds those that Admits lets through to the `recorded` list
 * of the started deltas with that base. BeginMerger moves that list to `merging`, where it is read
 * and truncated while new changes gather in `recorded`; EndMerger joins the two again. Classes and
 * operations can be added until Start, and a delta has at most one merger open at a time. Filters
 * are tried in the database itself, by Holds, under a savepoint.
 */
#include "DeltaRegistry.h"

#include <sqlite3.h>

#include <algorithm>

#include "PrimaryKey.h"
#include "Refusals.h"
#include "StoreFailure.h"

namespace standin::store {

namespace {

// The image a change leaves, or had before it for a deletion.
const std::vector<Cell>& LastImage(const RowChange& change) {
    return change.kind == ChangeKind::kDelete ? change.before : change.after;
}

// The savepoint in which a filter is tried on an image, and dropped.
constexpr char kProbe[] = "\"delta:probe\"";

}  // namespace

// The search goes from the class up through its parents, so the nearest followed class decides:
// with a parent and its child both followed, an object of the child is judged by the child's
// members and filter. The pointer leads into `classes` and must not be kept across AddClass.
const FollowedClass* Delta::Following(const Class& cls) const {
    for (const Class* at = &cls; at != nullptr; at = at->parent) {
        for (const FollowedClass& followed : classes) {
            if (followed.cls == at) {
                return &followed;
            }
        }
    }
    return nullptr;
}

bool ChangesRecordedFields(const StoreLayout& layout, const Class& cls,
                           const FollowedClass& followed, const RowChange& change) {
    // Without members the whole image counts; with members, the primary key counts beside them.
    // Indexing by column needs both images to be there, and the callers ask this of updates alone.
    if (followed.members.empty()) {
        return change.before != change.after;
    }
    std::vector<const Field*> fields = PrimaryKeyFields(cls);
    fields.insert(fields.end(), followed.members.begin(), followed.members.end());
    return std::any_of(fields.begin(), fields.end(), [&](const Field* field) {
        const auto column = static_cast<std::size_t>(layout.ColumnIndex(*field));
        return change.before[column] != change.after[column];
    });
}

Delta* DeltaRegistry::Find(const KCString& name) {
    for (const auto& delta : deltas_) {
        if (SameName(delta->name, name)) {
            return delta.get();
        }
    }
    return nullptr;
}

Delta& DeltaRegistry::Create(const KCString& name, const Transaction& base) {
    if (name.empty()) {
        Fail(kErrorBadParameter, std::string("A delta needs a name"));
    }
    if (Find(name) != nullptr) {
        Fail(kErrorDeltaState, "A delta named " + U8(name) + " exists already");
    }
    auto delta = std::make_unique<Delta>();
    delta->name = name;
    delta->baseName = base.name;
    // Hear matches transactions by this number; the name serves the listings and the merger's
    // result.
    delta->baseNumber = base.number;
    deltas_.push_back(std::move(delta));
    return *deltas_.back();
}

Delta& DeltaRegistry::Named(const KCString& name) {
    Delta* delta = Find(name);
    if (delta == nullptr) {
        Fail(kErrorUnknownDelta, "No delta is named " + U8(name));
    }
    return *delta;
}

void DeltaRegistry::Delete(const KCString& name) {
    const Delta* delta = &Named(name);
    deltas_.erase(std::find_if(deltas_.begin(), deltas_.end(),
                               [&](const auto& held) { return held.get() == delta; }));
}

std::vector<const Delta*> DeltaRegistry::Listed(const KCString& name) const {
    std::vector<const Delta*> listed;
    for (const auto& delta : deltas_) {
        if (name.empty() || SameName(delta->name, name)) {
            listed.push_back(delta.get());
        }
    }
    return listed;
}

void DeltaRegistry::RefuseStarted(const Delta& delta) const {
    if (delta.started) {
        Fail(kErrorDeltaState, "The delta " + U8(delta.name) + " has started already");
    }
}

void DeltaRegistry::AddClass(Delta& delta, const Class& cls, const KCString& filter,
                             const std::vector<KCString>& members) {
    RefuseStarted(delta);
    FollowedClass followed;
    followed.cls = &cls;
    followed.filterText = filter;
    if (!filter.empty()) {
        // The parentheses keep an OR in the filter from reaching past the id: without them, id = 7
        // AND a = 1 OR b = 2 would also find other objects whose b is 2.
        followed.filter = std::make_shared<const DirectQuery>(
            schema_, storage_.Layout(),
            u"SELECT id FROM " + cls.name + u" WHERE id = :DeltaObjID AND (" + filter + u")");
    }
    for (const KCString& name : members) {
        const Field* field = cls.FindField(name);
        if (field == nullptr) {
            Fail(UnknownField(cls.name, name));
        }
        followed.members.push_back(field);
    }
    // Added again, a class is followed as said last.
    auto same = std::find_if(delta.classes.begin(), delta.classes.end(),
                             [&](const FollowedClass& known) { return known.cls == &cls; });
    if (same != delta.classes.end()) {
        *same = std::move(followed);
    } else {
        delta.classes.push_back(std::move(followed));
    }
}

void DeltaRegistry::AddOper(Delta& delta, const KCString& oper) {
    RefuseStarted(delta);
    if (schema_.FindService(oper) == nullptr) {
        Fail(UnknownService(oper));
    }
    if (std::none_of(delta.opers.begin(), delta.opers.end(),
                     [&](const KCString& known) { return SameName(known, oper); })) {
        delta.opers.push_back(oper);
    }
}

void DeltaRegistry::Start(Delta& delta) {
    RefuseStarted(delta);
    delta.started = true;
}

LONG DeltaRegistry::BeginMerger(Delta& delta) {
    if (delta.mergerId != 0) {
        Fail(kErrorDeltaState, "A merger is open on the delta " + U8(delta.name) + " already");
    }
    delta.mergerId = nextMergerId_++;
    delta.merging = std::move(delta.recorded);
    delta.recorded.Clear();
    return delta.mergerId;
}

Delta& DeltaRegistry::OfMerger(LONG mergerId) {
    for (const auto& delta : deltas_) {
        // A delta without an open merger has the id 0, so asking for 0 must not find one.
        if (mergerId != 0 && delta->mergerId == mergerId) {
            return *delta;
        }
    }
    Fail(kErrorUnknownDelta, "No merger " + std::to_string(mergerId) + " is open");
}

void DeltaRegistry::Truncate(Delta& delta) {
    delta.merging.Clear();
}

void DeltaRegistry::EndMerger(Delta& delta) {
    // What the merger still holds came first.
    delta.merging.AddAll(delta.recorded);
    // If the merger still holds A and B was heard meanwhile, `recorded` becomes A, then B; after a
    // Truncate it is B alone.
    delta.recorded = std::move(delta.merging);
    delta.merging.Clear();
    delta.mergerId = 0;
}

void DeltaRegistry::Hear(const Transaction& where, const std::vector<const RowChange*>& changes) {
    for (const auto& delta : deltas_) {
        if (!delta->started || delta->baseNumber != where.number) {
            continue;
        }
        for (const RowChange* change : changes) {
            if (Admits(*delta, *change)) {
                delta->recorded.Add(*change);
            }
        }
    }
}

bool DeltaRegistry::Admits(const Delta& delta, const RowChange& change) {
    const auto* classId = std::get_if<std::int64_t>(&LastImage(change)[1]);
    const Class* cls =
        classId != nullptr ? schema_.FindClass(static_cast<LONG>(*classId)) : nullptr;
    const FollowedClass* followed = cls != nullptr ? delta.Following(*cls) : nullptr;
    if (followed == nullptr) {
        return false;
    }
    if (change.kind == ChangeKind::kUpdate &&
        !ChangesRecordedFields(storage_.Layout(), *cls, *followed, change)) {
        return false;
    }
    if (!followed->filter) {
        return true;
    }
    // One image that meets the filter is enough, so an object that enters or leaves it is
    // recorded: under the filter a > 5, a change from 7 to 3 counts through its old image. An
    // insert or a deletion has just one image to try.
    return (!change.before.empty() && Holds(*followed, change, change.before)) ||
           (!change.after.empty() && Holds(*followed, change, change.after));
}

// The database shows the transaction the change landed in, the change
// made; the image is put in the object's row for as long as the filter's
// query runs, and taken out again.
bool DeltaRegistry::Holds(const FollowedClass& followed, const RowChange& change,
                          const std::vector<Cell>& image) {
    SqliteDatabase& db = storage_.Db();
    const StoreLayout::Table& table =
        storage_.Layout().Tables()[static_cast<std::size_t>(change.table)];
    // An image of three cells gives "?1, ?2, ?3". The insert names no columns, so the cells must
    // stand in the table's column order.
    std::string places = "?1";
    for (std::size_t i = 2; i <= image.size(); ++i) {
        places += ", ?" + std::to_string(i);
    }
    db.Exec(std::string("SAVEPOINT ") + kProbe);
    bool holds = true;
    try {
        // REPLACE covers both cases: the object's row is there and gives way to the image, or it
        // was deleted and is put back for the trial.
        sqlite3_stmt* put = db.Cached("INSERT OR REPLACE INTO " + QuoteName(table.name) +
                                      " VALUES (" + places + ")");
        {
            // The inner scope resets the insert before the filter's query runs and before the
            // rollback.
            ResetOnExit reset(put);
            for (std::size_t i = 0; i < image.size(); ++i) {
                BindCell(put, static_cast<int>(i) + 1, image[i]);
            }
            StepRow(db.handle(), put);
        }
        holds =
            !followed.filter->Ids(db, {{u"DeltaObjID", SQLValue::Of<SQLValueI::INT64>(change.id)}})
                 .empty();
    } catch (const StoreFailure&) {
        // A filter that cannot be tried on the object loses no change.
        holds = true;
    }
    // ROLLBACK TO undoes the insert but leaves the savepoint open, so RELEASE has to follow. A
    // StoreFailure arrives here too, since its catch does not throw it on.
    db.Exec(std::string("ROLLBACK TO ") + kProbe + "; RELEASE " + kProbe);
    return holds;
}

}  // namespace standin::store
