// Condition handles through the client API: conditions made from a field,
// an operator and a value or from a text, combined, read back as texts,
// cloned and released, and the handles they own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KCDurationEx.h"
#include "NXApi.h"
#include "condition/NXCONDITIONImpl.h"
#include "condition/NXCParser.h"
#include "condition/NXTakenConditions.h"
#include "core/NXSqlValueRead.h"
#include "testing/ConditionCatalogue.h"
#include "testing/ServerFixture.h"
#include "testing/TestDoubles.h"

namespace {

using sqlmwtest::Api;
using sqlmwtest::StringForm;
using sqlmwtest::Text;

// Turns the result into a std::string at once, so a comparison of two results does not depend on
// how long the pool keeps either text. A handle without a condition gives an empty string, which
// the tests use as the sign of failure.
std::string AsString(NXCONDITION_HDLS* condition) {
    return Text(NXGetConditionAsString(condition));
}

std::string AsNative(NXCONDITION_HDLS* condition) {
    return Text(NXGetConditionAsNativeString(condition));
}

// Whether the handle is still in the handle table as a condition.
bool IsLive(NXCONDITION_HDLS* condition) {
    return NXAbstractImpl::Find<NXCONDITIONImpl>(condition) != nullptr;
}

// Uses EXPECT and not ASSERT because a fatal assertion needs a function that returns void. After a
// failure the null handle is still returned and the test goes on.
NXCONDITION_HDLS* FromText(const char* text) {
    NXCONDITION_HDLS* condition = NXMakeNewConditionFromString(Api(text));
    EXPECT_NE(condition, nullptr) << text;
    return condition;
}

// Nothing here checks that the type and the member set in the value agree. The 64-bit unsigned
// case relies on that: it sets uint64Value to all ones, ValueConstant reads int64Value, and the
// condition shows -1.
RecordField Value(NXFieldType type, FieldValue value) {
    return RecordField{type, value, 0};
}

RecordField Int(INT value) {
    return Value(NXFT_INT, {.intValue = value});
}

// The record keeps only the pointer that Api returns, so that text must last until the call that
// reads the record.
RecordField String(const char* text) {
    return Value(NXFT_STRING, {.text = Api(text)});
}

// The raw word of a duration of `amount` in `unit`.
LONGLONG DurationWord(LONG amount, KCDurationEx::Unit unit) {
    return static_cast<LONGLONG>(KCDurationEx(amount, unit).Raw());
}

// The operator and the compare-against are plain ints so that the table can hold values outside
// the enumerations, such as 6, -1 and 3. They are cast only when the call is made.
struct MadeCase {
    const char* what;
    std::string field;
    int op;
    RecordField value;
    int against;
    // The condition's text; empty when no condition is made.
    std::string text;
};

// Field names take one of two roads in LeftSide. Letters and points alone are split directly:
// "Order." loses its empty last segment and reads "Order", while ".Order" keeps the empty first
// one. A digit, bracket or parenthesis sends the name to the parser, which accepts "Name1" but not
// "a b".
TEST(ConditionHandleTest, AConditionFromAFieldAnOperatorAndAValue) {
    const KCDateTime dayTwo = KCDateTime::FromRaw(86400);
    // The expected date is formatted in the local time zone instead of being written out, so it
    // follows the zone of the machine that runs the test.
    const std::string dayTwoText = [&] {
        KCString text;
        dayTwo.AsString(text, KCDateTime::localTimeZone);
        return "TO_DATE(\"" + text.AsUTF8() + "\")";
    }();
    // Derived from dayTwo, so both date cases must print the same text although ValueConstant
    // converts the two types by different routes.
    KCDateTimeEx dayTwoEx;
    dayTwoEx.FromKCDateTime(dayTwo, false);

    // Worked values: a record id of 0xFFFFFFFF is cast to LONG and prints -1, while the same bits
    // as an unsigned value print 4294967295. A duration is compared in seconds, so 1500
    // milliseconds become 1500 / 1000.0 = 1.5. The duration word 99 is turned down by FromRaw,
    // which leaves no constant and so no condition.
    const MadeCase cases[] = {
        {"an int", "Price", CD_GREATER_OR_EQUAL, Int(10), CMPA_VALUE, "Price >= 10"},
        {"a pattern", "Name", CD_EQUAL, String("A*"), CMPA_REGEXP, "Name % \"A*\""},
        {"a negated pattern", "Name", CD_NOT_EQUAL, String("A*"), CMPA_REGEXP, "Name /= \"A*\""},
        {"an order against a pattern's text", "Name", CD_LESS, String("A*"), CMPA_REGEXP,
         "Name < \"A*\""},
        {"another field", "Name", CD_NOT_EQUAL, String("Alias"), CMPA_FIELD, "Name != Alias"},
        {"another field through a chain", "Total", CD_LESS, String("Order.Limit"), CMPA_FIELD,
         "Total < Order.Limit"},
        {"another field that does not parse", "Name", CD_EQUAL, String("a b"), CMPA_FIELD, ""},
        {"a string with a quote", "Name", CD_LESS_OR_EQUAL, String("O\"Neil"), CMPA_VALUE,
         "Name <= \"O\"\"Neil\""},
        {"a record id read as signed", "id", CD_EQUAL,
         Value(NXFT_RECORD_ID, {.recordId = 0xFFFFFFFF}), CMPA_VALUE, "id = -1"},
        {"a reference", "owner", CD_NOT_EQUAL, Value(NXFT_OBJECT_REF, {.recordId = 42}), CMPA_VALUE,
         "owner != 42"},
        {"a bool", "done", CD_EQUAL, Value(NXFT_BOOL, {.boolValue = 1}), CMPA_VALUE, "done = 1"},
        {"a duration", "effort", CD_GREATER, Value(NXFT_DURATION, {.duration = -3}), CMPA_VALUE,
         "effort > -3"},
        {"an enumeration", "state", CD_EQUAL, Value(NXFT_ENUM, {.intValue = 2}), CMPA_VALUE,
         "state = 2"},
        {"an unsigned read as unsigned", "n", CD_LESS,
         Value(NXFT_UNSIGNED, {.unsignedValue = 0xFFFFFFFF}), CMPA_VALUE, "n < 4294967295"},
        {"an unsigned long", "n", CD_LESS, Value(NXFT_ULONG, {.unsignedValue = 7}), CMPA_VALUE,
         "n < 7"},
        {"a double", "cost", CD_GREATER, Value(NXFT_DOUBLE, {.doubleValue = 2.5}), CMPA_VALUE,
         "cost > 2.5"},
        {"money", "cost", CD_GREATER, Value(NXFT_MONEY, {.doubleValue = 0.125}), CMPA_VALUE,
         "cost > 0.125"},
        {"a 64-bit int", "big", CD_EQUAL, Value(NXFT_INT64, {.int64Value = -5000000000}),
         CMPA_VALUE, "big = -5000000000"},
        {"a 64-bit unsigned read as signed", "big", CD_EQUAL,
         Value(NXFT_UINT64, {.uint64Value = 0xFFFFFFFFFFFFFFFFull}), CMPA_VALUE, "big = -1"},
        {"a duration of 90 seconds", "effort", CD_EQUAL,
         Value(NXFT_DURATION_EX, {.durationEx = DurationWord(90, KCDurationEx::SECOND)}),
         CMPA_VALUE, "effort = 90"},
        {"a duration in another unit", "effort", CD_EQUAL,
         Value(NXFT_DURATION_EX, {.durationEx = DurationWord(1500, KCDurationEx::MILLISECOND)}),
         CMPA_VALUE, "effort = 1.5"},
        {"a duration word of no unit", "effort", CD_EQUAL,
         Value(NXFT_DURATION_EX, {.durationEx = 99}), CMPA_VALUE, ""},
        {"a date-time", "due", CD_LESS, Value(NXFT_DATETIME, {.dateTime = 86400}), CMPA_VALUE,
         "due < " + dayTwoText},
        {"a date-time-ex", "due", CD_LESS,
         Value(NXFT_DATETIME_EX, {.dateTimeEx = nxsqlvalue::DateTimeExBits(dayTwoEx)}), CMPA_VALUE,
         "due < " + dayTwoText},
        // The field names.
        {"a chain of names", "Order.Customer.Name", CD_EQUAL, Int(1), CMPA_VALUE,
         "Order.Customer.Name = 1"},
        {"a trailing point", "Order.", CD_EQUAL, Int(1), CMPA_VALUE, "Order = 1"},
        {"a leading point", ".Order", CD_EQUAL, Int(1), CMPA_VALUE, ".Order = 1"},
        {"letters of any script", "Prénom", CD_EQUAL, Int(1), CMPA_VALUE, "Prénom = 1"},
        {"a digit: parsed", "Name1", CD_EQUAL, Int(1), CMPA_VALUE, "Name1 = 1"},
        {"a class segment: parsed", "[Order].Total", CD_EQUAL, Int(1), CMPA_VALUE,
         "[Order].Total = 1"},
        {"an expression: parsed", "Lines.Count()", CD_GREATER, Int(2), CMPA_VALUE,
         "Lines.Count() > 2"},
        {"a blank: no condition", "a b", CD_EQUAL, Int(1), CMPA_VALUE, ""},
        {"an empty name", "", CD_EQUAL, Int(1), CMPA_VALUE, ""},
        // What is refused.
        {"operator 6", "x", 6, Int(1), CMPA_VALUE, ""},
        {"operator -1", "x", -1, Int(1), CMPA_VALUE, ""},
        {"compare-against 3", "x", CD_EQUAL, Int(1), 3, ""},
        {"a pattern that is no string", "x", CD_EQUAL, Int(1), CMPA_REGEXP, ""},
        {"a field name that is no string", "x", CD_EQUAL, Int(1), CMPA_FIELD, ""},
        {"a condition value", "x", CD_EQUAL, Value(NXFT_CONDITION, {.condition = nullptr}),
         CMPA_VALUE, ""},
    };
    // Holds the handles until the end, so the conditions already made stay alive while later ones
    // are made.
    std::vector<NXCONDITION_HDLS*> made;
    for (const MadeCase& c : cases) {
        SCOPED_TRACE(c.what);
        NXCONDITION_HDLS* condition =
            NXMakeNewCondition(Api(c.field.c_str()), static_cast<NXConditionOperators>(c.op),
                               &c.value, static_cast<NXCompareAgainst>(c.against));
        // An empty expected text stands for a refusal, which the client sees as a null handle.
        // There is nothing to read back or release in that case.
        if (c.text.empty()) {
            EXPECT_EQ(condition, nullptr);
            continue;
        }
        ASSERT_NE(condition, nullptr);
        EXPECT_EQ(AsString(condition), c.text);
        made.push_back(condition);
    }
    // These types fall to the default branch of ValueConstant. The value itself is filled in, so
    // the refusal can come only from the type. NXFT_CONDITION, which ends there as well, has its
    // case in the table.
    for (const NXFieldType type :
         {NXFT_NONE, NXFT_NULL, NXFT_LINK, NXFT_BLOB, NXFT_ANY, NXFT_DATE, NXFT_TIME}) {
        const RecordField value = Value(type, {.intValue = 1});
        EXPECT_EQ(NXMakeNewCondition(Api("x"), CD_EQUAL, &value, CMPA_VALUE), nullptr) << type;
    }
    // The null pointer has to be refused before the value's type is looked at.
    EXPECT_EQ(NXMakeNewCondition(Api("x"), CD_EQUAL, nullptr, CMPA_VALUE), nullptr);
    for (NXCONDITION_HDLS* condition : made) {
        NXReleaseCondition(condition);
    }
}

// The other field is a field in every text of the condition: read back
// from the native form, it is the field again.
TEST(ConditionHandleTest, AnotherFieldComesBackFromTheNativeFormAsAField) {
    const RecordField alias = String("Alias");
    NXCONDITION_HDLS* condition = NXMakeNewCondition(Api("Name"), CD_NOT_EQUAL, &alias, CMPA_FIELD);
    ASSERT_NE(condition, nullptr);
    const std::string native = AsNative(condition);
    // Each name is preceded by its length: 4 for Name, 5 for Alias.
    EXPECT_EQ(native, "@@4@Name@4@5@5@Alias@0@");
    NXCONDITION_HDLS* reread = FromText(native.c_str());
    // Had the other field been kept as a string constant, it would come back in quotes, as Name !=
    // "Alias".
    EXPECT_EQ(AsString(reread), "Name != Alias");
    NXReleaseCondition(reread);
    NXReleaseCondition(condition);
}

TEST(ConditionHandleTest, WideStringsInAndOut) {
    // Has to stand before the first string passed to the API, since the texts below are char16_t
    // literals cast to NXChar pointers and do not go through Api.
    StringForm wide(true);
    const RecordField value = Value(NXFT_STRING, {.text = reinterpret_cast<const NXChar*>(u"É*")});
    NXCONDITION_HDLS* condition =
        NXMakeNewCondition(reinterpret_cast<const NXChar*>(u"Nom"), CD_EQUAL, &value, CMPA_REGEXP);
    ASSERT_NE(condition, nullptr);
    EXPECT_EQ(AsString(condition), "Nom % \"É*\"");
    // The length before the pattern is 2, so it counts UTF-16 units. In UTF-8 the same text would
    // take three bytes.
    EXPECT_EQ(AsNative(condition), "@@3@Nom@3@4@2@É*@0@");
    NXReleaseCondition(condition);
}

TEST(ConditionHandleTest, AConditionTextThatDoesNotParseMakesNoHandle) {
    // 600 open parentheses need more than the 500 states of NXCParser::kStackSize. The parse has
    // to end in an ordinary failure and not exhaust the thread's stack.
    const std::string deep(600, '(');
    const std::vector<std::string> texts = {
        "", "a =", "a = \"open", "a b", "@@1@a@9@1@1@b@0@", deep + "a"};
    for (const std::string& text : texts) {
        // Cut to 40 characters so that a failure does not print the whole nested text.
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_EQ(NXMakeNewConditionFromString(Api(text.c_str())), nullptr);
    }
}

TEST(ConditionHandleTest, CombinedConditionsReadBackAsTextNativeFormAndSql) {
    sqlmwtest::ConditionCatalogue catalogue;
    const RecordField ten = Int(10);
    NXCONDITION_HDLS* priority =
        NXMakeNewCondition(Api("priority"), CD_GREATER_OR_EQUAL, &ten, CMPA_VALUE);
    NXCONDITION_HDLS* title = FromText("title % \"A*\"");
    NXCONDITION_HDLS* done = FromText("done = 1");
    ASSERT_NE(priority, nullptr);
    NXCONDITION_HDLS* either = NXMakeORConditions(priority, title);
    // The OR is itself an operand here, so ownership nests: both owns either and done, and either
    // owns priority and title. The single release of both at the end covers all five handles.
    NXCONDITION_HDLS* both = NXMakeANDConditions(either, done);
    ASSERT_NE(either, nullptr);
    ASSERT_NE(both, nullptr);

    EXPECT_EQ(AsString(both), "((priority >= 10 OR title % \"A*\") AND done = 1)");
    // An OR as the first operand of an AND lends its terms: one count of
    // terms, which reads back as the same condition.
    const std::string native = AsNative(both);
    EXPECT_EQ(native, "@@8@priority@5@2@10@2@0@@@5@title@3@4@2@A*@0@1@@@4@done@3@2@1@0@");
    // The parser reads the native form as it reads any condition text, so the round trip needs no
    // call of its own. Comparing printed texts shows that merging the terms did not change the
    // condition's meaning.
    NXCONDITION_HDLS* reread = FromText(native.c_str());
    EXPECT_EQ(AsString(reread), AsString(both));

    // The reference that Find returns is gone after this statement, and only a raw pointer is
    // left. It may be used as long as both has not been released, which happens at the end of the
    // test.
    const NXCONDITIONImpl* impl = NXAbstractImpl::Find<NXCONDITIONImpl>(both).get();
    ASSERT_NE(impl, nullptr);
    // Passing a list makes PrintSQL write placeholders and collect their values. ConditionSql in
    // the session passes null instead and gets literals.
    NXCExpr::ConstValues constants;
    EXPECT_EQ(
        impl->Expression()
            ->PrintSQL(catalogue.Session(), catalogue.Class(u"Task"), false, KCString(), &constants)
            .AsUTF8(),
        "(([priority]>=:AAB OR [title] LIKE BINCMP(\"A*\")) AND [done]=:BB)");
    // Three values are compared but only two are collected, because the pattern is written into
    // the SQL text. The list does not follow the order of the text: BB, the later placeholder,
    // comes first, so a constant should be matched by name and not by position.
    ASSERT_EQ(constants.size(), 2u);
    EXPECT_EQ(constants[0].name.AsUTF8(), "BB");
    EXPECT_EQ(constants[0].value.GetKind(), SQLValueI::BOOL);
    EXPECT_EQ(constants[1].name.AsUTF8(), "AAB");
    EXPECT_EQ(constants[1].value.AsString(nullptr).AsUTF8(), "10");

    NXReleaseCondition(reread);
    NXReleaseCondition(both);
}

TEST(ConditionHandleTest, ACombinationOwnsItsOperandsButNotTheirTrees) {
    NXCONDITION_HDLS* a = FromText("a = 1");
    NXCONDITION_HDLS* b = FromText("b = 2");
    NXCONDITION_HDLS* both = NXMakeANDConditions(a, b);
    ASSERT_NE(both, nullptr);
    // An operand stays usable; releasing it first leaves the combination
    // whole.
    EXPECT_EQ(AsString(a), "a = 1");
    // Releasing an operand must detach it from its combination as well; otherwise releasing the
    // combination would release it a second time.
    NXReleaseCondition(a);
    EXPECT_FALSE(IsLive(a));
    EXPECT_EQ(AsString(both), "(a = 1 AND b = 2)");
    // Releasing the combination releases the operands it still owns.
    NXReleaseCondition(both);
    EXPECT_FALSE(IsLive(both));
    EXPECT_FALSE(IsLive(b));
    // Using a stale handle is allowed here: it is looked up in the handle table, not followed as a
    // pointer, so the call gets its failure answer.
    EXPECT_EQ(AsString(b), "");
    EXPECT_EQ(NXCloneCondition(b), nullptr);
}

TEST(ConditionHandleTest, AnOperandMovesToItsNewestCombination) {
    NXCONDITION_HDLS* a = FromText("a = 1");
    NXCONDITION_HDLS* b = FromText("b = 2");
    NXCONDITION_HDLS* d = FromText("d = 4");
    NXCONDITION_HDLS* first = NXMakeANDConditions(a, b);
    // The second combination takes a away from the first, leaving b as the only operand that first
    // still owns.
    NXCONDITION_HDLS* second = NXMakeORConditions(a, d);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Releases first and b but not a, which would be lost to second if the move had left it among
    // the children of first.
    NXReleaseCondition(first);
    EXPECT_FALSE(IsLive(b));
    EXPECT_TRUE(IsLive(a));
    EXPECT_EQ(AsString(second), "(a = 1 OR d = 4)");

    // One handle cannot be both operands: it stays as it was.
    EXPECT_EQ(NXMakeANDConditions(second, second), nullptr);
    // Tried with both junctions, though AND and OR share the check in Combine. The refusal has to
    // come before any change of parent, which the next line confirms by reading the handle again.
    EXPECT_EQ(NXMakeORConditions(second, second), nullptr);
    EXPECT_EQ(AsString(second), "(a = 1 OR d = 4)");
    NXReleaseCondition(second);
    // One release of second is enough for a and d too, since both belong to it by now.
    for (NXCONDITION_HDLS* gone : {a, d, second}) {
        EXPECT_FALSE(IsLive(gone));
    }
}

TEST(ConditionHandleTest, ACloneOutlivesItsOriginal) {
    NXCONDITION_HDLS* original = FromText("a = 1 AND b % \"x\"");
    NXCONDITION_HDLS* clone = NXCloneCondition(original);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, original);
    // Released before the clone is read, so the texts below can come only from what the clone
    // holds itself.
    NXReleaseCondition(original);
    // The parentheses come from printing: the text that was parsed had none around the AND.
    EXPECT_EQ(AsString(clone), "(a = 1 AND b % \"x\")");
    EXPECT_EQ(AsNative(clone), "@@1@a@3@2@1@1@1@@@1@b@3@4@1@x@0@");
    NXReleaseCondition(clone);
}

