// Every kind of value the store keeps, written into a field of its kind and
// read back, the extremes and the empty values included.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>

#include "KCBlob.h"
#include "KCDateTime.h"
#include "KCDurationEx.h"
#include "ObjectStore.h"
#include "StandinErrors.h"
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
type 15 Level INT ENUM
value 1 Low
value 2 High
type 16 Huge UINT64
type 17 Wide ULONG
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
    field level Level
    field huge Huge
    field wide Wide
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

// A value the field cannot hold is refused, written by a plain UPDATE, by
// the flagged UPDATE that clients write, or by an INSERT; the field keeps
// what it held.  A value it can hold goes in.
TEST(StoreValueKindsTest, ValuesAFieldCannotHoldAreRefused) {
    auto store = storetest::StoreOf(kKinds);
    ASSERT_TRUE(store);
    struct Case {
        const char16_t* field;
        SQLValue value;
        const char* what;
    };
    const Case refused[] = {
        {u"level", SQLValue::Of<SQLValueI::LONG>(7), "none of the enumeration's values"},
        {u"level", SQLValue::Of<SQLValueI::LONG>(0), "0, no value of the enumeration"},
        {u"level", SQLValue(1.5), "a fraction of the enumeration"},
        {u"count", SQLValue::Of<SQLValueI::LONG>(-5), "a negative unsigned"},
        {u"wide", SQLValue(-5.0), "a negative unsigned long"},
        {u"huge", SQLValue(std::int64_t{-5}), "a negative unsigned 64-bit"},
        {u"huge", SQLValue(-1.0), "a negative unsigned 64-bit real"},
        {u"int", SQLValue(3.7), "a fraction for an integer"},
        {u"big", SQLValue(-3.5), "a fraction for a 64-bit integer"},
    };
    const std::u16string forms[] = {
        u"UPDATE {:TrnName}.Thing SET [FIELD] = :Value WHERE id = 1",
        u"UPDATE {:TrnName}.Thing SET [FIELD] (:Set) = :Value WHERE id = 1",
        u"INSERT INTO {:TrnName}.Thing (FIELD) VALUES (:Value)",
    };
    for (const std::u16string& form : forms) {
        for (const Case& c : refused) {
            std::u16string text = form;
            text.replace(text.find(u"FIELD"), 5, c.field);
            const standin::Reply reply =
                storetest::Send(*store, 1, text,
                                {Text(u"TrnName", u"Root"), storetest::Flag(u"Set", true),
                                 Param(u"Value", c.value)});
            EXPECT_EQ(reply.error.code, standin::kErrorBadParameter)
                << c.what << " in " << KCString(text).AsUTF8() << ": " << reply.error.text.AsUTF8();
        }
    }
    // A value outside the enumeration is told with the values it could be.
    const standin::Reply outside = storetest::Send(
        *store, 1, u"UPDATE {:TrnName}.Thing SET [level] = :Value WHERE id = 1",
        {Text(u"TrnName", u"Root"), Param(u"Value", SQLValue::Of<SQLValueI::LONG>(7))});
    EXPECT_EQ(outside.error.text.AsUTF8(),
              "The value 7 is none of the values of Level (1 Low, 2 High): the field level of "
              "Thing does not take it");
    EXPECT_EQ(Query(*store, 1, u"SELECT COUNT(*) FROM Thing"), Rows{"1"});
    EXPECT_EQ(Query(*store, 1, u"SELECT [level], [count], [wide], [huge], [int], [big] FROM Thing"),
              Rows{"NULL|NULL|NULL|NULL|0|NULL"});

    const standin::Reply fits = storetest::Send(
        *store, 1, u"UPDATE {:TrnName}.Thing SET [level] = :Level, [huge] = :Huge WHERE id = 1",
        {Text(u"TrnName", u"Root"), Param(u"Level", SQLValue::Of<SQLValueI::LONG>(2)),
         Param(u"Huge", SQLValue(std::uint64_t{18446744073709551615u}))});
    EXPECT_FALSE(fits.error.IsSet()) << fits.error.text.AsUTF8();
    EXPECT_EQ(Query(*store, 1, u"SELECT [level], [huge] FROM Thing"),
              Rows{"2|18446744073709551615"});
}

}  // namespace
