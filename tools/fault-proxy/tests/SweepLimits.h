// The time limits of the fault sweeps' runs.
#ifndef TOOLS_FAULT_PROXY_TESTS_SWEEPLIMITS_H_
#define TOOLS_FAULT_PROXY_TESTS_SWEEPLIMITS_H_

#include <chrono>

namespace fault_sweep {

// Each request's limit in a faulty run: what a stall costs.
constexpr int kCaseTimeoutMs = 150;
// A run without faults is given time enough for a slow machine.
constexpr int kCleanTimeoutMs = 20000;
// A run that has not ended by then never will: the most a run waits is a
// few of its time limits.
constexpr auto kHangLimit = std::chrono::seconds(30);

}  // namespace fault_sweep

#endif  // TOOLS_FAULT_PROXY_TESTS_SWEEPLIMITS_H_
