// Runs a service and shows its progress on the way.
#ifndef TOOLS_ZTXHOST_SERVICEWATCH_H_
#define TOOLS_ZTXHOST_SERVICEWATCH_H_

#include <ostream>

#include "ZTXCollection.h"
#include "ZTXParameter.h"
#include "ZTXService.h"
#include "ZTXStatus.h"

namespace ztxhost {

// Runs `service` with `parameters` on a thread of its own and writes to
// `out` each progress it reports until the run ends, one line each; the
// run's status.  The last progress of a run that failed tells the failure,
// which is the status's to tell: it is not written.
ZTXStatus WatchRun(ZTXService& service, ZTXCollection<ZTXParameter>& parameters, std::ostream& out);

}  // namespace ztxhost

#endif  // TOOLS_ZTXHOST_SERVICEWATCH_H_
