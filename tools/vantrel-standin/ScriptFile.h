// Script files: the stand-in's server settings and registered statements
// written as data, for the executable.  docs/standins.md describes the
// format; in short, one directive a line:
//
//     server Vantrel
//     version 13
//     user Admin secret
//     statement SELECT Name, Flags FROM Classes
//     column Name KCSTRING
//     column Flags INT ID
//     row "Person" 0
//     end
#ifndef TOOLS_VANTREL_STANDIN_SCRIPTFILE_H_
#define TOOLS_VANTREL_STANDIN_SCRIPTFILE_H_

#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "KCString.h"
#include "ScriptedEngine.h"
#include "ServerContext.h"
#include "StandinTypes.h"

namespace standin {

struct ScriptEntry {
    // A pattern (an ECMAScript regular expression) rather than an exact text.
    bool pattern = false;
    KCString text;
    Statement statement;
};

struct Script {
    // The defaults of StandinOptions where the script says nothing.
    StandinOptions options;
    std::vector<ScriptEntry> entries;

    void RegisterWith(ScriptedEngine& engine) const;
};

// Nullopt for a script with a mistake, described as "line N: ..." in *error.
std::optional<Script> ParseScript(std::istream& in, std::string* error);
std::optional<Script> LoadScript(const std::string& path, std::string* error);

}  // namespace standin

#endif  // TOOLS_VANTREL_STANDIN_SCRIPTFILE_H_
