#include "NXArgumentChecks.h"

#include <utility>

namespace nxargs {

namespace {

using Argument = std::pair<std::string_view, std::string_view>;

bool Listed(std::initializer_list<Argument> arguments, std::string_view row,
            std::string_view param) {
    for (const Argument& argument : arguments) {
        if (argument.first == row && argument.second == param) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool MayBeNull(std::string_view row, std::string_view param) {
    return Listed({{"NXGetLockStatusInfo", "prmRetStatusP"}}, row, param);
}

bool MustBeGiven(std::string_view row, std::string_view param) {
    return Listed({{"NXGetServiceAccess", "prmRetRootAccessP"},
                   {"NXGetServiceAccess", "prmRetVersionAccessP"}},
                  row, param);
}

}  // namespace nxargs
