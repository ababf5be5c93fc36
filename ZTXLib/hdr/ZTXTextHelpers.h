// Text helpers of the framework's header code.
#ifndef ZTXLIB_HDR_ZTXTEXTHELPERS_H_
#define ZTXLIB_HDR_ZTXTEXTHELPERS_H_

#include <ostream>
#include <vector>

#include "KCDateTime.h"
#include "WinTypes.h"
#include "ZTXTypes.h"

// Each text (UTF-8) followed by a line end, in order.
std::ostream& operator<<(std::ostream& out, const std::vector<ZTXString>& texts);

// The system's text for an error number: empty for 0, without a trailing
// line end; "Unknown error: " ZTXFmtErrorCode(code) "." for a number the
// system does not know.
ZTXString ZTXGetErrorString(ULONG code);
// ZTXGetErrorString of the calling thread's last error (errno).
ZTXString ZTXGetLastErrorString();
// "0x%08X (%d)": eight hexadecimal digits, then the signed decimal value.
ZTXString ZTXFmtErrorCode(ULONG code);

// The date-time in the local time zone, in `format` or the core library's
// default format when it is null; the empty text for KCDateTime::minimum
// (a date-time without value) and when the format cannot be applied.
ZTXString ZTXDateTime2String(const KCDateTime& value, const char16_t* format);
// The date or time in `format`, or the default format when it is null.
ZTXString ZTXDate2String(const KCDateEx& value, const char16_t* format);
ZTXString ZTXTime2String(const KCTimeEx& value, const char16_t* format);

#endif  // ZTXLIB_HDR_ZTXTEXTHELPERS_H_
