// The primary key of a class: the fields of its primary index, as the
// class and its ancestors define them (an ancestor's list first, then what
// a descendant's list extends it with).  Empty for a class without one.
#ifndef TOOLS_VANTREL_STANDIN_STORE_PRIMARYKEY_H_
#define TOOLS_VANTREL_STANDIN_STORE_PRIMARYKEY_H_

#include <vector>

#include "Schema.h"

namespace standin::store {

std::vector<const Field*> PrimaryKeyFields(const Class& cls);

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_PRIMARYKEY_H_
