/*
 * Reads arrays of client strings, either into a vector or just to check them as names; a null
 * array with a count throws in the first case and gives false in the second.
 */
#include "core/NXStrArgV.h"

#include <stdexcept>

#include "NXStrArg.h"

NXStrArgV::NXStrArgV(const NXChar* const* strings, ULONG count) {
    if (strings == nullptr && count != 0) {
        throw std::invalid_argument("a string array without its strings");
    }
    reserve(count);
    for (ULONG i = 0; i < count; ++i) {
        push_back(NXStrArg(strings[i]));
    }
}

bool NXHoldsNames(const NXChar* const* strings, ULONG count) {
    if (strings == nullptr) {
        return count == 0;
    }
    for (ULONG i = 0; i < count; ++i) {
        if (NXStrArg(strings[i]).empty()) {
            return false;
        }
    }
    return true;
}
