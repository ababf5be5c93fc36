/*
 * Checks the value type: how each kind of value is read, converted, quoted and compared, and who
 * owns the texts, objects and vectors it holds. Most tests run over a table of cases and name the
 * failing row in their message. A failed reading gives the caller's default, while a failed
 * conversion gives a null value and, through As, one status on the global error list. The
 * ownership tests compare pointers and reference counts, since equal contents would not tell a
 * copy from a borrowed value.
 */
#include "ZTXData.h"

#include <gtest/gtest.h>

#include <memory>

#include "ComValues.h"
#include "KCSmartPtr.h"
#include "ZTXTestDoubles.h"
#include "ZTXVector.h"

namespace {

using ztxtest::TestAdapter;
using ztxtest::TestClass;
using ztxtest::TestConnection;
using ztxtest::TestObject;

// The default of -1 marks a reading that cannot be made, so it shows apart from a real 0, as for
// false.
TEST(ZTXData, ReadingsOfEachType) {
    struct Case {
        const char* what;
        ZTXData value;
        ZTX::DataType type;
        LONG integer;    // AsInteger(-1)
        double real;     // AsFloat(-1)
        ZTXString text;  // AsString()
    };
    // The length is given, so the blob is exactly two bytes, without the terminator of the
    // literal; as text each byte becomes two hexadecimal digits, 01AB.
    const KCBlob blob("\x01\xAB", 2);
    // A float read as an integer loses its fraction, 2.5 giving 2, but 1e12 does not fit 32 bits
    // and gives the default. Dates count days, with 1 as 0001-01-01. Times count milliseconds:
    // 3723004 is 3600000 + 2 * 60000 + 3 * 1000 + 4, so 01:02:03.004. An integer given with a type
    // that has none, such as kObject, makes a null value.
    const Case cases[] = {
        {"empty", ZTXData(), ZTX::kEmpty, -1, -1, u""},
        {"null", ZTXData(0, ZTX::kNull), ZTX::kNull, -1, -1, u""},
        {"true", ZTXData(true), ZTX::kBoolean, 1, 1, u"TRUE"},
        {"false from integer", ZTXData(0, ZTX::kBoolean), ZTX::kBoolean, 0, 0, u"FALSE"},
        {"integer", ZTXData(42), ZTX::kInteger, 42, 42, u"42"},
        {"duration", ZTXData(-7, ZTX::kDuration), ZTX::kDuration, -7, -7, u"-7"},
        {"enumeration", ZTXData(3, ZTX::kEnumeration), ZTX::kEnumeration, 3, 3, u"3"},
        {"type without integers", ZTXData(5, ZTX::kObject), ZTX::kNull, -1, -1, u""},
        {"float", ZTXData(2.5), ZTX::kFloat, 2, 2.5, u"2.5"},
        {"float beyond 32 bits", ZTXData(1e12), ZTX::kFloat, -1, 1e12, u"1e+12"},
        {"number text", ZTXData(u"123"), ZTX::kString, 123, 123, u"123"},
        {"other text", ZTXData(u"abc"), ZTX::kString, -1, -1, u"abc"},
        {"null pointer text", ZTXData(static_cast<const char16_t*>(nullptr)), ZTX::kString, -1, -1,
         u""},
        {"date", ZTXData(KCDateEx::FromRaw(738000)), ZTX::kDate, 738000, -1, u"2021-07-29"},
        {"time", ZTXData(KCTimeEx::FromRaw(3723004)), ZTX::kTime, 3723004, -1, u"01:02:03.004"},
        {"blob", ZTXData(blob), ZTX::kBlob, -1, -1, u"01AB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.GetType(), c.type) << c.what;
        EXPECT_EQ(c.value.AsInteger(-1), c.integer) << c.what;
        EXPECT_EQ(c.value.AsFloat(-1), c.real) << c.what;
        EXPECT_EQ(c.value.AsString(), c.text) << c.what;
    }
}

TEST(ZTXData, TextsAreBorrowedOrCopied) {
    // An array that can be written to, so that the change below tells the two apart: the borrowed
    // value follows it to "xbc" and the copy keeps "abc". A borrowed text must therefore outlive
    // the value.
    char16_t text[] = u"abc";
    const ZTXData borrowed(text, ZTX::kBorrow);
    const ZTXData copied(text, ZTX::kCopy);
    EXPECT_EQ(borrowed.AsCharP(nullptr), text);
    EXPECT_NE(copied.AsCharP(nullptr), text);
    text[0] = u'x';
    EXPECT_EQ(borrowed.AsString(), u"xbc");
    EXPECT_EQ(copied.AsString(), u"abc");

    // A taken text is freed by the value (under ASan a leak would show).
    char16_t* taken = new char16_t[3]{u'h', u'i', u'\0'};
    EXPECT_EQ(ZTXData(taken, ZTX::kTakeOwnership).AsString(), u"hi");
}

TEST(ZTXData, AsCharPOfAValueThatIsNoTextStaysValid) {
    const ZTXData number(1234);
    // A number has no characters to point to, so the value makes the text and keeps it. The second
    // call must give the same pointer, or the first one would have lost its text.
    const char16_t* first = number.AsCharP(u"-");
    EXPECT_EQ(std::u16string_view(first), u"1234");
    EXPECT_EQ(number.AsCharP(u"-"), first);
    ZTXData copy = number;
    // Replacing the copy must not free or change the text handed out by the original, even though
    // the copy was made after that text existed.
    copy = ZTXData(5);
    EXPECT_EQ(std::u16string_view(first), u"1234");
    EXPECT_EQ(std::u16string_view(copy.AsCharP(u"-")), u"5");
    // An empty or null value has no text, so the caller's default comes back as it is, a null
    // pointer included.
    EXPECT_EQ(ZTXData().AsCharP(u"default"), std::u16string_view(u"default"));
    EXPECT_EQ(ZTXData(0, ZTX::kNull).AsCharP(nullptr), nullptr);
}

TEST(ZTXData, QuotingAndCutting) {
    struct Case {
        ZTXData value;
        char16_t quote;
        unsigned maxLength;
        ZTXString text;
    };
    // A quote inside the text is doubled: ab"c becomes "ab""c". The maximum length counts the text
    // without its quotes, so abcdef cut to 3 gives 'abc'. Numbers and booleans stay bare, dates
    // are quoted, and a null gives nothing at all, unlike an empty text, which gives a pair of
    // quotes.
    const Case cases[] = {
        {ZTXData(u"ab\"c"), u'"', 65535, u"\"ab\"\"c\""},
        {ZTXData(u"abcdef"), u'\'', 3, u"'abc'"},
        {ZTXData(u""), u'"', 65535, u"\"\""},
        {ZTXData(17), u'"', 65535, u"17"},
        {ZTXData(true), u'"', 65535, u"TRUE"},
        {ZTXData(KCDateEx::FromRaw(1)), u'"', 65535, u"\"0001-01-01\""},
        {ZTXData(0, ZTX::kNull), u'"', 65535, u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.AsString({}, c.quote, c.maxLength), c.text) << KCString(c.text).AsUTF8();
    }
    EXPECT_EQ(ZTXData(KCDateEx::FromRaw(738000)).AsString(u"%d.%m.%Y"), u"29.07.2021");
}

TEST(ZTXData, ConversionsGiveNullWhenTheyCannotBeMade) {
    struct Case {
        const char* what;
        ZTXData value;
        ZTX::DataType to;
        ZTXData expected;
    };
    // A conversion from float to integer cuts, so 2.9 gives 2 and not 3. Null and empty values
    // pass through unchanged whatever the target type is, and so an empty value stays different
    // from a null.
    const Case cases[] = {
        {"text to integer", ZTXData(u"12"), ZTX::kInteger, ZTXData(12)},
        {"word to integer", ZTXData(u"x"), ZTX::kInteger, ZTXData(0, ZTX::kNull)},
        {"float to integer", ZTXData(2.9), ZTX::kInteger, ZTXData(2)},
        {"integer to float", ZTXData(3), ZTX::kFloat, ZTXData(3.0)},
        {"integer to text", ZTXData(5), ZTX::kWideString, ZTXData(u"5")},
        {"integer to enumeration", ZTXData(5), ZTX::kEnumeration, ZTXData(5, ZTX::kEnumeration)},
        {"integer to date-time", ZTXData(5), ZTX::kDateTime, ZTXData(0, ZTX::kNull)},
        {"text to date", ZTXData(u"2021-07-29"), ZTX::kDate, ZTXData(KCDateEx::FromRaw(738000))},
        {"word to date", ZTXData(u"soon"), ZTX::kDate, ZTXData(0, ZTX::kNull)},
        {"text to time", ZTXData(u"01:00:00"), ZTX::kTime, ZTXData(KCTimeEx::FromRaw(3600000))},
        {"null stays null", ZTXData(0, ZTX::kNull), ZTX::kInteger, ZTXData(0, ZTX::kNull)},
        {"empty stays empty", ZTXData(), ZTX::kString, ZTXData()},
        {"text to blob", ZTXData(u"01"), ZTX::kBlob, ZTXData(0, ZTX::kNull)},
    };
    for (const Case& c : cases) {
        // Equality needs the same type as well, so this also checks that the result has the type
        // asked for.
        EXPECT_TRUE(c.value.As(c.to) == c.expected) << c.what;
    }
}

// A caller that converts several values learns from the global error list
// whether one failed, so each failure must add exactly one status there and
// a success none; a probe (TryAs) never adds any.
TEST(ZTXData, FailedConversionGrowsTheGlobalErrorListByOne) {
    struct Case {
        const char* what;
        ZTXData value;
        ZTX::DataType to;
        bool converts;
    };
    TestAdapter adapter;
    auto* connection = new TestConnection(adapter);
    const KCSmartPtr<TestClass> cls(new TestClass(*connection, u"C", {}));
    const ZTXObject object = cls->NewObject();
    const KCBlob blob("\x01", 1);
    // Two rows stand for conversions that succeed without a usable value, "null to integer" and
    // "empty to date". They must not report anything, although the first gives a null just as a
    // failure does.
    const Case cases[] = {
        {"word to boolean", ZTXData(u"x"), ZTX::kBoolean, false},
        {"number text to boolean", ZTXData(u"1"), ZTX::kBoolean, true},
        {"word to integer", ZTXData(u"x"), ZTX::kInteger, false},
        {"float to integer", ZTXData(2.5), ZTX::kInteger, true},
        {"word to float", ZTXData(u"x"), ZTX::kFloat, false},
        {"integer to float", ZTXData(2), ZTX::kFloat, true},
        {"word to date-time", ZTXData(u"x"), ZTX::kDateTime, false},
        {"date to date-time", ZTXData(KCDateEx::FromRaw(738000)), ZTX::kDateTime, true},
        {"word to duration", ZTXData(u"x"), ZTX::kDuration, false},
        {"integer to duration", ZTXData(5), ZTX::kDuration, true},
        {"object to string", ZTXData(object), ZTX::kString, true},
        {"blob to wide string", ZTXData(blob), ZTX::kWideString, true},
        {"word to enumeration", ZTXData(u"x"), ZTX::kEnumeration, false},
        {"boolean to enumeration", ZTXData(true), ZTX::kEnumeration, true},
        {"integer to vector", ZTXData(5), ZTX::kVector, false},
        {"integer to object", ZTXData(5), ZTX::kObject, false},
        {"object to object", ZTXData(object), ZTX::kObject, true},
        {"text to blob", ZTXData(u"01"), ZTX::kBlob, false},
        {"word to date", ZTXData(u"soon"), ZTX::kDate, false},
        {"text to date", ZTXData(u"2021-07-29"), ZTX::kDate, true},
        {"word to time", ZTXData(u"late"), ZTX::kTime, false},
        {"text to time", ZTXData(u"01:00:00"), ZTX::kTime, true},
        {"null to integer", ZTXData(0, ZTX::kNull), ZTX::kInteger, true},
        {"empty to date", ZTXData(), ZTX::kDate, true},
    };
    // The check below needs a count of 0 from the first row on, so statuses from earlier tests
    // must go.
    ZTXAdapter::gGetError(true);
    for (const Case& c : cases) {
        // The probe runs before the real conversion, so that a status it added would be seen by
        // itself.
        const ZTXData probed = c.value.TryAs(c.to);
        EXPECT_EQ(ZTXAdapter::gGetErrorCount(), 0u) << c.what;
        const ZTXData converted = c.value.As(c.to);
        EXPECT_TRUE(converted == probed) << c.what;
        // Reading empties the list as well, so each row starts from nothing.
        const ZTXStatus reported = ZTXAdapter::gGetError(true);
        EXPECT_EQ(reported.GetNbStatus(), c.converts ? 0u : 1u) << c.what;
        // The null alone cannot tell a failure from a converted null; the status 3030 does.
        if (!c.converts) {
            EXPECT_TRUE(converted.IsNull()) << c.what;
            EXPECT_EQ(reported.GetCode(), 3030) << c.what;
            EXPECT_EQ(reported.GetSeverity(), ZTX::kError) << c.what;
        }
    }
    connection->Release();
}

// A BSTR carries its length, so a text with a zero inside must arrive whole: "in\0side" has 7
// characters, and reading up to the first zero would give 2.
TEST(ZTXData, AsBSTRGivesTheTextOfEachValue) {
    struct Case {
        ZTXData value;
        ZTXString text;
    };
    const Case cases[] = {
        {ZTXData(u"a\u00e9b"), u"a\u00e9b"},
        {ZTXData(ZTXString(u"in\0side", 7)), ZTXString(u"in\0side", 7)},
        {ZTXData(42), u"42"},
        {ZTXData(true), u"TRUE"},
        {ZTXData(0, ZTX::kNull), u""},
        {ZTXData(), u""},
    };
    for (const Case& c : cases) {
        BSTR text = c.value.AsBSTR();
        // Null and empty values also give a string, of length 0, and not a null pointer. The
        // caller owns it and frees it with SysFreeString.
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(ZTXString(text, SysStringLen(text)), c.text);
        // The terminator lies after the counted characters, for callers that read up to a zero.
        EXPECT_EQ(text[SysStringLen(text)], u'\0');
        SysFreeString(text);
    }
}

TEST(ZTXData, EqualityNeedsTheSameTypeAndValue) {
    struct Case {
        ZTXData a;
        ZTXData b;
        bool equal;
    };
    // One row borrows this array, so it has to live as long as the table. That value must equal
    // one that owns its text, because ownership plays no part in equality.
    const char16_t narrow[] = u"same";
    const Case cases[] = {
        {ZTXData(u"same"), ZTXData(narrow, ZTX::kBorrow), true},
        {ZTXData(u"same"), ZTXData(u"Same"), false},
        {ZTXData(3), ZTXData(3, ZTX::kEnumeration), false},
        {ZTXData(3), ZTXData(3.0), false},
        {ZTXData(0, ZTX::kNull), ZTXData(0, ZTX::kNull), true},
        {ZTXData(), ZTXData(0, ZTX::kNull), false},
        {ZTXData(true), ZTXData(1, ZTX::kBoolean), true},
        {ZTXData(KCBlob("a", 1)), ZTXData(KCBlob("a", 1)), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal)
            << KCString(c.a.AsString()).AsUTF8() << " / " << KCString(c.b.AsString()).AsUTF8();
        // Asked both ways round, since the rows with two types could otherwise pass by the type of
        // the left side alone.
        EXPECT_EQ(c.b == c.a, c.equal);
    }
}

// Gives the tests a class whose objects can be put into values. The connection is held by a plain
// pointer and released by hand, the class by a smart pointer.
class ZTXDataObjectsTest : public ::testing::Test {
  protected:
    ZTXDataObjectsTest()
        : connection_(new TestConnection(adapter_)),
          class_(new TestClass(*connection_, u"Order", {{u"id", ZTX::kInteger}})) {}
    ~ZTXDataObjectsTest() override { connection_->Release(); }

    TestAdapter adapter_;
    TestConnection* connection_;
    KCSmartPtr<ZTXClass> class_;
};

TEST_F(ZTXDataObjectsTest, ObjectValuesHoldOneReferenceWhateverTheirCopies) {
    int destroyed = 0;
    // The handle returned by NewObject holds the single reference to the new object, so the counts
    // below start from 1.
    ZTXObject object = (new TestObject(*class_, &destroyed))->NewObject();
    {
        const ZTXData value(object);
        const ZTXData copy = value;
        // One reference belongs to the handle and one to the value; the copy shares the value's
        // reference instead of adding a third.
        EXPECT_EQ(object.GetInternalP()->GetRefCount(), 2u);
        EXPECT_EQ(copy.AsObject().GetInternalP(), object.GetInternalP());
        EXPECT_TRUE(copy == value);
        // A value with a single object counts as a vector of one element.
        EXPECT_EQ(copy.As(ZTX::kObject).GetNbElement(), 1u);
    }
    EXPECT_EQ(object.GetInternalP()->GetRefCount(), 1u);
    // Dropping the last handle destroys the object, which shows that the values gave their
    // reference back.
    object = ZTXObject();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(ZTXDataObjectsTest, VectorsAreBorrowedCopiedOrTakenOver) {
    ZTXVector vector;
    vector.Append((new TestObject(*class_))->NewObject());
    vector.Append((new TestObject(*class_))->NewObject());

    const ZTXData borrowed(&vector, ZTX::kBorrow);
    const ZTXData copied(&vector, ZTX::kCopy);
    EXPECT_EQ(borrowed.GetVectorP(), &vector);
    EXPECT_NE(copied.GetVectorP(), &vector);
    // Appended after both values were made: the borrowed one sees three elements, the copied one
    // keeps its two.
    vector.Append((new TestObject(*class_))->NewObject());
    EXPECT_EQ(borrowed.GetNbElement(), 3u);
    EXPECT_EQ(copied.GetNbElement(), 2u);
    // Copying a vector copies the references and not the objects, so both vectors lead to the same
    // object.
    EXPECT_EQ(copied.GetElement(1).GetInternalP(), vector.GetElement(1).GetInternalP());
    // An index past the end gives an invalid object instead of failing.
    EXPECT_FALSE(copied.GetElement(2).IsValid());
    // Read as an object, a vector gives its first element.
    EXPECT_EQ(copied.AsObject().GetInternalP(), vector.GetElement(0).GetInternalP());

    // Taken over: the value frees the vector and gives its references back.
    auto* taken = new ZTXVector(vector);
    // The temporary value ends with this statement and frees the vector with it. Its references
    // are gone before the count below, which would be 4 if they had remained.
    EXPECT_EQ(ZTXData(taken, ZTX::kTakeOwnership).GetNbElement(), 3u);
    EXPECT_EQ(vector.GetElement(0).GetInternalP()->GetRefCount(), 3u);  // vector, copied, here
}

}  // namespace
