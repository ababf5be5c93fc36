// Pieces of the statement texts that the SQL middleware composes.
#ifndef SQLMIDDLEWARE_NXSQLTEXT_H_
#define SQLMIDDLEWARE_NXSQLTEXT_H_

#include "KCString.h"

// The alias of a cursor's class in generated SQL.
inline constexpr char16_t glbCursorAlias[] = u"NXCursorClass";

// `text` as a string literal of the server's dialect: in double quotes, each
// double quote inside doubled.
KCString NXQuoteString(const KCString& text);

#endif  // SQLMIDDLEWARE_NXSQLTEXT_H_
