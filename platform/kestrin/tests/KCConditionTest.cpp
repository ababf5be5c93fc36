/*
 * Tests conditions in their two text forms, the readable one and the native one that starts with
 * "@@", which ToString chooses by its flag and FromString tells apart by itself. A condition is a
 * first comparison followed by terms, each joined by AND or OR and able to hold terms of its own.
 * Most tests write a condition, read the text back and write it again, so that a loss in either
 * direction shows.
 */
#include "KCCondition.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Utf8(const KCString& text) {
    return text.AsUTF8();
}

KCString Text(const char* utf8) {
    return KCString::FromUTF8(utf8);
}

// A condition read from `text`, with a test failure when it is refused.
KCCondition Read(const std::string& text) {
    KCCondition condition;
    EXPECT_TRUE(condition.FromString(Text(text.c_str()))) << text;
    return condition;
}

TEST(KCConditionTest, ReadableTextsReadBackAsTheirNativeForm) {
    struct Case {
        std::string text;
        std::string readable;  // how it is written again
        std::string native;
    };
    // A native text holds the length of the field name, the name, the operator, the kind of value,
    // the value and the number of terms. Text-like values have their length in front, numbers and
    // dates do not: "@@4@code@3@1@3@C-1@0@" is a name of 4 units, operator 3 (=), kind 1, a value
    // of 3 units and no terms. Before each term stands 1 for AND or 0 for OR. AND binds more
    // tightly, so "a = 1 OR b = 2 AND c = 3" gives a one term, b, which holds c.
    const Case cases[] = {
        {"code = \"C-1\"", "code = \"C-1\"", "@@4@code@3@1@3@C-1@0@"},
        {"id=5", "id = 5", "@@2@id@3@2@5@0@"},
        {"a.b <> \"x \"\"y\"\"\"", "a.b != \"x \"\"y\"\"\"", "@@3@a.b@4@1@5@x \"y\"@0@"},
        {"name % \"A*\"", "name % \"A*\"", "@@4@name@3@4@2@A*@0@"},
        {"name /= \"A*\"", "name /= \"A*\"", "@@4@name@4@4@2@A*@0@"},
        {"[Order].number <= -2.5", "[Order].number <= -2.5", "@@14@[Order].number@2@2@-2.5@0@"},
        {"due >= TO_DATE( 86400 )", "due >= TO_DATE(86400)", "@@3@due@5@3@86400@0@"},
        {"x > y.z", "x > y.z", "@@1@x@6@5@3@y.z@0@"},
        {"lines.Count() < 3", "lines.Count() < 3", "@@13@lines.Count()@1@2@3@0@"},
        {"price == a + 1", "price = a + 1", "@@5@price@3@5@5@a + 1@0@"},
        {"TRUE", "TRUE", "@@4@TRUE@0@0@@0@"},
        {"a = 1 and b = 2 OR c = 3", "(a = 1 AND b = 2) OR c = 3",
         "@@1@a@3@2@1@2@1@@@1@b@3@2@2@0@0@@@1@c@3@2@3@0@"},
        {"a = 1 OR b = 2 AND c = 3", "a = 1 OR (b = 2 AND c = 3)",
         "@@1@a@3@2@1@1@0@@@1@b@3@2@2@1@1@@@1@c@3@2@3@0@"},
        {"((a = 1))", "a = 1", "@@1@a@3@2@1@0@"},
        // The form has no operator for a missing value: the test is a
        // condition text of its own.
        {"name is Null", "name IS NULL", "@@12@name IS NULL@0@0@@0@"},
        {"code = \"C-1\" AND owner.name IS NULL", "code = \"C-1\" AND owner.name IS NULL",
         "@@4@code@3@1@3@C-1@1@1@@@18@owner.name IS NULL@0@0@@0@"},
        {"  ", "", ""},
    };
    for (const Case& c : cases) {
        // The readable form is normalised: "==" becomes "=", "<>" becomes "!=", and needless
        // parentheses go.
        const KCCondition condition = Read(c.text);
        EXPECT_EQ(Utf8(condition.ToString(false)), c.readable) << c.text;
        EXPECT_EQ(Utf8(condition.ToString(true)), c.native) << c.text;

        // Each text reads back as the same condition.
        const KCCondition fromNative = Read(c.native);
        EXPECT_EQ(Utf8(fromNative.ToString(false)), c.readable) << c.native;
        const KCCondition fromReadable = Read(c.readable);
        EXPECT_EQ(Utf8(fromReadable.ToString(true)), c.native) << c.readable;
    }
}