TEST(ConditionHandleTest, AContainsConditionAsTextAndAsHandle) {
    NXCONDITION_HDLS* quantity = FromText("qty > 2");
    const std::string text = Text(NXMakeContainsFieldFromCondition(Api("Lines"), quantity));
    // The inner condition is embedded in its native form. Parsing the whole text again turns it
    // back into a tree, which then prints in the readable form.
    EXPECT_EQ(text, "Lines.Contains(@@3@qty@6@2@2@0@)");
    NXCONDITION_HDLS* fromText = FromText(text.c_str());
    EXPECT_EQ(AsString(fromText), "Lines.Contains(qty > 2)");

    NXCONDITION_HDLS* contains = NXMakeContainsFieldAsCondition(Api("Order.Lines"), quantity, 0);
    // Passes 5 and not 1 to show that any non-zero value negates.
    NXCONDITION_HDLS* negated = NXMakeContainsFieldAsCondition(Api("Lines"), quantity, 5);
    ASSERT_NE(contains, nullptr);
    ASSERT_NE(negated, nullptr);
    EXPECT_EQ(AsString(contains), "Order.Lines.Contains(qty > 2)");
    EXPECT_EQ(AsString(negated), "NOT Lines.Contains(qty > 2)");
    // Neither takes the condition over.
    NXReleaseCondition(contains);
    EXPECT_TRUE(IsLive(quantity));
    // A null parent shows that quantity did not become an operand, as it would have in
    // NXMakeANDConditions. The release of contains therefore left it alone, and the test has to
    // release it itself.
    EXPECT_EQ(NXAbstractImpl::Find<NXCONDITIONImpl>(quantity)->GetParent(), nullptr);

    // None of these is a plain chain of names. "Lines.Count()" is worth noting: NXMakeNewCondition
    // accepts it as a left side, but a Contains needs a field to apply to, so it is refused here.
    for (const char* field : {"Lines.Count()", "a b", "Lines = 1", ""}) {
        SCOPED_TRACE(field);
        EXPECT_EQ(NXMakeContainsFieldAsCondition(Api(field), quantity, 0), nullptr);
    }
    EXPECT_EQ(Text(NXMakeContainsFieldFromCondition(Api(""), quantity)), "");
    // From here on the handle has no condition, and both Contains calls must fail although the
    // field name is good.
    NXReleaseCondition(quantity);
    EXPECT_EQ(Text(NXMakeContainsFieldFromCondition(Api("Lines"), quantity)), "");
    EXPECT_EQ(NXMakeContainsFieldAsCondition(Api("Lines"), quantity, 0), nullptr);
    // Its tree lives on in the conditions made from it.
    EXPECT_EQ(AsString(negated), "NOT Lines.Contains(qty > 2)");
    // Both conditions made from quantity have handles of their own and need their own release.
    NXReleaseCondition(negated);
    NXReleaseCondition(fromText);
}

