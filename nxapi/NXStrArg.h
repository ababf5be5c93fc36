// NXStrArg: a string argument of the API taken in as a core-library string.
#ifndef NXAPI_NXSTRARG_H_
#define NXAPI_NXSTRARG_H_

#include "KCString.h"
#include "NXApiTypes.h"

class NXStrArg : public KCString {
  public:
    // Reads `text` in the form API strings take now (glbIsWide): 16-bit units
    // unchanged, or bytes decoded as UTF-8 (invalid sequences become U+FFFD).
    // A null argument is outside the API's contract; it reads as the empty
    // string rather than crashing.
    explicit NXStrArg(const NXChar* text);
};

#endif  // NXAPI_NXSTRARG_H_