// "a = 1" in `depth` parentheses.
std::string Parenthesised(int depth) {
    return std::string(depth, '(') + "a = 1" + std::string(depth, ')');
}

// "a = 1" as the last term of `depth` terms, each nested in the one before.
std::string NestedNative(int depth) {
    std::string text = "@@1@a@3@2@1@0@";
    for (int i = 0; i < depth; ++i) {
        // Each round puts a new "a = 1" in front, where "1@1@" says that one term follows and is
        // joined by AND. The text so far becomes that term, one level deeper.
        text = "@@1@a@3@2@1@1@1@" + text;
    }
    return text;
}

TEST(KCConditionTest, TypedOperandsAndPatternsWriteTextsThatReadBackAsThemselves) {
    const KCString field(u"f");
    // Holds just a field name, for the operators % and /= to add a pattern to. They yield
    // operators 3 and 4 with value kind 4.
    const KCCondition fieldAlone(field, KCCondition::kNoOperator, KCCondition::kNoValue,
                                 KCString());
    struct Case {
        const char* what;
        KCCondition condition;
        std::string readable;
        std::string native;
    };
    // -5000000000 lies below the 32-bit minimum of -2147483648, and 0.1 + 0.2 needs 17 significant
    // digits to read back as the same double. Quotes are doubled in the readable form alone, so
    // the native pattern keeps its true length of 4 units.
    const Case cases[] = {
        {"a 64-bit number beyond 32 bits",
         KCCondition(field, KCCondition::kGreater, LONGLONG{-5000000000}), "f > -5000000000",
         "@@1@f@6@2@-5000000000@0@"},
        {"a double that needs all its digits",
         KCCondition(field, KCCondition::kLess, KCDouble(0.1 + 0.2)), "f < 0.30000000000000004",
         "@@1@f@1@2@0.30000000000000004@0@"},
        {"a double with an exponent", KCCondition(field, KCCondition::kEqual, KCDouble(-1e300)),
         "f = -1e+300", "@@1@f@3@2@-1e+300@0@"},
        {"a date-time",
         KCCondition(field, KCCondition::kGreaterOrEqual, KCDateTime::FromRaw(86400)),
         "f >= TO_DATE(86400)", "@@1@f@5@3@86400@0@"},
        {"a pattern match", fieldAlone % KCString(u"A*\"x"), "f % \"A*\"\"x\"",
         "@@1@f@3@4@4@A*\"x@0@"},
        {"a pattern mismatch", fieldAlone /= KCString(u"?b"), "f /= \"?b\"", "@@1@f@4@4@2@?b@0@"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8(c.condition.ToString(false)), c.readable) << c.what;
        EXPECT_EQ(Utf8(c.condition.ToString(true)), c.native) << c.what;
        EXPECT_EQ(Utf8(Read(c.readable).ToString(true)), c.native) << c.what;
    }
}

TEST(KCConditionTest, NestingIsReadUpToItsBound) {
    // Both forms must be read at 20 levels and refused at kMaxDepth + 5. The exact limit is not
    // pinned down, but lowering kMaxDepth under 20 would fail here.
    EXPECT_EQ(Utf8(Read(Parenthesised(20)).ToString(false)), "a = 1");
    const KCCondition nested = Read(NestedNative(20));
    EXPECT_EQ(nested.ToString(true), Text(NestedNative(20).c_str()));

    for (const std::string& text :
         {Parenthesised(KCCondition::kMaxDepth + 5), NestedNative(KCCondition::kMaxDepth + 5)}) {
        KCCondition condition;
        EXPECT_FALSE(condition.FromString(Text(text.c_str())));
    }
}

