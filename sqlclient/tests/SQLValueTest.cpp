/*
 * Checks the value type that holds one of many kinds: its null state, text form, parsing,
 * assignment and binding to a caller's variable. A value can be null by its flag or by its
 * content, and the tests look at both. A bindable value works on its own storage until Bind
 * redirects it to a variable, and returns to that storage on Unbind. The binding tests give the
 * two places different contents, so that each check shows which one was written.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "SQLValue.h"

namespace {

KCString Text(const SQLValueI& value) {
    return value.AsString(nullptr);
}

TEST(SQLValue, KindsWhoseDefaultIsTheNullValueAreNullAtOnce) {
    EXPECT_TRUE(SQLValue(SQLValueI::KCDATEEX).IsNull());
    EXPECT_EQ(Text(SQLValue(SQLValueI::KCDATEEX)), u"<NULL>");
    EXPECT_TRUE(SQLValue(SQLValueI::KCTIMEEX).IsNull());
    EXPECT_EQ(Text(SQLValue(SQLValueI::KCTIMEEX)), u"<NULL>");
    EXPECT_TRUE(SQLValue(SQLValueI::KCDATETIMEEX).IsNull());
    EXPECT_FALSE(SQLValue(SQLValueI::KCDATETIME).IsNull());
    EXPECT_FALSE(SQLValue(SQLValueI::INT).IsNull());
}

TEST(SQLValue, DoubleOfLargestMagnitudeIsNullByContent) {
    EXPECT_TRUE(SQLValue(DBL_MAX).IsNull());
    EXPECT_TRUE(SQLValue(-DBL_MAX).IsNull());
    EXPECT_EQ(Text(SQLValue(DBL_MAX)), u"<NULL>");
    // The next double towards zero is an ordinary value. With 15 digits its text is the one
    // DBL_MAX would have, so the null test has to compare the number and not the text.
    double below = std::nextafter(DBL_MAX, 0.0);
    EXPECT_FALSE(SQLValue(below).IsNull());
    EXPECT_EQ(Text(SQLValue(below)), u"1.79769313486232e+308");

    SQLValue kcdouble(SQLValueI::KCDOUBLE);
    // Written through the reference, past any constructor: the null state must follow from the
    // content at the time IsNull is asked.
    kcdouble.As<SQLValueI::KCDOUBLE>() = DBL_MAX;
    EXPECT_TRUE(kcdouble.IsNull());

    // Clearing the flag cannot make a value that is null by content usable.
    SQLValue max(DBL_MAX);
    max.SetNull(false);
    EXPECT_TRUE(max.IsNull());
}

TEST(SQLValue, TextForms) {
    struct Case {
        SQLValue value;
        const char16_t* text;
    };
    // The lowest int is spelled -2147483647 - 1 because 2147483648 does not fit an int, and the
    // plain literal would have a wider type and so another kind. A blob gives two upper-case hex
    // digits for each byte, here 01 and AB.
    const Case cases[] = {
        {SQLValue(SQLValueI::UNDEFINED), u"???"},
        {SQLValue(true), u"1"},
        {SQLValue(false), u"0"},
        {SQLValue(-2147483647 - 1), u"-2147483648"},
        {SQLValue(4294967295u), u"4294967295"},
        {SQLValue::Of<SQLValueI::LONG>(-7), u"-7"},
        {SQLValue::Of<SQLValueI::ULONG>(7), u"7"},
        {SQLValue(std::numeric_limits<std::int64_t>::min()), u"-9223372036854775808"},
        {SQLValue(std::numeric_limits<std::uint64_t>::max()), u"18446744073709551615"},
        {SQLValue(0.1), u"0.1"},
        {SQLValue(-1.5e-300), u"-1.5e-300"},
        {SQLValue::Of<SQLValueI::KCDURATION>(-5), u"-5"},
        {SQLValue(KCString(u"text")), u"text"},
        {SQLValue(SQLValueI::OBJECTP), u""},
        {SQLValue(KCBlob("\x01\xAB", 2)), u"01AB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(c.value), c.text) << "kind " << c.value.GetKind();
    }
}

TEST(SQLValue, ParsingStoresWhatTheConversionGaveAndReportsItsSuccess) {
    SQLValue flag(SQLValueI::BOOL);
    EXPECT_TRUE(flag.FromString(KCString(u"2"), nullptr));
    // The number 2 is stored as true, so it comes back as 1.
    EXPECT_TRUE(flag.As<SQLValueI::BOOL>());
    EXPECT_EQ(Text(flag), u"1");

    SQLValue number(SQLValueI::INT);
    // Blanks around the number are accepted, but a trailing letter as in 4x makes the conversion
    // fail.
    EXPECT_TRUE(number.FromString(KCString(u" -42 "), nullptr));
    EXPECT_EQ(number.As<SQLValueI::INT>(), -42);
    EXPECT_FALSE(number.FromString(KCString(u"4x"), nullptr));
    // A failed conversion is reported by the result alone; it does not make the value null.
    EXPECT_FALSE(number.IsNull());

    SQLValue big(SQLValueI::UINT64);
    EXPECT_TRUE(big.FromString(KCString(u"18446744073709551615"), nullptr));
    EXPECT_EQ(big.As<SQLValueI::UINT64>(), std::numeric_limits<std::uint64_t>::max());

    SQLValue object(SQLValueI::OBJECTP);
    EXPECT_FALSE(object.FromString(KCString(u"anything"), nullptr));

    SQLValue blob(SQLValueI::BLOB);
    EXPECT_TRUE(blob.FromString(KCString(u"00ff10"), nullptr));
    // The length is given because the first byte is zero and would end a C string.
    EXPECT_EQ(blob.As<SQLValueI::BLOB>(), KCBlob("\x00\xFF\x10", 3));
    // One hex digit is half a byte, so an odd count fails.
    EXPECT_FALSE(blob.FromString(KCString(u"0"), nullptr));
}

TEST(SQLValue, NullTextMakesAnyKindNullWithoutStoringIt) {
    // Runs over the kinds by number, so it includes OBJECTP, which refuses other text.
    for (int kind = 0; kind < SQLValueI::kKindCount; ++kind) {
        SQLValue value(static_cast<SQLValueI::Kind>(kind));
        EXPECT_TRUE(value.FromString(KCString(u"<NULL>"), nullptr)) << kind;
        EXPECT_TRUE(value.IsNull()) << kind;
        EXPECT_EQ(Text(value), u"<NULL>") << kind;
    }
    SQLValue text(KCString(u"before"));
    EXPECT_TRUE(text.FromString(KCString(u"<NULL>"), nullptr));
    // Neither the old text nor the marker <NULL> is left in the storage.
    EXPECT_EQ(text.As<SQLValueI::KCSTRING>(), u"");
}

TEST(SQLValue, SetKindKeepsTheNullFlagAndTakesTheNewDefault) {
    SQLValue value(42);
    value.SetNull(true);
    value.SetKind(SQLValueI::KCSTRING);
    EXPECT_EQ(value.GetKind(), SQLValueI::KCSTRING);
    EXPECT_TRUE(value.IsNull());
    EXPECT_EQ(value.As<SQLValueI::KCSTRING>(), u"");
    // With the flag cleared the value is the empty string of the new kind; nothing of the 42
    // remains.
    value.SetNull(false);
    EXPECT_FALSE(value.IsNull());
}

TEST(SQLValue, AssignmentTakesKindNullStateAndValue) {
    SQLValue target(KCString(u"text"));
    SQLValue nullInt(SQLValueI::INT);
    nullInt.As<SQLValueI::INT>() = 9;
    nullInt.SetNull(true);
    target = nullInt;
    EXPECT_EQ(target.GetKind(), SQLValueI::INT);
    EXPECT_TRUE(target.IsNull());
    // The 9 stored before SetNull does not arrive: a null brings its kind and state, and the
    // target holds the kind's default.
    EXPECT_EQ(target.As<SQLValueI::INT>(), 0);

    target = SQLValue(KCString(u"again"));
    EXPECT_EQ(target.GetKind(), SQLValueI::KCSTRING);
    EXPECT_FALSE(target.IsNull());
    EXPECT_EQ(target.As<SQLValueI::KCSTRING>(), u"again");

    SQLValue copy(target);
    EXPECT_EQ(copy.As<SQLValueI::KCSTRING>(), u"again");
    const SQLValue& alias = target;
    // Assignment to itself must keep the text, which would be lost if the old storage were
    // released before the copy.
    target = alias;
    EXPECT_EQ(target.As<SQLValueI::KCSTRING>(), u"again");
}

TEST(SQLValue, ObjectPointersAreNeverCopied) {
    int object = 0;
    SQLValue source(SQLValueI::OBJECTP);
    source.As<SQLValueI::OBJECTP>() = &object;
    SQLValue target(SQLValueI::OBJECTP);
    target = source;
    // Both sides have the same kind, yet the target gets a null pointer, so the object is still
    // reached through the source alone.
    EXPECT_EQ(target.As<SQLValueI::OBJECTP>(), nullptr);
}

TEST(SQLValue, KCDoubleAppliesTheZeroRuleOnAssignment) {
    // This switch is static and shared by the whole process. It must be set back at the end, so
    // the checks between must not be ASSERTs, which would return early.
    KCDouble::zeroValueOnAssign = true;
    SQLValue source(SQLValueI::KCDOUBLE);
    EXPECT_TRUE(source.FromString(KCString(u"1e-12"), nullptr));
    // 1e-12 is close enough to zero to be stored as exactly 0.0, while 0.5 below is kept.
    EXPECT_EQ(source.As<SQLValueI::KCDOUBLE>().Value(), 0.0);
    EXPECT_TRUE(source.FromString(KCString(u"0.5"), nullptr));
    EXPECT_EQ(source.As<SQLValueI::KCDOUBLE>().Value(), 0.5);
    KCDouble::zeroValueOnAssign = false;
}

TEST(SQLValue, BindRequiresTheKindsHeldType) {
    SQLBindableValue value(SQLValueI::UINT);
    int intVariable = 0;
    EXPECT_FALSE(value.Bind(intVariable));
    unsigned int uintVariable = 0;
    EXPECT_TRUE(value.Bind(uintVariable));
    // The variable was declared after the value and ends before it, so the binding is ended first.
    value.Unbind();

    // int and LONG are one type here: an int variable binds to both kinds.
    SQLBindableValue longValue(SQLValueI::LONG);
    EXPECT_TRUE(longValue.Bind(intVariable));
    longValue.Unbind();
}

TEST(SQLValue, BoundValueWritesIntoTheCallersVariables) {
    SQLBindableValue value(SQLValueI::KCSTRING);
    value.As<SQLValueI::KCSTRING>() = KCString(u"own");
    KCString variable(u"caller");
    bool isNull = true;
    ASSERT_TRUE(value.Bind(variable, &isNull));
    // Bind copies the current value out at once, replacing the variable's text and its null flag.
    EXPECT_EQ(variable, u"own");
    EXPECT_FALSE(isNull);

    ASSERT_TRUE(value.FromString(KCString(u"fetched"), nullptr));
    EXPECT_EQ(variable, u"fetched");

    // A null row resets the caller's variable to the kind's default.
    value.SetNull(true);
    EXPECT_TRUE(isNull);
    EXPECT_EQ(variable, u"");
    EXPECT_TRUE(value.IsNull());

    // The null state lives in the caller's flag while bound.
    isNull = false;
    EXPECT_FALSE(value.IsNull());

    value.Unbind();
    // What was fetched went to the variable; the value's own storage was not touched while bound.
    EXPECT_EQ(value.As<SQLValueI::KCSTRING>(), u"own");
}

TEST(SQLValue, BindingWithoutNullVariableKeepsNullInTheFlag) {
    SQLBindableValue value(SQLValueI::INT);
    int variable = 5;
    ASSERT_TRUE(value.Bind(variable));
    // The 5 is overwritten on binding by the value's own default.
    EXPECT_EQ(variable, 0);
    value.SetNull(true);
    EXPECT_TRUE(value.IsNull());
    value.Unbind();
    // With no null variable given, the state is kept in the value and outlasts the binding.
    EXPECT_TRUE(value.IsNull());
}

TEST(SQLValue, BindingOnAPlainValueHasNoEffect) {
    SQLValue value(3);
    int variable = 0;
    EXPECT_TRUE(value.Bind(variable));
    // Bind reports success and copies the 3 once, but the 4 parsed afterwards stays in the value.
    EXPECT_EQ(variable, 3);
    ASSERT_TRUE(value.FromString(KCString(u"4"), nullptr));
    EXPECT_EQ(variable, 3);
}

TEST(SQLValue, ChangingTheKindOfABoundValueEndsTheBinding) {
    SQLBindableValue value(SQLValueI::INT);
    int variable = 0;
    bool isNull = false;
    ASSERT_TRUE(value.Bind(variable, &isNull));
    // An int variable cannot take text, so the assignment drops both addresses and stores the text
    // in the value itself.
    value = SQLValue(KCString(u"not an int"));
    EXPECT_EQ(value.GetKind(), SQLValueI::KCSTRING);
    EXPECT_EQ(value.GetUserNullVarAddr(), nullptr);
    EXPECT_EQ(value.As<SQLValueI::KCSTRING>(), u"not an int");
    EXPECT_EQ(variable, 0);
}

}  // namespace
