// Conversions between API values and SQL values, and SQL literal texts, as
// tables of cases.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "KCValues.h"
#include "condition/NXCParser.h"
#include "condition/NXConditionServices.h"
#include "core/NXMemPool.h"
#include "testing/TestDoubles.h"

namespace {

using sqlmwtest::StringForm;
using sqlmwtest::Text;

// A narrow API string (the form at load).
const NXChar* Api(const char* utf8) {
    // Nothing is converted: the UTF-8 bytes are passed under the API's character type. The result
    // can be read correctly only while the narrow form is in force, so a test that switches to
    // wide must pass real wide text.
    return reinterpret_cast<const NXChar*>(utf8);
}

KCDateEx Date(int year, int month, int day) {
    KCDateEx date;
    // `EXPECT_TRUE` is used because the `ASSERT` macros return without a value and so cannot stand
    // in a function that returns one. A bad date is reported and the test goes on.
    EXPECT_TRUE(KCDateEx::FromCivil(year, month, day, &date));
    return date;
}

KCTimeEx Time(int hour, int minute, int second, int millisecond = 0) {
    KCTimeEx time;
    // The raw value counts milliseconds since midnight: 03:04:05 is 11045 seconds, raw 11045000,
    // and one o'clock is 3600000.
    EXPECT_TRUE(KCTimeEx::FromClock(hour, minute, second, millisecond, &time));
    return time;
}

// The 64 bits of a date-time-ex as a record holds them: time low, date high.
ULONGLONG DateTimeExBits(KCDateEx date, KCTimeEx time) {
    // The time is made unsigned before it is widened, so that no sign bits can spread into the
    // date half. The date is widened before the shift, since shifting it by 32 in a 32-bit type
    // would be undefined.
    return static_cast<ULONG>(time.Raw()) | static_cast<ULONGLONG>(date.Raw()) << 32;
}

SQLValue NullOf(SQLValueI::Kind kind) {
    // The null keeps its kind: a null string and a null int are different values here, although
    // both are read back as the same null record.
    SQLValue value(kind);
    value.SetNull(true);
    return value;
}

// ---- Field types of columns -------------------------------------------------

TEST(FieldTypeTest, EveryKindWithItsFlagsGivesItsFieldType) {
    // One row is a column's kind with its four flags and the field type expected for them. Flags
    // that a kind does not use must not disturb the result, and some rows set such flags on
    // purpose.
    struct Case {
        SQLValueI::Kind kind;
        bool isID, isEnum, isMoney, isFK;
        NXFieldType expected;
    };
    using K = SQLValueI;
    // The flags matter for few kinds. For LONG, the id flag wins over the foreign key flag, and
    // the enumeration and money flags are ignored, while for INT the enumeration flag counts.
    // Money changes both double kinds. A string stays a string with every flag set, and an
    // undefined kind, or the unknown kind 42, gives `NXFT_NONE`.
    const Case cases[] = {
        {K::BOOL, false, false, false, false, NXFT_BOOL},
        {K::INT, false, false, false, false, NXFT_INT},
        {K::INT, false, true, false, false, NXFT_ENUM},
        {K::UINT, false, false, false, false, NXFT_UNSIGNED},
        {K::LONG, false, false, false, false, NXFT_INT},
        {K::LONG, true, false, false, true, NXFT_RECORD_ID},
        {K::LONG, false, false, false, true, NXFT_OBJECT_REF},
        {K::LONG, false, true, true, false, NXFT_INT},
        {K::ULONG, false, false, false, false, NXFT_ULONG},
        {K::INT64, false, false, false, false, NXFT_INT64},
        {K::UINT64, false, false, false, false, NXFT_UINT64},
        {K::DOUBLE, false, false, false, false, NXFT_DOUBLE},
        {K::DOUBLE, false, false, true, false, NXFT_MONEY},
        {K::KCDOUBLE, false, false, false, false, NXFT_DOUBLE},
        {K::KCDOUBLE, false, false, true, false, NXFT_MONEY},
        {K::KCDATEEX, false, false, false, false, NXFT_DATE},
        {K::KCTIMEEX, false, false, false, false, NXFT_TIME},
        {K::KCDATETIME, false, false, false, false, NXFT_DATETIME},
        {K::KCDATETIMEEX, false, false, false, false, NXFT_DATETIME_EX},
        {K::KCSTRING, true, true, true, true, NXFT_STRING},
        {K::OBJECTP, false, false, false, false, NXFT_OBJECT_REF},
        {K::KCDURATION, false, false, false, false, NXFT_DURATION},
        {K::KCDURATIONEX, false, false, false, false, NXFT_DURATION_EX},
        {K::BLOB, false, false, false, false, NXFT_BLOB},
        {K::UNDEFINED, true, false, false, false, NXFT_NONE},
        {static_cast<K::Kind>(42), false, false, false, false, NXFT_NONE},
    };
    for (const Case& c : cases) {
        // The rows carry no names, so the trace prints the kind and flags to show which one
        // failed.
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " id " << c.isID << " enum "
                                        << c.isEnum << " money " << c.isMoney << " fk " << c.isFK);
        EXPECT_EQ(NXMemPool::GetFieldType(c.kind, c.isID, c.isEnum, c.isMoney, c.isFK), c.expected);
    }
}