TEST(ConditionHandleTest, AnUnknownOrForeignHandleGetsTheRowsFailure) {
    sqlmwtest::TestTransaction transaction(nullptr);
    NXCONDITION_HDLS* condition = FromText("a = 1");
    NXCONDITION_HDLS* released = FromText("b = 1");
    NXReleaseCondition(released);
    // The handle of a live transaction passed off as a condition. The handle table knows it, so
    // only the check of its kind can turn it away.
    NXCONDITION_HDLS* foreign = sqlmwtest::AsOtherKind<NXCONDITION_HDLS>(transaction);
    // The null needs its cast because the elements of a braced list in a range-for must all have
    // one type.
    for (NXCONDITION_HDLS* bad : {released, foreign, static_cast<NXCONDITION_HDLS*>(nullptr),
                                  sqlmwtest::Unknown<NXCONDITION_HDLS>()}) {
        EXPECT_EQ(AsString(bad), "");
        EXPECT_EQ(AsNative(bad), "");
        EXPECT_EQ(NXCloneCondition(bad), nullptr);
        // The bad handle is the second operand here and the first in the OR below, so both lookups
        // in Combine are put to the test.
        EXPECT_EQ(NXMakeANDConditions(condition, bad), nullptr);
        EXPECT_EQ(NXMakeORConditions(bad, condition), nullptr);
        EXPECT_EQ(Text(NXMakeContainsFieldFromCondition(Api("Lines"), bad)), "");
        EXPECT_EQ(NXMakeContainsFieldAsCondition(Api("Lines"), bad, 0), nullptr);
        // For the foreign handle this must not delete the transaction, which is checked after the
        // loop.
        NXReleaseCondition(bad);
    }
    // The foreign object and the good condition are untouched.
    EXPECT_EQ(NXAbstractImpl::GetPtrFromHdl(transaction.GetHandle()), &transaction);
    // No parent: the refused combinations did not adopt the good operand.
    EXPECT_EQ(NXAbstractImpl::Find<NXCONDITIONImpl>(condition)->GetParent(), nullptr);
    EXPECT_EQ(AsString(condition), "a = 1");
    NXReleaseCondition(condition);
}

