// The time limits of the fault sweeps' runs.
#ifndef TOOLS_FAULT_PROXY_TESTS_SWEEPLIMITS_H_
#define TOOLS_FAULT_PROXY_TESTS_SWEEPLIMITS_H_

#include <chrono>
#include <utility>

namespace fault_sweep {

// Each request's limit in a faulty run: what a stall costs.
constexpr int kCaseTimeoutMs = 150;
// The most a faulty run is given on a loaded machine (CaseLimit).
constexpr int kLoadedCaseTimeoutMs = 1200;
// A run without faults is given time enough for a slow machine.
constexpr int kCleanTimeoutMs = 20000;
// A run that has not ended by then never will: the most a run waits is a
// few of its time limits.
constexpr auto kHangLimit = std::chrono::seconds(30);

// A faulty run's limit is short, since every stall costs it; but the limit
// holds for the whole run, and on a loaded machine a request that no fault
// touched (the daemon lookup, which the proxy never sees, among them) can
// outrun it.  Such a run failed before its fault came, and says nothing of
// the fault: it is run again with twice the limit, up to
// kLoadedCaseTimeoutMs, and only the last run is judged.  On a quiet
// machine every case runs once.
class CaseLimit {
  public:
    // `runOnce(timeoutMs)` runs the case and answers {its outcome, whether
    // it failed before its fault came}.
    template <class RunOnce>
    auto Run(RunOnce runOnce) {
        for (int timeoutMs = kCaseTimeoutMs;; timeoutMs *= 2) {
            auto [outcome, failedUnstruck] = runOnce(timeoutMs);
            if (!failedUnstruck || 2 * timeoutMs > kLoadedCaseTimeoutMs) {
                return std::move(outcome);
            }
            ++repeated_;
        }
    }

    // The runs that were run again, for the sweep's summary.
    int Repeated() const { return repeated_; }

  private:
    int repeated_ = 0;
};

}  // namespace fault_sweep

#endif  // TOOLS_FAULT_PROXY_TESTS_SWEEPLIMITS_H_
