/*
 * Reads a value by switching on its kind and fetching the stored object through Held with that
 * same kind, since Held casts without a check. IntegerOf is the common path: DoubleOf handles only
 * the kinds that would lose a fraction or their sign there and passes the rest on. Date-time-ex
 * values travel as two 32-bit halves packed into one 64-bit number.
 */
#include "core/NXSqlValueRead.h"

#include <limits>

namespace nxsqlvalue {

namespace {

// A double cut towards zero, held at the ends of the 64-bit range; NaN
// gives 0.
std::int64_t Saturate(double value) {
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    // Written as a negated comparison so that NaN, for which every comparison is false, enters
    // this branch too and gives 0. A value such as -1e300 gives the smallest integer.
    if (!(value > -kLimit)) {
        return value < 0 ? std::numeric_limits<std::int64_t>::min() : 0;
    }
    // The largest 64-bit integer, 2^63 - 1, has no exact double, so the test is against 2^63
    // itself; casting that value would be undefined.
    if (value >= kLimit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(value);
}

}  // namespace

// Each half passes through ULONG before it is widened, or a negative time would fill the date half
// with ones. Date 1 and time 2 give 0x0000000100000002.
ULONGLONG DateTimeExBits(const KCDateTimeEx& value) {
    return static_cast<ULONG>(value.UtcTime().Raw()) |
           static_cast<ULONGLONG>(static_cast<ULONG>(value.UtcDate().Raw())) << 32;
}

KCDateTimeEx DateTimeExFromBits(ULONGLONG bits) {
    return KCDateTimeEx::FromUtc(KCDateEx::FromRaw(static_cast<LONG>(bits >> 32)),
                                 KCTimeEx::FromRaw(static_cast<LONG>(bits & 0xFFFFFFFFu)));
}

std::int64_t IntegerOf(const SQLValueI& value) {
    switch (value.GetKind()) {
        case SQLValueI::BOOL:
            return Held<SQLValueI::BOOL>(value) ? 1 : 0;
        case SQLValueI::INT:
            return Held<SQLValueI::INT>(value);
        case SQLValueI::UINT:
            return Held<SQLValueI::UINT>(value);
        case SQLValueI::LONG:
            return Held<SQLValueI::LONG>(value);
        case SQLValueI::ULONG:
            return Held<SQLValueI::ULONG>(value);
        case SQLValueI::INT64:
            return Held<SQLValueI::INT64>(value);
        case SQLValueI::UINT64:
            // The bits are kept, not the number: 2^64 - 1 comes out as -1, and a cast back to
            // unsigned restores it.
            return static_cast<std::int64_t>(Held<SQLValueI::UINT64>(value));
        case SQLValueI::DOUBLE:
            return Saturate(Held<SQLValueI::DOUBLE>(value));
        case SQLValueI::KCDOUBLE:
            return Saturate(Held<SQLValueI::KCDOUBLE>(value).Value());
        case SQLValueI::KCDATEEX:
            return Held<SQLValueI::KCDATEEX>(value).Raw();
        case SQLValueI::KCTIMEEX:
            return Held<SQLValueI::KCTIMEEX>(value).Raw();
        case SQLValueI::KCDATETIME:
            return Held<SQLValueI::KCDATETIME>(value).Raw();
        case SQLValueI::KCDATETIMEEX:
            return static_cast<std::int64_t>(DateTimeExBits(Held<SQLValueI::KCDATETIMEEX>(value)));
        case SQLValueI::KCSTRING:
            return Held<SQLValueI::KCSTRING>(value).AsInt64();
        case SQLValueI::KCDURATION:
            return Held<SQLValueI::KCDURATION>(value);
        case SQLValueI::KCDURATIONEX:
            return static_cast<std::int64_t>(Held<SQLValueI::KCDURATIONEX>(value).Raw());
        default:
            return 0;
    }
}

double DoubleOf(const SQLValueI& value) {
    switch (value.GetKind()) {
        case SQLValueI::DOUBLE:
            return Held<SQLValueI::DOUBLE>(value);
        case SQLValueI::KCDOUBLE:
            return Held<SQLValueI::KCDOUBLE>(value).Value();
        case SQLValueI::UINT64:
            // Above 2^63 the bits IntegerOf gives read as a negative number.
            return static_cast<double>(Held<SQLValueI::UINT64>(value));
        case SQLValueI::KCSTRING:
            return Held<SQLValueI::KCSTRING>(value).AsDouble();
        default:
            return static_cast<double>(IntegerOf(value));
    }
}

KCString TextOf(const SQLValueI& value) {
    if (value.GetKind() == SQLValueI::KCSTRING) {
        return Held<SQLValueI::KCSTRING>(value);
    }
    return value.AsString(nullptr);
}

}  // namespace nxsqlvalue
