// The helpers that build framework statuses.
//
// Every status carries the source file (the source's name, such as
// "VantConnection") and line given; the forms without them carry none.
//
//   ZTXError(code, arguments...)              error, the framework's text of
//   ZTXError(file, line, code, arguments...)  the code with the arguments
//   ZTXWarning(code, arguments...)            warning, likewise
//   ZTXErrorStr(file, line, text, args...)    error, code -1, the given text
//   ZTXFatalStr(file, line, text, args...)    fatal, code -1, the given text
//
// The framework's texts come from its own message file
// (ZTXAdapter::gMessageFileP); an adapter fetches the texts of its own
// messages itself and passes them to the Str forms, so that such a status
// always has code -1.  Arguments are texts or integers.
#ifndef ZTXLIB_HDR_ZTXSTATUSHELPERS_H_
#define ZTXLIB_HDR_ZTXSTATUSHELPERS_H_

#include <span>

#include "WinTypes.h"
#include "ZTXAdapter.h"
#include "ZTXMessage.h"
#include "ZTXStatus.h"

template <class... Arguments>
ZTXStatus ZTXError(LONG code, const Arguments&... arguments) {
    return ZTXErrorCondition(ZTX::kError, code, nullptr, 0,
                             ZTXAdapter::gMessageFileP->FetchMessage(code, arguments...));
}

template <class... Arguments>
ZTXStatus ZTXError(const char16_t* file, unsigned line, LONG code, const Arguments&... arguments) {
    return ZTXErrorCondition(ZTX::kError, code, file, line,
                             ZTXAdapter::gMessageFileP->FetchMessage(code, arguments...));
}

template <class... Arguments>
ZTXStatus ZTXWarning(LONG code, const Arguments&... arguments) {
    return ZTXErrorCondition(ZTX::kWarning, code, nullptr, 0,
                             ZTXAdapter::gMessageFileP->FetchMessage(code, arguments...));
}

template <class... Arguments>
ZTXStatus ZTXErrorStr(const char16_t* file, unsigned line, const ZTXString& text,
                      const Arguments&... arguments) {
    const auto texts = ZTXMessageArguments(arguments...);
    return ZTXErrorCondition(ZTX::kError, -1, file, line, text, std::span<const ZTXString>(texts));
}

template <class... Arguments>
ZTXStatus ZTXFatalStr(const char16_t* file, unsigned line, const ZTXString& text,
                      const Arguments&... arguments) {
    const auto texts = ZTXMessageArguments(arguments...);
    return ZTXErrorCondition(ZTX::kFatal, -1, file, line, text, std::span<const ZTXString>(texts));
}

#endif  // ZTXLIB_HDR_ZTXSTATUSHELPERS_H_
