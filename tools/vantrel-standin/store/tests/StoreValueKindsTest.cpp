// Every kind of value the store keeps, written into a field of its kind and
// read back, the extremes and the empty values included.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>

#include "KCBlob.h"
#include "KCDateTime.h"
#include "KCDurationEx.h"
#include "ObjectStore.h"
#include "StoreTesting.h"

namespace {

using storetest::Param;
using storetest::Query;
using storetest::Text;
using Rows = std::vector<std::string>;

constexpr char kKinds[] = R"(
type 1 RecordID LONG ID
type 2 Flag BOOL
type 3 Int INT
type 4 Real DOUBLE
type 5 Day KCDATEEX
type 6 Clock KCTIMEEX
type 7 Moment KCDATETIME
type 8 MomentEx KCDATETIMEEX
type 9 Text KCSTRING
type 10 Span KCDURATION
type 11 SpanEx KCDURATIONEX
type 12 Bytes BLOB
type 13 Big INT64
type 14 Count UINT
class 1 Thing
    field flag Flag
    field int Int
    field real Real
    field day Day
    field clock Clock
    field moment Moment
    field momentEx MomentEx
    field text Text
    field span Span
    field spanEx SpanEx
    field bytes Bytes
    field big Big
    field count Count
end
objects Thing int
1 0
end
)";

TEST(StoreValueKindsTest, EveryKindIsKeptAsWritten) {
    auto store = storetest::StoreOf(kKinds);
    ASSERT_TRUE(store);
    struct Case {
        const char16_t* field;
        SQLValue value;
        std::string read;
    };
    const BYTE bytes[] = {0x00, 0xFF, 0x41};
    const Case cases[] = {
        {u"flag", SQLValue(true), "1"},
        {u"int", SQLValue(INT_MIN), std::to_string(INT_MIN)},
        {u"real", SQLValue(-1.5e300), "-1.5e+300"},
        {u"day", SQLValue(KCDateEx::FromRaw(738000)), "2021-07-29"},
        {u"day", SQLValue(KCDateEx::maximum), "9999-12-31"},
        {u"clock", SQLValue(KCTimeEx::FromRaw(43'200'500)), "12:00:00.500"},
        {u"clock", SQLValue(KCTimeEx::minimum), "00:00:00"},
        {u"moment", SQLValue(KCDateTime(-86400)),
         SQLValue(KCDateTime(-86400)).AsString(nullptr).AsUTF8()},
        {u"momentEx", SQLValue(KCDateTimeEx::FromUtc(KCDateEx::maximum, KCTimeEx::maximum)),
         SQLValue(KCDateTimeEx::FromUtc(KCDateEx::maximum, KCTimeEx::maximum))
             .AsString(nullptr)
             .AsUTF8()},
        {u"text", SQLValue(KCString(u"")), ""},
        {u"text", SQLValue(KCString(u"\U0001F600")), "\xF0\x9F\x98\x80"},
        {u"span", SQLValue::Of<SQLValueI::KCDURATION>(-90), "-90"},
        {u"spanEx", SQLValue(KCDurationEx(3, KCDurationEx::HOUR)),
         KCDurationEx(3, KCDurationEx::HOUR).AsString(false).AsUTF8()},
        {u"bytes", SQLValue(KCBlob(bytes, 3)), "00FF41"},
        {u"bytes", SQLValue(KCBlob()), ""},
        {u"big", SQLValue(std::int64_t{1} << 40), "1099511627776"},
        {u"count", SQLValue(4000000000u), "4000000000"},
    };
    for (const Case& c : cases) {
        const std::u16string field(c.field);
        const standin::Reply written = storetest::Send(
            *store, 1, u"UPDATE {:TrnName}.Thing SET [" + field + u"] = :Value WHERE id = 1",
            {Text(u"TrnName", u"Root"), Param(u"Value", c.value)});
        ASSERT_FALSE(written.error.IsSet())
            << KCString(c.field).AsUTF8() << ": " << written.error.text.AsUTF8();
        EXPECT_EQ(Query(*store, 1, u"SELECT [" + field + u"] FROM Thing WHERE id = 1"),
                  Rows{c.read})
            << KCString(c.field).AsUTF8() << " " << c.value.AsString(nullptr).AsUTF8();
    }
}

}  // namespace
