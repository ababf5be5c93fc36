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
    // handle (FailureAnswers.h), or its special answer (SpecialAnswer).
    std::string expected;
    // For a bad first handle answered as an unknown one: what the call left
    // in each out-parameter it was given ("prmRetCountP=0, ..."), and what
    // its road's failure leaves there; both empty when they are not
    // compared.
    std::string givenOuts;
    std::string expectedOuts;
    // Whether any failure code is the row's answer: a row that answers
    // codes fails an argument other than a handle with the code of what
    // is wrong with it (-3 is only for a handle).
    bool anyFailureCode = false;

    // Whether the answer and the outs are the row's.
    bool Right() const;
    // Whether the answer alone is.
    bool ResultRight() const;
};

Answers Call(World& world, const Case& c);

}  // namespace nxsweep

#endif  // NXAPI_TESTS_SWEEP_SWEEPCALLS_H_
