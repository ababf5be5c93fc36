// What the fault sweeps read in the outcome of a framework session
// (AdapterSession.h): the messages and client codes that say how a step
// failed, and the session as a text for failure messages.
#ifndef TOOLS_FAULT_PROXY_TESTS_SESSIONCHECKS_H_
#define TOOLS_FAULT_PROXY_TESTS_SESSIONCHECKS_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AdapterSession.h"
#include "KCString.h"
#include "VantAdapter.h"
#include "ZTXStatus.h"

namespace adapter_sweep {

// Whether one of the status's conditions has the text of the adapter's
// message `number`.
inline bool HasMessage(const ZTXStatus& status, LONG number) {
    const ZTXString text = VantAdapter::GetMessage(number);
    for (unsigned i = 0; i < status.GetNbStatus(); ++i) {
        if (status.GetVal(i).text == text) {
            return true;
        }
    }
    return false;
}

// The connection's failure (7004), a request the server let time out
// (7045), or the commit's unknown outcome (7044); the client API's codes of a
// lost connection (6201) and of a time-out (6213).
inline constexpr LONG kConnectionFailed = 7004;
inline constexpr LONG kTimedOut = 7045;
inline constexpr LONG kOutcomeUnknown = 7044;
inline constexpr int kClientLost = 6201;
inline constexpr int kClientTimedOut = 6213;

// Whether a condition's contexts give a client API code that `accept`s.
template <class Accept>
inline bool HasClientCode(const ZTXStatus& status, Accept accept) {
    for (unsigned i = 0; i < status.GetNbStatus(); ++i) {
        for (const ZTXStatus::Context& context : status.GetVal(i).contexts) {
            if (context.name == u"ErrorCode" && accept(context.value.AsInteger(0))) {
                return true;
            }
        }
    }
    return false;
}

// Whether the status says that the connection failed: the adapter's message
// of either kind, or a failure of the client API's connection (codes 6200 to
// 6299) in a condition's contexts.
inline bool NamesConnectionFailure(const ZTXStatus& status) {
    return HasMessage(status, kConnectionFailed) || HasMessage(status, kTimedOut) ||
           HasClientCode(status, [](int code) { return code >= 6200 && code < 6300; });
}

inline bool NamesTimeOut(const ZTXStatus& status) {
    return HasMessage(status, kTimedOut) ||
           HasClientCode(status, [](int code) { return code == kClientTimedOut; });
}

inline bool NamesLostConnection(const ZTXStatus& status) {
    return HasMessage(status, kConnectionFailed) ||
           HasClientCode(status, [](int code) { return code == kClientLost; });
}

// The conditions of a failed step that give a cause other than the
// connection's failure: a message of the adapter's own (code -1) but for
// those of the failure, or a warning that the connect without a fault did
// not give.  A broken connection is not a missing service, a delta the
// server refused, or a class without keys.  The framework's codes say what
// failed, not why, and stay.
inline std::string WrongCauses(const ZTXStatus& status,
                               const std::vector<ZTXString>& cleanWarnings) {
    std::string wrong;
    for (unsigned i = 0; i < status.GetNbStatus(); ++i) {
        const ZTXStatus::Condition& condition = status.GetVal(i);
        const bool known = condition.type == ZTX::kWarning
                               ? std::find(cleanWarnings.begin(), cleanWarnings.end(),
                                           condition.text) != cleanWarnings.end()
                               : condition.code != -1 ||
                                     condition.text == VantAdapter::GetMessage(kConnectionFailed) ||
                                     condition.text == VantAdapter::GetMessage(kTimedOut) ||
                                     condition.text == VantAdapter::GetMessage(kOutcomeUnknown);
        if (!known) {
            wrong += KCString(condition.text).AsUTF8() + "\n";
        }
    }
    return wrong;
}

// Every condition of the status with its contexts, for messages.
inline std::string Said(const ZTXStatus& status) {
    std::string text;
    for (unsigned i = 0; i < status.GetNbStatus(); ++i) {
        const ZTXStatus::Condition& condition = status.GetVal(i);
        text += std::to_string(condition.code) + " " + KCString(condition.text).AsUTF8();
        for (const ZTXStatus::Context& context : condition.contexts) {
            text += "; " + KCString(context.name).AsUTF8() + "=" +
                    KCString(context.value.AsString()).AsUTF8();
        }
        text += "\n";
    }
    return text;
}

inline std::string Transcript(const SessionOutcome& outcome) {
    std::string text;
    for (const std::string& line : outcome.lines) {
        text += line + "\n";
    }
    return text;
}

// The step of `clean`'s transcript that commits; its size when none does.
inline std::size_t CommitStep(const SessionOutcome& clean) {
    std::size_t step = 0;
    while (step < clean.lines.size() && clean.lines[step].rfind("commit:", 0) != 0) {
        ++step;
    }
    return step;
}

// What every run of a sweep that stopped at a failed step holds to: an
// error whose conditions all carry a code, the steps before it done as
// without the fault, and nothing committed by a session that stopped before
// its commit (`onServer` says what the store holds of it).
inline void ExpectAFailedStep(const SessionOutcome& outcome, const SessionOutcome& clean,
                              int onServer) {
    EXPECT_TRUE(outcome.status.IsError()) << Transcript(outcome);
    for (unsigned i = 0; i < outcome.status.GetNbStatus(); ++i) {
        EXPECT_NE(outcome.status.GetVal(i).code, 0) << Transcript(outcome);
    }
    for (std::size_t i = 0; i + 1 < outcome.lines.size(); ++i) {
        EXPECT_EQ(outcome.lines[i], clean.lines[i]) << Transcript(outcome);
    }
    if (outcome.lines.size() <= CommitStep(clean)) {
        EXPECT_EQ(onServer, 0) << Transcript(outcome);
    }
}

}  // namespace adapter_sweep

#endif  // TOOLS_FAULT_PROXY_TESTS_SESSIONCHECKS_H_
