// NXOutArray: what a method of the middleware that gives an array hands
// back to its entry function.
#ifndef SQLMIDDLEWARE_NXOUTARRAY_H_
#define SQLMIDDLEWARE_NXOUTARRAY_H_

#include "WinTypes.h"

// The code a method leaves when it did not get as far as setting one.
inline constexpr LONG kNXOutArrayUnset = -3159;

template <class T>
struct NXOutArray {
    // The first element, or null; the memory belongs to a result pool.
    T* array = nullptr;
    ULONG count = 0;
    // 0 on success; the server's code or kNXOutArrayUnset on failure.
    LONG code = kNXOutArrayUnset;
};

#endif  // SQLMIDDLEWARE_NXOUTARRAY_H_
