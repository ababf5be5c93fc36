// Where the two roads may answer a case of the sweep differently: the rows
// whose failure answers differ by road on purpose.
#ifndef NXAPI_TESTS_SWEEP_SWEEPROADS_H_
#define NXAPI_TESTS_SWEEP_SWEEPROADS_H_

#include <string>

#include "SweepCases.h"

namespace nxsweep {

// Empty when the answers of `c` over SQL and over COM, written as
// Answers::given is, are alike or differ where the roads part on purpose;
// otherwise what differs.
std::string RoadsDisagreement(const Case& c, const std::string& sql, const std::string& com);

}  // namespace nxsweep

#endif  // NXAPI_TESTS_SWEEP_SWEEPROADS_H_
