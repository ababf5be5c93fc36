/*
 * Checks how a D4Type describes an attribute: the framework and native types it reports, its dump
 * text, its default values and the VARIANTs it makes. Small builders make the types, and
 * table-driven tests run them through GetType, GetNativeType, Dump, DefaultValue and AsVariant,
 * with a name in each row to identify a failure. Errors come back in two ways. Setters that do not
 * fit the type add to the adapter's error list and leave the type as it was, while AsVariant
 * throws a ZTXStatus. The fixture supplies the class that the reference types point to.
 */
#include "D4Type.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "D4Adapter.h"
#include "D4Class.h"
#include "D4Manager.h"
#include "KCDateTime.h"
#include "KCString.h"
#include "ZTXAdapter.h"
#include "ZTXTestDoubles.h"

namespace {

// A class to refer to, named "Line".
class D4TypeTest : public ::testing::Test {
  protected:
    // The order of these members matters: the connection is built from the adapter, the manager
    // from the connection, and the class is made by the manager. Members are initialised in
    // declaration order and destroyed in reverse, so moving one up would use an object not yet
    // built.
    ztxtest::TestAdapter adapter_;
    ztxtest::TestConnection connection_{adapter_};
    D4Manager manager_{connection_, u"lib"};
    D4Class* line_ = manager_.NewClass(u"Line");
};

// Sets the variant type and nothing else, so length, string type and cardinality keep the values a
// new D4Type starts with.
D4Type Scalar(VARENUM type) {
    D4Type t;
    t.SetVarType(type);
    return t;
}

// The variant type has to be VT_BSTR before the string type is set. On another type SetStringType
// reports an error and changes nothing, as StringSettingsAreForStringsOnly shows for VT_I4.
D4Type DateString() {
    D4Type t = Scalar(VT_BSTR);
    t.SetStringType(D4Type::kDateString);
    return t;
}

// As with DateString, the string type comes first or SetLength would be refused. A length of 0
// stands for no limit: the conversion test passes 70000 characters through StringOf(0).
D4Type StringOf(USHORT length) {
    D4Type t = Scalar(VT_BSTR);
    t.SetLength(length);
    return t;
}

// Sets no variant type, since the cardinality alone decides between an object and a vector. A null
// class is allowed and makes the type kEmpty, though its dump still says object or vector.
D4Type Reference(D4Type::D4Cardinality cardinality, D4Class* referenced) {
    D4Type t;
    t.RefersTo(cardinality, referenced);
    return t;
}

std::string DumpOf(const D4Type& type) {
    std::ostringstream out;
    type.Dump(out);
    return out.str();
}

// The framework type is what callers see and the native type is how the value is held. They differ
// in a single row, the date held as text, which is kDateTime to the framework and kString
// natively.
struct TypeCase {
    const char* what;
    D4Type type;
    ZTX::DataType framework;
    ZTX::DataType native;
    std::string dump;
};

TEST_F(D4TypeTest, FrameworkTypesAndDumps) {
    const std::vector<TypeCase> cases = {
        {"nothing set", D4Type(), ZTX::kEmpty, ZTX::kEmpty, "????"},
        {"null", Scalar(VT_NULL), ZTX::kNull, ZTX::kNull, "null"},
        {"i2", Scalar(VT_I2), ZTX::kInteger, ZTX::kInteger, "i2"},
        {"i4", Scalar(VT_I4), ZTX::kInteger, ZTX::kInteger, "i4"},
        {"bool", Scalar(VT_BOOL), ZTX::kInteger, ZTX::kInteger, "bool"},
        {"i1", Scalar(VT_I1), ZTX::kInteger, ZTX::kInteger, "i1"},
        {"ui1", Scalar(VT_UI1), ZTX::kInteger, ZTX::kInteger, "ui1"},
        {"ui2", Scalar(VT_UI2), ZTX::kInteger, ZTX::kInteger, "ui2"},
        {"ui4", Scalar(VT_UI4), ZTX::kInteger, ZTX::kInteger, "ui4"},
        {"i8", Scalar(VT_I8), ZTX::kInteger, ZTX::kInteger, "i8"},
        {"ui8", Scalar(VT_UI8), ZTX::kInteger, ZTX::kInteger, "ui8"},
        {"int", Scalar(VT_INT), ZTX::kInteger, ZTX::kInteger, "int"},
        {"uint", Scalar(VT_UINT), ZTX::kInteger, ZTX::kInteger, "uint"},
        {"r4", Scalar(VT_R4), ZTX::kFloat, ZTX::kFloat, "float"},
        {"r8", Scalar(VT_R8), ZTX::kFloat, ZTX::kFloat, "double"},
        {"date", Scalar(VT_DATE), ZTX::kDateTime, ZTX::kDateTime, "date"},
        {"plain string", Scalar(VT_BSTR), ZTX::kString, ZTX::kString, "string"},
        {"string of 40", StringOf(40), ZTX::kString, ZTX::kString, "string(40)"},
        {"date as text", DateString(), ZTX::kDateTime, ZTX::kString, "date(10)"},
        {"currency", Scalar(VT_CY), ZTX::kEmpty, ZTX::kEmpty, "????"},
        {"error", Scalar(VT_ERROR), ZTX::kEmpty, ZTX::kEmpty, "????"},
        {"variant", Scalar(VT_VARIANT), ZTX::kEmpty, ZTX::kEmpty, "????"},
        {"unknown", Scalar(VT_UNKNOWN), ZTX::kEmpty, ZTX::kEmpty, "????"},
        {"decimal", Scalar(VT_DECIMAL), ZTX::kEmpty, ZTX::kEmpty, "????"},
        {"optional reference", Reference(D4Type::kOptional, line_), ZTX::kObject, ZTX::kObject,
         "object(Line)"},
        {"one reference", Reference(D4Type::kOne, line_), ZTX::kObject, ZTX::kObject,
         "object(Line)"},
        {"one or more", Reference(D4Type::kOneOrMore, line_), ZTX::kVector, ZTX::kVector,
         "vector(Line)"},
        {"zero or more", Reference(D4Type::kZeroOrMore, line_), ZTX::kVector, ZTX::kVector,
         "vector(Line)"},
        {"reference to no class", Reference(D4Type::kOne, nullptr), ZTX::kEmpty, ZTX::kEmpty,
         "object(?\?\?\?)"},
        {"vector of no class", Reference(D4Type::kZeroOrMore, nullptr), ZTX::kEmpty, ZTX::kEmpty,
         "vector(?\?\?\?)"},
    };
    // The checks are EXPECTs, so one wrong row does not hide the rows after it.
    for (const TypeCase& c : cases) {
        EXPECT_EQ(c.type.GetType(), c.framework) << c.what;
        EXPECT_EQ(c.type.GetNativeType(), c.native) << c.what;
        EXPECT_EQ(DumpOf(c.type), c.dump) << c.what;
    }
}

// DefaultValue(false) gives the lower end of a range and DefaultValue(true) the upper end. The
// lower end is 0 for the signed integers as well: i2 runs from 0 to 32767 here, although AsVariant
// accepts -32768 for it. Types without a usable range, such as r8 or a string without length, give
// the same value for both ends.
TEST_F(D4TypeTest, DefaultValuesOpenAndCloseARange) {
    struct Case {
        const char* what;
        D4Type type;
        ZTXData minimum;
        ZTXData maximum;
    };
    // The upper end of a string repeats U+FFFD up to the type's length, so a length of 3 gives
    // three of them. Without a length there is nothing to fill and the text stays empty. For ui4
    // the upper end is a floating-point value, as 4294967295 is above the largest signed 32-bit
    // number, 2147483647.
    const std::vector<Case> cases = {
        {"i2", Scalar(VT_I2), ZTXData(0, ZTX::kInteger), ZTXData(32767, ZTX::kInteger)},
        {"i1", Scalar(VT_I1), ZTXData(0, ZTX::kInteger), ZTXData(127, ZTX::kInteger)},
        {"ui1", Scalar(VT_UI1), ZTXData(0, ZTX::kInteger), ZTXData(255, ZTX::kInteger)},
        {"ui2", Scalar(VT_UI2), ZTXData(0, ZTX::kInteger), ZTXData(65535, ZTX::kInteger)},
        // Past the framework's integers: all bits set would read as -1.
        {"ui4", Scalar(VT_UI4), ZTXData(0, ZTX::kInteger), ZTXData(4294967295.0)},
        {"uint", Scalar(VT_UINT), ZTXData(0, ZTX::kInteger), ZTXData(4294967295.0)},
        {"i4", Scalar(VT_I4), ZTXData(0, ZTX::kInteger), ZTXData(2147483647, ZTX::kInteger)},
        {"bool", Scalar(VT_BOOL), ZTXData(0, ZTX::kInteger), ZTXData(2147483647, ZTX::kInteger)},
        {"r8", Scalar(VT_R8), ZTXData(0.0), ZTXData(0.0)},
        {"date", Scalar(VT_DATE), ZTXData(KCDateTime::minimum), ZTXData(KCDateTime::maximum)},
        {"date as text", DateString(), ZTXData(KCDateTime::minimum), ZTXData(KCDateTime::maximum)},
        {"string of 3", StringOf(3), ZTXData(std::u16string_view()),
         ZTXData(std::u16string_view(u"\uFFFD\uFFFD\uFFFD"))},
        {"string without length", Scalar(VT_BSTR), ZTXData(std::u16string_view()),
         ZTXData(std::u16string_view())},
        {"decimal", Scalar(VT_DECIMAL), ZTXData(), ZTXData()},
        {"vector", Reference(D4Type::kZeroOrMore, line_), ZTXData(), ZTXData()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.type.DefaultValue(false), c.minimum) << c.what;
        EXPECT_EQ(c.type.DefaultValue(true), c.maximum) << c.what;
    }
    // A single reference is checked apart from the table, because its default is an invalid object
    // that still carries the type kObject. A vector, by contrast, gives a plain empty value.
    for (bool maximum : {false, true}) {
        ZTXData object = Reference(D4Type::kOne, line_).DefaultValue(maximum);
        EXPECT_EQ(object.GetType(), ZTX::kObject);
        EXPECT_FALSE(object.AsObject().IsValid());
    }
}

TEST_F(D4TypeTest, StringSettingsAreForStringsOnly) {
    D4Type integer = Scalar(VT_I4);
    // The count marks where this test's own errors begin, so that gTakeErrorsAfter returns just
    // those added by the two calls below.
    unsigned before = ZTXAdapter::gGetErrorCount();
    integer.SetLength(12);
    integer.SetStringType(D4Type::kDateString);
    ZTXStatus errors = ZTXAdapter::gTakeErrorsAfter(before);
    // Two errors must be there before GetVal may read entries 0 and 1, hence the ASSERT. Both have
    // the same code, so the line is what tells them apart.
    ASSERT_EQ(errors.GetNbStatus(), 2u);
    EXPECT_EQ(errors.GetVal(0).code, 3071);
    EXPECT_EQ(errors.GetVal(0).line, 149u);
    EXPECT_EQ(errors.GetVal(1).code, 3071);
    EXPECT_EQ(errors.GetVal(1).line, 130u);
    // A refused setting must leave no trace: the type is still VT_I4, with length 0 and the plain
    // string type.
    EXPECT_EQ(integer.GetVarType(), VT_I4);
    EXPECT_EQ(integer.GetLength(), 0);
    EXPECT_EQ(integer.GetStringType(), D4Type::kPlainString);

    // Nobody sets a length here. Choosing kDateString sets it to kDateLength, which the dump table
    // shows as "date(10)".
    D4Type date = DateString();
    EXPECT_EQ(date.GetLength(), D4Type::kDateLength);
    // The count is back at its starting value, which shows both that taking the errors removed
    // them and that the settings on a real string added none.
    EXPECT_EQ(ZTXAdapter::gGetErrorCount(), before);
}

// A value as the layer takes it for a type: a date held as text from a
// date, the layer's own null where it has one, and a refusal, naming the
// attribute, for what the type cannot hold.
TEST_F(D4TypeTest, ValuesBecomeWhatTheLayerTakesOrAreRefused) {
    // A null is a value of type kNull, whatever number it carries. It is not the same as
    // ZTXData(), which holds no value at all.
    const ZTXData null(LONG{0}, ZTX::kNull);
    struct Case {
        const char* what;
        D4Type type;
        ZTXData value;
        // VT_ERROR is only a marker in this table and is never expected in a VARIANT. For VT_NULL
        // and VT_EMPTY the kind is the whole expectation, and the made text is left empty.
        VARTYPE kind;            // of the VARIANT made, VT_ERROR when refused
        std::u16string made;     // its text or number as text
        std::u16string refusal;  // the refusal's text
    };
    const std::u16string dateText = u"2026-02-03";
    // Two refusals are easily confused. Message 12094 is for a whole number outside the range,
    // message 12137 for something that is no whole number: for VT_I2 the text "4294967296" gives
    // the first and "abc" the second. The text "4294967295.0000001" must give 12137, although a
    // double rounds it to 4294967295, since doubles of that size lie about 0.0000005 apart. VT_I2
    // values travel as VT_I4, and VT_R4 is checked against the range of a double. Message 12120
    // counts positions from 1, so the stray unit after "ab" is at 3.
    const Case cases[] = {
        {"a short text", StringOf(3), ZTXData(u"abc"), VT_BSTR, u"abc", u""},
        {"a text longer than its length", StringOf(3), ZTXData(u"abcd"), VT_ERROR, u"",
         D4Adapter::GetMessage(12095, u"A", 3, 4)},
        {"a text without length", StringOf(0), ZTXData(std::u16string(70000, u'x')), VT_BSTR,
         std::u16string(70000, u'x'), u""},
        {"a null text", StringOf(3), null, VT_ERROR, u"", D4Adapter::GetMessage(12093, u"A")},
        {"a null number", Scalar(VT_I4), null, VT_ERROR, u"", D4Adapter::GetMessage(12093, u"A")},
        {"a null date held as text", DateString(), null, VT_BSTR, u"", u""},
        {"a date held as text", DateString(),
         ZTXData(KCDateTime(u"2026-02-03", u"%Y-%m-%d", KCDateTime::localTimeZone)), VT_BSTR,
         dateText, u""},
        {"a text that is no date, where a date is held as text", DateString(), ZTXData(u"notadate"),
         VT_ERROR, u"", D4Adapter::GetMessage(12141, u"\"notadate\"", u"A")},
        {"a text that is no date", Scalar(VT_DATE), ZTXData(u"notadate"), VT_ERROR, u"",
         D4Adapter::GetMessage(12141, u"\"notadate\"", u"A")},
        {"a null date", Scalar(VT_DATE), null, VT_NULL, u"", u""},
        {"a null object", Reference(D4Type::kOne, line_), null, VT_EMPTY, u"", u""},
        {"a small number within its range", Scalar(VT_I2), ZTXData(-32768), VT_I4, u"-32768", u""},
        {"a small number beyond its range", Scalar(VT_I2), ZTXData(100000), VT_ERROR, u"",
         D4Adapter::GetMessage(12094, 100000, u"A", -32768, 32767)},
        {"a text for a small number", Scalar(VT_I2), ZTXData(u"abc"), VT_ERROR, u"",
         D4Adapter::GetMessage(12137, u"\"abc\"", u"A", -32768, 32767)},
        {"a text past 32 bits for a small number", Scalar(VT_I2), ZTXData(u"4294967296"), VT_ERROR,
         u"", D4Adapter::GetMessage(12094, u"4294967296", u"A", -32768, 32767)},
        {"the smallest signed number as a text", Scalar(VT_I4), ZTXData(u"-2147483648"), VT_I4,
         u"-2147483648", u""},
        {"a text for a signed number", Scalar(VT_I4), ZTXData(u"abc"), VT_ERROR, u"",
         D4Adapter::GetMessage(12137, u"\"abc\"", u"A", -2147483648, 2147483647)},
        {"a fraction for a signed number", Scalar(VT_I4), ZTXData(2.5), VT_ERROR, u"",
         D4Adapter::GetMessage(12137, u"2.5", u"A", -2147483648, 2147483647)},
        {"a signed number past 32 bits, as a text", Scalar(VT_I4), ZTXData(u"2147483648"), VT_ERROR,
         u"", D4Adapter::GetMessage(12094, u"2147483648", u"A", -2147483648, 2147483647)},
        {"a signed number past 32 bits, as a float", Scalar(VT_INT), ZTXData(-1099511627776.0),
         VT_ERROR, u"",
         D4Adapter::GetMessage(12094, u"-1099511627776", u"A", -2147483648, 2147483647)},
        {"a text for a floating-point number", Scalar(VT_R8), ZTXData(u"abc"), VT_ERROR, u"",
         D4Adapter::GetMessage(12140, u"\"abc\"", u"A", u"-1.7976931348623157e+308",
                               u"1.7976931348623157e+308")},
        {"a number beyond a double", Scalar(VT_R4), ZTXData(u"1e999"), VT_ERROR, u"",
         D4Adapter::GetMessage(12140, u"\"1e999\"", u"A", u"-1.7976931348623157e+308",
                               u"1.7976931348623157e+308")},
        {"a negative byte", Scalar(VT_UI1), ZTXData(-1), VT_ERROR, u"",
         D4Adapter::GetMessage(12094, -1, u"A", 0, 255)},
        {"an unsigned number", Scalar(VT_UI4), ZTXData(7), VT_UI4, u"7", u""},
        {"the largest unsigned number as a text", Scalar(VT_UI4), ZTXData(u"4294967295"), VT_UI4,
         u"4294967295", u""},
        {"the largest unsigned number as a float", Scalar(VT_UINT), ZTXData(4294967295.0), VT_UI4,
         u"4294967295", u""},
        {"a negative unsigned number", Scalar(VT_UI4), ZTXData(-1), VT_ERROR, u"",
         D4Adapter::GetMessage(12094, u"-1", u"A", 0, 4294967295u)},
        {"an unsigned number past its range", Scalar(VT_UI4), ZTXData(u"4294967296"), VT_ERROR, u"",
         D4Adapter::GetMessage(12094, u"4294967296", u"A", 0, 4294967295u)},
        {"a fraction for an unsigned number", Scalar(VT_UI4), ZTXData(2.5), VT_ERROR, u"",
         D4Adapter::GetMessage(12137, u"2.5", u"A", 0, 4294967295u)},
        {"a text for an unsigned number", Scalar(VT_UI4), ZTXData(u"abc"), VT_ERROR, u"",
         D4Adapter::GetMessage(12137, u"\"abc\"", u"A", 0, 4294967295u)},
        {"an exponent in a text for an unsigned number", Scalar(VT_UI4), ZTXData(u"1e3"), VT_ERROR,
         u"", D4Adapter::GetMessage(12137, u"\"1e3\"", u"A", 0, 4294967295u)},
        {"a fraction a double would round away, in a text for an unsigned number", Scalar(VT_UI4),
         ZTXData(u"4294967295.0000001"), VT_ERROR, u"",
         D4Adapter::GetMessage(12137, u"\"4294967295.0000001\"", u"A", 0, 4294967295u)},
        {"a character of two units", StringOf(0), ZTXData(u"a\U0001F600"), VT_BSTR, u"a\U0001F600",
         u""},
        {"half a character", StringOf(0),
         ZTXData(std::u16string_view(u"ab\xD83D"
                                     "c")),
         VT_ERROR, u"", D4Adapter::GetMessage(12120, u"A", 3, u"U+D83D")},
        {"the second half of a character alone", StringOf(0),
         ZTXData(std::u16string_view(u"\xDE00")), VT_ERROR, u"",
         D4Adapter::GetMessage(12120, u"A", 1, u"U+DE00")},
        {"half a character at the end", StringOf(0), ZTXData(std::u16string_view(u"a\xD83D")),
         VT_ERROR, u"", D4Adapter::GetMessage(12120, u"A", 2, u"U+D83D")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each row, so a kind left by an earlier row cannot pass for this row's
        // result.
        com::Variant out;
        std::u16string refusal;
        // AsVariant reports a refusal by throwing, so the text stays empty when the value is
        // taken. Comparing it for each row also catches a refusal nobody expected.
        try {
            c.type.AsVariant(out, c.value, u"A");
        } catch (const ZTXStatus& refused) {
            EXPECT_TRUE(refused.IsError());
            refusal = refused.GetVal(0).text;
        }
        EXPECT_EQ(refusal, c.refusal);
        // A null object also ends as VT_EMPTY, but without a refusal. The text compared above is
        // what separates the two outcomes.
        if (c.kind == VT_ERROR) {
            EXPECT_EQ(out.Type(), VT_EMPTY) << "a refused value reaches nothing";
            continue;
        }
        // This has to be fatal, as the kind decides which member of the VARIANT's union may be
        // read below.
        ASSERT_EQ(out.Type(), c.kind);
        if (c.kind == VT_BSTR) {
            // The length comes from the BSTR itself instead of a search for the terminator, so
            // text after an embedded null character would be compared too. SysStringLen gives 0
            // for a null BSTR.
            EXPECT_EQ(std::u16string(out.Get().bstrVal, SysStringLen(out.Get().bstrVal)), c.made);
        } else if (c.kind == VT_I4) {
            EXPECT_EQ(KCString::FromInt(out.Get().lVal).str(), c.made);
        } else if (c.kind == VT_UI4) {
            EXPECT_EQ(KCString::FromUInt(out.Get().ulVal).str(), c.made);
        }
    }
}

}  // namespace