// ---- API records from SQL values --------------------------------------------

// A record as "{type, value}", the value by the type's width; "kept" for a
// value the conversion must leave as it was.
std::string Describe(const RecordField& field, std::uint64_t untouched) {
    // The raw 64 bits are copied out with `memcpy`, which works whichever member of the value was
    // written last. They are needed for the types that have no readable value of their own.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &field.value, sizeof bits);
    std::string value;
    char text[64];
    switch (field.type) {
        // Dates, times and durations are read through `intValue` as well. The values used in the
        // table are small enough to print the same whether signed or not.
        case NXFT_RECORD_ID:
        case NXFT_BOOL:
        case NXFT_INT:
        case NXFT_DURATION:
        case NXFT_DATETIME:
        case NXFT_ENUM:
        case NXFT_OBJECT_REF:
        case NXFT_DATE:
        case NXFT_TIME:
            value = std::to_string(field.value.intValue);
            break;
        // Read as unsigned, so that 4000000000 prints as itself and not as a negative number.
        case NXFT_UNSIGNED:
        case NXFT_ULONG:
            value = std::to_string(field.value.unsignedValue);
            break;
        case NXFT_DOUBLE:
        case NXFT_MONEY:
            // `%g` keeps six significant digits, which is why the largest 64-bit number appears as
            // 1.84467e+19 in the table.
            std::snprintf(text, sizeof text, "%g", field.value.doubleValue);
            value = text;
            break;
        case NXFT_STRING:
            value = Text(field.value.text);
            break;
        case NXFT_BLOB:
            // The length drives the loop, not a terminator, so zero bytes are shown: 01 AB 00
            // becomes "01AB00/3". An empty blob becomes "/0" and its pointer is not read.
            for (ULONG i = 0; i < field.length; ++i) {
                std::snprintf(text, sizeof text, "%02X",
                              static_cast<const BYTE*>(field.value.blob)[i]);
                value += text;
            }
            value += "/" + std::to_string(field.length);
            break;
        // These types fill all 64 bits, so the whole width is printed. Through `intValue` half of
        // a date-time-ex would be lost.
        case NXFT_DATETIME_EX:
        case NXFT_DURATION_EX:
        case NXFT_UINT64:
            value = std::to_string(field.value.uint64Value);
            break;
        case NXFT_INT64:
            value = std::to_string(field.value.int64Value);
            break;
        case NXFT_NULL:
            // A null must clear the full width of the value, not just set the type. Leftover bits
            // show up as "not cleared".
            value = bits == 0 ? "0" : "not cleared";
            break;
        default:
            // Condition, link and none end here. The conversion sets their type but has no value
            // to store, so the caller's bits must still be there.
            value = bits == untouched ? "kept" : "changed";
            break;
    }
    // The type is printed as its number, so the row for -5 read as an int is "{3, -5}".
    return "{" + std::to_string(field.type) + ", " + value + "}";
}

