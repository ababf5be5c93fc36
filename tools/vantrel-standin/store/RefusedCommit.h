// RefusedCommit: a registration for the scripted engine that refuses every
// COMMIT of the sessions that prepare it afterwards (statements are looked
// up when a session prepares them).  Before its reply the server pushes
// the errors that the test wants the transaction to hold, each with its
// severity and the object it names, as notification 120 carries them.
#ifndef TOOLS_VANTREL_STANDIN_STORE_REFUSEDCOMMIT_H_
#define TOOLS_VANTREL_STANDIN_STORE_REFUSEDCOMMIT_H_

#include <functional>
#include <vector>

#include "KCString.h"
#include "StandinTypes.h"
#include "WinTypes.h"

namespace standin::store {

// The commit statement as the client prepares it.
extern const char16_t kCommitStatementText[];

// The code of the refusal that answers the commit.
inline constexpr LONG kCommitRefused = 9016;

struct PushedError {
    int severity;   // 0 error, 1 warning, 2 graver
    LONG objectId;  // -1: no object
    KCString message;
};

// Asked at each commit for the errors to push; they are numbered from 1
// and get the codes 9101, 9102, ... and the unique codes "check:1", ...
Statement RefusedCommit(std::function<std::vector<PushedError>()> errors);

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_REFUSEDCOMMIT_H_
