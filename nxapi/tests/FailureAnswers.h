// What each road answers a call of a dispatched row whose handles it does
// not know, and what that call leaves in its out-parameters: one entry a
// row, written by hand from the client API's description of each row and
// of each middleware, never from the row list that the dispatch answers
// from, so that a wrong failure answer in the row list fails the tests that
// hold the roads to this table.
#ifndef NXAPI_TESTS_FAILUREANSWERS_H_
#define NXAPI_TESTS_FAILUREANSWERS_H_

#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "NXApi.h"

namespace nxtest {

// An out-parameter that the failure writes, and what it then holds, as
// ShownOut writes it.
struct OutAnswer {
    const char* param;
    const char* value;
};

struct RoadAnswer {
    // The result: "void", "null", "not null", a number, or a text in double
    // quotes.
    const char* result;
    // Every out-parameter it writes; the others stay as the caller left them.
    std::vector<OutAnswer> outs = {};
};

struct FailureAnswer {
    const char* row;
    RoadAnswer sql;
    RoadAnswer com;
};

// What the failure `answer` leaves in the out-parameter `param`: its value
// in the table, or "untouched".
const char* OutAfter(const RoadAnswer& answer, std::string_view param);

// Every row's entry, in row order.
const std::vector<FailureAnswer>& FailureAnswers();

// The entry of a row by its name; null for a name that no entry has.
const FailureAnswer* FailureAnswerOf(std::string_view row);

// What an out-parameter of type T (a pointer) holds after a call, read from
// the caller's storage `block`, which was filled with `fill` before it:
// "untouched", a number, "null" or "not null" for a pointer, and a record
// member by member in braces, "-" for a member that still holds the fill
// (RecordInfo {recordId, fieldCount, fields}, RecordField {type, value,
// length} with a value of "0" or "set", DeltaLObjInfo {objId, className,
// status}); "written" for a record of another kind that no longer holds
// only the fill.
template <typename T>
std::string ShownOut(const void* block, unsigned char fill);

namespace shownout {

inline bool Filled(const void* member, std::size_t size, unsigned char fill) {
    const auto* bytes = static_cast<const unsigned char*>(member);
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != fill) {
            return false;
        }
    }
    return true;
}

template <typename M>
std::string Member(const M& member, unsigned char fill) {
    if (Filled(&member, sizeof member, fill)) {
        return "-";
    }
    if constexpr (std::is_pointer_v<M>) {
        return member == nullptr ? "null" : "not null";
    } else if constexpr (std::is_same_v<M, FieldValue>) {
        return Filled(&member, sizeof member, 0) ? "0" : "set";
    } else {
        return std::to_string(static_cast<long long>(member));
    }
}

}  // namespace shownout

template <typename T>
std::string ShownOut(const void* block, unsigned char fill) {
    using E = std::remove_cv_t<std::remove_pointer_t<T>>;
    if (shownout::Filled(block, sizeof(E), fill)) {
        return "untouched";
    }
    E value;
    std::memcpy(static_cast<void*>(&value), block, sizeof value);
    if constexpr (std::is_same_v<E, RecordInfo>) {
        return "{" + shownout::Member(value.recordId, fill) + ", " +
               shownout::Member(value.fieldCount, fill) + ", " +
               shownout::Member(value.fields, fill) + "}";
    } else if constexpr (std::is_same_v<E, RecordField>) {
        return "{" + shownout::Member(value.type, fill) + ", " +
               shownout::Member(value.value, fill) + ", " + shownout::Member(value.length, fill) +
               "}";
    } else if constexpr (std::is_same_v<E, DeltaLObjInfo>) {
        return "{" + shownout::Member(value.objId, fill) + ", " +
               shownout::Member(value.className, fill) + ", " +
               shownout::Member(value.status, fill) + "}";
    } else if constexpr (std::is_pointer_v<E> || std::is_integral_v<E> || std::is_enum_v<E>) {
        return shownout::Member(value, fill);
    } else {
        return "written";
    }
}

}  // namespace nxtest

#endif  // NXAPI_TESTS_FAILUREANSWERS_H_
