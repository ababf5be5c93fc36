// References: what keeps the references between objects whole, checked
// against the database as it shows a transaction: a reference written leads
// to an object of its field's class, and an object deleted is no longer
// needed by a required reference.  A request's writes are checked as they
// are made; a commit checks them again over what its parent holds by then,
// when something landed there since the transaction began.
#ifndef TOOLS_VANTREL_STANDIN_STORE_REFERENCES_H_
#define TOOLS_VANTREL_STANDIN_STORE_REFERENCES_H_

#include <cstdint>

#include "ChangeLog.h"
#include "Schema.h"
#include "Storage.h"

namespace standin::store {

// The class of the object a change is of (its after-image, or its
// before-image for a delete); null for one the schema does not know.
const Class* ClassOfChange(const Schema& schema, const RowChange& change);

// Refuses (StoreFailure, 9014) a change of an object of `cls` whose
// references, where the change set them, lead to no object of their
// fields' classes.
void RefuseDanglingReferences(const Schema& schema, Storage& storage, const RowChange& change,
                              const Class& cls);

// Refuses (StoreFailure, 9016) the deletion of the object `id` of `cls`
// that a required reference of an object still there leads to.
void RefuseReferred(const Schema& schema, Storage& storage, const Class& cls, std::int64_t id);

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_REFERENCES_H_
