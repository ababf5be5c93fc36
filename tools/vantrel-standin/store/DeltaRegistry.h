// DeltaRegistry: the store's deltas, named records of what changed in the
// objects of chosen classes.
//
// A delta is made for a base transaction and told which classes to follow,
// each with an optional filter (a condition text of the dialect) and a list
// of members, and which operations.  Once started it hears, as an observer
// of the store, every change that lands in its base transaction (for Root:
// what is committed) and keeps the net change of each object of a followed
// class (or of a descendant of one) that the filter admits before or after
// the change.  With a list of members, a change counts only when a member or
// a field of the object's primary key changed.
//
// A merger reads a delta: when it begins it takes the changes recorded so
// far, and changes heard meanwhile are kept apart.  Truncating drops what
// the merger took; ending the merger gives back what it still holds, before
// the changes heard meanwhile.  One merger at a time per delta.
//
// Deltas live as long as the store, in memory.
#ifndef TOOLS_VANTREL_STANDIN_STORE_DELTAREGISTRY_H_
#define TOOLS_VANTREL_STANDIN_STORE_DELTAREGISTRY_H_

#include <memory>
#include <vector>

#include "Cell.h"
#include "ChangeLog.h"
#include "DirectQuery.h"
#include "KCString.h"
#include "Schema.h"
#include "Storage.h"
#include "Transactions.h"

namespace standin::store {

struct FollowedClass {
    const Class* cls = nullptr;
    // The filter as the client gave it; empty for none.
    KCString filterText;
    // Finds the object :DeltaObjID when the filter holds for it; null
    // without a filter.
    std::shared_ptr<const DirectQuery> filter;
    std::vector<const Field*> members;
};

struct Delta {
    KCString name;
    KCString baseName;
    LONG baseNumber = 0;
    std::vector<KCString> opers;
    std::vector<FollowedClass> classes;
    bool started = false;
    // Changes heard and not taken by a merger.
    ChangeLog recorded;
    // The open merger, 0 for none, and the changes it took.
    LONG mergerId = 0;
    ChangeLog merging;

    // The followed class nearest to `cls` among its ancestors (itself
    // first); null when the delta follows none of them.
    const FollowedClass* Following(const Class& cls) const;
};

class DeltaRegistry {
  public:
    DeltaRegistry(const Schema& schema, Storage& storage) : schema_(schema), storage_(storage) {}

    // Refused (kErrorDeltaState) when the name is taken.
    Delta& Create(const KCString& name, const Transaction& base);
    // Refused (kErrorUnknownDelta) for a name no delta has.
    Delta& Named(const KCString& name);
    void Delete(const KCString& name);
    // Letter case aside; all of them for an empty name.
    std::vector<const Delta*> Listed(const KCString& name) const;

    // Refused (kErrorDeltaState) once the delta has started.  The filter
    // and the members are checked against the class.
    void AddClass(Delta& delta, const Class& cls, const KCString& filter,
                  const std::vector<KCString>& members);
    // An operation is a service of the schema: any other name, the empty
    // one among them, is refused (9011).
    void AddOper(Delta& delta, const KCString& oper);
    void Start(Delta& delta);

    // The new merger's id; refused while one is open on the delta.
    LONG BeginMerger(Delta& delta);
    // Refused (kErrorUnknownDelta) for an id no open merger has.
    Delta& OfMerger(LONG mergerId);
    void Truncate(Delta& delta);
    void EndMerger(Delta& delta);

    // The store's observer of changes.
    void Hear(const Transaction& where, const std::vector<const RowChange*>& changes);

  private:
    // Whether the change concerns the delta at all.
    bool Admits(const Delta& delta, const RowChange& change);
    // Whether the filter holds for the object as the image shows it.
    bool Holds(const FollowedClass& followed, const RowChange& change,
               const std::vector<Cell>& image);
    Delta* Find(const KCString& name);
    void RefuseStarted(const Delta& delta) const;

    const Schema& schema_;
    Storage& storage_;
    std::vector<std::unique_ptr<Delta>> deltas_;
    LONG nextMergerId_ = 1;
};

// Whether an update changed a field the followed class records: a member,
// or a field of the object's primary key; every field when it records no
// members.
bool ChangesRecordedFields(const StoreLayout& layout, const Class& cls,
                           const FollowedClass& followed, const RowChange& change);

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_DELTAREGISTRY_H_