TEST(RecordFromSqlValueTest, EachTypeIsReadAsTheTableSays) {
    // `wanted` is the type asked for, which need not be the type that comes back. A null
    // `expected` marks a row whose value is checked separately after the loop.
    struct Case {
        const char* what;
        SQLValue value;
        NXFieldType wanted;
        const char* expected;
    };
    // The last byte is zero, so a conversion that stopped at a terminator would lose it.
    const BYTE bytes[] = {0x01, 0xAB, 0x00};
    // A null value gives type 13 whatever was wanted. A record id or reference of 0 comes back as
    // -1, the API's null pointer. An enumeration is handed out with the int type 3, and `NXFT_ANY`
    // takes the type from the value's own kind. An int wanted as a blob gives an empty blob. The
    // duration-ex number 386547056646 is 90 * 2^32 + 6, so the count 90 sits in the upper half.
    const Case cases[] = {
        {"null read as a string", NullOf(SQLValueI::KCSTRING), NXFT_STRING, "{13, 0}"},
        {"null int", NullOf(SQLValueI::INT), NXFT_INT, "{13, 0}"},
        {"record id 0", SQLValue::Of<SQLValueI::LONG>(0), NXFT_RECORD_ID, "{1, -1}"},
        {"reference 0", SQLValue::Of<SQLValueI::LONG>(0), NXFT_OBJECT_REF, "{11, -1}"},
        {"record id", SQLValue::Of<SQLValueI::LONG>(42), NXFT_RECORD_ID, "{1, 42}"},
        {"bool", SQLValue(true), NXFT_BOOL, "{2, 1}"},
        {"false", SQLValue(false), NXFT_BOOL, "{2, 0}"},
        {"enumeration as int", SQLValue(7), NXFT_ENUM, "{3, 7}"},
        {"int", SQLValue(-5), NXFT_INT, "{3, -5}"},
        {"duration", SQLValue::Of<SQLValueI::KCDURATION>(90), NXFT_DURATION, "{4, 90}"},
        {"double", SQLValue(2.5), NXFT_DOUBLE, "{5, 2.5}"},
        {"money", SQLValue::Of<SQLValueI::KCDOUBLE>(KCDouble(3.25)), NXFT_MONEY, "{15, 3.25}"},
        {"date-time", SQLValue(KCDateTime::FromRaw(1000)), NXFT_DATETIME, "{6, 1000}"},
        {"unsigned", SQLValue(4000000000u), NXFT_UNSIGNED, "{7, 4000000000}"},
        {"unsigned long", SQLValue::Of<SQLValueI::ULONG>(9u), NXFT_ULONG, "{8, 9}"},
        {"string", SQLValue(KCString(u"a\"b\u00e9")), NXFT_STRING, "{9, a\"b\xc3\xa9}"},
        {"int as a string", SQLValue(12), NXFT_STRING, "{9, 12}"},
        {"blob", SQLValue(KCBlob(bytes, sizeof bytes)), NXFT_BLOB, "{16, 01AB00/3}"},
        {"int as a blob", SQLValue(5), NXFT_BLOB, "{16, /0}"},
        {"date-time-ex", SQLValue(KCDateTimeEx::FromUtc(Date(2024, 1, 2), Time(3, 4, 5))),
         NXFT_DATETIME_EX, nullptr},
        {"duration-ex", SQLValue(KCDurationEx(90, KCDurationEx::SECOND)), NXFT_DURATION_EX,
         "{19, 386547056646}"},
        {"int64", SQLValue(std::int64_t{-9000000000}), NXFT_INT64, "{22, -9000000000}"},
        {"uint64", SQLValue(std::numeric_limits<std::uint64_t>::max()), NXFT_UINT64,
         "{23, 18446744073709551615}"},
        {"date", SQLValue(KCDateEx::FromRaw(738000)), NXFT_DATE, "{20, 738000}"},
        {"time", SQLValue(Time(1, 0, 0)), NXFT_TIME, "{21, 3600000}"},
        {"condition keeps its value", SQLValue(5), NXFT_CONDITION, "{12, kept}"},
        {"link keeps its value", SQLValue(5), NXFT_LINK, "{14, kept}"},
        {"none keeps its value", SQLValue(5), NXFT_NONE, "{0, kept}"},
        {"uint64 as a double", SQLValue(std::numeric_limits<std::uint64_t>::max()), NXFT_DOUBLE,
         "{5, 1.84467e+19}"},
        {"any: a string", SQLValue(KCString(u"x")), NXFT_ANY, "{9, x}"},
        {"any: a long", SQLValue::Of<SQLValueI::LONG>(3), NXFT_ANY, "{3, 3}"},
        {"any: a blob", SQLValue(KCBlob(bytes, 1)), NXFT_ANY, "{16, 01/1}"},
    };
    // A bit pattern that is neither zero nor a value from the table, so that "left alone" can be
    // told from "cleared" and from "written".
    constexpr std::uint64_t kUntouched = 0x5A5A5A5A5A5A5A5Aull;
    // One pool serves the whole table and is declared outside the loop, so it outlives the records
    // whose text and blob pointers `Describe` follows.
    NXMemPool pool;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordField field{};
        std::memcpy(&field.value, &kUntouched, sizeof kUntouched);
        // A stale length of 99 makes a missing reset visible: whatever is not a blob must come
        // back with length 0, including the types that keep their value.
        field.length = 99;
        pool.FillRecordFieldFromSQLValue(c.value, c.wanted, field);
        if (c.expected != nullptr) {
            EXPECT_EQ(Describe(field, kUntouched), c.expected);
        }
        if (field.type != NXFT_BLOB) {
            EXPECT_EQ(field.length, 0u);
        }
    }
    RecordField field{};
    // The 19 is the position of the "date-time-ex" row, counted from 0. A row inserted above it
    // would shift the index, so the number has to move with the table.
    pool.FillRecordFieldFromSQLValue(cases[19].value, NXFT_DATETIME_EX, field);
    // The expected bits are built here independently, time in the lower half and date in the
    // upper, instead of being written as one long number in the table.
    EXPECT_EQ(field.value.dateTimeEx, DateTimeExBits(Date(2024, 1, 2), Time(3, 4, 5)));
}

