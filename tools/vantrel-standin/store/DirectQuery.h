// DirectQuery: a SELECT of the dialect that a part of the store runs
// straight on the database, inside a request that is already running: the
// batch insertion's references given by condition, a delta's filters.  It
// is translated once; each run binds its parameters by name and reads the
// rows of the transaction the database shows at that moment.
#ifndef TOOLS_VANTREL_STANDIN_STORE_DIRECTQUERY_H_
#define TOOLS_VANTREL_STANDIN_STORE_DIRECTQUERY_H_

#include <cstdint>
#include <vector>

#include "KCString.h"
#include "Program.h"
#include "Schema.h"
#include "Sqlite.h"
#include "StandinTypes.h"
#include "StoreLayout.h"

namespace standin::store {

class DirectQuery {
  public:
    // Throws StoreFailure when `text` is no single SELECT the store can
    // translate, or reads the rows of a procedure.
    DirectQuery(const Schema& schema, const StoreLayout& layout, const KCString& text);

    // The first column of every row, read as an integer (a record id).
    // Throws StoreFailure for a parameter without a value or one that does
    // not fit what it is compared with.
    std::vector<std::int64_t> Ids(SqliteDatabase& db, const std::vector<BoundParam>& params) const;

  private:
    Step step_;
};

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_DIRECTQUERY_H_
