// Runs the cases of the sweep in worker processes, so that a case that
// crashes or hangs fails that case and the sweep goes on with the next.
//
// A worker is forked for the cases of one row: it makes its world over its
// copy of the store (the parent's, which the fork copies), then runs the
// cases one by one, telling the parent through a pipe when each begins and
// what it answered.  A worker ends after a case answered wrongly, so that
// what such a call did cannot change the cases after it; a worker that dies
// (a crash, or the alarm that bounds every case) fails the case it was in.
// The next case runs in a new worker.
#ifndef NXAPI_TESTS_SWEEP_SWEEPRUNNER_H_
#define NXAPI_TESTS_SWEEP_SWEEPRUNNER_H_

#include <memory>
#include <string>
#include <vector>

#include "SweepCases.h"

namespace standin::store {
class ObjectStore;
}

namespace nxsweep {

struct SweepReport {
    // One text for each case that answered wrongly, crashed or hung, and for
    // each worker that could not make its world.
    std::vector<std::string> failures;
    // What each case answered, by its index in the cases swept; empty for a
    // case that gave no answer (it crashed or hung, or was never run).
    std::vector<std::string> given;
    int casesRun = 0;
    int workers = 0;
};

// The cases over `road` with the API's strings in the form `strings`, with
// the call log written to `logFile` when it is not empty.  The calling
// process must have one thread, so that the fork copies a process whose
// locks no other thread holds.
SweepReport Sweep(const std::vector<Case>& cases, Road road, Strings strings,
                  const std::string& logFile,
                  const std::shared_ptr<standin::store::ObjectStore>& store);

}  // namespace nxsweep

#endif  // NXAPI_TESTS_SWEEP_SWEEPRUNNER_H_
