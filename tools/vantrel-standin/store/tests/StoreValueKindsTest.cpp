// Every kind of value the store keeps, written into a field of its kind and
// read back, the extremes and the empty values included.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>

#include "KCBlob.h"
#include "KCDateTime.h"
#include "KCDurationEx.h"
#include "ObjectStore.h"
#include "ReplyLimits.h"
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

// Notes with two texts and a blob of no length of their own.
constexpr char kNotes[] = R"(
type 1 RecordID LONG ID
type 2 Text KCSTRING
type 3 Bytes BLOB
class 1 Note
    field text Text
    field more Text
    field bytes Bytes
end
objects Note text
1 short
end
)";

// The store keeps a text or a blob only as long as one reply carries it
// back in its row: the longest is kept and read back whole, one unit or
// byte more is refused and the field keeps what it held.  A row that no
// reply carries, of several long values, is refused in words when it is
// read, and each of its values is read alone.
TEST(StoreValueKindsTest, AValueIsKeptOnlyAsLongAsOneReplyCarriesItBack) {
    auto store = storetest::StoreOf(kNotes);
    ASSERT_TRUE(store);
    // Limits that short values reach: a value of 20 bytes, ten units of a
    // text; a row of 40 bytes, which holds one such text but not two.
    const standin::store::ScopedReplyLimits limits({40, 20});
    const auto write = [&](const char16_t* field, SQLValue value) {
        return storetest::Send(*store, 1,
                               u"UPDATE {:TrnName}.Note SET [" + std::u16string(field) +
                                   u"] = :Value WHERE id = 1",
                               {Text(u"TrnName", u"Root"), Param(u"Value", std::move(value))})
            .error;
    };
    const std::string bytes(21, 'b');
    std::string hex;
    for (int i = 0; i < 20; ++i) {
        hex += "62";
    }
    struct Case {
        const char* what;
        const char16_t* field;
        SQLValue value;
        LONG code;
        // What the field holds afterwards.
        std::string held;
    };
    const Case cases[] = {
        {"the longest text", u"text", SQLValue(KCString(u"tttttttttt")), 0, "tttttttttt"},
        {"a text one unit longer", u"text", SQLValue(KCString(u"ttttttttttt")),
         standin::kErrorBadParameter, "tttttttttt"},
        {"the longest blob", u"bytes", SQLValue(KCBlob(bytes.data(), 20)), 0, hex},
        {"a blob one byte longer", u"bytes", SQLValue(KCBlob(bytes.data(), 21)),
         standin::kErrorBadParameter, hex},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(write(c.field, c.value).code, c.code) << c.what;
        EXPECT_EQ(
            Query(*store, 1, u"SELECT [" + std::u16string(c.field) + u"] FROM Note WHERE id = 1"),
            Rows{c.held})
            << c.what;
    }
    EXPECT_EQ(write(u"more", SQLValue(KCString(u"mmmmmmmmmmm"))).text.AsUTF8(),
              "A text of 11 characters does not fit the field more of Note (at most 10)");

    // Two texts that a row carries one at a time.
    ASSERT_EQ(write(u"more", SQLValue(KCString(u"mmmmmmmmmm"))).code, 0);
    const standin::Reply both =
        storetest::Send(*store, 1, u"SELECT [text], [more] FROM Note WHERE id = 1");
    EXPECT_EQ(both.error.code, standin::kErrorNotSupported) << both.error.text.AsUTF8();
    EXPECT_EQ(Query(*store, 1, u"SELECT [more] FROM Note WHERE id = 1"), Rows{"mmmmmmmmmm"});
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

// What an UPDATE writes without a parameter, a literal in any of its forms
// or a value the store works out, is held to the field as a parameter is:
// the field keeps what it held.  A value of that kind it can hold goes in.
TEST(StoreValueKindsTest, ValuesAFieldCannotHoldAreRefusedWhateverTheirForm) {
    auto store = storetest::StoreOf(kKinds);
    ASSERT_TRUE(store);
    const char16_t kHeld[] =
        u"SELECT [count], [wide], [level], [int], [huge], [flag], [day] FROM Thing";
    ASSERT_FALSE(
        storetest::Send(*store, 1,
                        u"UPDATE Thing SET [count] = 3, [wide] = 4, [level] = 1, "
                        u"[int] = 5, [huge] = 6, [flag] = TRUE, [day] = 738000 WHERE id = 1")
            .error.IsSet());
    const Rows held = Query(*store, 1, kHeld);
    ASSERT_EQ(held, Rows{"3|4|1|5|6|1|2021-07-29"});
    struct Case {
        const char16_t* set;
        const char* what;
    };
    const Case refused[] = {
        {u"[count] = -5", "a negative literal for an unsigned field"},
        {u"[count] = - 5", "a minus apart from its number"},
        {u"[count] = -(5)", "a negated number in brackets"},
        {u"[count] = (-5)", "a negative number in brackets"},
        {u"[count] = 0 - 5", "a difference below 0"},
        {u"[count] = [count] - 10", "the field itself brought below 0"},
        {u"[wide] = -1", "a negative literal for an unsigned long field"},
        {u"[wide] = -1.0", "a negative real for an unsigned long field"},
        {u"[huge] = -1", "a negative literal for an unsigned 64-bit field"},
        {u"[level] = -1", "a negative literal for an enumeration"},
        {u"[level] = 1 + 2", "a sum that is no value of the enumeration"},
        {u"[int] = -3.7", "a negative fraction for an integer"},
        {u"[int] = 2 * 1.5 + 0.5", "a sum with a fraction for an integer"},
        {u"[int] = 4294967296 - 1", "a difference beyond the integer's range"},
        {u"[int] = CASE WHEN [int] = 5 THEN 'abc' END", "a text for an integer"},
        {u"[flag] = CASE WHEN [int] = 5 THEN 'maybe' END", "a text for a Boolean"},
        {u"[day] = -(738000) * 100000", "a day before the first"},
    };
    for (const Case& c : refused) {
        const std::u16string text = u"UPDATE Thing SET " + std::u16string(c.set) + u" WHERE id = 1";
        const standin::Reply reply = storetest::Send(*store, 1, text);
        EXPECT_EQ(reply.error.code, standin::kErrorBadParameter)
            << c.what << ": " << KCString(text).AsUTF8() << ": " << reply.error.text.AsUTF8();
        EXPECT_EQ(Query(*store, 1, kHeld), held) << c.what;
    }
    // The refusal names the value and the field, as one of a parameter does.
    EXPECT_EQ(storetest::Send(*store, 1, u"UPDATE Thing SET [level] = -1 WHERE id = 1")
                  .error.text.AsUTF8(),
              "The value -1 is none of the values of Level (1 Low, 2 High): the field level of "
              "Thing does not take it");

    const std::u16string fits =
        u"UPDATE Thing SET [count] = [count] - 3, [wide] = 2 * 2147483647 + 1, [level] = 1 + 1, "
        u"[int] = -(5), [huge] = 4 - 1, [flag] = 1 = 2, [day] = 738000 + 1 WHERE id = 1";
    const standin::Reply written = storetest::Send(*store, 1, fits);
    EXPECT_FALSE(written.error.IsSet()) << written.error.text.AsUTF8();
    EXPECT_EQ(Query(*store, 1, kHeld), Rows{"0|4294967295|2|-5|3|0|2021-07-30"});
}

}  // namespace
