// One value of every kind, not null and unlike the kind's default, in kind
// order: the test data of the wire tests, the fuzz seeds and the benchmark.
#ifndef SQLCLIENT_TESTS_SQLVALUESAMPLES_H_
#define SQLCLIENT_TESTS_SQLVALUESAMPLES_H_

#include <cstdint>
#include <vector>

#include "SQLValue.h"

inline std::vector<SQLValue> SampleValuesOfEveryKind() {
    std::vector<SQLValue> values;
    values.emplace_back(SQLValueI::UNDEFINED);
    values.emplace_back(true);
    values.emplace_back(-123456);
    values.emplace_back(4000000000u);
    values.push_back(SQLValue::Of<SQLValueI::LONG>(-7));
    values.push_back(SQLValue::Of<SQLValueI::ULONG>(0xFFFFFFFFu));
    values.emplace_back(std::int64_t{-1} << 40);
    values.emplace_back(std::uint64_t{0xF123456789ABCDEFull});
    values.emplace_back(3.25);
    values.push_back(SQLValue::Of<SQLValueI::KCDOUBLE>(KCDouble(-0.5)));
    values.emplace_back(KCDateEx::FromRaw(730000));
    values.emplace_back(KCTimeEx::FromRaw(3600000));
    values.emplace_back(KCDateTime(1700000000));
    values.emplace_back(KCDateTimeEx::FromUtc(KCDateEx::FromRaw(730001), KCTimeEx::FromRaw(1000)));
    values.emplace_back(KCString(u"h\u00e9llo"));
    values.emplace_back(SQLValueI::OBJECTP);
    values.push_back(SQLValue::Of<SQLValueI::KCDURATION>(-5));
    values.emplace_back(KCDurationEx(-90, KCDurationEx::MINUTE));
    values.emplace_back(KCBlob("\x00\x01\xFE", 3));
    return values;
}

// A typical result row of ten columns: numbers, a flag, a text longer than
// any short-string buffer, a date-time and a small blob.
inline std::vector<SQLValue> TenColumnRow() {
    std::vector<SQLValue> row;
    row.emplace_back(12345);
    row.push_back(SQLValue::Of<SQLValueI::LONG>(-77));
    row.emplace_back(true);
    row.emplace_back(2.5);
    row.emplace_back(KCString(u"Customer name of some length"));
    row.emplace_back(KCDateTimeEx::FromUtc(KCDateEx::FromRaw(738000), KCTimeEx::FromRaw(45000000)));
    row.emplace_back(std::int64_t{1} << 40);
    row.push_back(SQLValue::Of<SQLValueI::KCDOUBLE>(KCDouble(1999.95)));
    row.emplace_back(KCBlob("0123456789abcdef", 16));
    row.push_back(SQLValue::Of<SQLValueI::ULONG>(4000000000u));
    return row;
}

#endif  // SQLCLIENT_TESTS_SQLVALUESAMPLES_H_
