// The cases of the bad-input sweep, made from the row list as the dispatch is:
// for every dispatched row, a null, a released, a wrong-kind and a garbage
// handle in each handle argument, a null in each out-parameter, an empty
// and a null text in each text argument, and a negative and an oversized
// count with each array given in, the other arguments valid.
#ifndef NXAPI_TESTS_SWEEP_SWEEPCASES_H_
#define NXAPI_TESTS_SWEEP_SWEEPCASES_H_

#include <string>
#include <vector>

namespace nxsweep {

enum class Road { Sql, Com };

// The form of the API's strings while the cases run: UTF-16, or UTF-8 bytes,
// which the calls read and check as UTF-8.
enum class Strings { Wide, Narrow };

// What a case gives the argument it is about.
enum class Input {
    NullHandle,
    ReleasedHandle,
    WrongKindHandle,
    GarbageHandle,
    NullOut,
    EmptyText,
    NullText,
    // The count of an array of one item: -1, and 2^31, the least count that
    // no array holds, each as the count's type takes it.
    NegativeCount,
    OversizedCount,
};

const char* InputName(Input input);
const char* RoadName(Road road);

struct Case {
    int row;
    // The argument's name in the row list: for a count, the count's.
    const char* param;
    Input input;
};

// The rows' families, each swept on its own: [first, last] rows.
struct Family {
    const char* name;
    int first;
    int last;
};
const std::vector<Family>& Families();

// The cases of a family's rows, in row order, then argument order.
std::vector<Case> CasesOf(const Family& family);

// The name of a row ("NXGetTableNames").
const char* RowName(int row);

// Whether the case's argument is the row's first handle, the one the call
// is made on: a bad one is answered as an unknown handle, while the object
// behind a good first handle judges the others.
bool OnFirstHandle(const Case& c);

// "NXDestroyAll(prmOptCondH: released handle) over SQL".
std::string Describe(const Case& c, Road road);

// The answer where the row's own answer to bad input is not the one it
// gives for an unknown handle, as the client API says for that input:
// null when there is none.  Answers are written as Answer() writes them.
const char* SpecialAnswer(const Case& c, Road road);

}  // namespace nxsweep

#endif  // NXAPI_TESTS_SWEEP_SWEEPCASES_H_
