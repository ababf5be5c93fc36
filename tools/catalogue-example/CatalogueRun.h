// The whole of nx-catalogue but its command line: connect, open a session,
// write the report, release the session and disconnect, checking each step.
#ifndef TOOLS_CATALOGUE_EXAMPLE_CATALOGUERUN_H_
#define TOOLS_CATALOGUE_EXAMPLE_CATALOGUERUN_H_

#include <ostream>

#include "CatalogueSettings.h"

namespace catalogue_example {

// Writes the report to `out` and what went wrong to `err`.  The exit status:
// 0 once the whole report is written and the connection is closed
// properly, 1 otherwise, with a message.  Registers the process-wide event
// callback for its duration.
int RunCatalogue(const CatalogueSettings& settings, std::ostream& out, std::ostream& err);

}  // namespace catalogue_example

#endif  // TOOLS_CATALOGUE_EXAMPLE_CATALOGUERUN_H_
