/*
 * Keeps the steps in one vector that is searched from the front, comparing names exactly, letter
 * case included.
 */
#include "StepTable.h"

#include <algorithm>
#include <iomanip>

namespace ztxhost {

void StepTable::Add(Step step) {
    auto present = std::find_if(steps_.begin(), steps_.end(),
                                [&step](const Step& other) { return other.name == step.name; });
    // Replaced in place, so the step keeps its position in the help.
    if (present != steps_.end()) {
        *present = std::move(step);
    } else {
        steps_.push_back(std::move(step));
    }
}

// The pointer leads into the vector, so a later Add may leave it dangling.
const Step* StepTable::Find(const std::string& name) const {
    auto found = std::find_if(steps_.begin(), steps_.end(),
                              [&name](const Step& step) { return step.name == name; });
    return found == steps_.end() ? nullptr : &*found;
}

void StepTable::PrintHelp(std::ostream& out) const {
    for (const Step& step : steps_) {
        out << "  " << step.name << (step.arguments.empty() ? "" : " " + step.arguments) << '\n'
            << "      " << step.summary << '\n';
    }
}

}  // namespace ztxhost
