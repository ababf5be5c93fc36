// Condition handles through the client API's COM column: comparisons made
// from every operator, value type and compare-against, links, copies,
// releases and the texts, with the faults that links and long names could
// cause.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KCCondition.h"
#include "NXApi.h"
#include "NXDispatch.h"
#include "NXOptions.h"
#include "condition/APICondition.h"
#include "registry/Shared.h"

namespace {

// A null text becomes "<null>", which none of the expected texts equals, so a missing text shows
// up as a readable failed comparison instead of being handed to KCString.
std::string Utf8(const NXChar* text) {
    return text == nullptr ? std::string("<null>") : KCString(text).AsUTF8();
}

// The switches that choose the string width, the implementation and the log file are globals of
// the whole process. Setting them in the constructor gives each test the same start whatever the
// test before it changed, and the destructor runs even when an assertion has ended the test early.
class ConditionRowsTest : public ::testing::Test {
  protected:
    ConditionRowsTest() {
        glbIsWide.store(true);
        glbImplIndex.store(1);
    }
    ~ConditionRowsTest() override {
        glbImplIndex.store(0);
        // The call log test names a file here. Emptying the name keeps that setting from reaching
        // the tests that expect links to be made in place.
        glbLogFileName = KCString();
    }

    // The text is copied into a std::string at once, because the entry point's next call on this
    // thread frees it. That is why one expectation can hold two of these calls, as in comparing a
    // copy with its original.
    static std::string Readable(NXCONDITION_HDLS* condition) {
        return Utf8(NXGetConditionAsString(condition));
    }
    static std::string Native(NXCONDITION_HDLS* condition) {
        return Utf8(NXGetConditionAsNativeString(condition));
    }
    // The fatal ASSERT macros return without a value and so can't be used in a function that
    // returns a handle. A text that doesn't parse is reported here, and the test goes on with
    // null.
    static NXCONDITION_HDLS* Parsed(const char16_t* text) {
        NXCONDITION_HDLS* made = NXMakeNewConditionFromString(text);
        EXPECT_NE(made, nullptr) << KCString(text).AsUTF8();
        return made;
    }
    // A released handle has to be asked about through the registry, since nothing may be read
    // through it any more. The tests also pass in plain numbers that were never returned to them.
    static bool IsKnown(NXCONDITION_HDLS* condition) {
        return APICondition::GetAPIObject(condition) != nullptr;
    }
};

// The designated initializer at the call has to name the member that belongs to the type, since
// nothing here checks that the two agree.
RecordField Field(NXFieldType type, FieldValue value) {
    return RecordField{type, value, 0};
}

TEST_F(ConditionRowsTest, EachOperatorTypeAndCompareAgainstBuildsItsComparison) {
    struct Case {
        const char* what;
        NXConditionOperators op;
        RecordField value;
        NXCompareAgainst against;
        std::string readable;
        std::string native;
    };
    // Unsigned values are written as signed ones of the same width: 0xFFFFFFFE is 4294967294, less
    // 4294967296 gives -2, and 64 one bits give -1. A quote inside a string is doubled in the
    // readable text only, while the native text carries it as it is. The duration-ex holds 1500 in
    // its upper 32 bits and its unit in the lower ones, and comes out as 1.5 seconds.
    const Case cases[] = {
        {"record id", CD_LESS, Field(NXFT_RECORD_ID, {.recordId = 7}), CMPA_VALUE, "f < 7",
         "@@1@f@1@2@7@0@"},
        {"bool", CD_LESS_OR_EQUAL, Field(NXFT_BOOL, {.boolValue = 1}), CMPA_VALUE, "f <= 1",
         "@@1@f@2@2@1@0@"},
        {"int", CD_EQUAL, Field(NXFT_INT, {.intValue = -3}), CMPA_VALUE, "f = -3",
         "@@1@f@3@2@-3@0@"},
        {"duration", CD_NOT_EQUAL, Field(NXFT_DURATION, {.duration = 60}), CMPA_VALUE, "f != 60",
         "@@1@f@4@2@60@0@"},
        {"unsigned beyond 31 bits as a signed int", CD_GREATER_OR_EQUAL,
         Field(NXFT_UNSIGNED, {.unsignedValue = 0xFFFFFFFEu}), CMPA_VALUE, "f >= -2",
         "@@1@f@5@2@-2@0@"},
        {"unsigned long", CD_GREATER, Field(NXFT_ULONG, {.unsignedValue = 9}), CMPA_VALUE, "f > 9",
         "@@1@f@6@2@9@0@"},
        {"enumeration", CD_EQUAL, Field(NXFT_ENUM, {.intValue = 2}), CMPA_VALUE, "f = 2",
         "@@1@f@3@2@2@0@"},
        {"object reference", CD_EQUAL, Field(NXFT_OBJECT_REF, {.recordId = 12}), CMPA_VALUE,
         "f = 12", "@@1@f@3@2@12@0@"},
        {"double", CD_LESS, Field(NXFT_DOUBLE, {.doubleValue = 2.5}), CMPA_VALUE, "f < 2.5",
         "@@1@f@1@2@2.5@0@"},
        {"money", CD_GREATER, Field(NXFT_MONEY, {.doubleValue = -0.25}), CMPA_VALUE, "f > -0.25",
         "@@1@f@6@2@-0.25@0@"},
        {"date-time", CD_GREATER_OR_EQUAL, Field(NXFT_DATETIME, {.dateTime = 86400}), CMPA_VALUE,
         "f >= TO_DATE(86400)", "@@1@f@5@3@86400@0@"},
        {"int64 beyond 32 bits", CD_EQUAL, Field(NXFT_INT64, {.int64Value = -5000000000LL}),
         CMPA_VALUE, "f = -5000000000", "@@1@f@3@2@-5000000000@0@"},
        {"uint64 as a signed 64-bit int", CD_EQUAL,
         Field(NXFT_UINT64, {.uint64Value = 0xFFFFFFFFFFFFFFFFull}), CMPA_VALUE, "f = -1",
         "@@1@f@3@2@-1@0@"},
        {"string", CD_EQUAL, Field(NXFT_STRING, {.text = u"a\"b"}), CMPA_VALUE, "f = \"a\"\"b\"",
         "@@1@f@3@1@3@a\"b@0@"},
        {"pattern match", CD_EQUAL, Field(NXFT_STRING, {.text = u"A*"}), CMPA_REGEXP, "f % \"A*\"",
         "@@1@f@3@4@2@A*@0@"},
        {"pattern mismatch", CD_NOT_EQUAL, Field(NXFT_STRING, {.text = u"A*"}), CMPA_REGEXP,
         "f /= \"A*\"", "@@1@f@4@4@2@A*@0@"},
        {"a pattern with another operator compares the text", CD_LESS,
         Field(NXFT_STRING, {.text = u"A*"}), CMPA_REGEXP, "f < \"A*\"", "@@1@f@1@1@2@A*@0@"},
        {"field to field", CD_EQUAL, Field(NXFT_STRING, {.text = u"g"}), CMPA_FIELD, "f = g",
         "@@1@f@3@5@1@g@0@"},
        {"field to field, not equal", CD_NOT_EQUAL, Field(NXFT_STRING, {.text = u"g"}), CMPA_FIELD,
         "f != g", "@@1@f@4@5@1@g@0@"},
        {"an empty reference", CD_EQUAL, Field(NXFT_OBJECT_REF, {.recordId = 0xFFFFFFFFu}),
         CMPA_VALUE, "f = \"NULL\"", "@@1@f@3@1@4@NULL@0@"},
        {"an empty date-time", CD_NOT_EQUAL, Field(NXFT_DATETIME, {.dateTime = 0}), CMPA_VALUE,
         "f != \"NULL\"", "@@1@f@4@1@4@NULL@0@"},
        // A length, in seconds.
        {"duration-ex", CD_GREATER, Field(NXFT_DURATION_EX, {.durationEx = 7 | (1500LL << 32)}),
         CMPA_VALUE, "f > 1.5", "@@1@f@6@2@1.5@0@"},
    };
    for (const Case& c : cases) {
        // The row swaps the text pointer for its converted text, but in a copy of its own.
        // Comparing type and value with this earlier state shows that the caller's record isn't
        // touched.
        const RecordField before = c.value;
        NXCONDITION_HDLS* made = NXMakeNewCondition(u"f", c.op, &c.value, c.against);
        // Fatal, because everything below in this round uses the handle.
        ASSERT_NE(made, nullptr) << c.what;
        EXPECT_EQ(Readable(made), c.readable) << c.what;
        EXPECT_EQ(Native(made), c.native) << c.what;
        EXPECT_EQ(c.value.type, before.type) << c.what;
        EXPECT_EQ(c.value.value.int64Value, before.value.int64Value) << c.what;
        NXReleaseCondition(made);
        EXPECT_FALSE(IsKnown(made)) << c.what;
    }
}

// What the SQL road refuses gives no condition here either, and leaves none
// registered: no field, no value, an operator or a way of comparing that
// does not exist, a value without a constant to compare with (a condition
// of nothing would select every object), and a pattern or another field
// given by no text.
TEST_F(ConditionRowsTest, AComparisonOfNothingGivesNoCondition) {
    // A value that is good in itself, so that in the cases using it only the fault named in the
    // case can be the reason for the refusal.
    const RecordField one = Field(NXFT_INT, {.intValue = 1});
    const struct {
        const char* what;
        const NXChar* field;
        NXConditionOperators op;
        RecordField value;
        NXCompareAgainst against;
        // Set to false only in the case that passes a null pointer instead of the address of its
        // value.
        bool given = true;
    } cases[] = {
        {"no field", nullptr, CD_EQUAL, one, CMPA_VALUE},
        {"an empty field", u"", CD_EQUAL, one, CMPA_VALUE},
        {"no value", u"f", CD_EQUAL, one, CMPA_VALUE, false},
        {"operator 6", u"f", static_cast<NXConditionOperators>(6), one, CMPA_VALUE},
        {"operator 99", u"f", static_cast<NXConditionOperators>(99), one, CMPA_VALUE},
        {"operator -1", u"f", static_cast<NXConditionOperators>(-1), one, CMPA_VALUE},
        {"compare against 3", u"f", CD_EQUAL, one, static_cast<NXCompareAgainst>(3)},
        {"type 0", u"f", CD_EQUAL, Field(NXFT_NONE, {.intValue = 1}), CMPA_VALUE},
        {"a condition", u"f", CD_EQUAL, Field(NXFT_CONDITION, {.intValue = 1}), CMPA_VALUE},
        {"a null", u"f", CD_EQUAL, Field(NXFT_NULL, {.intValue = 1}), CMPA_VALUE},
        {"a link", u"f", CD_EQUAL, Field(NXFT_LINK, {.intValue = 1}), CMPA_VALUE},
        {"a blob", u"f", CD_EQUAL, Field(NXFT_BLOB, {.blob = "x"}), CMPA_VALUE},
        {"type 17", u"f", CD_EQUAL, Field(NXFT_ANY, {.intValue = 1}), CMPA_VALUE},
        {"a date", u"f", CD_LESS, Field(NXFT_DATE, {.date = 738000}), CMPA_VALUE},
        {"a time", u"f", CD_GREATER, Field(NXFT_TIME, {.time = 3600000}), CMPA_VALUE},
        {"a type above 23", u"f", CD_EQUAL, Field(static_cast<NXFieldType>(24), {.intValue = 1}),
         CMPA_VALUE},
        {"a duration-ex of no unit", u"f", CD_EQUAL,
         Field(NXFT_DURATION_EX, {.durationEx = 9 | (1LL << 32)}), CMPA_VALUE},
        {"a pattern from no text", u"f", CD_EQUAL, one, CMPA_REGEXP},
        {"a pattern from no text, another operator", u"f", CD_LESS, one, CMPA_REGEXP},
        {"another field named by no text", u"f", CD_LESS, one, CMPA_FIELD},
        {"an empty reference for another field", u"f", CD_EQUAL,
         Field(NXFT_OBJECT_REF, {.recordId = 0xFFFFFFFFu}), CMPA_FIELD},
        {"another field whose text does not read", u"f", CD_EQUAL,
         Field(NXFT_STRING, {.text = u"g = = h"}), CMPA_FIELD},
    };
    // A refused call returns no handle to look up, so the leak check compares the number of
    // registered conditions before and after all cases.
    const std::size_t registered = Shared::Instance().Objects(ComHandleKind::Condition).size();
    // The cases end at two places. A missing field or value and an unknown way of comparing return
    // before a condition is created, while an operator such as 6 is turned down by
    // SetCurrentCondition, after which the row has to free the handle it already has.
    for (const auto& c : cases) {
        EXPECT_EQ(NXMakeNewCondition(c.field, c.op, c.given ? &c.value : nullptr, c.against),
                  nullptr)
            << c.what;
    }
    EXPECT_EQ(Shared::Instance().Objects(ComHandleKind::Condition).size(), registered)
        << "a refused comparison leaves no handle registered";
}

TEST_F(ConditionRowsTest, AFieldToFieldTextIsReadWholeHoweverLongTheNames) {
    // With the three characters of the operator between them, the two names make a text of 303
    // characters, and the comparison below needs every one of them.
    const std::u16string left(150, u'a');
    const std::u16string right(150, u'b');
    RecordField other = Field(NXFT_STRING, {.text = right.c_str()});
    NXCONDITION_HDLS* made = NXMakeNewCondition(left.c_str(), CD_GREATER, &other, CMPA_FIELD);
    EXPECT_EQ(Readable(made), KCString(left + u" > " + right).AsUTF8());
}

TEST_F(ConditionRowsTest, TextsThatDoNotReadGiveNullAndLeaveNoConditionRegistered) {
    // This handle marks where the numbering stands before the refused texts; the one made after
    // them marks where it ends.
    NXCONDITION_HDLS* before = Parsed(u"a = 1");
    // What the condition language refuses over SQL is refused here too: no
    // text, like an empty one, is no condition (the empty condition would
    // select every object).
    const char16_t* const texts[] = {u"a = ",   u"(a = 1",         u"@@9@a@3@2@1@0@",
                                     u"a == 1", u"(a = 1) = TRUE", u"x = 1e999",
                                     u"",       u"count = 1",      nullptr};
    for (const char16_t* text : texts) {
        EXPECT_EQ(NXMakeNewConditionFromString(text), nullptr)
            << (text != nullptr ? KCString(text).AsUTF8() : "no text");
    }
    NXCONDITION_HDLS* after = Parsed(u"b = 2");
    const auto first = reinterpret_cast<std::uintptr_t>(before);
    // Nine texts, the null pointer included. The row creates its condition before it parses, so
    // each refused text still uses up one handle number.
    constexpr std::uintptr_t kRefused = sizeof texts / sizeof texts[0];
    // If the first handle were 20, the refused texts would have taken 21 to 29 and this one would
    // be 30. The sum holds only while nothing else makes conditions in between, so no other may be
    // created between the two.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(after), first + kRefused + 1);
    for (std::uintptr_t refused = first + 1; refused <= first + kRefused; ++refused) {
        // Every number used up in between must be unknown again, which shows that the failed parse
        // gave its handle back.
        EXPECT_FALSE(IsKnown(reinterpret_cast<NXCONDITION_HDLS*>(refused)));
    }
}

TEST_F(ConditionRowsTest, LinkingWithoutACallLogChangesTheFirstConditionInPlace) {
    NXCONDITION_HDLS* a = Parsed(u"a = 1");
    NXCONDITION_HDLS* b = Parsed(u"b = 2");
    NXCONDITION_HDLS* c = Parsed(u"c = 3");

    // Three refusals that must leave the first condition alone: a condition linked with itself, a
    // second handle that nobody was given, and a null first handle.
    EXPECT_EQ(NXMakeANDConditions(a, a), nullptr);
    EXPECT_EQ(NXMakeORConditions(a, reinterpret_cast<NXCONDITION_HDLS*>(~std::uintptr_t{0})),
              nullptr);
    EXPECT_EQ(NXMakeANDConditions(nullptr, a), nullptr);
    EXPECT_EQ(Readable(a), "a = 1");

    // The same handle comes back because the AND is built inside the first condition. The second
    // one becomes its operand but keeps its own handle and its own text.
    EXPECT_EQ(NXMakeANDConditions(a, b), a);
    EXPECT_EQ(Readable(a), "a = 1 AND b = 2");
    EXPECT_EQ(Readable(b), "b = 2");

    // a holds AND operands now: an OR of it is a new node above both.
    NXCONDITION_HDLS* either = NXMakeORConditions(a, c);
    ASSERT_NE(either, nullptr);
    EXPECT_NE(either, a);
    EXPECT_EQ(Readable(either), "(a = 1 AND b = 2) OR c = 3");
    EXPECT_EQ(Readable(a), "a = 1 AND b = 2");

    // Releasing a frees what it holds, not what holds it.
    NXReleaseCondition(a);
    EXPECT_FALSE(IsKnown(a));
    // b went with a because the AND had made it an operand of a. c belongs to the OR above, which
    // still writes the part that came from a although the handle of a is gone.
    EXPECT_FALSE(IsKnown(b));
    EXPECT_TRUE(IsKnown(c));
    EXPECT_EQ(Readable(either), "(a = 1 AND b = 2) OR c = 3");
    NXReleaseCondition(either);
    EXPECT_FALSE(IsKnown(either));
    EXPECT_FALSE(IsKnown(c));
}

TEST_F(ConditionRowsTest, WithACallLogNamedTheLinksReturnCopies) {
    const std::string log = ::testing::TempDir() + "condition-links.log";
    glbLogFileName = KCString::FromUTF8(log);
    // The link row asks NXCallLogOn whether to return the linked condition itself or a copy, and
    // this setting, with the file named above, makes it return copies.
    glbImplIndex.store(3);
    NXCONDITION_HDLS* a = Parsed(u"a = 1");
    NXCONDITION_HDLS* b = Parsed(u"b = 2");
    NXCONDITION_HDLS* first = NXMakeANDConditions(a, b);
    // The same link again works on a itself and not on the first copy. a already reads "a = 1 AND
    // b = 2", so b is added a second time, while the first copy keeps its single b.
    NXCONDITION_HDLS* second = NXMakeANDConditions(a, b);
    EXPECT_NE(first, a);
    EXPECT_NE(second, a);
    EXPECT_NE(first, second);
    EXPECT_EQ(Readable(first), "a = 1 AND b = 2");
    EXPECT_EQ(Readable(second), "a = 1 AND b = 2 AND b = 2");
    // The linked condition stays registered and holds both links.
    EXPECT_EQ(Readable(a), "a = 1 AND b = 2 AND b = 2");
    NXCONDITION_HDLS* c = Parsed(u"c = 3");
    // c turns into the OR in place, and the caller gets a copy of it. Both therefore read alike
    // but have different handles.
    NXCONDITION_HDLS* either = NXMakeORConditions(c, a);
    EXPECT_NE(either, c);
    EXPECT_EQ(Readable(either), "c = 3 OR (a = 1 AND b = 2 AND b = 2)");
    EXPECT_EQ(Readable(c), "c = 3 OR (a = 1 AND b = 2 AND b = 2)");
    std::remove(log.c_str());
}

TEST_F(ConditionRowsTest, ALinkThatWouldMakeACycleIsRefusedAndChangesNothing) {
    NXCONDITION_HDLS* a = Parsed(u"a = 1");
    NXCONDITION_HDLS* b = Parsed(u"b = 2");
    NXCONDITION_HDLS* c = Parsed(u"c = 3");
    // a now holds b, and b holds c. Linking b with a would close a loop over one step, and linking
    // c with a over two, so the check has to look below the direct operands.
    ASSERT_EQ(NXMakeANDConditions(a, b), a);
    ASSERT_EQ(NXMakeANDConditions(b, c), b);
    EXPECT_EQ(NXMakeANDConditions(b, a), nullptr);
    EXPECT_EQ(NXMakeORConditions(c, a), nullptr);
    // The brackets show that the inner AND is still a node of its own, which is what carries the
    // release of a through b down to c.
    EXPECT_EQ(Readable(a), "a = 1 AND (b = 2 AND c = 3)");
    EXPECT_EQ(Readable(c), "c = 3");
    NXReleaseCondition(a);
    EXPECT_FALSE(IsKnown(c));
}

// Chains grown from the top and from the bottom, far past what a text can
// carry: links beyond the bound are refused, and what was linked folds,
// writes, copies and releases without exhausting the stack.
TEST_F(ConditionRowsTest, ConditionsLinkedDeeperThanATextCarriesAreRefused) {
    // Far more attempts than can be accepted, so that the loop goes on well after the bound has
    // been reached.
    constexpr int kLinks = 100000;
    for (const bool fromTheTop : {true, false}) {
        SCOPED_TRACE(fromTheTop ? "from the top" : "from the bottom");
        // The nodes of the chain in the order they joined it. Growing from the top, the last one
        // is the lowest leaf and the first one the root; growing from the bottom, the last one is
        // the root.
        std::vector<NXCONDITION_HDLS*> nodes{Parsed(u"x = 0")};
        NXCONDITION_HDLS* spare = Parsed(u"x = 1");
        int accepted = 0;
        for (int i = 1; i <= kLinks; ++i) {
            // Alternating AND and OR keeps each link a level deeper.
            auto link = i % 2 == 0 ? NXMakeANDConditions : NXMakeORConditions;
            NXCONDITION_HDLS* linked =
                fromTheTop ? link(nodes.back(), spare) : link(spare, nodes.back());
            // A refused link leaves the spare comparison unlinked, so it is used again for the
            // next attempt and a new one is made only after a success.
            if (linked != nullptr) {
                ++accepted;
                // From the top, the spare now hangs below the old leaf and is the next one to be
                // extended. From the bottom, the spare has taken the whole chain as its operand
                // and is the new root.
                nodes.push_back(fromTheTop ? spare : linked);
                spare = Parsed(u"x = 1");
            }
        }
        // The last spare was never linked, so no release of the chain would reach it.
        NXReleaseCondition(spare);
        // One comparison alone is already one level deep and each accepted link adds another, so
        // the bound is reached with one link less than its number.
        EXPECT_EQ(accepted, APICondition::kMaxDepth - 1);
        NXCONDITION_HDLS* top = fromTheTop ? nodes.front() : nodes.back();
        // Reading both texts back ties the bound on links to what the reader of the texts can
        // take: the deepest chain allowed must still be readable.
        KCCondition readBack;
        EXPECT_TRUE(readBack.FromString(KCString(NXGetConditionAsNativeString(top))));
        EXPECT_TRUE(readBack.FromString(KCString(NXGetConditionAsString(top))));
        NXCONDITION_HDLS* copy = NXCloneCondition(top);
        EXPECT_EQ(Readable(copy), Readable(top));
        NXReleaseCondition(copy);
        NXReleaseCondition(top);
        // A node from the middle stands for the rest: releasing the root has to work its way down
        // the whole chain.
        EXPECT_FALSE(IsKnown(nodes[nodes.size() / 2]));
    }
}

TEST_F(ConditionRowsTest, ACopyIsDeepAndEachOfItsNodesHasANewHandle) {
    NXCONDITION_HDLS* a = Parsed(u"a = 1");
    NXCONDITION_HDLS* b = Parsed(u"b = 2");
    ASSERT_EQ(NXMakeORConditions(a, b), a);
    // Releasing a condition also frees its operands. A copy that shared b with the original would
    // lose it below, when a is released.
    NXCONDITION_HDLS* copy = NXCloneCondition(a);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(NXCloneCondition(nullptr), nullptr);
    EXPECT_EQ(Readable(copy), "a = 1 OR b = 2");
    // Releasing the original leaves the copy and its operands whole.
    NXReleaseCondition(a);
    EXPECT_EQ(Readable(copy), "a = 1 OR b = 2");
    NXCONDITION_HDLS* c = Parsed(u"c = 3");
    EXPECT_EQ(NXMakeORConditions(copy, c), copy);
    EXPECT_EQ(Readable(copy), "a = 1 OR b = 2 OR b = 2 OR c = 3");
}

TEST_F(ConditionRowsTest, ContainsTextsAndConditions) {
    NXCONDITION_HDLS* inner = Parsed(u"qty > 2");
    // The inner condition is put between the brackets in its native form, even though the outer
    // text is the readable one.
    EXPECT_EQ(Utf8(NXMakeContainsFieldFromCondition(u"lines", inner)),
              "lines.Contains(@@3@qty@6@2@2@0@)");
    EXPECT_EQ(NXMakeContainsFieldFromCondition(u"lines", nullptr), nullptr);
    // A field must be named: no text, and no condition made of one.
    for (const NXChar* field : {u"", static_cast<const NXChar*>(nullptr)}) {
        EXPECT_EQ(NXMakeContainsFieldFromCondition(field, inner), nullptr);
        EXPECT_EQ(NXMakeContainsFieldAsCondition(field, inner, 0), nullptr);
    }

    struct Case {
        int negate;
        std::string readable;
    };
    // Zero compares the Contains text with 1, and any other number compares it with 0. The -7 is
    // there to show that negation isn't tied to the value 1.
    for (const Case& c : {Case{0, "lines.Contains(@@3@qty@6@2@2@0@) = 1"},
                          Case{1, "lines.Contains(@@3@qty@6@2@2@0@) = 0"},
                          Case{-7, "lines.Contains(@@3@qty@6@2@2@0@) = 0"}}) {
        NXCONDITION_HDLS* made = NXMakeContainsFieldAsCondition(u"lines", inner, c.negate);
        ASSERT_NE(made, nullptr) << c.negate;
        EXPECT_EQ(Readable(made), c.readable) << c.negate;
    }
    // The conditions made above carry only the text of the inner one. It isn't taken over, so it
    // stays registered and has to be released separately.
    EXPECT_TRUE(IsKnown(inner));
    EXPECT_EQ(NXMakeContainsFieldAsCondition(u"lines", nullptr, 0), nullptr);
}

// A wide text is the entry point's own copy: another text, of this thread
// or another, neither changes it nor frees it.
TEST_F(ConditionRowsTest, AWideTextStaysUntilTheSameEntryPointsNextCallOnTheThread) {
    NXCONDITION_HDLS* made = Parsed(u"a = 1");
    // The raw pointer is kept on purpose. Until the last check this thread may not call the same
    // entry point again, not even through Readable, or the text would be freed.
    const NXChar* readable = NXGetConditionAsString(made);
    EXPECT_EQ(Utf8(NXGetConditionAsNativeString(made)), "@@1@a@3@2@1@0@");
    EXPECT_EQ(Utf8(NXMakeContainsFieldFromCondition(u"f", made)), "f.Contains(@@1@a@3@2@1@0@)");
    std::thread other([made] {
        for (int i = 0; i < 100; ++i) {
            NXGetConditionAsString(made);
        }
    });
    // Joined before the check, so that all hundred calls of the same entry point on the other
    // thread are over when the text is read.
    other.join();
    EXPECT_EQ(Utf8(readable), "a = 1");
}

TEST_F(ConditionRowsTest, ConditionsMadeOnSeveralThreadsHaveDistinctHandles) {
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    // Sized before the threads start, so that it never moves under them. Each thread appends only
    // to the vector at its own index, which makes a lock unnecessary.
    std::vector<std::vector<NXCONDITION_HDLS*>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kEach; ++i) {
                made[t].push_back(NXMakeNewConditionFromString(u"a = 1"));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<NXCONDITION_HDLS*> distinct;
    for (const auto& handles : made) {
        distinct.insert(handles.begin(), handles.end());
    }
    // A handle given out twice would collapse in the set and leave fewer than the 2000 that four
    // threads with 500 conditions each must yield.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kEach));
    for (NXCONDITION_HDLS* handle : distinct) {
        NXReleaseCondition(handle);
    }
}

TEST_F(ConditionRowsTest, NarrowTextsAreTakenInAndHandedOutAsUtf8) {
    glbIsWide.store(false);
    // The literal is split because a hex escape takes in every hex digit that follows it, and the
    // "e" would be read as part of the last one. The same goes for the "5" in the value below.
    const char* field =
        "gr\xC3\xB6\xC3\x9F"
        "e";
    const char* value =
        "\xE2\x82\xAC"
        "5";
    RecordField text{};
    text.type = NXFT_STRING;
    text.value.text = reinterpret_cast<const NXChar*>(value);
    NXCONDITION_HDLS* made =
        NXMakeNewCondition(reinterpret_cast<const NXChar*>(field), CD_EQUAL, &text, CMPA_VALUE);
    const char* readable = reinterpret_cast<const char*>(NXGetConditionAsString(made));
    EXPECT_EQ(std::string(readable), std::string(field) + " = \"" + value + "\"");
    // Taken at once: the next call of the entry point, which the following
    // one makes, frees it.
    const std::string contains(reinterpret_cast<const char*>(
        NXMakeContainsFieldFromCondition(reinterpret_cast<const NXChar*>("lines"), made)));
    // The numbers in front of the texts count characters and not bytes: the field has 5 characters
    // in 7 bytes, the value 2 in 4.
    EXPECT_EQ(contains, std::string("lines.Contains(@@5@") + field + "@3@1@2@" + value + "@0@)");
    // This row calls two entry points itself, so it has to turn the field name it was given back
    // into the narrow form first. The round trip is covered here because the name passes through
    // both conversions.
    NXCONDITION_HDLS* asCondition =
        NXMakeContainsFieldAsCondition(reinterpret_cast<const NXChar*>("lines"), made, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(NXGetConditionAsString(asCondition))),
              contains + " = 1");
    // The fixture's destructor leaves this switch alone, so the test puts it back itself.
    glbIsWide.store(true);
}

}  // namespace
