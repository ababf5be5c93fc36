// DialectParser: reads a text of the server's SQL dialect into statements.
// It knows the forms the SQL middleware writes (cursor SELECTs with their
// FROM paths, GROUP BY and ORDER BY, the object and link statements, CALLs
// with named or positional arguments and OPTIONS, the transaction
// statements, PRAGMAs) and the plain SQL a client may write around them.
#ifndef TOOLS_VANTREL_STANDIN_STORE_DIALECTPARSER_H_
#define TOOLS_VANTREL_STANDIN_STORE_DIALECTPARSER_H_

#include <vector>

#include "DialectAst.h"
#include "KCString.h"

namespace standin::store::dialect {

// The statements of the text, in order.  Throws StoreFailure naming what it
// could not read.
std::vector<Statement> Parse(const KCString& text);

}  // namespace standin::store::dialect

#endif  // TOOLS_VANTREL_STANDIN_STORE_DIALECTPARSER_H_
