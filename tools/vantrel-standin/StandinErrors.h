// The errors that the stand-in itself answers with, for requests that no
// registration answers or that name what does not exist.  Their codes lie
// far from the server's and client's own, so a test can tell them apart.
#ifndef TOOLS_VANTREL_STANDIN_STANDINERRORS_H_
#define TOOLS_VANTREL_STANDIN_STANDINERRORS_H_

#include "KCString.h"
#include "StandinTypes.h"
#include "WinTypes.h"

namespace standin {

inline constexpr LONG kErrorLogonRefused = 9001;
inline constexpr LONG kErrorUnknownDatabase = 9002;
inline constexpr LONG kErrorNotRegistered = 9003;
inline constexpr LONG kErrorUnknownObject = 9004;
inline constexpr LONG kErrorUnknownCustom = 9005;
inline constexpr LONG kErrorUnknownSession = 9006;
inline constexpr LONG kErrorBadReplyValue = 9007;
inline constexpr LONG kErrorNotHeld = 9008;
inline constexpr LONG kErrorHandlerFailed = 9009;
// The object store's own errors.
inline constexpr LONG kErrorUntranslatable = 9010;
inline constexpr LONG kErrorUnknownName = 9011;
inline constexpr LONG kErrorUnknownTransaction = 9012;
inline constexpr LONG kErrorBadParameter = 9013;
inline constexpr LONG kErrorNoSuchObject = 9014;
inline constexpr LONG kErrorTransactionState = 9015;
inline constexpr LONG kErrorConstraint = 9016;
inline constexpr LONG kErrorNotSupported = 9017;
inline constexpr LONG kErrorStorage = 9018;
inline constexpr LONG kErrorLockRefused = 9019;
inline constexpr LONG kErrorTransactionErrors = 9020;
inline constexpr LONG kErrorAddedByClient = 9021;

// The errors of the service runs.
inline constexpr LONG kErrorNoServiceRun = 9022;
inline constexpr LONG kErrorServiceKilled = 9023;
inline constexpr LONG kErrorUnknownServiceCall = 9024;

// A batch-insert stream that cannot be read.
inline constexpr LONG kErrorBadBatchStream = 9025;
// No delta of that name, or no merger of that id.
inline constexpr LONG kErrorUnknownDelta = 9026;
// A delta call that cannot be now: a name taken, a delta started already,
// a merger open on it.
inline constexpr LONG kErrorDeltaState = 9027;

inline Error MakeError(LONG code, const KCString& text) {
    return Error{.code = code, .severity = 0, .text = text, .nested = {}};
}

// A service run or a signal instance that leaves out an argument which
// `called` declares mandatory.
inline Error MandatoryArgumentMissing(const KCString& argument, const KCString& called) {
    return MakeError(kErrorBadParameter, KCString(u"The argument ") + argument + KCString(u" of ") +
                                             called + KCString(u" is mandatory"));
}

}  // namespace standin

#endif  // TOOLS_VANTREL_STANDIN_STANDINERRORS_H_