// Taking a condition answers three ways: no condition for a null handle,
// the tree of a condition someone holds (its handles released), and "no
// one holds it" for anything else, a handle already taken included.
TEST(ConditionHandleTest, TakingGivesTheTreeAndReleasesTheHandlesOrSaysNoOneHoldsIt) {
    NXCONDITION_HDLS* a = FromText("a = 1");
    NXCONDITION_HDLS* b = FromText("b = 2");
    NXCONDITION_HDLS* both = NXMakeANDConditions(a, b);
    // Read gives the same kind of answer as Take but leaves the handles alone, so both is still
    // live for the take that follows.
    const NXCONDITIONImpl::Given read = NXCONDITIONImpl::Read(both);
    EXPECT_FALSE(read.unheld);
    ASSERT_TRUE(read.expression);
    EXPECT_TRUE(IsLive(both));

    const NXCONDITIONImpl::Given taken = NXCONDITIONImpl::Take(both);
    EXPECT_FALSE(taken.unheld);
    ASSERT_TRUE(taken.expression);
    EXPECT_EQ(taken.expression->Print().AsUTF8(), "(a = 1 AND b = 2)");
    // Taking a combination releases its operands along with it, so none of the three handles may
    // be released or used again. The tree already taken stays whole.
    for (NXCONDITION_HDLS* gone : {a, b, both}) {
        EXPECT_FALSE(IsLive(gone));
    }

    // The null handle below gives no tree either. Only the unheld flag separates "no condition was
    // asked for" from "the condition is gone", and a caller that looked at the tree alone would
    // mistake a used handle for no condition.
    const NXCONDITIONImpl::Given again = NXCONDITIONImpl::Take(both);
    EXPECT_TRUE(again.unheld);
    EXPECT_FALSE(again.expression);
    const NXCONDITIONImpl::Given none = NXCONDITIONImpl::Take(nullptr);
    EXPECT_FALSE(none.unheld);
    EXPECT_FALSE(none.expression);
}

