/*
 * Pins down the value types that COM calls pass around: results, GUID texts, BSTR, VARIANT,
 * SAFEARRAY and DATE. Most parts pair a round trip of good values with a list of inputs that must
 * be refused with an exact code. Ownership is checked by comparing pointers, counting references
 * on a fake object and freeing what a call hands out. Tables of cases drive the parts where limits
 * matter, such as array bounds near the ends of LONG and the first and last calendar days.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <thread>

#include "ComClasses.h"
#include "ComSupport.h"
#include "FakeDispatch.h"

namespace {

using com::testing::FakeDispatch;

TEST(ComResults, FacilitiesAndSystemErrorsCompose) {
    // Zero needs its own case: composed like other codes it would become 0x80070000, a failure.
    // Error 5 becomes 0x80070005, which is E_ACCESSDENIED.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_SUCCESS), S_OK);
    EXPECT_EQ(HRESULT_FROM_WIN32(5), E_ACCESSDENIED);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), E_INVALIDARG);
    // A value that already is a failure result stays as it is.
    EXPECT_EQ(HRESULT_FROM_WIN32(static_cast<DWORD>(E_FAIL)), E_FAIL);
    EXPECT_EQ(HRESULT_FACILITY(E_INVALIDARG), FACILITY_WIN32);
    EXPECT_EQ(HRESULT_FACILITY(DISP_E_EXCEPTION), FACILITY_DISPATCH);
    EXPECT_EQ(HRESULT_FACILITY(RPC_E_TIMEOUT), FACILITY_RPC);
    EXPECT_EQ(HRESULT_FACILITY(REGDB_E_CLASSNOTREG), FACILITY_ITF);
    // The severity is bit 31, the facility starts at bit 16 and the code fills the low 16 bits.
    // Facility 61 is 0x3D, so the value here is 0x803D1234.
    EXPECT_EQ(HRESULT_CODE(MAKE_HRESULT(1, 61, 0x1234)), 0x1234);
    EXPECT_EQ(HRESULT_FACILITY(MAKE_HRESULT(1, 61, 0x1234)), 61);
    // A zero code is still a failure, because FAILED looks at the sign bit alone. S_FALSE is 1 and
    // thus counts as success.
    EXPECT_TRUE(FAILED(MAKE_HRESULT(1, 61, 0)));
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
}

TEST(ComResults, LastErrorBelongsToItsThread) {
    SetLastError(ERROR_MORE_DATA);
    // The start value differs from ERROR_SUCCESS, so the check below proves that the other thread
    // really read a fresh zero of its own.
    DWORD seenByOther = 1;
    std::thread other([&] {
        seenByOther = GetLastError();
        SetLastError(ERROR_BAD_FORMAT);
    });
    other.join();
    EXPECT_EQ(seenByOther, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
}

// ---- GUID texts

constexpr GUID kSample{
    0x1234ABCD, 0x0F0E, 0xA0B1, {0x00, 0xFF, 0x10, 0x20, 0x30, 0x40, 0x50, 0x6A}};

TEST(ComGuid, TextFormIsBracedUpperCaseAndReadsBack) {
    // The first three fields print as whole hex numbers and the eight bytes follow in order, with
    // a dash after the second. Leading zeros stay, as in 0F0E and 00.
    EXPECT_EQ(com::GuidText(kSample), u"{1234ABCD-0F0E-A0B1-00FF-10203040506A}");
    LPOLESTR text = nullptr;
    ASSERT_EQ(StringFromCLSID(kSample, &text), S_OK);
    CLSID back{};
    EXPECT_EQ(CLSIDFromString(text, &back), S_OK);
    EXPECT_EQ(back, kSample);
    // StringFromCLSID allocates the text and the caller owns it, so it goes back through
    // CoTaskMemFree.
    CoTaskMemFree(text);

    // The text has 38 characters and needs a 39th unit for the terminator. A buffer of 38 gives 0,
    // not a cut text, and the count returned for 39 includes the terminator.
    OLECHAR small[38];
    EXPECT_EQ(StringFromGUID2(kSample, small, 38), 0);
    OLECHAR exact[39];
    EXPECT_EQ(StringFromGUID2(kSample, exact, 39), 39);
    EXPECT_EQ(std::u16string(exact), com::GuidText(kSample));
}

// A text and whether it must be read as kSample. There is no middle way: blanks, missing braces or
// short groups are not forgiven.
struct GuidTextCase {
    const char16_t* text;
    bool valid;
};

class GuidTexts : public ::testing::TestWithParam<GuidTextCase> {};

TEST_P(GuidTexts, ReadExactlyOrFailWithClassString) {
    const GuidTextCase& c = GetParam();
    // Starting from kSample lets a failing case show that the output is cleared to CLSID_NULL, not
    // left as it was.
    CLSID clsid = kSample;
    HRESULT hr = CLSIDFromString(c.text, &clsid);
    if (c.valid) {
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(clsid, kSample);
    } else {
        EXPECT_EQ(hr, CO_E_CLASSSTRING);
        EXPECT_EQ(clsid, CLSID_NULL);
        // The same bad text gives a different code when read as an interface id, so the two calls
        // cannot be swapped where callers look at the result.
        IID iid = kSample;
        EXPECT_EQ(IIDFromString(c.text, &iid), E_INVALIDARG);
    }
}

// Letter case does not matter in the first three rows. Two of the bad rows have the right length
// of 38, one with G as a digit and one with the first dash a place too late, so a length check
// alone is not enough.
INSTANTIATE_TEST_SUITE_P(
    Texts, GuidTexts,
    ::testing::Values(GuidTextCase{u"{1234ABCD-0F0E-A0B1-00FF-10203040506A}", true},
                      GuidTextCase{u"{1234abcd-0f0e-a0b1-00ff-10203040506a}", true},
                      GuidTextCase{u"{1234AbCd-0F0e-A0b1-00fF-10203040506A}", true},
                      GuidTextCase{u"1234ABCD-0F0E-A0B1-00FF-10203040506A}", false},
                      GuidTextCase{u"{1234ABCD-0F0E-A0B1-00FF-10203040506A", false},
                      GuidTextCase{u"{1234ABCD-0F0E-A0B1-00FF-10203040506A} ", false},
                      GuidTextCase{u"{1234ABCD-0F0E-A0B1-00FF-10203040506}", false},
                      GuidTextCase{u"{1234ABCG-0F0E-A0B1-00FF-10203040506A}", false},
                      GuidTextCase{u"{1234ABCD0-F0E-A0B1-00FF-10203040506A}", false},
                      GuidTextCase{u"{1234ABCD-0F0E-A0B1-00FF-10203040506A}}", false},
                      GuidTextCase{u"{", false}, GuidTextCase{u"{}", false}));

// A null text succeeds with CLSID_NULL, while an empty pair of braces is an error. A null output
// pointer is refused even when the text is good.
TEST(ComGuid, NullTextNamesNoClassAndNullOutputIsRefused) {
    CLSID clsid = kSample;
    EXPECT_EQ(CLSIDFromString(nullptr, &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_NULL);
    EXPECT_EQ(CLSIDFromString(u"{1234ABCD-0F0E-A0B1-00FF-10203040506A}", nullptr), E_INVALIDARG);
    EXPECT_EQ(StringFromCLSID(kSample, nullptr), E_INVALIDARG);
}

// ---- BSTR

TEST(ComBstr, LengthsAndNullTexts) {
    // The text is a std::u16string because one case has a zero in the middle, which a plain
    // pointer would cut to length 1.
    struct Case {
        std::u16string text;
    };
    const Case cases[] = {{u""}, {u"a"}, {u"Tivano"}, {std::u16string(u"a\0b", 3)}};
    for (const Case& c : cases) {
        BSTR text = SysAllocStringLen(c.text.data(), static_cast<UINT>(c.text.size()));
        ASSERT_NE(text, nullptr);
        // The length comes from the stored prefix, not from a search for the terminator: the text
        // with the inner zero counts 3 units and 6 bytes.
        EXPECT_EQ(SysStringLen(text), c.text.size());
        EXPECT_EQ(SysStringByteLen(text), c.text.size() * 2);
        EXPECT_EQ(std::u16string(text, SysStringLen(text)), c.text);
        // A terminator follows the text but is not part of its length.
        EXPECT_EQ(text[c.text.size()], u'\0');
        SysFreeString(text);
    }
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);
    // Without a source text, the string still has the length asked for, filled with zeros.
    BSTR zeroed = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(zeroed, nullptr);
    EXPECT_EQ(SysStringLen(zeroed), 3u);
    EXPECT_EQ(zeroed[0] | zeroed[1] | zeroed[2], 0);
    SysFreeString(zeroed);
    // A length whose bytes do not fit the prefix gives no string.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
}

TEST(ComBstr, ReallocationReplacesAndOwnerReadsNullAsEmpty) {
    BSTR text = SysAllocString(u"old");
    ASSERT_TRUE(SysReAllocString(&text, u"newer"));
    EXPECT_EQ(std::u16string(text), u"newer");
    // A null source leaves the variable null and still counts as success. A null pointer to the
    // variable itself is the failing case.
    ASSERT_TRUE(SysReAllocString(&text, nullptr));
    EXPECT_EQ(text, nullptr);
    EXPECT_FALSE(SysReAllocString(nullptr, u"x"));

    com::BStr owner = com::BStr::Attach(nullptr);
    EXPECT_TRUE(owner.IsNull());
    EXPECT_EQ(owner.Text(), u"");
    com::BStr copy(com::BStr(u"Orders"));
    com::BStr second = copy;
    // Copying an owner must allocate a second string; with a shared pointer both destructors would
    // free the same memory.
    EXPECT_NE(second.Get(), copy.Get());
    EXPECT_EQ(second.Text(), u"Orders");
}

// ---- VARIANT copy and clear, every kind

struct KindCase {
    VARTYPE type;
};

// Builds one VARIANT of a given kind for the copy test. The fixture keeps one reference to object_
// throughout, so a count of 1 at the end means that the variants gave back all of theirs.
class VariantKinds : public ::testing::TestWithParam<KindCase> {
  protected:
    void SetUp() override {
        object_ = com::Ptr<FakeDispatch>::Attach(new FakeDispatch(u"Thing", {}));
    }
    // A value of `type` whose payload is recognisable.
    VARIANT Make(VARTYPE type) {
        VARIANT value;
        VariantInit(&value);
        value.vt = type;
        // This fills all eight payload bytes, so a copy that moved too few would differ. Kinds
        // that hold a pointer replace it below.
        value.llVal = 0x0102030405060708LL;
        if (type == VT_BSTR) {
            value.bstrVal = SysAllocString(u"text");
        } else if (type == VT_DISPATCH || type == VT_UNKNOWN) {
            // The variant gets a reference of its own, which VariantClear later releases. Storing
            // through pdispVal also serves VT_UNKNOWN, since both pointers share the same storage.
            object_->AddRef();
            value.pdispVal = object_.Get();
        } else if (type == (VT_ARRAY | VT_BSTR)) {
            // The array runs from 1 to 2, so index 2 is its last element. Element 1 is not set and
            // stays null.
            value.parray = SafeArrayCreateVector(VT_BSTR, 1, 2);
            LONG index = 2;
            com::BStr second(u"second");
            SafeArrayPutElement(value.parray, &index, second.Get());
        } else if ((type & VT_BYREF) != 0) {
            // A by-reference variant borrows this address and does not own it, so clearing must
            // leave scratch_ at 7.
            value.byref = &scratch_;
        }
        return value;
    }
    com::Ptr<FakeDispatch> object_;
    LONG scratch_ = 7;
};

TEST_P(VariantKinds, CopyIsIndependentAndClearFreesWhatItOwns) {
    VARTYPE type = GetParam().type;
    VARIANT source = Make(type);
    // This is taken after Make, so for an object kind it is already 2: the fixture's reference and
    // the source's. The copy raises it to 3, and the two clears bring it back to 1.
    ULONG referencesBefore = object_->References();
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    EXPECT_EQ(copy.vt, type);
    switch (type) {
        case VT_BSTR:
            EXPECT_NE(copy.bstrVal, source.bstrVal);
            EXPECT_EQ(std::u16string(copy.bstrVal), u"text");
            break;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            EXPECT_EQ(copy.pdispVal, source.pdispVal);
            EXPECT_EQ(object_->References(), referencesBefore + 1);
            break;
        case VT_ARRAY | VT_BSTR: {
            EXPECT_NE(copy.parray, source.parray);
            BSTR element = nullptr;
            LONG index = 2;
            // The element comes out as a new string that belongs to the caller, which is why it is
            // freed here and not left to the array.
            ASSERT_EQ(SafeArrayGetElement(copy.parray, &index, &element), S_OK);
            EXPECT_EQ(std::u16string(element), u"second");
            SysFreeString(element);
            break;
        }
        // The remaining kinds are compared by their raw payload. For by-reference kinds this means
        // that the copy holds the same address, not a copy of the target.
        default:
            EXPECT_EQ(copy.llVal, source.llVal);
    }
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(copy.vt, VT_EMPTY);
    EXPECT_EQ(VariantClear(&source), S_OK);
    EXPECT_EQ(object_->References(), 1u);
    // The volatile read makes the check load the value from memory.
    EXPECT_EQ(*static_cast<volatile LONG*>(&scratch_), 7);
}

INSTANTIATE_TEST_SUITE_P(Kinds, VariantKinds,
                         ::testing::Values(KindCase{VT_EMPTY}, KindCase{VT_NULL}, KindCase{VT_I2},
                                           KindCase{VT_I4}, KindCase{VT_R4}, KindCase{VT_R8},
                                           KindCase{VT_CY}, KindCase{VT_DATE}, KindCase{VT_BSTR},
                                           KindCase{VT_DISPATCH}, KindCase{VT_ERROR},
                                           KindCase{VT_BOOL}, KindCase{VT_UNKNOWN},
                                           KindCase{VT_DECIMAL}, KindCase{VT_I1}, KindCase{VT_UI1},
                                           KindCase{VT_UI2}, KindCase{VT_UI4}, KindCase{VT_I8},
                                           KindCase{VT_UI8}, KindCase{VT_INT}, KindCase{VT_UINT},
                                           KindCase{VT_ARRAY | VT_BSTR}, KindCase{VT_BYREF | VT_I4},
                                           KindCase{VT_BYREF | VT_VARIANT}));

// A refused copy must leave the target as it was, so the source's kind has to be checked before
// the old target is cleared. Arrays and references are judged by their element kind too, as
// VT_ARRAY with VT_VOID shows.
TEST(ComVariant, KindsThatNoVariantHoldsAreRefusedAndLeftAlone) {
    const VARTYPE wrong[] = {15,
                             VT_VOID,
                             VT_HRESULT,
                             VT_PTR,
                             VT_LPWSTR,
                             VT_RECORD,
                             VT_INT_PTR,
                             VT_FILETIME,
                             VT_CLSID,
                             0x0FFF,
                             VT_ARRAY | VT_VOID,
                             VT_VECTOR | VT_I4,
                             VT_BYREF | VT_EMPTY,
                             VT_ARRAY | VT_ARRAY,
                             0xFFFF};
    for (VARTYPE type : wrong) {
        VARIANT value;
        value.vt = type;
        value.llVal = 42;
        EXPECT_EQ(VariantClear(&value), DISP_E_BADVARTYPE) << type;
        EXPECT_EQ(value.vt, type);
        VARIANT target;
        VariantInit(&target);
        target.vt = VT_I4;
        target.lVal = 5;
        EXPECT_EQ(VariantCopy(&target, &value), DISP_E_BADVARTYPE) << type;
        EXPECT_EQ(target.vt, VT_I4);
    }
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
    VARIANT empty;
    VariantInit(&empty);
    EXPECT_EQ(VariantCopy(nullptr, &empty), E_INVALIDARG);
}

TEST(ComVariant, NullTextAndNullObjectCopyAsNull) {
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = nullptr;
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
    EXPECT_EQ(copy.bstrVal, nullptr);
    VARIANT object;
    VariantInit(&object);
    object.vt = VT_DISPATCH;
    object.pdispVal = nullptr;
    // The copy still holds the null text from above; VariantCopy replaces it, so no clear is
    // needed in between.
    ASSERT_EQ(VariantCopy(&copy, &object), S_OK);
    EXPECT_EQ(copy.vt, VT_DISPATCH);
    EXPECT_EQ(VariantClear(&copy), S_OK);
}

// ---- SAFEARRAY bounds

struct BoundsCase {
    LONG lower;
    ULONG count;
};

// Runs against an empty array, a negative lower bound and ranges that touch either end of LONG.
class ArrayBounds : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(ArrayBounds, ElementsInsideTheBoundsOnly) {
    const BoundsCase& c = GetParam();
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, c.lower, c.count);
    ASSERT_NE(array, nullptr);
    LONG lower = 0, upper = 0;
    ASSERT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
    EXPECT_EQ(lower, c.lower);
    // Both sides are widened first. In 32 bits, INT32_MAX - 2 plus 3 would overflow before the 1
    // is taken off, and a negative lower bound would turn unsigned when added to the ULONG count.
    // An empty array from 0 has the upper bound -1.
    EXPECT_EQ(std::int64_t{upper}, std::int64_t{c.lower} + c.count - 1);
    // Dimensions count from 1, so for this array both 2 and 0 are out of range.
    EXPECT_EQ(SafeArrayGetLBound(array, 2, &lower), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetUBound(array, 0, &upper), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetDim(array), 1u);
    for (ULONG i = 0; i < c.count; ++i) {
        LONG index = c.lower + static_cast<LONG>(i);
        LONG value = static_cast<LONG>(100 + i);
        ASSERT_EQ(SafeArrayPutElement(array, &index, &value), S_OK);
    }
    for (ULONG i = 0; i < c.count; ++i) {
        LONG index = c.lower + static_cast<LONG>(i);
        LONG value = 0;
        ASSERT_EQ(SafeArrayGetElement(array, &index, &value), S_OK);
        EXPECT_EQ(value, static_cast<LONG>(100 + i));
    }
    // These are the nearest positions on either side: for lower bound -5 and count 4 they are -6
    // and -1. Next to the ends of LONG one of them does not fit an index and is skipped.
    const std::int64_t outside[] = {std::int64_t{c.lower} - 1, std::int64_t{c.lower} + c.count};
    for (std::int64_t position : outside) {
        if (position < INT32_MIN || position > INT32_MAX) {
            continue;
        }
        LONG index = static_cast<LONG>(position);
        LONG value = 1;
        EXPECT_EQ(SafeArrayGetElement(array, &index, &value), DISP_E_BADINDEX) << index;
        EXPECT_EQ(SafeArrayPutElement(array, &index, &value), DISP_E_BADINDEX) << index;
    }
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Bounds, ArrayBounds,
                         ::testing::Values(BoundsCase{0, 0}, BoundsCase{0, 3}, BoundsCase{1, 1},
                                           BoundsCase{-5, 4}, BoundsCase{INT32_MAX - 2, 3},
                                           BoundsCase{INT32_MIN, 2}));

TEST(ComSafeArray, ShapesAndKindsItCannotHoldGiveNoArray) {
    // SAFEARRAYBOUND lists the count before the lower bound, so each entry means two elements from
    // 0. The bounds are well formed, and the call is refused for having two dimensions.
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_I4, 2, bounds), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_I4, 0, bounds), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_I4, 1, nullptr), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_VOID, 0, 1), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 1), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_I4 | VT_BYREF, 0, 1), nullptr);
    // An upper bound past the largest LONG.
    EXPECT_EQ(SafeArrayCreateVector(VT_I4, INT32_MAX, 2), nullptr);
    LONG index = 0, bound = 0;
    EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &bound), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetElement(nullptr, &index, &bound), E_INVALIDARG);
    // Destroying a null array succeeds, unlike reading from one, so cleanup code need not check
    // first.
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(ComSafeArray, TextsAreCopiedInAndOutAndLockedArraysStay) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 2);
    ASSERT_NE(array, nullptr);
    BSTR mine = SysAllocString(u"first");
    LONG index = 0;
    // For texts the BSTR itself is passed, whereas numbers are passed by address. Reading an
    // element takes the address of a BSTR.
    ASSERT_EQ(SafeArrayPutElement(array, &index, mine), S_OK);
    SysFreeString(mine);  // the array holds its own copy
    ASSERT_EQ(SafeArrayPutElement(array, &index, nullptr), S_OK);
    index = 1;
    com::BStr x(u"x");
    ASSERT_EQ(SafeArrayPutElement(array, &index, x.Get()), S_OK);
    BSTR out = nullptr;
    ASSERT_EQ(SafeArrayGetElement(array, &index, &out), S_OK);
    EXPECT_EQ(SysStringLen(out), 1u);
    SysFreeString(out);
    VARTYPE type = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(array, &type), S_OK);
    EXPECT_EQ(type, VT_BSTR);

    void* data = nullptr;
    // Access to the data locks the array, and a locked array refuses to be destroyed because the
    // caller still holds a pointer into it. Once unlocked, one more unlock is an error, and it
    // must not upset the count that the final destroy depends on.
    ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
    EXPECT_EQ(SafeArrayUnlock(array), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

// ---- Dates

struct DateCase {
    DATE date;
    WORD year, month, day, hour, minute, second, dayOfWeek;
};

class VariantDates : public ::testing::TestWithParam<DateCase> {};

TEST_P(VariantDates, CalendarFieldsRoundedToTheSecond) {
    const DateCase& c = GetParam();
    SYSTEMTIME fields{};
    ASSERT_TRUE(VariantTimeToSystemTime(c.date, &fields));
    EXPECT_EQ(fields.wYear, c.year);
    EXPECT_EQ(fields.wMonth, c.month);
    EXPECT_EQ(fields.wDay, c.day);
    EXPECT_EQ(fields.wHour, c.hour);
    EXPECT_EQ(fields.wMinute, c.minute);
    EXPECT_EQ(fields.wSecond, c.second);
    EXPECT_EQ(fields.wDayOfWeek, c.dayOfWeek);
    EXPECT_EQ(fields.wMilliseconds, 0);
    DATE back = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&fields, &back));
    // The fields hold whole seconds, so the way back may differ from the original by up to one
    // second, which is 1/86400 of a day.
    EXPECT_NEAR(back, c.date, 1.0 / 86400);
}

// The fraction counts forward even for negative dates: -1.25 is the day before the start at 06:00,
// not 18:00 two days before. The 45296 seconds are 12 hours, 34 minutes and 56 seconds. The row
// with 86399.9999 seconds rounds up to midnight and must carry past 29 February into 1 March.
INSTANTIATE_TEST_SUITE_P(
    Dates, VariantDates,
    ::testing::Values(DateCase{0.0, 1899, 12, 30, 0, 0, 0, 6},
                      DateCase{1.5, 1899, 12, 31, 12, 0, 0, 0},
                      DateCase{-1.25, 1899, 12, 29, 6, 0, 0, 5},
                      DateCase{36526.0, 2000, 1, 1, 0, 0, 0, 6},
                      DateCase{38046.75, 2004, 2, 29, 18, 0, 0, 0},
                      DateCase{38046.0 + 45296.0 / 86400, 2004, 2, 29, 12, 34, 56, 0},
                      DateCase{38046.0 + 86399.9999 / 86400, 2004, 3, 1, 0, 0, 0, 1},
                      DateCase{2958465.5, 9999, 12, 31, 12, 0, 0, 5},
                      DateCase{-657434.0, 100, 1, 1, 0, 0, 0, 5}));

TEST(ComDates, ValuesOutsideTheCalendarAreRefused) {
    // 2958466 and -657435 lie one day past the last and the first day accepted above. The huge
    // values do not fit an integer, so the range must be checked before any conversion, in a way
    // that also catches NAN.
    const DATE wrong[] = {NAN, INFINITY, -INFINITY, 2958466.0, -657435.0, 1e300, -1e300};
    for (DATE date : wrong) {
        SYSTEMTIME fields{};
        EXPECT_FALSE(VariantTimeToSystemTime(date, &fields)) << date;
    }
    EXPECT_FALSE(VariantTimeToSystemTime(0.0, nullptr));
    // The third field of SYSTEMTIME is the day of the week, so this is 29 February 2003, a day
    // that year does not have. The second value has a real day, 29 February 2004, but hour 24.
    // Both are refused, not carried over to the next day.
    SYSTEMTIME february{2003, 2, 0, 29, 0, 0, 0, 0};
    DATE date = 0;
    EXPECT_FALSE(SystemTimeToVariantTime(&february, &date));
    SYSTEMTIME hour{2004, 2, 0, 29, 24, 0, 0, 0};
    EXPECT_FALSE(SystemTimeToVariantTime(&hour, &date));
}

}  // namespace