TEST(RecordFromSqlValueTest, ANullRecordIdComesBackAsTheNullPointerOption) {
    NXMemPool pool;
    RecordField field{};
    // The option decides what a null id looks like to the caller: 0 after this line, and -1 again
    // after it is set back.
    NXSetOptions(Api("NullPointer=0"));
    pool.FillRecordFieldFromSQLValue(SQLValue::Of<SQLValueI::LONG>(0), NXFT_RECORD_ID, field);
    // The option is restored before the check, because it lasts beyond this call and the table
    // test above relies on -1. The record was filled earlier and keeps its 0, so the late check
    // still sees the first setting.
    NXSetOptions(Api("NullPointer=-1"));
    EXPECT_EQ(field.value.intValue, 0);
    pool.FillRecordFieldFromSQLValue(SQLValue::Of<SQLValueI::LONG>(0), NXFT_RECORD_ID, field);
    EXPECT_EQ(field.value.intValue, -1);
}

// ---- Statement parameters from API values -----------------------------------

class RecordingFinder : public NXConditionObjectFinder {
  public:
    // Answers with a fixed 77, a number the test does not pass in, so finding it in the result
    // proves that the answer came through the finder.
    LONG FindRecordId(NXCONDITION_HDLS* condition, const KCString& className) override {
        asked.push_back({condition, className.AsUTF8()});
        return 77;
    }

    // The questions in the order they came, so a test can check how often the finder was asked,
    // for which handle and with which class.
    std::vector<std::pair<NXCONDITION_HDLS*, std::string>> asked;
};

bool SameValue(const SQLValueI& a, const SQLValueI& b) {
    // The kind is compared as well as the text, because an int 5 and a 64-bit 5 print alike and
    // would otherwise count as equal. Doubles are compared only as far as their text shows them.
    return a.GetKind() == b.GetKind() && a.IsNull() == b.IsNull() &&
           a.AsString(nullptr) == b.AsString(nullptr);
}

