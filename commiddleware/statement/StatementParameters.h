// The parameters of a text of the server's dialect, as the server reads
// them: ":Name", a letter or "_" then letters, digits and "_", outside the
// texts in quotes ('...' and "...", the quote doubled inside) and the names
// in brackets ([...], "]" doubled inside).  The server does not tell a
// client of them on this road, yet a binding that names none is refused at
// the bind, as the SQL road's server has them refused.
#ifndef COMMIDDLEWARE_STATEMENT_STATEMENTPARAMETERS_H_
#define COMMIDDLEWARE_STATEMENT_STATEMENTPARAMETERS_H_

#include <vector>

#include "KCString.h"

// Each parameter once, in the order of its first use.
std::vector<KCString> ParameterNamesOf(const KCString& text);

#endif  // COMMIDDLEWARE_STATEMENT_STATEMENTPARAMETERS_H_
