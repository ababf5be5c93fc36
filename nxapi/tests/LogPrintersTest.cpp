// How each value reads in the call log.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "LogValues.h"
#include "NXCallLog.h"
#include "NXDispatch.h"

namespace {

using nxtest::Double;
using nxtest::Field;
using nxtest::Int;
using nxtest::N;
using nxtest::Text;
using nxtest::Word64;

// Pins the exact text that NXLogPrint gives for the API's values, from plain numbers up to nested
// records, events and arrays. Printed streams one value into a fresh stream and hands it back as
// UTF-8; the static type of the argument picks the printer, so the casts in the tests decide what
// is being tested. Two things outlive a single print: the log ids given to handles and the choice
// between narrow and wide strings. The fixture resets both, and a test that needs wide strings
// switches them on before it prints any.
template <typename T>
std::string Printed(const T& value) {
    KCStringStream out;
    NXLogPrint(out, value);
    return out.str().AsUTF8();
}

class LogPrintersTest : public ::testing::Test {
  protected:
    // Handles are numbered in the order they are first printed, so the literal ids expected below
    // hold only if numbering starts afresh for each test.
    void SetUp() override { NXResetCallLogForTesting(); }
    void TearDown() override {
        // The string form belongs to the process. Left wide, it would make the next test's narrow
        // texts from N be read as 16-bit characters.
        NXUseWideStrings(0);
        NXResetCallLogForTesting();
    }
};

TEST_F(LogPrintersTest, NumbersPrintAsSigned32BitValues) {
    // The bits of 2^31 read as a signed 32-bit number give -2147483648, so large unsigned
    // arguments show up negative in the log.
    EXPECT_EQ(Printed(0x80000000u), "-2147483648");
    EXPECT_EQ(Printed(static_cast<UINT>(7)), "7");
    EXPECT_EQ(Printed(static_cast<SHORT>(-5)), "-5");
    EXPECT_EQ(Printed(true), "1");
    EXPECT_EQ(Printed(NXFT_STRING), "9");
    EXPECT_EQ(Printed(NXSD_DESCENDING), "1") << "a sort direction prints as its number";
    // A pointer to a number, as used for results, prints what it points to; a null one prints NULL
    // instead of being followed.
    int count = 12;
    EXPECT_EQ(Printed(&count), "12");
    EXPECT_EQ(Printed(static_cast<const int*>(nullptr)), "NULL");
    NXServiceAccess access = NXSA_REFUSED;
    EXPECT_EQ(Printed(&access), "1");
}

TEST_F(LogPrintersTest, OperatorsAndComparisonsPrintByName) {
    EXPECT_EQ(Printed(CD_LESS), "CD_LESS");
    EXPECT_EQ(Printed(CD_GREATER_OR_EQUAL), "CD_GREATER_OR_EQUAL");
    EXPECT_EQ(Printed(CD_GREATER), "CD_GREATER");
    EXPECT_EQ(Printed(CMPA_REGEXP), "CMPA_REGEXP");
    EXPECT_EQ(Printed(CMPA_FIELD), "CMPA_FIELD");
    // Numbers that have no operator name fall back to the number itself, so a bad argument from a
    // caller can still be read in the log.
    EXPECT_EQ(Printed(static_cast<NXConditionOperators>(6)), "6");
    EXPECT_EQ(Printed(static_cast<NXCompareAgainst>(-1)), "-1");
}

TEST_F(LogPrintersTest, StringsAreQuotedAndBracedGuidsHidden) {
    struct Case {
        const char* text;
        const char* printed;
    };
    // A GUID is hidden only when its whole shape fits. The fifth text has an extra X before the
    // closing brace, and the sixth keeps the right length but has a 0 in place of the last hyphen,
    // so both print in full. A quote inside a text is doubled.
    const Case cases[] = {
        {"Part", "\"Part\""},
        {"", "\"\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"{6B29FC40-CA47-1067-B31D-00DD010662DA}", "\"{GUID}\""},
        {"{6B29FC40-CA47-1067-B31D-00DD010662DAX}", "\"{6B29FC40-CA47-1067-B31D-00DD010662DAX}\""},
        {"{6B29FC40-CA47-1067-B31D000DD010662DA}", "\"{6B29FC40-CA47-1067-B31D000DD010662DA}\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Printed(N(c.text)), c.printed);
    }
    // A null text prints as (NULL) in parentheses, while a null pointer to a text, tested below,
    // prints as NULL, so the log tells the two apart.
    EXPECT_EQ(Printed(static_cast<const NXChar*>(nullptr)), "(NULL)");
    const NXChar* out = N("x");
    EXPECT_EQ(Printed(&out), "\"x\"");
    EXPECT_EQ(Printed(static_cast<const NXChar**>(nullptr)), "NULL");

    // From here on API strings are 16-bit, so the texts are u"" literals; N would give the wrong
    // form.
    NXUseWideStrings(1);
    EXPECT_EQ(Printed(u"caf\u00e9"), "\"caf\xC3\xA9\"");
    EXPECT_EQ(Printed(u"{6B29FC40-CA47-1067-B31D-00DD010662DA}"), "\"{GUID}\"");
}

// A text keeps to one line of the log whatever it holds: a line end or any
// other control character prints as an escape, and a backslash doubled, so
// that a text written with the characters of an escape reads otherwise.
TEST_F(LogPrintersTest, ControlCharactersInTextsPrintAsEscapes) {
    // The text is a std::u16string so that the loop can pass it both as an API string and as a
    // KCString.
    struct Case {
        std::u16string text;
        const char* printed;
    };
    // The cases sit on the edges of the escaped ranges: 0x1F, 0x7F, 0x85 and 0x9F are escaped,
    // while 0x20 and 0xA0 print as they are. The line and paragraph separators 0x2028 and 0x2029
    // are escaped too. A backslash followed by n comes out with two backslashes, and a real line
    // end with one.
    const Case cases[] = {
        {u"Part\nOrder", "\"Part\\nOrder\""},
        {u"Part\r\nOrder", "\"Part\\r\\nOrder\""},
        {u"a\tb", "\"a\\tb\""},
        {u"Part\\nOrder", "\"Part\\\\nOrder\""},
        {u"\\", "\"\\\\\""},
        {u"\x1B[2J\x7F\x85\x9F", "\"\\u001B[2J\\u007F\\u0085\\u009F\""},
        {u"a\u2028b\u2029c", "\"a\\u2028b\\u2029c\""},
        {u"\x1F\x20\xA0", "\"\\u001F \xC2\xA0\""},
        {u"say \"hi\"\n", "\"say \"\"hi\"\"\\n\""},
        {u"{6B29FC40-CA47-1067-B31D-00DD010662DA}", "\"{GUID}\""},
    };
    NXUseWideStrings(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        EXPECT_EQ(Printed(c.text.c_str()), c.printed);
        EXPECT_EQ(Printed(KCString(c.text)), c.printed);
    }
    // A text of the library may hold a NUL, which an API string ends at.
    EXPECT_EQ(Printed(KCString(std::u16string(u"a") + u'\0' + u"b")), "\"a\\u0000b\"");
    // N makes narrow texts, so the form has to go back before the record field is printed.
    NXUseWideStrings(0);
    const RecordFieldEx named{N("a\nb"), NXFT_STRING, Text("c\rd"), 0};
    EXPECT_EQ(Printed(named), "\"a\\nb\"={9, \"c\\rd\"}");
    EXPECT_EQ(Printed(NXLogQuoted{u"host\nname"}), "\"host\\nname\"");
}

TEST_F(LogPrintersTest, HandlesPrintTheirLogIdsAndMetasAQuestionMark) {
    // These addresses are made up and point to nothing, so a printer may use a handle's value but
    // must not follow it.
    auto* session = reinterpret_cast<NXSESSION_HDLS*>(0x1000);
    auto* cursor = reinterpret_cast<NXCURHDL_HDLS*>(0x1000);
    auto* other = reinterpret_cast<NXSESSION_HDLS*>(0x2000);
    EXPECT_EQ(Printed(session), "1");
    // Ids are kept per kind and value but drawn from one count: session 0x1000 takes 1, cursor
    // 0x1000 takes 2 and session 0x2000 takes 3. Printing a known handle again repeats its id, and
    // null prints 0 without using one up.
    EXPECT_EQ(Printed(cursor), "2") << "the same value seen as another kind";
    EXPECT_EQ(Printed(session), "1");
    EXPECT_EQ(Printed(other), "3");
    EXPECT_EQ(Printed(static_cast<NXSESSION_HDLS*>(nullptr)), "0");
    EXPECT_EQ(Printed(reinterpret_cast<NXMETA_HDLS*>(0x1000)), "?");
    EXPECT_EQ(Printed(static_cast<NXMETA_HDLS*>(nullptr)), "?");
    NXCURHDL_HDLS* out = cursor;
    EXPECT_EQ(Printed(&out), "2");
    EXPECT_EQ(Printed(static_cast<NXCURHDL_HDLS**>(nullptr)), "NULL");

    // A later handle may get the same address as a released one. Forgetting the pair of kind and
    // value makes the next print take a new id, here 4, so that the log doesn't mix up the two;
    // the cursor at the same address keeps its 2.
    NXLogForgetHandle(NXHandleKind::Session, session);
    EXPECT_EQ(Printed(session), "4") << "a released handle's value gets a new id";
    EXPECT_EQ(Printed(cursor), "2");
}

TEST_F(LogPrintersTest, ValuesPrintTheirTypeAndTheirValue) {
    // This is the first handle printed since the reset, so the condition case below expects id 1.
    auto* condition = reinterpret_cast<NXCONDITION_HDLS*>(0x77);
    FieldValue conditionValue{};
    conditionValue.condition = condition;
    // 2024-02-29 is day 738945; 13:45:30.250 is 49530250 ms.
    const ULONGLONG dateTimeEx = (738945ull << 32) | 49530250u;

    struct Case {
        const char* what;
        RecordField field;
        const char* printed;
    };
    // Each value prints as its type number and then its content. Some contents have a null of
    // their own: DBL_MAX for a double and 0 for a date. Null, link and unknown types leave the
    // content blank, whatever the value holds. A duration has its amount in the high 32 bits and
    // its unit in the low ones: 90 with unit 6 gives 90 s, but unit 99 is not known, so the whole
    // word prints, 90 * 2^32 + 99 = 386547056739. The date-time of 86400 seconds is one day after
    // the epoch, which reads as midnight only in UTC.
    const Case cases[] = {
        {"record id", Field(NXFT_RECORD_ID, Int(17)), "{1, 17}"},
        {"unsigned beyond 2^31", Field(NXFT_UNSIGNED, Int(-1)), "{7, -1}"},
        {"enumeration", Field(NXFT_ENUM, Int(3)), "{10, 3}"},
        {"double", Field(NXFT_DOUBLE, Double(2.5)), "{5, 2.5}"},
        {"money", Field(NXFT_MONEY, Double(-0.125)), "{15, -0.125}"},
        {"null double", Field(NXFT_DOUBLE, Double(DBL_MAX)), "{5, <NULL>}"},
        {"date-time", Field(NXFT_DATETIME, Int(86400)), "{6, 1970-01-02 00:00:00}"},
        {"string", Field(NXFT_STRING, Text("M6 \"hex\"")), "{9, \"M6 \"\"hex\"\"\"}"},
        {"null string", Field(NXFT_STRING, Text(nullptr)), "{9, (NULL)}"},
        {"condition", Field(NXFT_CONDITION, conditionValue), "{12, 1}"},
        {"null", Field(NXFT_NULL, Int(99)), "{13, }"},
        {"link", Field(NXFT_LINK, Int(99)), "{14, }"},
        {"blob", Field(NXFT_BLOB, Int(0), 12), "{16, (BLOB)}"},
        {"date-time-ex", Field(NXFT_DATETIME_EX, Word64(dateTimeEx)),
         "{18, 2024-02-29 13:45:30.250}"},
        {"duration-ex", Field(NXFT_DURATION_EX, Word64((90ull << 32) | 6u)), "{19, 90 s}"},
        {"duration-ex of no unit", Field(NXFT_DURATION_EX, Word64((90ull << 32) | 99u)),
         "{19, 386547056739}"},
        {"date", Field(NXFT_DATE, Int(738945)), "{20, 2024-02-29}"},
        {"null date", Field(NXFT_DATE, Int(0)), "{20, <NULL>}"},
        {"time", Field(NXFT_TIME, Int(49530250)), "{21, 13:45:30.250}"},
        {"int64", Field(NXFT_INT64, Word64(0xFFFFFFFFFFFFFFFEull)), "{22, -2}"},
        {"uint64", Field(NXFT_UINT64, Word64(0xFFFFFFFFFFFFFFFEull)), "{23, 18446744073709551614}"},
        {"unknown type", Field(static_cast<NXFieldType>(42), Int(1)), "{42, }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Printed(c.field), c.printed);
    }
    EXPECT_EQ(Printed(static_cast<const RecordField*>(nullptr)), "NULL");
}

TEST_F(LogPrintersTest, RecordsPrintTheirMembersInBraces) {
    const RecordField fields[] = {Field(NXFT_STRING, Text("bolt")), Field(NXFT_INT, Int(4))};
    EXPECT_EQ(Printed(RecordInfo{17, 2, fields}), "{17, [{9, \"bolt\"}, {3, 4}]}");
    // The count says 3 but there is no array, so the printer must check the pointer before it
    // trusts the count.
    EXPECT_EQ(Printed(RecordInfo{-1, 3, nullptr}), "{-1, []}")
        << "a record without fields, whatever its count";

    RecordFieldEx named{N("Qty"), NXFT_INT, Int(4), 0};
    EXPECT_EQ(Printed(named), "\"Qty\"={3, 4}");
    // Unlike a string value, a field's name keeps a braced GUID readable.
    RecordFieldEx guidName{N("{6B29FC40-CA47-1067-B31D-00DD010662DA}"), NXFT_NULL, Int(0), 0};
    EXPECT_EQ(Printed(guidName), "\"{6B29FC40-CA47-1067-B31D-00DD010662DA}\"={13, }")
        << "a name is only quoted";

    // Members print in the order they are declared, enumerations as numbers. The null text and the
    // empty one stay distinct, as (NULL) and "".
    FieldInfo info{N("Name"), NXFT_STRING, 1,        NXAccess{2},  NXAccess{3},
                   0,         nullptr,     N("ref"), -1,           NXVisibility{1},
                   N(""),     40,          0,        NXFI_REQUIRED};
    EXPECT_EQ(Printed(info), "{\"Name\", 9, 1, 2, 3, 0, (NULL), \"ref\", -1, 1, \"\", 40, 0, 1}");

    // The unique code's block holds the message after its NUL.
    const char uniqueCode[] = "E-17\0Name is required";
    // Printing stops at the first NUL, so the message stored behind the code does not reach the
    // log.
    ErrorInfo error{2, 2089, 1, N(uniqueCode), -1};
    EXPECT_EQ(Printed(error), "{2, 2089, 1, \"E-17\", -1}");
    EXPECT_EQ(Printed(static_cast<const ErrorInfo*>(nullptr)), "NULL");

    EXPECT_EQ(Printed(SvcArgInfo{N("Limit"), 1, NXFT_DOUBLE, 0}), "{\"Limit\", 1, 5, 0}");

    // The last two texts, db and Root, are left out of the log, and 86400 prints as a plain
    // number, not as a date.
    NXSessionInfo session{12, N("alice"), N("ws7"), 86400, N("Recalc"), 50, N("db"), N("Root")};
    EXPECT_EQ(Printed(session), "{12, \"alice\", \"ws7\", 86400, \"Recalc\", 50}");

    const NXChar* dependants[] = {N("core"), nullptr};
    EXPECT_EQ(Printed(NXPlugInInfo{N("Audit"), 1, 1, 0, dependants}), "{???}");
}

TEST_F(LogPrintersTest, ServiceArgumentsPrintAsTheirScalarOrTheirArray) {
    // Zeroed, the argument is not marked as an array, so its scalar is what prints.
    SvcArgVal scalar{};
    scalar.scalar = Field(NXFT_INT, Int(5));
    EXPECT_EQ(Printed(scalar), "{3, 5}");

    const FieldValue values[] = {Double(1.5), Double(2)};
    // The leading 1 marks an array: the scalar is ignored, and the two values print as fields of
    // the array's own type, 5.
    SvcArgVal array{1, Field(NXFT_NULL, Int(0)), NXFT_DOUBLE, values, 2};
    EXPECT_EQ(Printed(array), "[{5, 1.5}, {5, 2}]");
    EXPECT_EQ(Printed(&array), "[{5, 1.5}, {5, 2}]");
    EXPECT_EQ(Printed(static_cast<const SvcArgVal*>(nullptr)), "NULL");
}

TEST_F(LogPrintersTest, EventsAndDeltaRecordsPrintTheirParts) {
    const RecordField args[] = {Field(NXFT_STRING, Text("Part")), Field(NXFT_INT, Int(3))};
    // The argument count and the last member are not printed; the length of the bracketed list
    // shows the count.
    NXEvent event{NXEV_NOTIFICATION, 105, 7, 2, args, 0};
    EXPECT_EQ(Printed(event), "{3, 105, 7, [{9, \"Part\"}, {3, 3}]}");

    const DeltaAddedOper opers[] = {{N("Approve")}, {N("Reject")}};
    const NXChar* members[] = {N("Name"), N("Price")};
    // Classes run on in one list without braces of their own: name, condition, then the bracketed
    // members. The second class shows that a missing condition and an empty member list still take
    // their places, so the groups of three can be told apart.
    const DeltaAddedClass classes[] = {{N("Part"), N("Price > 3"), 2, members},
                                       {N("Order"), nullptr, 0, nullptr}};
    DeltaInfo delta{N("D1"), N("Root"), 2, opers, 2, classes};
    EXPECT_EQ(Printed(delta),
              "{\"D1\", \"Root\", [\"Approve\", \"Reject\"], "
              "[\"Part\", \"Price > 3\", [\"Name\", \"Price\"], \"Order\", (NULL), []]}");

    EXPECT_EQ(Printed(DeltaLObjInfo{17, N("Part"), 2}), "{17, \"Part\", 2}");
    EXPECT_EQ(Printed(DeltaOperInfo{N("Approve")}), "{\"Approve\"}");
    DeltaFieldInfo changed{N("Price"), Field(NXFT_DOUBLE, Double(1)), Field(NXFT_NULL, Int(0))};
    EXPECT_EQ(Printed(changed), "{\"Price\", {5, 1}, {13, }}");
}

TEST_F(LogPrintersTest, ArraysPrintTheirElementsInBrackets) {
    const int values[] = {3, -1, 7};
    EXPECT_EQ(Printed(NXArrayOf(values, 3u)), "[3, -1, 7]");
    EXPECT_EQ(Printed(NXArrayOf(values, 0u)), "[]");
    // Counts are judged as signed 32-bit numbers. 0xFFFFFFFE is -2 and 0x80000000 the lowest such
    // number; taken as unsigned, either would send the printer far past the three elements.
    EXPECT_EQ(Printed(NXArrayOf(values, -2)), "[]") << "a negative count holds nothing";
    EXPECT_EQ(Printed(NXArrayOf(values, 0xFFFFFFFEu)), "[]") << "nor one made unsigned";
    EXPECT_EQ(Printed(NXArrayOf(values, 0x80000000u)), "[]") << "nor one made unsigned";
    EXPECT_EQ(Printed(NXArrayOf(static_cast<const int*>(nullptr), 5u)), "[]")
        << "no data prints as empty whatever the count";

    NXMETA_HDLS* metas[] = {reinterpret_cast<NXMETA_HDLS*>(0x10),
                            reinterpret_cast<NXMETA_HDLS*>(0x20)};
    EXPECT_EQ(Printed(NXArrayOf(metas, 2u)), "[?, ?]");
    const NXChar* names[] = {N("Part"), nullptr};
    EXPECT_EQ(Printed(NXArrayOf(names, 2u)), "[\"Part\", (NULL)]");
    // The same handle twice in one array gets one id, since elements are numbered like single
    // handles.
    NXSIGNAL_HDLS* signals[] = {reinterpret_cast<NXSIGNAL_HDLS*>(0x10),
                                reinterpret_cast<NXSIGNAL_HDLS*>(0x10)};
    EXPECT_EQ(Printed(NXArrayOf(signals, 2u)), "[1, 1]");
}

}  // namespace
