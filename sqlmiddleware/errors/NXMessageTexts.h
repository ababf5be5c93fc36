// The message texts of the SQL road: the text of a return code, and the
// message kept in an error record.
#ifndef SQLMIDDLEWARE_NXMESSAGETEXTS_H_
#define SQLMIDDLEWARE_NXMESSAGETEXTS_H_

#include "KCString.h"
#include "NXApiTypes.h"
#include "core/NXMemPool.h"

// The text of `code`: the client library's fixed text of a code it makes
// itself, else the text of the first error of that code in the last-error
// slots (in slot order), else in the error history (newest first), with
// their transaction errors; the empty text when nothing knows the code.
KCString NXMessageText(int code);

// The pools of NXGetLastErrors, which hold the unique-code blocks of the
// error records it hands out.
NXMemPoolV& NXErrorRecordPools();

// The message of an error record.  A record that NXGetLastErrors made holds,
// in its unique-code block, the unique code, a NUL, then the message
// (NXMemPool::AllocUniqueCodeAndMessage): the result points into that block.
// Any other record, one the caller built or copied, holds no message; it
// gets the text of its code (NXMessageText), copied into `pool`, for
// nothing is known of its block beyond the unique code.  The empty text for
// a null record.
const NXChar* NXErrorInfoMessage(const ErrorInfo* error, NXMemPool& pool);

#endif  // SQLMIDDLEWARE_NXMESSAGETEXTS_H_