TEST(SqlValueFromFieldValueTest, EachTypeGivesItsKindAndValue) {
    // `blobLength` matters for the blob rows alone, since a `FieldValue` has a pointer but no room
    // for a length.
    struct Case {
        const char* what;
        NXFieldType type;
        FieldValue value;
        ULONG blobLength;
        SQLValue expected;
    };
    const BYTE bytes[] = {1, 2, 3};
    // Named because the row needs it twice: its raw bits are the input and the object itself is
    // the expected result.
    KCDurationEx ninetySeconds(90, KCDurationEx::SECOND);
    // This is the way back from the record table: a record id of -1 becomes 0, the SQL null
    // reference. Any nonzero number is true, as 5 shows. Int, duration and enumeration all become
    // a plain int. A null string pointer gives an empty string, and a null blob pointer an empty
    // blob even though the length says 5. Types that carry no value, an unknown type 40 and a
    // duration-ex of no unit give a default `SQLValue`.
    const Case cases[] = {
        {"record id -1", NXFT_RECORD_ID, {.intValue = -1}, 0, SQLValue(0)},
        {"reference", NXFT_OBJECT_REF, {.intValue = 42}, 0, SQLValue(42)},
        {"bool", NXFT_BOOL, {.intValue = 5}, 0, SQLValue(true)},
        {"false", NXFT_BOOL, {.intValue = 0}, 0, SQLValue(false)},
        {"int", NXFT_INT, {.intValue = -7}, 0, SQLValue(-7)},
        {"duration", NXFT_DURATION, {.duration = 60}, 0, SQLValue(60)},
        {"enumeration", NXFT_ENUM, {.intValue = 4}, 0, SQLValue(4)},
        {"double", NXFT_DOUBLE, {.doubleValue = 0.25}, 0, SQLValue(0.25)},
        {"money", NXFT_MONEY, {.doubleValue = 10.5}, 0, SQLValue(10.5)},
        {"date-time", NXFT_DATETIME, {.dateTime = 86400}, 0, SQLValue(KCDateTime::FromRaw(86400))},
        {"unsigned", NXFT_UNSIGNED, {.unsignedValue = 3000000000u}, 0, SQLValue(3000000000u)},
        {"unsigned long", NXFT_ULONG, {.unsignedValue = 8}, 0, SQLValue(8u)},
        {"string", NXFT_STRING, {.text = Api("x\"\xc3\xa9")}, 0, SQLValue(KCString(u"x\"\u00e9"))},
        {"null string", NXFT_STRING, {.text = nullptr}, 0, SQLValue(KCString())},
        {"blob", NXFT_BLOB, {.blob = bytes}, 3, SQLValue(KCBlob(bytes, 3))},
        {"blob without bytes", NXFT_BLOB, {.blob = nullptr}, 5, SQLValue(KCBlob())},
        {"date-time-ex",
         NXFT_DATETIME_EX,
         {.dateTimeEx = DateTimeExBits(Date(2024, 1, 2), Time(3, 4, 5))},
         0,
         SQLValue(KCDateTimeEx::FromUtc(Date(2024, 1, 2), Time(3, 4, 5)))},
        {"duration-ex",
         NXFT_DURATION_EX,
         {.durationEx = static_cast<LONGLONG>(ninetySeconds.Raw())},
         0,
         SQLValue(ninetySeconds)},
        {"duration-ex of no unit", NXFT_DURATION_EX, {.durationEx = 9}, 0, SQLValue()},
        {"date", NXFT_DATE, {.date = 738000}, 0, SQLValue(KCDateEx::FromRaw(738000))},
        {"time", NXFT_TIME, {.time = 3600000}, 0, SQLValue(KCTimeEx::FromRaw(3600000))},
        {"int64", NXFT_INT64, {.int64Value = -5}, 0, SQLValue(std::int64_t{-5})},
        {"uint64", NXFT_UINT64, {.uint64Value = 5}, 0, SQLValue(std::uint64_t{5})},
        {"none", NXFT_NONE, {.intValue = 1}, 0, SQLValue()},
        {"null", NXFT_NULL, {.intValue = 1}, 0, SQLValue()},
        {"link", NXFT_LINK, {.intValue = 1}, 0, SQLValue()},
        {"any", NXFT_ANY, {.intValue = 1}, 0, SQLValue()},
        {"no such type", static_cast<NXFieldType>(40), {.intValue = 1}, 0, SQLValue()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The result starts as an int, so a conversion that returned without touching it would
        // fail the rows that expect a default value.
        SQLValue out(SQLValueI::INT);
        // No finder and no class name are passed, as no row in this table holds a condition.
        NXMemPool::BuildSQLValueFromFieldValue(c.type, &c.value, out, c.blobLength, nullptr,
                                               KCString());
        // The message prints kind and text of both sides, because two values can differ in kind
        // while their texts look the same.
        EXPECT_TRUE(SameValue(out, c.expected))
            << out.GetKind() << " " << out.AsString(nullptr).AsUTF8() << " instead of "
            << c.expected.GetKind() << " " << c.expected.AsString(nullptr).AsUTF8();
    }

    SQLValue out(SQLValueI::INT);
    // A missing value pointer is accepted for any row's type in principle, so an ordinary int is
    // used: the result is undefined, not 0, and nothing is read through the pointer.
    NXMemPool::BuildSQLValueFromFieldValue(NXFT_INT, nullptr, out, 0, nullptr, KCString());
    EXPECT_EQ(out.GetKind(), SQLValueI::UNDEFINED);
}

TEST(SqlValueFromFieldValueTest, AConditionBecomesTheRecordIdItsTransactionFinds) {
    RecordingFinder finder;
    // An invented handle. The finder stores and compares it but does not follow it, so it need not
    // point to anything.
    auto* condition = reinterpret_cast<NXCONDITION_HDLS*>(std::uintptr_t{31});
    FieldValue value{.condition = condition};
    SQLValue out;
    NXMemPool::BuildSQLValueFromFieldValue(NXFT_CONDITION, &value, out, 0, &finder,
                                           KCString(u"Part"));
    // The id found for the condition is stored as a LONG, the kind used for record ids, and not as
    // a condition of its own.
    EXPECT_TRUE(SameValue(out, SQLValue::Of<SQLValueI::LONG>(77)));
    ASSERT_EQ(finder.asked.size(), 1u);
    EXPECT_EQ(finder.asked[0].first, condition);
    EXPECT_EQ(finder.asked[0].second, "Part");

    // Without a finder the condition cannot be resolved and becomes 0, the null reference. `out`
    // still holds 77 from the first call, so this also shows that the old result is replaced.
    NXMemPool::BuildSQLValueFromFieldValue(NXFT_CONDITION, &value, out, 0, nullptr,
                                           KCString(u"Part"));
    EXPECT_TRUE(SameValue(out, SQLValue::Of<SQLValueI::LONG>(0)));
}

TEST(SqlValueFromFieldValueTest, AWideStringIsTakenAsItStands) {
    // With the wide form in force the text pointer is read as wide characters, so the accented
    // letter is one unit here, where the narrow row in the table above passes it as the two bytes
    // C3 A9.
    StringForm wide(true);
    FieldValue value{.text = u"x\u00e9"};
    SQLValue out;
    NXMemPool::BuildSQLValueFromFieldValue(NXFT_STRING, &value, out, 0, nullptr, KCString());
    EXPECT_TRUE(SameValue(out, SQLValue(KCString(u"x\u00e9"))));
}

// ---- SQL literal texts --------------------------------------------------------

// Parses as a session does, and writes a condition as its text, marked with
// the class, where a session writes its SQL.
class ConditionWriter : public NXConditionSqlWriter {
  public:
    // The parse result decides how a reference text is treated: as a number, as a condition, or as
    // text to be passed on unchanged.
    KCSmartPtr<NXCExpr> ParseCondition(const KCString& text) override {
        return parser_.Parse(text);
    }
    KCString ConditionSql(const NXCExpr& condition, const KCString& className) override {
        // The marker makes visible that the writer was called and with which class: `Name = "x"`
        // for Part comes out as `sql<Part:Name = "x">`. The condition is printed from its parsed
        // form, so `-1 + 0` appears as `(-1+0)`.
        return KCString(u"sql<") + className + KCString(u":") + condition.Print() + KCString(u">");
    }

  private:
    // One parser is reused for the whole table, so a text that fails to parse, such as "Name =",
    // must not spoil the rows after it.
    NXCParser parser_;
};

TEST(SqlLiteralTest, EachFieldTypeWritesItsLiteral) {
    // `valueType` tells which member of the value may be read, and `fieldType` which literal to
    // write. They differ when a caller gives text for a column of another type. `className` is
    // used by the reference rows that hold a condition.
    struct Case {
        const char* what;
        NXFieldType valueType;
        FieldValue value;
        NXFieldType fieldType;
        const char* className;
        const char* expected;
    };
    // 90 minutes are 5400 seconds, and seconds are what the literal of a duration-ex counts.
    KCDurationEx ninetyMinutes(90, KCDurationEx::MINUTE);
    // One and a half seconds cannot be written in whole seconds, so the literal is rounded to 2
    // rather than cut to 1.
    KCDurationEx oneAndAHalfSeconds(1500, KCDurationEx::MILLISECOND);
    const ULONGLONG moment = DateTimeExBits(Date(2024, 1, 2), Time(3, 4, 5));
    // Quotes inside a text are doubled, so a"b becomes "a""b", and a date text with quotes stays
    // one argument of TO_DATE. Bool texts 0 and 1 become FALSE and TRUE, blanks around them
    // ignored, while other bool, int and double texts pass unchanged as expressions. A reference
    // that parses as the number -1 becomes 0, even in parentheses, and other numbers keep their
    // spelling. A condition with a class becomes a subselect for one id. Without a class, or when
    // it does not parse, the text stays as written.
    const Case cases[] = {
        {"null", NXFT_NULL, {.intValue = 5}, NXFT_INT, "", ""},
        {"record id -1", NXFT_RECORD_ID, {.intValue = -1}, NXFT_RECORD_ID, "", "0"},
        {"reference", NXFT_OBJECT_REF, {.intValue = 42}, NXFT_OBJECT_REF, "", "42"},
        {"true", NXFT_BOOL, {.intValue = 3}, NXFT_BOOL, "", "TRUE"},
        {"false", NXFT_BOOL, {.intValue = 0}, NXFT_BOOL, "", "FALSE"},
        {"int", NXFT_INT, {.intValue = -7}, NXFT_INT, "", "-7"},
        {"duration", NXFT_DURATION, {.duration = 30}, NXFT_DURATION, "", "30"},
        {"enumeration", NXFT_ENUM, {.intValue = 2}, NXFT_ENUM, "", "2"},
        {"double", NXFT_DOUBLE, {.doubleValue = 1.0 / 3}, NXFT_DOUBLE, "", "0.333333333333333"},
        {"money", NXFT_MONEY, {.doubleValue = 12.5}, NXFT_MONEY, "", "12.5"},
        {"date-time", NXFT_DATETIME, {.dateTime = 86400}, NXFT_DATETIME, "", "TO_DATE(86400)"},
        {"unsigned",
         NXFT_UNSIGNED,
         {.unsignedValue = 4000000000u},
         NXFT_UNSIGNED,
         "",
         "4000000000"},
        {"unsigned long", NXFT_ULONG, {.unsignedValue = 1}, NXFT_ULONG, "", "1"},
        {"string", NXFT_STRING, {.text = Api("a\"b")}, NXFT_STRING, "", "\"a\"\"b\""},
        {"null string pointer", NXFT_STRING, {.text = nullptr}, NXFT_STRING, "", "\"\""},
        // A number holds no string pointer to read.
        {"int into a string field", NXFT_INT, {.intValue = 5}, NXFT_STRING, "", ""},
        {"date-time-ex",
         NXFT_DATETIME_EX,
         {.dateTimeEx = moment},
         NXFT_DATETIME_EX,
         "",
         "TO_DATE(\"2024-01-02 03:04:05 Z\")"},
        {"duration-ex",
         NXFT_DURATION_EX,
         {.durationEx = static_cast<LONGLONG>(ninetyMinutes.Raw())},
         NXFT_DURATION_EX,
         "",
         "5400"},
        {"duration-ex rounded to seconds",
         NXFT_DURATION_EX,
         {.durationEx = static_cast<LONGLONG>(oneAndAHalfSeconds.Raw())},
         NXFT_DURATION_EX,
         "",
         "2"},
        {"duration-ex of no unit", NXFT_DURATION_EX, {.durationEx = 9}, NXFT_DURATION_EX, "", ""},
        {"date",
         NXFT_DATE,
         {.date = static_cast<ULONG>(Date(2024, 1, 2).Raw())},
         NXFT_DATE,
         "",
         "TO_DATE(\"2024-01-02\")"},
        {"time",
         NXFT_TIME,
         {.time = static_cast<ULONG>(Time(3, 4, 5).Raw())},
         NXFT_TIME,
         "",
         "TO_DATE(\"03:04:05\", \"%H:%M:%S\")"},
        {"int64", NXFT_INT64, {.int64Value = -9000000000}, NXFT_INT64, "", "-9000000000"},
        {"uint64",
         NXFT_UINT64,
         {.uint64Value = 18446744073709551615ull},
         NXFT_UINT64,
         "",
         "18446744073709551615"},
        {"condition field", NXFT_INT, {.intValue = 1}, NXFT_CONDITION, "", ""},
        {"null field", NXFT_INT, {.intValue = 1}, NXFT_NULL, "", ""},
        {"link field", NXFT_INT, {.intValue = 1}, NXFT_LINK, "", ""},
        {"blob field", NXFT_BLOB, {.intValue = 1}, NXFT_BLOB, "", ""},
        {"any field", NXFT_INT, {.intValue = 1}, NXFT_ANY, "", ""},
        {"none field", NXFT_INT, {.intValue = 1}, NXFT_NONE, "", ""},
        // Texts the caller wrote.
        {"text 1 for a bool", NXFT_STRING, {.text = Api("1")}, NXFT_BOOL, "", "TRUE"},
        {"text 0 for a bool", NXFT_STRING, {.text = Api(" 0 ")}, NXFT_BOOL, "", "FALSE"},
        {"other text for a bool", NXFT_STRING, {.text = Api("Flag")}, NXFT_BOOL, "", "Flag"},
        {"text for an int", NXFT_STRING, {.text = Api("Qty + 1")}, NXFT_INT, "", "Qty + 1"},
        {"text for a double", NXFT_STRING, {.text = Api("1e3")}, NXFT_DOUBLE, "", "1e3"},
        {"text for a date-time",
         NXFT_STRING,
         {.text = Api("2024-01-02")},
         NXFT_DATETIME,
         "",
         "TO_DATE(\"2024-01-02\")"},
        {"text with a quote for a date",
         NXFT_STRING,
         {.text = Api("2024\") OR (\"")},
         NXFT_DATE,
         "",
         "TO_DATE(\"2024\"\") OR (\"\"\")"},
        {"text for a date-time-ex",
         NXFT_STRING,
         {.text = Api("2024-01-02 03:04:05 Z")},
         NXFT_DATETIME_EX,
         "",
         "TO_DATE(\"2024-01-02 03:04:05 Z\")"},
        {"text for a duration-ex", NXFT_STRING, {.text = Api("2 h")}, NXFT_DURATION_EX, "", "7200"},
        {"text for a time",
         NXFT_STRING,
         {.text = Api("10:00:00")},
         NXFT_TIME,
         "",
         "TO_DATE(\"10:00:00\", \"%H:%M:%S\")"},
        {"text for an unsigned 64", NXFT_STRING, {.text = Api("7")}, NXFT_UINT64, "", "7"},
        {"text for a blob", NXFT_STRING, {.text = Api("00FF")}, NXFT_BLOB, "", ""},
        // References given as text.
        {"reference -1", NXFT_STRING, {.text = Api("-1")}, NXFT_OBJECT_REF, "Part", "0"},
        {"reference number", NXFT_STRING, {.text = Api("42")}, NXFT_RECORD_ID, "Part", "42"},
        {"reference condition",
         NXFT_STRING,
         {.text = Api("Name = \"x\"")},
         NXFT_OBJECT_REF,
         "Part",
         "(SELECT TOP 1 id FROM Part AS NXCursorClass WHERE sql<Part:Name = \"x\"> ORDER BY "
         "GetClassHierDepth(cls))"},
        {"reference condition without a class",
         NXFT_STRING,
         {.text = Api("Name = \"x\"")},
         NXFT_OBJECT_REF,
         "",
         "Name = \"x\""},
        {"reference that does not parse",
         NXFT_STRING,
         {.text = Api("Name =")},
         NXFT_OBJECT_REF,
         "Part",
         "Name ="},
        // Whether the reference is a record id is the parser's reading.
        {"reference -1 in parentheses",
         NXFT_STRING,
         {.text = Api("( -1 )")},
         NXFT_RECORD_ID,
         "Part",
         "0"},
        {"reference number in parentheses",
         NXFT_STRING,
         {.text = Api("(7)")},
         NXFT_OBJECT_REF,
         "Part",
         "(7)"},
        {"reference minus minus one",
         NXFT_STRING,
         {.text = Api("- -1")},
         NXFT_OBJECT_REF,
         "Part",
         "- -1"},
        {"reference sum",
         NXFT_STRING,
         {.text = Api("-1 + 0")},
         NXFT_OBJECT_REF,
         "Part",
         "(SELECT TOP 1 id FROM Part AS NXCursorClass WHERE sql<Part:(-1+0)> ORDER BY "
         "GetClassHierDepth(cls))"},
    };
    // Stands in for the session in every row. Rows that hold no reference text give the same
    // literal as they would without it.
    ConditionWriter writer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The output starts with old text because many rows expect an empty result, and that must
        // come from the function clearing it, not from a string that was empty before.
        KCString out(u"stale");
        NXMemPool::BuildSQLStrValFromFieldValue(c.valueType, &c.value, c.fieldType,
                                                KCString::FromUTF8(c.className), &writer, out);
        EXPECT_EQ(out.AsUTF8(), c.expected);
    }
}

