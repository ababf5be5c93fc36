// A framework's session with the Vantrel adapter against the sample order
// book, step by step as a framework drives it: connect, list classes and
// services, find a customer by key, iterate some orders reading every value
// of each, start a delta of the customers, commit a new customer with an
// order and its lines in a transaction, list what the delta saw with the
// values before and after each change, roll a transaction back, run a
// service with progress and release it, close.
//
// The session stops at the first step that fails and gives its connection
// back, as a framework does with a connection it can no longer use.  What it
// did is a transcript, one line a step; a failed step's line says how it
// failed: the codes of its status, or that the connection's failure was
// raised as ZTXCommFailureException.
#ifndef TOOLS_FAULT_PROXY_TESTS_ADAPTERSESSION_H_
#define TOOLS_FAULT_PROXY_TESTS_ADAPTERSESSION_H_

#include <string>
#include <vector>

#include "VantAdapter.h"
#include "VantConnection.h"
#include "ZTXStatus.h"
#include "ZTXTransaction.h"

namespace adapter_sweep {

struct SessionOutcome {
    std::vector<std::string> lines;
    // The step that failed, empty when every step ran.
    std::string failedStep;
    // Its status: an error carrying a code, unless the failure was raised.
    ZTXStatus status;
    bool raised = false;
    // What the connect warned of, had it opened: the texts of the warnings
    // that loading the server's classes gave.
    std::vector<ZTXString> connectWarnings;
};

// `host` is the Host property (host name and option string); `tag`, a
// customer code of at most 16 characters, names what the session commits,
// so that sessions against one server commit different customers.  The
// COM road takes the password in its logon form.
SessionOutcome RunSession(VantAdapter& adapter, const std::string& host, const std::string& tag,
                          const ZTXString& password = u"secret");

// The session's commit on its own: in one transaction of `connection`, the
// customer `tag` with an order and its three lines, saved into the
// transaction's batch and committed.  The status of the step that failed,
// success when none did; a lost connection raised as
// ZTXCommFailureException passes.
ZTXStatus CommitOrder(VantConnection& connection, const std::string& tag,
                      ZTXObjectsStatus& objects);

// The codes of a status's conditions, "3040 3035" for instance.
std::string Codes(const ZTXStatus& status);

}  // namespace adapter_sweep

#endif  // TOOLS_FAULT_PROXY_TESTS_ADAPTERSESSION_H_
