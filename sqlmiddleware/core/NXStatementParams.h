// Setting the parameters of the statements the middleware runs.
#ifndef SQLMIDDLEWARE_NXSTATEMENTPARAMS_H_
#define SQLMIDDLEWARE_NXSTATEMENTPARAMS_H_

#include "KCString.h"
#include "SQLClient.h"
#include "SQLValue.h"

// Sets the parameter `name` of `statement` to `value`.  False, with the
// cause in `error`, when the statement has no such parameter (the error
// then has code -2, as for any failure no server error explains) or the
// value is refused; a warning counts as success.  `error` holds a failure
// whenever the answer is false.
bool NXSetParam(SQLStatementI& statement, const KCString& name, const SQLValue& value,
                SQLErrorPtr& error);

#endif  // SQLMIDDLEWARE_NXSTATEMENTPARAMS_H_
