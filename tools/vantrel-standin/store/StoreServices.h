// The services of the object store's schema, which the server's service
// runs (ServiceRuns.h) run.  A service block of a schema file may script
// what its calls do, besides its arguments:
//
//   step PAUSE PERCENT [TEXT]   after PAUSE milliseconds, report PERCENT done
//   lock PAUSE STATUS [TEXT]    after PAUSE milliseconds, report a lock status
//   result VALUE                the return value, in the text form of the
//                               service's return type
//   fails CODE TEXT             after its steps the call fails with that error
//   untilkilled                 after its steps the call waits for its kill
//
// A service that names no result returns the default value of its return
// type's kind.
#ifndef TOOLS_VANTREL_STANDIN_STORE_STORESERVICES_H_
#define TOOLS_VANTREL_STANDIN_STORE_STORESERVICES_H_

#include <string>

#include "Schema.h"
#include "ScriptWords.h"
#include "ServiceRuns.h"

namespace standin::store {

// Reads one of the lines above into `service`, whose head has been read;
// false, with the reason in `mistake`, for a line that is none of them or
// is not well formed.
bool ReadServiceAction(const std::string& keyword, LineReader& reader, Service& service,
                       std::string& mistake);

// Declares every service of the schema with the server's service runs.
void DeclareServices(const Schema& schema, ServiceRuns& runs);

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_STORESERVICES_H_
