// SessionState: what the store keeps of one session: who it is, the
// scenario it works in, the transactions it began and its pragmas.
//
// A statement without a transaction works in the session's current
// transaction: the last one the session began that is still open, else its
// scenario ("Root" unless the session named another).
#ifndef TOOLS_VANTREL_STANDIN_STORE_SESSIONSTATE_H_
#define TOOLS_VANTREL_STANDIN_STORE_SESSIONSTATE_H_

#include <map>
#include <optional>
#include <vector>

#include "KCString.h"
#include "StatementEngine.h"
#include "Transactions.h"
#include "WinTypes.h"

namespace standin::store {

struct SessionState {
    SessionInfo info;
    KCString scenario = u"Root";
    // The numbers of the transactions the session began, oldest first.
    std::vector<LONG> begun;
    // The session's pragmas by name, their values as texts.
    std::map<KCString, KCString, KCStringCompare<KCString::kNoCase>> pragmas;
    // The errors of the session's last transaction that a refused commit
    // ended, kept for a client that lists them after the refusal, until a
    // transaction of that name begins again.
    struct RefusedCommit {
        KCString transaction;
        std::vector<TransactionError> errors;
    };
    std::optional<RefusedCommit> refusedCommit;

    // Whether the session asked for its transactions' errors as
    // notifications ("PRAGMA PushTrnErrors TRUE").
    bool PushesErrors() const;
};

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_SESSIONSTATE_H_
