// What steps check before they work: the connection, the class a step names
// and the object the steps work on.  Each says what is missing before it gives up.
#ifndef TOOLS_ZTXHOST_STEPCHECKS_H_
#define TOOLS_ZTXHOST_STEPCHECKS_H_

#include <string>

#include "HostSession.h"
#include "StepLine.h"
#include "ZTXClass.h"

namespace ztxhost {

// The class of the connection named (letter case aside), or null after
// saying that there is no connection or no such class.
ZTXClass* NamedClass(HostSession& session, const StepLine& step, const std::string& name);

// The session's connection, or null after saying there is none.
ZTXConnection* Connected(HostSession& session, const StepLine& step);

// Whether there is an object the steps work on; false after saying there is
// none.
bool HasObject(HostSession& session, const StepLine& step);

}  // namespace ztxhost

#endif  // TOOLS_ZTXHOST_STEPCHECKS_H_