TEST(SqlLiteralTest, WithoutASessionAReferenceTextIsOnlyReadAsANumber) {
    FieldValue condition{.text = Api("Name = \"x\"")};
    FieldValue minusOne{.text = Api("-1")};
    KCString out;
    // With no writer there is nobody to turn the condition into SQL, so the text comes back
    // unchanged although a class is given. That matches the table row where the writer is there
    // but the class is missing.
    NXMemPool::BuildSQLStrValFromFieldValue(NXFT_STRING, &condition, NXFT_OBJECT_REF,
                                            KCString(u"Part"), nullptr, out);
    EXPECT_EQ(out, u"Name = \"x\"");
    // Reading the text as a number does not need the writer, so -1 still becomes 0, the null
    // reference. `out` holds the condition text from the call before and must be replaced.
    NXMemPool::BuildSQLStrValFromFieldValue(NXFT_STRING, &minusOne, NXFT_OBJECT_REF,
                                            KCString(u"Part"), nullptr, out);
    EXPECT_EQ(out, u"0");
    // The parentheses show that the number is still recognised by parsing and not by comparing the
    // text with "-1", even without a session.
    FieldValue minusOneInParentheses{.text = Api("(-1)")};
    NXMemPool::BuildSQLStrValFromFieldValue(NXFT_STRING, &minusOneInParentheses, NXFT_RECORD_ID,
                                            KCString(u"Part"), nullptr, out);
    EXPECT_EQ(out, u"0");
    // A null value pointer gives an empty text, not the literal 0, in line with the conversion to
    // an `SQLValue`, which gives an undefined value for it.
    NXMemPool::BuildSQLStrValFromFieldValue(NXFT_INT, nullptr, NXFT_INT, KCString(), nullptr, out);
    EXPECT_EQ(out, u"");
}

}  // namespace
