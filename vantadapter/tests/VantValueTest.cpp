// The conversions between framework values and the client API's records,
// and the comparison of framework values, case by case.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstring>

#include "KCBlob.h"
#include "KCCondition.h"
#include "KCDateTime.h"
#include "KCDurationEx.h"
#include "ObjectStandin.h"

namespace {

using vanttest::kNull;
using vanttest::Shown;

// The empty braces value-initialise the record, so a case that sets nothing but the type starts
// from zeros. The "empty blob" case relies on this: it gives neither bytes nor a length.
RecordField Field(NXFieldType type) {
    RecordField field{};
    field.type = type;
    return field;
}

// Writes the signed 32-bit member, so unsigned types get their number as a bit pattern: -1 stands
// for 4294967295 and INT_MIN for 2147483648.
RecordField Field(NXFieldType type, LONG raw) {
    RecordField field = Field(type);
    field.value.intValue = raw;
    return field;
}

// Sets the whole eight-byte value at once. Signed numbers are cast by the caller, so -5 goes in as
// 0xFFFFFFFFFFFFFFFB.
RecordField Field64(NXFieldType type, ULONGLONG raw) {
    RecordField field = Field(type);
    field.value.uint64Value = raw;
    return field;
}

// Packs the date into the high 32 bits and the time into the low 32. Both raw values pass through
// ULONG before they are widened: a negative time such as -1 would otherwise be sign-extended and
// fill the date half with ones.
ULONGLONG Bits(KCDateEx date, KCTimeEx time) {
    return static_cast<ULONG>(time.Raw()) | static_cast<ULONGLONG>(static_cast<ULONG>(date.Raw()))
                                                << 32;
}

// Reads one record field per case and compares the result with the expected framework value. Types
// that carry no readable value, even an unknown type number, must still convert with success; they
// give an empty value, which the table keeps apart from null.
TEST(VantValueTest, RecordFieldsBecomeFrameworkValues) {
    // The zero comes first on purpose: a blob read up to a terminator would be empty, so the case
    // passes only if the length of 3 is used.
    const BYTE bytes[] = {0x00, 0xFF, 0x41};
    RecordField blob = Field(NXFT_BLOB);
    blob.value.blob = bytes;
    blob.length = 3;
    RecordField text = Field(NXFT_STRING);
    // A writable array, because the end of the test changes it to see whether the converted value
    // still depends on it. The last character takes two UTF-16 units, so a surrogate pair must
    // survive as well.
    char16_t units[] = u"text \U0001F600";
    text.value.text = units;
    RecordField real = Field(NXFT_DOUBLE);
    real.value.doubleValue = 2.5;
    RecordField money = Field(NXFT_MONEY);
    money.value.doubleValue = -0.25;
    const KCDateEx day(KCDateEx::FromRaw(738000));
    const KCTimeEx noon(KCTimeEx::FromRaw(43'200'678));
    // Kept as UTC here and turned into local time for the expected value, so the "date-time-ex"
    // case needs no number that depends on the time zone of the machine.
    const KCDateTimeEx moment = KCDateTimeEx::FromUtc(day, noon);
    // Two hours are expected back as 7200: the unit held in the raw value is resolved, and the
    // framework duration counts seconds.
    KCDurationEx hours(2, KCDurationEx::HOUR);
    struct Case {
        const char* what;
        RecordField field;
        ZTXData value;
    };
    // Watch the boundaries. A raw date of 0 is null while a raw time of 0 is midnight, whose null
    // is -1. References of 0 and below read as -1. Of the large numbers, 0x1'0000'0005 fits a
    // double as 4294967301.0, but 2^53 + 1 is the first whole number a double cannot hold and so
    // comes back as text.
    const Case cases[] = {
        {"record id", Field(NXFT_RECORD_ID, 7), ZTXData(7)},
        // Whole numbers as the store holds them: a framework integer where
        // one holds the number, else a floating-point value that holds it
        // exactly, else its decimal text.
        {"unsigned long", Field(NXFT_ULONG, 7), ZTXData(7)},
        {"the greatest unsigned long", Field(NXFT_ULONG, -1), ZTXData(4294967295.0)},
        {"an unsigned above the greatest int", Field(NXFT_UNSIGNED, INT_MIN),
         ZTXData(2147483648.0)},
        {"false", Field(NXFT_BOOL, 0), ZTXData(false)},
        {"true", Field(NXFT_BOOL, 5), ZTXData(true)},
        {"int", Field(NXFT_INT, -5), ZTXData(-5)},
        {"unsigned", Field(NXFT_UNSIGNED, 9), ZTXData(9)},
        {"enumeration", Field(NXFT_ENUM, 2), ZTXData(2)},
        {"duration", Field(NXFT_DURATION, 90), ZTXData(90, ZTX::kDuration)},
        {"double", real, ZTXData(2.5)},
        {"money", money, ZTXData(-0.25)},
        {"first date-time", Field(NXFT_DATETIME, 0), kNull},
        {"date-time", Field(NXFT_DATETIME, 86400), ZTXData(KCDateTime(86400))},
        {"text", text, ZTXData(u"text \U0001F600")},
        {"no reference", Field(NXFT_OBJECT_REF, 0), ZTXData(-1)},
        {"negative reference", Field(NXFT_OBJECT_REF, -3), ZTXData(-1)},
        {"reference", Field(NXFT_OBJECT_REF, 42), ZTXData(42)},
        {"null", Field(NXFT_NULL, 5), kNull},
        {"link", Field(NXFT_LINK, 5), ZTXData()},
        {"any", Field(NXFT_ANY, 5), ZTXData()},
        {"none", Field(NXFT_NONE, 5), ZTXData()},
        {"unknown", Field(static_cast<NXFieldType>(24), 5), ZTXData()},
        {"blob", blob, ZTXData(KCBlob(bytes, 3))},
        {"empty blob", Field(NXFT_BLOB), ZTXData(KCBlob())},
        {"null date-time-ex", Field64(NXFT_DATETIME_EX, Bits(KCDateEx::null, KCTimeEx::null)),
         kNull},
        {"date-time-ex", Field64(NXFT_DATETIME_EX, Bits(day, noon)),
         ZTXData(moment.AsKCDateTime(KCDateTimeEx::localTimeZone_))},
        {"duration-ex", Field64(NXFT_DURATION_EX, hours.Raw()), ZTXData(7200, ZTX::kDuration)},
        {"duration-ex of no unit", Field64(NXFT_DURATION_EX, 99), kNull},
        {"null date", Field(NXFT_DATE, 0), kNull},
        {"date", Field(NXFT_DATE, day.Raw()), ZTXData(day)},
        {"null time", Field(NXFT_TIME, -1), kNull},
        {"midnight", Field(NXFT_TIME, 0), ZTXData(KCTimeEx::minimum)},
        {"time", Field(NXFT_TIME, noon.Raw()), ZTXData(noon)},
        {"int64", Field64(NXFT_INT64, static_cast<ULONGLONG>(-5ll)), ZTXData(-5)},
        {"int64 beyond 32 bits", Field64(NXFT_INT64, 0x1'0000'0005ull), ZTXData(4294967301.0)},
        {"int64 below 32 bits", Field64(NXFT_INT64, static_cast<ULONGLONG>(-5'000'000'000ll)),
         ZTXData(-5000000000.0)},
        {"int64 a double holds no more", Field64(NXFT_INT64, (1ull << 53) + 1),
         ZTXData(u"9007199254740993")},
        {"the least int64", Field64(NXFT_INT64, 1ull << 63), ZTXData(u"-9223372036854775808")},
        {"uint64", Field64(NXFT_UINT64, 3), ZTXData(3)},
        {"uint64 beyond 32 bits", Field64(NXFT_UINT64, 0x8000'0000ull), ZTXData(2147483648.0)},
        {"uint64 beyond int64", Field64(NXFT_UINT64, 0xFFFF'FFFF'FFFF'FFFEull),
         ZTXData(u"18446744073709551614")},
    };
    for (const Case& c : cases) {
        // Starts with a text that no case expects, so a conversion that reports success without
        // writing its output fails, also where the expected value is empty or null.
        ZTXData value(u"before");
        EXPECT_TRUE(VantObject::ConvertRecordFieldToData(c.field, value).IsSuccess()) << c.what;
        EXPECT_TRUE(value == c.value) << c.what << ": " << Shown(value);
    }
    // A text is the value's own.
    ZTXData copied;
    VantObject::ConvertRecordFieldToData(text, copied);
    // Turns the source buffer into "next ..." after the conversion. A value that merely pointed at
    // the buffer would change with it, and the comparison below would fail.
    units[0] = u'n';
    EXPECT_EQ(copied, ZTXData(u"text \U0001F600"));
}

// The opposite direction. The field's type goes in as the type asked for and comes out as the type
// written, and the two can differ: null, empty and typed null values turn a field into NXFT_NULL,
// while a link stays a link even when given null.
TEST(VantValueTest, FrameworkValuesBecomeRecordFieldsOfTheTypeAsked) {
    const ZTXData text(u"abc");
    const ZTXData blob(KCBlob("\x01\x02", 2));
    const KCDateTime moment(86405);
    KCDateTimeEx momentEx;
    // The same moment split into a UTC date and time, from which the "date-time-ex" case packs its
    // expected eight bytes with Bits.
    momentEx.FromKCDateTime(moment, false);
    struct Case {
        const char* what;
        NXFieldType type;
        ZTXData value;
        NXFieldType written;
        ULONGLONG raw;  // the field's eight bytes
    };
    // Goes through ULONG so that the upper four bytes are zero: -42 is expected as
    // 0x00000000FFFFFFD6. A 32-bit result must therefore also clear the half of the field it does
    // not use.
    auto raw32 = [](LONG value) { return static_cast<ULONGLONG>(static_cast<ULONG>(value)); };
    // Copies the bit pattern, since a cast would convert the number instead. The integer 3 written
    // as money must thus match the bytes of 3.0 exactly.
    auto rawDouble = [](double value) {
        ULONGLONG bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    };
    // A text is parsed for the type asked: "-42" gives -42 and "0001-01-02" gives day 2. A text
    // that is no number still succeeds as an int and writes -1, unlike the date and time types,
    // which refuse such input in the next test. The int64 case casts from a 64-bit -5, so here the
    // sign does fill the upper bytes.
    const Case cases[] = {
        {"int", NXFT_INT, ZTXData(42), NXFT_INT, raw32(42)},
        {"int from a text", NXFT_INT, ZTXData(u"-42"), NXFT_INT, raw32(-42)},
        {"int from no number", NXFT_INT, ZTXData(u"x"), NXFT_INT, raw32(-1)},
        {"bool", NXFT_BOOL, ZTXData(true), NXFT_BOOL, raw32(1)},
        {"record id", NXFT_RECORD_ID, ZTXData(5), NXFT_RECORD_ID, raw32(5)},
        {"enumeration", NXFT_ENUM, ZTXData(2, ZTX::kEnumeration), NXFT_ENUM, raw32(2)},
        {"duration", NXFT_DURATION, ZTXData(60, ZTX::kDuration), NXFT_DURATION, raw32(60)},
        {"double", NXFT_DOUBLE, ZTXData(2.5), NXFT_DOUBLE, rawDouble(2.5)},
        {"money", NXFT_MONEY, ZTXData(3), NXFT_MONEY, rawDouble(3.0)},
        {"date-time", NXFT_DATETIME, ZTXData(moment), NXFT_DATETIME, raw32(86405)},
        {"last date-time", NXFT_DATETIME, ZTXData(KCDateTime::maximum), NXFT_DATETIME,
         raw32(KCDateTime::maximum.Raw())},
        {"date-time-ex", NXFT_DATETIME_EX, ZTXData(moment), NXFT_DATETIME_EX,
         Bits(momentEx.UtcDate(), momentEx.UtcTime())},
        {"duration-ex", NXFT_DURATION_EX, ZTXData(90, ZTX::kDuration), NXFT_DURATION_EX,
         KCDurationEx(90, KCDurationEx::SECOND).Raw()},
        {"date", NXFT_DATE, ZTXData(KCDateEx::FromRaw(738000)), NXFT_DATE, raw32(738000)},
        {"date from a text", NXFT_DATE, ZTXData(u"0001-01-02"), NXFT_DATE, raw32(2)},
        {"time", NXFT_TIME, ZTXData(KCTimeEx::FromRaw(1000)), NXFT_TIME, raw32(1000)},
        {"midnight", NXFT_TIME, ZTXData(KCTimeEx::minimum), NXFT_TIME, raw32(0)},
        {"int64", NXFT_INT64, ZTXData(-5), NXFT_INT64, static_cast<ULONGLONG>(-5ll)},
        {"null int", NXFT_INT, kNull, NXFT_NULL, 0},
        {"empty text", NXFT_STRING, ZTXData(), NXFT_NULL, 0},
        {"null date", NXFT_DATE, kNull, NXFT_NULL, 0},
        {"the null date", NXFT_DATE, ZTXData(KCDateEx::null), NXFT_NULL, 0},
        {"a null time", NXFT_TIME, ZTXData(KCTimeEx::null), NXFT_NULL, 0},
        {"null date-time", NXFT_DATETIME, kNull, NXFT_NULL, 0},
        {"null blob", NXFT_BLOB, kNull, NXFT_NULL, 0},
        {"null bool", NXFT_BOOL, kNull, NXFT_NULL, 0},
        {"null to a link", NXFT_LINK, kNull, NXFT_LINK, 0},
        {"a link", NXFT_LINK, ZTXData(5), NXFT_LINK, 0},
        {"any", NXFT_ANY, ZTXData(5), NXFT_ANY, 0},
    };
    for (const Case& c : cases) {
        // Filled with a recognisable pattern beforehand, so that bytes left over from an earlier
        // use show up in the comparison of the full value, including for the cases that write
        // NXFT_NULL and expect 0.
        RecordField field = Field64(c.type, 0xDEAD'BEEF'DEAD'BEEFull);
        const ZTXStatus status = VantObject::ConvertDataToRecordField(c.value, field, nullptr);
        EXPECT_TRUE(status.IsSuccess()) << c.what << "\n" << vanttest::Describe(status);
        EXPECT_EQ(field.type, c.written) << c.what;
        EXPECT_EQ(field.value.uint64Value, c.raw) << c.what;
    }

    // Texts and blobs point into the value.
    RecordField field = Field(NXFT_STRING);
    ASSERT_TRUE(VantObject::ConvertDataToRecordField(text, field, nullptr).IsSuccess());
    // Compares addresses, not contents. Unlike the reading direction nothing is copied here, so
    // the field may be used only while the framework value is alive and unchanged.
    EXPECT_EQ(field.value.text, text.AsCharP(nullptr));
    field = Field(NXFT_BLOB);
    ASSERT_TRUE(VantObject::ConvertDataToRecordField(blob, field, nullptr).IsSuccess());
    EXPECT_EQ(field.value.blob, blob.AsBlobP()->Data());
    EXPECT_EQ(field.length, 2u);
}

// A refusal is an error with code -1 whose first value holds the message text. The expected texts
// are built with the same message function, so the test fixes the message number and its arguments
// rather than the wording.
TEST(VantValueTest, ValuesAFieldCannotHoldAreRefused) {
    struct Case {
        const char* what;
        NXFieldType type;
        ZTXData value;
        ZTXString message;
    };
    // The messages show date-times in local time, so the expected arguments are written with the
    // local time zone too.
    auto text = [](KCDateTime moment) {
        KCString written;
        moment.AsString(written, KCDateTime::localTimeZone);
        return written.str();
    };
    // One past the end of the range. The test above accepts KCDateTime::maximum itself, so
    // together they fix the limit exactly.
    const KCDateTime beyond(KCDateTime::maximum.Raw() + 1);
    // A valid date, yet one for which no date-time exists, so it must be refused and not clipped
    // to the first date-time.
    const ZTXData early(KCDateEx::FromRaw(1));
    // Some values fit the field's bytes but would be read back as no value: the first date-time,
    // the largest double and the lowest money. They are refused so that a write cannot silently
    // turn into null. The last argument of message 7036 goes with the type asked, for example 6
    // for NXFT_DATETIME and 20 for NXFT_DATE.
    const Case cases[] = {
        {"after the last", NXFT_DATETIME, ZTXData(beyond),
         VantAdapter::GetMessage(7034, text(beyond), text(KCDateTime::maximum))},
        {"the first, which reads as none", NXFT_DATETIME, ZTXData(KCDateTime::minimum),
         VantAdapter::GetMessage(7035, text(KCDateTime::minimum))},
        {"a date before the date-times", NXFT_DATETIME, early,
         VantAdapter::GetMessage(7036, early.AsString(), 6)},
        {"no date-time", NXFT_DATETIME, ZTXData(u"soon"),
         VantAdapter::GetMessage(7036, u"soon", 6)},
        {"no date-time-ex", NXFT_DATETIME_EX, ZTXData(u"soon"),
         VantAdapter::GetMessage(7036, u"soon", 18)},
        {"no date", NXFT_DATE, ZTXData(u"2024-02-30"),
         VantAdapter::GetMessage(7036, u"2024-02-30", 20)},
        {"no time", NXFT_TIME, ZTXData(2.5), VantAdapter::GetMessage(7036, u"2.5", 21)},
        {"no blob", NXFT_BLOB, ZTXData(u"0102"), VantAdapter::GetMessage(7036, u"0102", 16)},
        {"the largest double, which reads as none", NXFT_DOUBLE, ZTXData(DBL_MAX),
         VantAdapter::GetMessage(7036, ZTXData(DBL_MAX).AsString(), 5)},
        {"the lowest money, which reads as none", NXFT_MONEY, ZTXData(-DBL_MAX),
         VantAdapter::GetMessage(7036, ZTXData(-DBL_MAX).AsString(), 15)},
    };
    for (const Case& c : cases) {
        RecordField field = Field(c.type);
        const ZTXStatus status = VantObject::ConvertDataToRecordField(c.value, field, nullptr);
        EXPECT_EQ(status.GetSeverity(), ZTX::kError) << c.what;
        EXPECT_EQ(status.GetCode(), -1) << c.what;
        // Both sides are converted to UTF-8 so that a mismatch prints as readable text.
        EXPECT_EQ(KCString(status.GetVal(0).text).AsUTF8(), KCString(c.message).AsUTF8()) << c.what;
    }
}

// The condition is changed in place. The prefix goes before the three field names but not before
// the literal "A", the operators or the numbers, and the parentheses keep their grouping.
TEST(VantValueTest, ConditionsNameFieldsThroughAReference) {
    KCCondition condition;
    ASSERT_TRUE(condition.FromString(u"code = \"A\" AND (number > 2 OR id = 5)"));
    ASSERT_TRUE(VantObject::InsertFieldNameInCondition(u"owner.", condition).IsSuccess());
    EXPECT_EQ(condition.ToString(false).AsUTF8(),
              "owner.code = \"A\" AND (owner.number > 2 OR owner.id = 5)");
    KCCondition empty;
    // With no field to prefix the call still succeeds, and the condition must stay empty rather
    // than become a lone "owner.".
    ASSERT_TRUE(VantObject::InsertFieldNameInCondition(u"owner.", empty).IsSuccess());
    EXPECT_TRUE(empty.IsEmpty());
}

// What needs the server: references, which become record ids or conditions
// that the client API holds, and comparisons of objects.
class VantValueServerTest : public vanttest::ObjectTest {};

// A reference is written in one of two forms: a record id where the object has one, or a condition
// where the server must look the object up. A result of 0 means no reference, the counterpart of
// the -1 seen when reading.
TEST_F(VantValueServerTest, ReferencesBecomeRecordIdsOrConditions) {
    SetMode(u"ByRecord");
    ZTXObject found = Found(u"Owner", 1);
    ZTXObject unsaved = New(u"Owner");
    // The new owner has no record id, so its key value is all that can identify it; the expected
    // condition is made from this code.
    ASSERT_TRUE(unsaved.SetData(u"code", ZTXData(u"O-2")).IsSuccess());
    struct Case {
        const char* what;
        ZTXData value;
        NXFieldType written;
        LONG recordId;          // for a record id
        std::string condition;  // for a condition, as the client API reads it back
    };
    const Case cases[] = {
        {"an integer", ZTXData(7), NXFT_OBJECT_REF, 7, ""},
        {"no object as -1", ZTXData(-1), NXFT_OBJECT_REF, 0, ""},
        {"an object", ZTXData(found), NXFT_OBJECT_REF, 1, ""},
        {"a handle on nothing", ZTXData(ZTXObject()), NXFT_OBJECT_REF, 0, ""},
        {"null", kNull, NXFT_OBJECT_REF, 0, ""},
        {"a float", ZTXData(2.0), NXFT_OBJECT_REF, 0, ""},
        {"an unsaved object", ZTXData(unsaved), NXFT_CONDITION, 0, "code = \"O-2\""},
        {"a condition text", ZTXData(u"name = \"First owner\""), NXFT_CONDITION, 0,
         "name = \"First owner\""},
    };
    // Asking for either type gives the same results, because the value decides which form is
    // written. The integer 7 stays a record id even when a condition was asked for.
    for (NXFieldType asked : {NXFT_OBJECT_REF, NXFT_CONDITION}) {
        for (const Case& c : cases) {
            RecordField field = Field(asked);
            const ZTXStatus status =
                VantObject::ConvertDataToRecordField(c.value, field, &Class(u"Owner"));
            EXPECT_TRUE(status.IsSuccess()) << c.what;
            // Must stop the test on a mismatch: the type tells which member of the value is valid,
            // and below a record id would otherwise be used as a condition handle.
            ASSERT_EQ(field.type, c.written) << c.what;
            if (field.type == NXFT_CONDITION) {
                EXPECT_EQ(KCString(NXGetConditionAsString(field.value.condition)).AsUTF8(),
                          c.condition)
                    << c.what;
                // A condition written by the conversion belongs to the caller, which has to
                // release it after use.
                NXReleaseCondition(field.value.condition);
            } else {
                EXPECT_EQ(field.value.intValue, c.recordId) << c.what;
            }
        }
    }

    // A text the client API cannot read: 3028, and the field keeps its type.
    RecordField field = Field(NXFT_OBJECT_REF, 9);
    const ZTXStatus refused =
        VantObject::ConvertDataToRecordField(ZTXData(u"code = "), field, nullptr);
    EXPECT_EQ(refused.GetCode(), 3028);
    EXPECT_EQ(refused.GetSeverity(), ZTX::kError);
    EXPECT_EQ(field.type, NXFT_OBJECT_REF);
    // The field started with 9, so 0 shows that the refused conversion clears the old record id
    // instead of leaving a reference that looks valid.
    EXPECT_EQ(field.value.intValue, 0);

    // A condition field reads back as its text.
    RecordField condition = Field(NXFT_CONDITION);
    condition.value.condition = NXMakeNewConditionFromString(u"id = 1");
    ZTXData text;
    VantObject::ConvertRecordFieldToData(condition, text);
    KCCondition read;
    // Parsed and printed again instead of being compared as it stands, so the check covers the
    // meaning of the text and not its exact notation.
    ASSERT_TRUE(read.FromString(KCString(text.AsString())));
    EXPECT_EQ(read.ToString(false).AsUTF8(), "id = 1");
    // Reading the field leaves the condition with its creator, so it is released here, after the
    // conversion.
    NXReleaseCondition(condition.value.condition);
}

// The order of the operands matters: an object on the left equals its record id on the right,
// whereas the integer 1 on the left does not equal the object with that id.
TEST_F(VantValueServerTest, ValuesCompareAsKeysDo) {
    SetMode(u"ByRecord");
    ZTXObject owner = Found(u"Owner", 1);
    // A second lookup of the same record, so that equality is tested between two handles obtained
    // separately.
    ZTXObject sameOwner = Found(u"Owner", 1);
    ZTXObject holder = Found(u"Holder", 10);
    ZTXObject newA = New(u"Owner");
    ASSERT_TRUE(newA.SetData(u"code", ZTXData(u"A")).IsSuccess());
    ZTXObject alsoA = New(u"Owner");
    ASSERT_TRUE(alsoA.SetData(u"code", ZTXData(u"A")).IsSuccess());
    ZTXObject newB = New(u"Owner");
    ASSERT_TRUE(newB.SetData(u"code", ZTXData(u"B")).IsSuccess());
    const ZTXString nativeA = Vant(newA).AsCondition(nullptr);
    // Braces are needed: with parentheres around ZTXObject() this line would declare a function.
    const ZTXData none{ZTXObject()};

    const KCDateTime moment(1000);
    const KCDateEx day = KCDateEx::FromRaw(738000);
    struct Case {
        const char* what;
        ZTXData a;
        ZTXData b;
        bool equal;
    };
    // Numbers compare by value across types and with their text, and true equals any nonzero
    // number such as 5. A float is no record id, so 1.0 does not match owner 1. An object matches
    // a condition text that names its id or, while unsaved, its key, and letter case counts. A
    // handle on nothing equals -1 and another such handle, but not the text "id = -1".
    const Case cases[] = {
        {"two nulls", kNull, kNull, true},
        {"null and an integer", kNull, ZTXData(0), false},
        {"two empty values", ZTXData(), ZTXData(), true},
        {"empty and null", ZTXData(), kNull, false},
        {"true and 5", ZTXData(true), ZTXData(5), true},
        {"false and 0", ZTXData(false), ZTXData(0), true},
        {"true and 0", ZTXData(true), ZTXData(0), false},
        {"an integer and its text", ZTXData(5), ZTXData(u"5"), true},
        {"an integer and another", ZTXData(5), ZTXData(6), false},
        {"an enumeration and an integer", ZTXData(2, ZTX::kEnumeration), ZTXData(2), true},
        {"floats", ZTXData(1.5), ZTXData(u"1.5"), true},
        {"other floats", ZTXData(1.5), ZTXData(1.25), false},
        {"date-times", ZTXData(moment), ZTXData(moment), true},
        {"other date-times", ZTXData(moment), ZTXData(KCDateTime(1001)), false},
        {"durations", ZTXData(60, ZTX::kDuration), ZTXData(60), true},
        {"texts", ZTXData(u"a"), ZTXData(u"a"), true},
        {"texts of another case", ZTXData(u"a"), ZTXData(u"A"), false},
        {"blobs", ZTXData(KCBlob("ab", 2)), ZTXData(KCBlob("ab", 2)), true},
        {"other blobs", ZTXData(KCBlob("ab", 2)), ZTXData(KCBlob("ac", 2)), false},
        {"dates", ZTXData(day), ZTXData(day), true},
        {"other dates", ZTXData(day), ZTXData(KCDateEx::FromRaw(738001)), false},
        {"times", ZTXData(KCTimeEx::FromRaw(5)), ZTXData(KCTimeEx::FromRaw(5)), true},
        {"an integer and an object", ZTXData(1), ZTXData(owner), false},
        {"two handles on one record", ZTXData(owner), ZTXData(sameOwner), true},
        {"objects of two records", ZTXData(owner), ZTXData(holder), false},
        {"an object and its record id", ZTXData(owner), ZTXData(1), true},
        {"an object and another record id", ZTXData(owner), ZTXData(10), false},
        {"an object and its readable condition", ZTXData(owner), ZTXData(u"id = 1"), true},
        {"an object and its native condition", ZTXData(owner),
         ZTXData(KCCondition(u"id", KCCondition::kEqual, 1).ToString(true).view()), true},
        {"an object and a text that is no condition", ZTXData(owner), ZTXData(u"id ="), false},
        {"an unsaved object and its condition in other letters", ZTXData(newA),
         ZTXData(u"CODE = \"a\""), false},
        {"an unsaved object and its readable condition", ZTXData(newA), ZTXData(u"code = \"A\""),
         true},
        {"an unsaved object and another condition", ZTXData(newA), ZTXData(u"code = \"B\""), false},
        {"a null and an object", kNull, ZTXData(owner), false},
        {"a vector and a null", ZTXData(static_cast<ZTXVector*>(nullptr), ZTX::kBorrow), kNull,
         false},
        {"unsaved objects of one key", ZTXData(newA), ZTXData(alsoA), true},
        {"unsaved objects of two keys", ZTXData(newA), ZTXData(newB), false},
        {"a condition and the object", ZTXData(std::u16string_view(nativeA)), ZTXData(newA), true},
        {"no object and an object", none, ZTXData(owner), false},
        {"an object and no object", ZTXData(owner), none, false},
        {"no object and a text", none, ZTXData(u"id = -1"), false},
        {"a text and no object", ZTXData(u"id = -1"), none, false},
        {"no object and no object", none, none, true},
        {"no object and no reference", none, ZTXData(-1), true},
        {"an object and a float", ZTXData(owner), ZTXData(1.0), false},
        {"a vector and a vector", ZTXData(static_cast<ZTXVector*>(nullptr), ZTX::kBorrow),
         ZTXData(static_cast<ZTXVector*>(nullptr), ZTX::kBorrow), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VantObject::CompareZTXData(c.a, c.b), c.equal) << c.what;
    }
    // The table includes a text that is no condition. Comparing it answers false and must leave no
    // error behind for the caller.
    EXPECT_TRUE(TakeErrors().IsSuccess());
}

}  // namespace
