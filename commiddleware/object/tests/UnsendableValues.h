// Values that the COM road cannot send: a type without a value of its own,
// and a condition that no one registered.  Each call that sends values
// refuses them before the server sees anything.
#ifndef COMMIDDLEWARE_OBJECT_TESTS_UNSENDABLEVALUES_H_
#define COMMIDDLEWARE_OBJECT_TESTS_UNSENDABLEVALUES_H_

#include <array>

#include "NXApiTypes.h"

namespace comtest {

struct UnsendableValue {
    const char* what;
    NXFieldType type;
    INT word;  // the value's first word: a condition handle for type 12
};

inline constexpr std::array<UnsendableValue, 5> kUnsendableValues{{
    {"type 0", NXFT_NONE, 7},
    {"a link", NXFT_LINK, 7},
    {"a type this client does not know", static_cast<NXFieldType>(99), 7},
    {"a condition no one registered", NXFT_CONDITION, 7},
    {"a null condition", NXFT_CONDITION, 0},
}};

}  // namespace comtest

#endif  // COMMIDDLEWARE_OBJECT_TESTS_UNSENDABLEVALUES_H_
