// The Java machine that the integration layer needs, as its installation
// leaves it: the machine's library "msjava.dll" with its version in the
// system folder, and the key "java" under HKEY_CLASSES_ROOT, whose CLSID
// names the class that parses "java:" display names.
#ifndef TOOLS_TIVANO_STANDIN_JAVAMACHINE_H_
#define TOOLS_TIVANO_STANDIN_JAVAMACHINE_H_

#include <string>

#include "ComTypes.h"

namespace tivano {

struct JavaMachine {
    bool library = true;       // the library exists
    bool versionBlock = true;  // it carries a version
    bool rootEntry = true;     // the version has its fixed part
    WORD version[4] = {5, 0, 3167, 0};
    bool javaKey = true;  // HKEY_CLASSES_ROOT\java exists
};

// Writes the machine's library into `folder` (made when missing; a library
// left there before is removed when `machine` has none), and sets or leaves
// out the key.  The caller points the system folder at `folder`.
bool InstallJavaMachine(const std::string& folder, const JavaMachine& machine, std::string* error);

}  // namespace tivano

#endif  // TOOLS_TIVANO_STANDIN_JAVAMACHINE_H_
