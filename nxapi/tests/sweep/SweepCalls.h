// One case of the sweep as a call: the row's entry point called with the
// case's bad value and valid values in every other argument, and the answer
// that the row gives for it.
#ifndef NXAPI_TESTS_SWEEP_SWEEPCALLS_H_
#define NXAPI_TESTS_SWEEP_SWEEPCALLS_H_

#include <string>

#include "SweepCases.h"
#include "SweepWorld.h"

namespace nxsweep {

struct Answers {
    // What the entry point answered: "void", "null", "not null", a number,
    // or a text in double quotes.
    std::string given;
    // What the row answers for that input: its road's answer to an unknown
    // handle, or its special answer (SpecialAnswer).
    std::string expected;
    // Whether any failure code is the row's answer: a row that answers
    // codes fails an argument other than a handle with the code of what
    // is wrong with it (-3 is only for a handle).
    bool anyFailureCode = false;

    bool Right() const;
};

Answers Call(World& world, const Case& c);

}  // namespace nxsweep

#endif  // NXAPI_TESTS_SWEEP_SWEEPCALLS_H_
