/*
 * Builds framework texts from lists, error numbers, dates and times. The last-error form reads
 * errno and passes it to ZTXGetErrorString, which asks the C library and falls back on
 * ZTXFmtErrorCode for a number without a text. The date and time forms leave the work to the
 * value's own AsString.
 */
#include "ZTXTextHelpers.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "KCErrorID.h"
#include "KCString.h"

std::ostream& operator<<(std::ostream& out, const std::vector<ZTXString>& texts) {
    for (const ZTXString& text : texts) {
        out << KCString(text).AsUTF8() << '\n';
    }
    return out;
}

ZTXString ZTXGetErrorString(ULONG code) {
    if (code == 0) {
        return ZTXString();
    }
    // Numbers above INT_MAX are no error number of the system.
    const char* text = code <= 0x7FFFFFFFu ? strerrordesc_np(static_cast<int>(code)) : nullptr;
    if (text == nullptr) {
        return u"Unknown error: " + ZTXFmtErrorCode(code) + u".";
    }
    std::string message(text);
    // The line feed goes before the carriage return, so that a trailing "\r\n" is removed whole.
    if (!message.empty() && message.back() == '\n') {
        message.pop_back();
    }
    if (!message.empty() && message.back() == '\r') {
        message.pop_back();
    }
    return KCString::FromUTF8(message).str();
}

ZTXString ZTXGetLastErrorString() {
    // Call this directly after the failed call, since later library calls may overwrite errno.
    return ZTXGetErrorString(static_cast<ULONG>(errno));
}

ZTXString ZTXFmtErrorCode(ULONG code) {
    // The longest result has 10 + 2 + 11 + 1 = 24 characters, so it fits with its NUL. 0xFFFFFFFF
    // gives "0xFFFFFFFF (-1)".
    char text[32];
    std::snprintf(text, sizeof text, "0x%08X (%d)", code, static_cast<int>(code));
    return KCString::FromUTF8(text).str();
}

ZTXString ZTXDateTime2String(const KCDateTime& value, const char16_t* format) {
    if (value == KCDateTime::minimum) {
        return ZTXString();
    }
    KCString text;
    const KCErrorID error = format != nullptr
                                ? value.AsString(text, format, KCDateTime::localTimeZone)
                                : value.AsString(text, KCDateTime::localTimeZone);
    return error.IsNull() ? text.str() : ZTXString();
}

ZTXString ZTXDate2String(const KCDateEx& value, const char16_t* format) {
    return (format != nullptr ? value.AsString(format) : value.AsString()).str();
}

ZTXString ZTXTime2String(const KCTimeEx& value, const char16_t* format) {
    return (format != nullptr ? value.AsString(format) : value.AsString()).str();
}
