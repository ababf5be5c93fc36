// ServiceScript: what a service that the stand-in runs does when it is
// called: steps that take their time and report progress or a lock status,
// then an end: well with a return value, failed with an error, or only when
// it is killed.  Tests write scripts; the object store reads them from its
// schema file.
#ifndef TOOLS_VANTREL_STANDIN_SERVICESCRIPT_H_
#define TOOLS_VANTREL_STANDIN_SERVICESCRIPT_H_

#include <optional>
#include <vector>

#include "KCString.h"
#include "SQLValue.h"
#include "StandinTypes.h"
#include "WinTypes.h"

namespace standin {

struct ServiceStep {
    // Waited before the step; a kill ends the wait.
    DWORD pauseMs = 0;
    // The progress the step reports; none when negative.
    LONG percent = -1;
    KCString text;
    // A lock status the step reports, when set.
    std::optional<LONG> lockStatus;
    KCString lockText;
};

struct ServiceScript {
    std::vector<ServiceStep> steps;
    // After its steps the call waits until it is killed or the server stops.
    bool untilKilled = false;
    // Set: after its steps the call fails with this error.
    Error failure;
    // What a call that ends well returns; a value of kind UNDEFINED stands
    // for a service that returns nothing.
    SQLValue returnValue;
    // The arguments that a call must name: one that leaves any out is
    // refused and does not run.
    std::vector<KCString> mandatory;
};

}  // namespace standin

#endif  // TOOLS_VANTREL_STANDIN_SERVICESCRIPT_H_
