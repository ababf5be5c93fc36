// The message texts of the SQL road: the text of a return code, and the
// message kept in an error record.
#ifndef SQLMIDDLEWARE_NXMESSAGETEXTS_H_
#define SQLMIDDLEWARE_NXMESSAGETEXTS_H_

#include "KCString.h"
#include "NXApiTypes.h"

// The text of `code`: the client library's fixed text of a code it makes
// itself, else the text of the first error of that code in the last-error
// slots (in slot order), else in the error history (newest first), with
// their transaction errors; the empty text when nothing knows the code.
KCString NXMessageText(int code);

// The message of an error record: its unique-code block holds the unique
// code, a NUL, then the message (NXMemPool::AllocUniqueCodeAndMessage).  The
// result points into the record's own block.  The empty text for a null
// record or a record without a unique-code block.
const NXChar* NXErrorInfoMessage(const ErrorInfo* error);

#endif  // SQLMIDDLEWARE_NXMESSAGETEXTS_H_