// The values of one call take their conditions over once, as the call
// begins: what the call works from stays whatever is released afterwards,
// and a value whose handle no one holds is told apart.
TEST(ConditionHandleTest, TheConditionsOfACallAreTakenOnceAndOutliveALaterRelease) {
    NXCONDITION_HDLS* a = FromText("a = 1");
    NXCONDITION_HDLS* b = FromText("b = 2");
    // Handle a is given twice and an int stands between the conditions. TakeValues has to skip the
    // int and recognise the second a as already taken.
    const RecordField values[] = {Value(NXFT_CONDITION, {.condition = a}), Int(3),
                                  Value(NXFT_CONDITION, {.condition = b}),
                                  Value(NXFT_CONDITION, {.condition = a})};
    NXTakenConditions taken;
    taken.TakeValues(values, 4);
    // Would be false if the second a had gone to NXCONDITIONImpl::Take, which finds the handle
    // already released.
    EXPECT_TRUE(taken.AllHeld());
    EXPECT_FALSE(IsLive(a));
    EXPECT_FALSE(IsLive(b));
    // Stands for a release that arrives while the call is running. It meets no handle, and the
    // tree kept in taken is unaffected.
    NXReleaseCondition(a);
    ASSERT_TRUE(taken.Expression(a));
    EXPECT_EQ(taken.Expression(a)->Print().AsUTF8(), "a = 1");
    ASSERT_TRUE(taken.Expression(b));
    EXPECT_EQ(taken.Expression(b)->Print().AsUTF8(), "b = 2");

    for (NXCONDITION_HDLS* unheld : {static_cast<NXCONDITION_HDLS*>(nullptr), a}) {
        // A fresh object for each handle: taken still has an entry for a and would treat it as a
        // repeat. With an empty list, the null and the used handle both count as not held.
        NXTakenConditions again;
        again.Take(unheld);
        EXPECT_FALSE(again.AllHeld());
        EXPECT_FALSE(again.Expression(unheld));
    }
}

}  // namespace