TEST(KCConditionTest, TextsItCannotReadLeaveTheConditionAsItWas) {
    // The readable texts come first. The native ones are variations on "@@4@code@3@1@1@x@0@", that
    // is code = "x", with a part or two spoiled.
    const std::string texts[] = {
        "code =",
        "= 5",
        "a = \"unterminated",
        "a = 1 AND",
        "(a = 1",
        "a = 1)",
        "name % 5",
        "a IS",
        "a IS NOT NULL",
        "a IS NULL = 1",
        "a IS NULLS",
        "a = 1 b = 2",
        "a = 5x",
        // NOT is no name: what it covers is no comparison of this form.
        "NOT -a < 1",
        "a = 1 OR NOT +b > 2",
        "@@99@code@3@1@1@x@0@",  // a length beyond the text
        "@@4@code@9@1@1@x@0@",   // no such operator
        "@@4@code@3@7@1@x@0@",   // no such kind of value
        "@@4@code@3@1@1@x@5@",   // terms the text does not hold
        "@@4@code@0@1@1@x@0@",   // a value without an operator
        "@@4@code@1@4@1@x@0@",   // a pattern compared by "<"
        "@@4@code@3@1@1@x@0@ junk",
        "@@four@code@3@1@1@x@0@",
    };
    for (const std::string& text : texts) {
        // Starts from a condition that is not empty, so that a refused text which cleared or
        // partly replaced it would be noticed.
        KCCondition condition(Text("kept"), KCCondition::kEqual, 1);
        EXPECT_FALSE(condition.FromString(Text(text.c_str()))) << text;
        EXPECT_EQ(Utf8(condition.ToString(false)), "kept = 1") << text;
    }
}

TEST(KCConditionTest, JoiningFoldsFromTheLeftAndTheEmptyConditionDropsOut) {
    const KCCondition a(u"a", KCCondition::kEqual, 1);
    const KCCondition b(u"b", KCCondition::kGreater, KCString(u"x"));
    const KCCondition c(u"c", KCCondition::kLess, 3);

    EXPECT_EQ(Utf8((KCCondition() & a).ToString(false)), "a = 1");
    EXPECT_EQ(Utf8((a & KCCondition()).ToString(false)), "a = 1");
    EXPECT_TRUE((KCCondition() || KCCondition()).IsEmpty());
    // Joining to a condition that already has terms adds to the same list, read from the left: (a
    // OR b) AND c. In the next check b & c is built first and goes in as a single nested term,
    // which keeps its parentheses.
    EXPECT_EQ(Utf8(((a || b) & c).ToString(false)), "(a = 1 OR b > \"x\") AND c < 3");
    EXPECT_EQ(Utf8((a || (b & c)).ToString(false)), "a = 1 OR (b > \"x\" AND c < 3)");

    // The terms are there to be walked, and renamed.
    KCCondition joined = (a & b) || c;
    // The first comparison, a, is not counted: term 0 is b, joined by AND, and term 1 is c, joined
    // by OR.
    ASSERT_EQ(joined.GetNbSubCondition(), 2u);
    EXPECT_TRUE(joined.IsJoinedByAnd(0));
    EXPECT_FALSE(joined.IsJoinedByAnd(1));
    // The joined condition's own field name is that of its first comparison. Term b is left alone
    // to show that a renaming does not spread.
    joined.SetFieldName(KCString(u"ref.") + joined.GetFieldName());
    joined.GetSubCondition(1).SetFieldName(u"ref.c");
    EXPECT_EQ(Utf8(joined.ToString(false)), "(ref.a = 1 AND b > \"x\") OR ref.c < 3");
}

TEST(KCConditionTest, NativeTextsAreKnownByTheirMark) {
    // The mark alone decides, after any leading blanks: "@@" with nothing behind it still counts
    // as native, and a mark inside a quoted value does not.
    EXPECT_TRUE(KCCondition::IsNativeFormat(u"@@1@a@3@2@1@0@"));
    EXPECT_TRUE(KCCondition::IsNativeFormat(u"  @@"));
    EXPECT_FALSE(KCCondition::IsNativeFormat(u"a = \"@@\""));
    EXPECT_FALSE(KCCondition::IsNativeFormat(u"@"));
    EXPECT_FALSE(KCCondition::IsNativeFormat(u""));
}

TEST(KCConditionTest, TextsOutsideTheBasicPlaneKeepTheirLengthInUnits) {
    // Two 16-bit units for the one character.
    const KCCondition condition(u"name", KCCondition::kEqual, KCString(u"\U0001F600"));
    // The value's length is written as 2, its UTF-16 units, not 1 character or the 4 bytes it
    // takes in UTF-8. Reading must count the same way, or it would look for the number of terms in
    // the wrong place.
    EXPECT_EQ(condition.ToString(true), KCString(u"@@4@name@3@1@2@\U0001F600@0@"));
    const KCCondition read = Read(condition.ToString(true).AsUTF8());
    EXPECT_EQ(read.GetValue(), KCString(u"\U0001F600"));
}

}  // namespace
