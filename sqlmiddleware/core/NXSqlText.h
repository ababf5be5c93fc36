// Pieces of the statement texts that the SQL middleware composes.
#ifndef SQLMIDDLEWARE_NXSQLTEXT_H_
#define SQLMIDDLEWARE_NXSQLTEXT_H_

#include <initializer_list>
#include <string_view>

#include "KCString.h"

// The alias of a cursor's class in generated SQL.
inline constexpr char16_t glbCursorAlias[] = u"NXCursorClass";

// `text` as a string literal of the server's dialect: in double quotes, each
// double quote inside doubled.
KCString NXQuoteString(const KCString& text);

// A Boolean of the dialect: TRUE for any value but 0.
KCString NXSqlBool(int value);

// `format` with each "%s" replaced by the next of `args`, which are already
// literals of the dialect.  The text grows to whatever the arguments need,
// so long names and paths are sent whole.  Throws std::invalid_argument when
// the number of "%s" differs from the number of arguments.
KCString NXFormatSql(std::u16string_view format, std::initializer_list<KCString> args);

#endif  // SQLMIDDLEWARE_NXSQLTEXT_H_
