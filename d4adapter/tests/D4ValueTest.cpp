// Values between the framework and VARIANTs in both directions, with the
// time zone pinned one hour east of UTC, and the layer's date converter.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "ComClasses.h"
#include "D4Adapter.h"
#include "D4LayerFixture.h"
#include "D4Util.h"
#include "JavaObjects.h"
#include "KCDateTime.h"
#include "KCString.h"
#include "Layer.h"
#include "ZTXTestDoubles.h"

namespace {

// 2004-02-29 12:00:00 UTC.
constexpr LONG kLeapNoon = 1078056000;

class D4Values : public D4LayerTest {};

// Starts from an empty VARIANT each time, so the kind that comes back is the work of the
// conversion. It cannot show that a VARIANT was left alone; the test of business objects calls
// ZTXDataAsVariant itself for that.
com::Variant ToVariant(const ZTXData& value, ZTX::DataType type, bool localTime = false) {
    com::Variant out;
    ZTXDataAsVariant(out, value, type, localTime);
    return out;
}

// The type asked for matters for texts, which become strings or dates by it. Numbers and dates go
// by the VARIANT's own kind: the scalar tests leave the type at kString and still get integers and
// floats.
ZTXData ToData(const com::Variant& value, ZTX::DataType type = ZTX::kString,
               ZTXD4::Strip strip = ZTXD4::kStripNone) {
    ZTXData out;
    ZTXVariantAsData(out, value.Get(), type, strip);
    return out;
}

// Gives INT64_MIN when the object is no JavaDate. No test expects that number, so the caller's
// comparison fails instead of a null pointer being read.
std::int64_t SecondsOf(const com::Variant& date) {
    EXPECT_EQ(date.Type(), VT_DISPATCH);
    auto* java = dynamic_cast<tivano::JavaDate*>(date.Get().pdispVal);
    return java == nullptr ? INT64_MIN : java->Seconds();
}

// The local pointer drops its reference on return, so the VARIANT has to hold one of its own for
// the date to live on.
com::Variant JavaDateVariant(std::int64_t seconds) {
    com::Ptr<tivano::JavaDate> date =
        com::Ptr<tivano::JavaDate>::Attach(new tivano::JavaDate(seconds));
    return com::Variant(static_cast<IDispatch*>(date.Get()));
}

com::Variant DateVariant(WORD year, WORD month, WORD day, WORD hour, WORD minute) {
    // The third field is the day of the week, not the day. SystemTimeToVariantTime ignores it, so
    // 0 will do for any date.
    SYSTEMTIME fields{year, month, 0, day, hour, minute, 0, 0};
    DATE date = 0;
    EXPECT_TRUE(SystemTimeToVariantTime(&fields, &date));
    com::Variant value;
    // The kind and the union member are written by hand and must agree, since readers pick the
    // member by the kind.
    value.Out()->vt = VT_DATE;
    value.GetAddress()->date = date;
    return value;
}

TEST_F(D4Values, NumbersBecomeLongsAndDoubles) {
    struct Row {
        ZTXData value;
        ZTX::DataType type;
        VARTYPE kind;
        double number;
    };
    const ZTXData null(LONG{0}, ZTX::kNull);
    const Row rows[] = {
        {ZTXData(LONG{5}, ZTX::kInteger), ZTX::kInteger, VT_I4, 5},
        {ZTXData(u"12", ZTX::kCopy), ZTX::kInteger, VT_I4, 12},
        {ZTXData(4.0), ZTX::kInteger, VT_I4, 4},
        {ZTXData(LONG{90}, ZTX::kDuration), ZTX::kDuration, VT_I4, 90},
        {ZTXData(LONG{3}, ZTX::kEnumeration), ZTX::kEnumeration, VT_I4, 3},
        {ZTXData(2.5), ZTX::kFloat, VT_R8, 2.5},
        {ZTXData(LONG{4}, ZTX::kInteger), ZTX::kFloat, VT_R8, 4},
        {ZTXData(u"1e3", ZTX::kCopy), ZTX::kFloat, VT_R8, 1000},
        // A null travels as the layer's null, not as some number.
        {null, ZTX::kInteger, VT_NULL, 0},
        {null, ZTX::kFloat, VT_NULL, 0},
        {null, ZTX::kString, VT_NULL, 0},
    };
    for (const Row& row : rows) {
        const com::Variant out = ToVariant(row.value, row.type);
        // Fatal, because the comparison below reads lVal or dblVal according to this kind.
        ASSERT_EQ(out.Type(), row.kind) << KCString(row.value.AsString()).AsUTF8();
        if (row.kind != VT_NULL) {
            // Both arms of the conditional become double, so one column of expected numbers serves
            // longs and doubles. A 32-bit integer is exact in a double.
            EXPECT_EQ(row.kind == VT_I4 ? out.Get().lVal : out.Get().dblVal, row.number);
        }
    }
    // The value 1 is an ordinary integer, so it is the type asked for that is refused here. Such a
    // type gives an HRESULT failure, unlike a bad value, which throws a status with code 3030.
    for (ZTX::DataType type : {ZTX::kEmpty, ZTX::kBoolean, ZTX::kBlob, ZTX::kNull, ZTX::kDate}) {
        EXPECT_EQ(FailureOf([&] { ToVariant(ZTXData(1), type); }), E_INVALIDARG) << type;
    }
}

// A value that is no value of the type is refused with the conversion's
// error, naming the value and the type, rather than sent as -1.
TEST_F(D4Values, ValuesThatDoNotConvertAreRefused) {
    // A null text means that only the code and the severity are checked for that row.
    struct Row {
        ZTXData value;
        ZTX::DataType type;
        const char16_t* text;
    };
    // 1099511627776 is 2 to the power 40, too large for a 32-bit LONG, and 1e999 is beyond the
    // largest double. A value that holds nothing is refused even as a string, whereas a null is
    // accepted and becomes VT_NULL.
    const Row rows[] = {
        {ZTXData(u"abc", ZTX::kCopy), ZTX::kInteger,
         u"The value \"abc\" cannot be read as a value of data type 2."},
        {ZTXData(u"1099511627776", ZTX::kCopy), ZTX::kInteger, nullptr},
        {ZTXData(2.5), ZTX::kInteger, nullptr},
        {ZTXData(u"x", ZTX::kCopy), ZTX::kFloat, nullptr},
        {ZTXData(u"1e999", ZTX::kCopy), ZTX::kFloat, nullptr},
        {ZTXData(u"notadate", ZTX::kCopy), ZTX::kDateTime, nullptr},
        {ZTXData(), ZTX::kInteger, nullptr},
        {ZTXData(), ZTX::kString, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(KCString(row.value.AsString()).AsUTF8());
        ZTXStatus refused;
        try {
            ToVariant(row.value, row.type);
        } catch (const ZTXStatus& status) {
            refused = status;
        }
        // If nothing was thrown, the status is still as constructed and this check fails. It is
        // fatal so that GetVal(0) is read only from a real refusal.
        ASSERT_EQ(refused.GetCode(), 3030);
        EXPECT_EQ(refused.GetSeverity(), ZTX::kError);
        if (row.text != nullptr) {
            EXPECT_EQ(refused.GetVal(0).text, row.text);
        }
    }
    // A refusal reaches the caller by the exception alone. An entry in the error list as well
    // would report the same failure twice.
    EXPECT_EQ(TakeErrors().GetNbStatus(), 0u);
}

// The same date value becomes a Java date when kDateTime is asked for and a text of its day when
// kString is.
TEST_F(D4Values, DateTimesBecomeJavaDatesOrTheirDateAsText) {
    EXPECT_EQ(ToVariant(ZTXData(LONG{0}, ZTX::kNull), ZTX::kDateTime).Type(), VT_NULL);
    EXPECT_EQ(SecondsOf(ToVariant(ZTXData(KCDateTime(kLeapNoon)), ZTX::kDateTime)), kLeapNoon);
    // The local-time flag moves the seconds by the zone's offset.
    EXPECT_EQ(SecondsOf(ToVariant(ZTXData(KCDateTime(kLeapNoon)), ZTX::kDateTime, true)),
              kLeapNoon + 3600);

    auto text = [](const com::Variant& value) {
        EXPECT_EQ(value.Type(), VT_BSTR);
        return std::u16string(value.Get().bstrVal);
    };
    // Noon UTC is 13:00 in the pinned zone, still the same day. The next check adds 41400 seconds,
    // which is 11 hours 30 minutes, and so reaches 00:30 local time on 1 March.
    EXPECT_EQ(text(ToVariant(ZTXData(KCDateTime(kLeapNoon)), ZTX::kString)), u"2004-02-29");
    // 23:30 UTC is already the next day in the pinned zone.
    EXPECT_EQ(text(ToVariant(ZTXData(KCDateTime(kLeapNoon + 41400)), ZTX::kString)), u"2004-03-01");
    EXPECT_EQ(text(ToVariant(ZTXData(u"hello", ZTX::kCopy), ZTX::kString)), u"hello");
    EXPECT_EQ(text(ToVariant(ZTXData(LONG{42}, ZTX::kInteger), ZTX::kString)), u"42");
}

// A framework object of this adapter, with its business object.
class HolderObject : public ztxtest::TestObject, public D4JavaObjectHolder {
  public:
    HolderObject(ZTXClass& objectClass, IDispatch* java) : TestObject(objectClass), java_(java) {}
    // Returns a borrowed pointer: no reference is added, and the holder's own reference keeps the
    // object alive for the caller.
    IDispatch* GetJavaObject() const override { return java_.Get(); }

  private:
    com::Ptr<IDispatch> java_;
};

// The conversion must hand out the very object the holder keeps, not a wrapper or a copy, so the
// pointers themselves are compared.
TEST_F(D4Values, ObjectsGiveTheirBusinessObject) {
    ztxtest::TestAdapter adapter(u"ObjectsAdapter");
    ztxtest::TestConnection connection(adapter);
    KCSmartPtr<ZTXClass> orders(
        new ztxtest::TestClass(connection, u"Order", {{u"Id", ZTX::kInteger}}));
    const IDispatchPtr java = BindToObject(u"java:com.vorlan.d4.AccessForCom");
    ASSERT_TRUE(java);
    const ZTXObject held = (new HolderObject(*orders, java.Get()))->NewObject();
    const com::Variant out = ToVariant(ZTXData(held), ZTX::kObject);
    ASSERT_EQ(out.Type(), VT_DISPATCH);
    EXPECT_EQ(out.Get().pdispVal, java.Get());

    // An object of no business object leaves the VARIANT as it was.
    const ZTXObject plain = (new ztxtest::TestObject(*orders))->NewObject();
    // Filled with 7 beforehand, so that a conversion that cleared or overwrote it would be
    // noticed.
    com::Variant untouched(LONG{7});
    ZTXDataAsVariant(untouched, ZTXData(plain), ZTX::kObject, false);
    ASSERT_EQ(untouched.Type(), VT_I4);
    EXPECT_EQ(untouched.Get().lVal, 7);
}

// An unsigned 32-bit or a 64-bit number as the layer hands one.
com::Variant WideNumber(VARTYPE kind, std::int64_t number) {
    com::Variant value;
    value.Out()->vt = kind;
    // The member must match the kind. ulVal is 32 bits wide, and the 64-bit kind needs llVal to
    // keep its upper half.
    if (kind == VT_UI4) {
        value.GetAddress()->ulVal = static_cast<ULONG>(number);
    } else {
        value.GetAddress()->llVal = number;
    }
    return value;
}

// Whole numbers wider than the framework's integers keep their number: an
// integer where one holds it, else the floating-point value.
TEST_F(D4Values, ScalarVariantsBecomeFrameworkValues) {
    com::Variant shortValue;
    shortValue.Out()->vt = VT_I2;
    shortValue.GetAddress()->iVal = -7;
    com::Variant floatValue;
    floatValue.Out()->vt = VT_R4;
    floatValue.GetAddress()->fltVal = 1.5F;
    struct Row {
        com::Variant value;
        ZTX::DataType type;
        double number;
    };
    // The limit is 2147483647: that number stays an integer, while 4294967295 becomes a float
    // whether it arrives as VT_UI4 or VT_I8. The size of the number decides and not the width of
    // its kind, so -1 in a VT_I8 is still an integer. The last row, minus 2 to the power 53, is
    // still exact as a double. Automation stores true as -1, but the framework gets 1.
    const Row rows[] = {
        {shortValue, ZTX::kInteger, -7},
        {com::Variant(LONG{INT32_MAX}), ZTX::kInteger, INT32_MAX},
        {floatValue, ZTX::kFloat, 1.5},
        {com::Variant(2.25), ZTX::kFloat, 2.25},
        {com::Variant(true), ZTX::kInteger, 1},
        {com::Variant(false), ZTX::kInteger, 0},
        {WideNumber(VT_UI4, 7), ZTX::kInteger, 7},
        {WideNumber(VT_UI4, 4294967295), ZTX::kFloat, 4294967295.0},
        {WideNumber(VT_I8, -1), ZTX::kInteger, -1},
        {WideNumber(VT_I8, 4294967295), ZTX::kFloat, 4294967295.0},
        {WideNumber(VT_I8, -(std::int64_t{1} << 53)), ZTX::kFloat, -9007199254740992.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.number);
        const ZTXData data = ToData(row.value);
        EXPECT_EQ(data.GetType(), row.type);
        // The fallback of -99 equals no expected number, so a value that cannot be read as a float
        // fails the row.
        EXPECT_EQ(data.AsFloat(-99), row.number);
    }
}

// A null VARIANT is refused here, although a framework null becomes VT_NULL in the other
// direction. The number 9007199254740993 is refused because a double would turn it into
// 9007199254740992.
TEST_F(D4Values, VariantsWithoutAFrameworkValueAreRefused) {
    com::Variant null;
    null.Out()->vt = VT_NULL;
    // Past 2^53 a double would read as another number.
    const com::Variant big = WideNumber(VT_I8, (std::int64_t{1} << 53) + 1);
    com::Variant byReference;
    LONG referenced = 3;
    byReference.Out()->vt = VT_BYREF | VT_I4;
    byReference.GetAddress()->byref = &referenced;
    com::Variant odd;
    odd.Out()->vt = 0x77;
    const com::Variant empty;
    // Walks over pointers so that the VARIANTs are not copied, one of them being of a kind that
    // does not exist.
    for (const com::Variant* value :
         std::vector<const com::Variant*>{&empty, &null, &big, &byReference, &odd}) {
        EXPECT_EQ(FailureOf([&] { ToData(*value); }), E_INVALIDARG) << value->Type();
    }
    // Neither kind is one the VARIANT may free.
    odd.GetAddress()->vt = VT_EMPTY;
    byReference.GetAddress()->vt = VT_EMPTY;
}

// The clock reading is taken as UTC with no shift for the zone: 12:00 gives noon UTC exactly,
// although the pinned zone is an hour ahead.
TEST_F(D4Values, AutomationDatesAreReadAsUtcOfTheirWallClock) {
    EXPECT_EQ(ToData(DateVariant(2004, 2, 29, 12, 0)).AsDateTime(KCDateTime::minimum).Raw(),
              kLeapNoon);
    // Half an hour after midnight gives 1800. Read in the pinned zone it would be 23:30 UTC on the
    // day before, which is -1800.
    EXPECT_EQ(ToData(DateVariant(1970, 1, 1, 0, 30)).AsDateTime(KCDateTime::minimum).Raw(), 1800);
    // Before 1900, before 1970 in the local zone, beyond the framework's
    // seconds: refused, never wrapped.
    for (const com::Variant& date :
         {DateVariant(1899, 12, 31, 0, 0), DateVariant(1969, 12, 31, 23, 0),
          DateVariant(2040, 1, 1, 0, 0)}) {
        EXPECT_EQ(FailureOf([&] { ToData(date); }), E_INVALIDARG);
    }
}

// Java dates outside the range are moved to its nearest end, whereas automation dates outside it
// are refused. The upper end, 2147397247, is one day of 86400 seconds below the largest 32-bit
// number, and the lower end is 0.
TEST_F(D4Values, JavaDatesAreClampedToTheFrameworksSeconds) {
    struct Row {
        std::int64_t seconds;
        LONG expected;
    };
    const Row rows[] = {
        {kLeapNoon, kLeapNoon},
        {2147397247, 2147397247},
        {2147397248, 2147397247},  // 2038-01-18 03:14:08 UTC
        {INT32_MAX, 2147397247},
        {std::int64_t{4102444800}, 2147397247},  // 2100
        {-1, 0},  // a second before 1970 is a date, not the null value
        {-86400, 0},
    };
    for (const Row& row : rows) {
        const ZTXData data = ToData(JavaDateVariant(row.seconds));
        ASSERT_EQ(data.GetType(), ZTX::kDateTime) << row.seconds;
        EXPECT_EQ(data.AsDateTime(KCDateTime::minimum).Raw(), row.expected) << row.seconds;
    }
    // A null object pointer is a missing date and gives the null value, without reaching the
    // failure that a foreign object causes below.
    EXPECT_TRUE(ToData(com::Variant(static_cast<IDispatch*>(nullptr))).IsNull());
    // An object that is no Java date fails in the converter.
    EXPECT_EQ(FailureOf([] {
                  ToData(com::Variant(BindToObject(u"java:com.vorlan.d4.AccessForCom").Get()));
              }),
              DISP_E_EXCEPTION);
}

// A text names a local day, so it starts at local midnight. In the pinned zone that is 23:00 UTC
// on 28 February, 13 hours before noon UTC on the 29th.
TEST_F(D4Values, DateTextsAreReadInTheLocalZoneOrGiveNull) {
    const ZTXData leap = ToData(com::Variant(std::u16string_view(u"2004-02-29")), ZTX::kDateTime);
    EXPECT_EQ(leap.AsDateTime(KCDateTime::minimum).Raw(), kLeapNoon - 13 * 3600);
    com::Variant nullText;
    nullText.Out()->vt = VT_BSTR;
    // A text that is no date gives null here and throws nothing. In the other direction the text
    // "notadate" asked for as kDateTime is refused with an error.
    for (const com::Variant& text : {com::Variant(std::u16string_view(u"")), nullText,
                                     com::Variant(std::u16string_view(u"2004-13-01")),
                                     com::Variant(std::u16string_view(u"yesterday"))}) {
        EXPECT_TRUE(ToData(text, ZTX::kDateTime).IsNull());
    }
}

TEST_F(D4Values, TextsAreStrippedAsAsked) {
    struct Row {
        const char16_t* text;
        int strip;
        const char16_t* expected;
    };
    // Strip works as two bits: 1 removes leading white space, 2 trailing, and 3 both. A text of
    // blanks only is emptied when leading space is stripped, but with 2 alone it stays as it is.
    // Tabs and line ends count as white space too.
    const Row rows[] = {
        {u"  ab  ", 0, u"  ab  "},
        {u"  ab  ", 1, u"ab  "},
        {u"  ab  ", 2, u"  ab"},
        {u"  ab  ", 3, u"ab"},
        {u"   ", 3, u""},
        {u"   ", 2, u"   "},
        {u"   ", 1, u""},
        {u"ab", 3, u"ab"},
        {u"", 3, u""},
        {u"", 0, u""},
        {u"\tx\n", 3, u"x"},
    };
    for (const Row& row : rows) {
        const ZTXData data = ToData(com::Variant(std::u16string_view(row.text)), ZTX::kString,
                                    static_cast<ZTXD4::Strip>(row.strip));
        EXPECT_EQ(data.GetType(), ZTX::kString);
        EXPECT_EQ(data.AsString(), row.expected) << KCString(row.text).AsUTF8() << " " << row.strip;
    }
    // A null BSTR is an empty text in automation, so as a string it gives "" and not a null value.
    // Asked for as a date it gives null, as in the test of date texts.
    com::Variant nullText;
    nullText.Out()->vt = VT_BSTR;
    EXPECT_EQ(ToData(nullText).AsString(), u"");
}

// The value owns its text: freeing the VARIANT's text, as its owner does,
// leaves the value whole (AddressSanitizer sees any read of freed memory,
// and any text freed twice or never).
TEST_F(D4Values, AValueKeepsItsOwnTextAfterTheVariantIsFreed) {
    // Declared outside the block so that it outlives the VARIANT, whose text is freed at the
    // closing brace.
    ZTXData data;
    const char16_t* original = nullptr;
    {
        com::Variant text(std::u16string_view(u"kept after the VARIANT"));
        original = text.Get().bstrVal;
        ZTXVariantAsData(data, text.Get(), ZTX::kString, ZTXD4::kStripNone);
        EXPECT_EQ(text.Type(), VT_BSTR) << "the VARIANT no longer owns its text";
    }
    // The old pointer is only compared, never read, since its text is gone by now. A different
    // address shows that the conversion made its own copy.
    EXPECT_NE(data.AsCharP(nullptr), original);
    EXPECT_EQ(data.AsString(), u"kept after the VARIANT");
    // Clearing the first value must not take the text away from its copy.
    const ZTXData copy = data;
    data = ZTXData();
    EXPECT_EQ(copy.AsString(), u"kept after the VARIANT");
}

// A null date gives -1 instead of a failure, the same number as a real date one second before
// 1970.
TEST_F(D4Values, TheDateConverterIsMadeWhenNeededAndNamedWhenMissing) {
    EXPECT_EQ(JavaDateAsTimeT(nullptr), -1);
    const IDispatchPtr date = TimeTAsJavaDate(kLeapNoon);
    EXPECT_EQ(JavaDateAsTimeT(date.Get()), kLeapNoon);

    // Both steps are needed, in this order. Dropping the converter at hand forces the next call to
    // make a new one, and unregistering its class makes that attempt fail.
    ExitDateConverter();
    com::UnregisterClass(dateConverterClsid);
    try {
        TimeTAsJavaDate(0);
        FAIL() << "no status";
    } catch (const ZTXStatus& missing) {
        EXPECT_EQ(missing.GetCode(), 3016);
        EXPECT_EQ(missing.GetVal(0).type, ZTX::kFatal);
        // The labels are looked up through GetMessage and not written out, so the test follows the
        // wording of the message catalog.
        EXPECT_EQ(ContextText(missing, 0, D4Adapter::GetMessage(12078)),
                  D4Adapter::GetMessage(12079));
        EXPECT_EQ(ContextText(missing, 0, D4Adapter::GetMessage(12068)), u"DateConverter");
        EXPECT_EQ(ContextText(missing, 0, D4Adapter::GetMessage(12069)),
                  u"{D47E0D01-7A1E-4C0A-9B31-5E0DA7E00001}");
        // The code is given in both forms: 0x80040154, which COM uses for a class that is not
        // registered, is -2147221164 as a signed 32-bit number.
        EXPECT_EQ(ContextText(missing, 0, D4Adapter::GetMessage(12040)),
                  u"0x80040154 (-2147221164)");
    }
    // Puts the class back. The call below shows that an earlier failure is not remembered, as the
    // converter is made again on demand.
    tivano::RegisterInProcess();
    EXPECT_EQ(JavaDateAsTimeT(TimeTAsJavaDate(5).Get()), 5);
}

}  // namespace
