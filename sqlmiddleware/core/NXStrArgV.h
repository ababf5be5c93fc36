// NXStrArgV: an array-of-strings argument of the client API (field names,
// for instance) taken in as core-library strings, each entry as NXStrArg
// reads one.
#ifndef SQLMIDDLEWARE_NXSTRARGV_H_
#define SQLMIDDLEWARE_NXSTRARGV_H_

#include <vector>

#include "KCString.h"
#include "NXApiTypes.h"
#include "WinTypes.h"

class NXStrArgV : public std::vector<KCString> {
  public:
    // The `count` entries of `strings`.  A null array that promises entries
    // cannot be read: it throws std::invalid_argument, which an entry
    // function answers with its failure value.
    NXStrArgV(const NXChar* const* strings, ULONG count);
};

// Whether `strings` holds the `count` names it promises: an array, unless
// the count is 0, with no null or empty name among them.  A row that names
// what it works on refuses any other, rather than work on fewer names than
// it was given.
bool NXHoldsNames(const NXChar* const* strings, ULONG count);

#endif  // SQLMIDDLEWARE_NXSTRARGV_H_
