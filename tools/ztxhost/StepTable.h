// StepTable: the steps the host knows, by name.
//
// Each group of steps lives in a source of its own and adds its steps in a
// Register...Steps function that StepGroups.cpp calls; the table keeps the
// order in which they were added, which is the order of the help text.
#ifndef TOOLS_ZTXHOST_STEPTABLE_H_
#define TOOLS_ZTXHOST_STEPTABLE_H_

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "HostSession.h"
#include "StepLine.h"

namespace ztxhost {

// How a step ended.
enum class StepResult {
    kDone,
    kFailed,     // the adapter or the framework refused; said why
    kMalformed,  // the step was written wrongly; said how
};

struct Step {
    std::string name;
    std::string arguments;  // how the arguments are written, for the help text
    std::string summary;
    std::function<StepResult(HostSession&, const StepLine&)> run;
};

class StepTable {
  public:
    // A step of a name given already replaces the earlier one.
    void Add(Step step);
    const Step* Find(const std::string& name) const;
    void PrintHelp(std::ostream& out) const;

  private:
    std::vector<Step> steps_;
};

// Adds every group of steps (StepGroups.cpp).
void RegisterAllSteps(StepTable& table);

}  // namespace ztxhost

#endif  // TOOLS_ZTXHOST_STEPTABLE_H_
