// Values of the API for the call-log tests: narrow API strings, handles of
// any value, and typed values.
#ifndef NXAPI_TESTS_LOGVALUES_H_
#define NXAPI_TESTS_LOGVALUES_H_

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "NXApiTypes.h"

namespace nxtest {

// Dates and times print in the process's zone, which is read when first
// needed; these tests read them in UTC.
[[maybe_unused]] inline const bool kDatesInUtc = [] {
    setenv("TZ", "UTC", 1);
    tzset();
    return true;
}();

// A narrow API string (the form at load).
inline const NXChar* N(const char* text) {
    return reinterpret_cast<const NXChar*>(text);
}

template <typename Handle>
Handle* H(std::uintptr_t value) {
    return reinterpret_cast<Handle*>(value);
}

inline FieldValue Int(INT v) {
    FieldValue value{};
    value.intValue = v;
    return value;
}

inline FieldValue Text(const char* text) {
    FieldValue value{};
    value.text = N(text);
    return value;
}

inline FieldValue Double(double d) {
    FieldValue value{};
    value.doubleValue = d;
    return value;
}

inline FieldValue Word64(ULONGLONG word) {
    FieldValue value{};
    value.uint64Value = word;
    return value;
}

inline RecordField Field(NXFieldType type, FieldValue value, ULONG length = 0) {
    return RecordField{type, value, length};
}

}  // namespace nxtest

#endif  // NXAPI_TESTS_LOGVALUES_H_
