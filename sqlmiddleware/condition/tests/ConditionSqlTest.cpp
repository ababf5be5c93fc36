// The SQL form of conditions over a class of the session's catalogue, and
// the session's translation of condition texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <string>
#include <utility>
#include <vector>

#include "condition/NXCExpr.h"
#include "condition/NXCParser.h"
#include "errors/NXErrors.h"
#include "testing/ConditionCatalogue.h"
#include "testing/SmallStack.h"
#include "testing/TestDoubles.h"

namespace {

using sqlmwtest::ConditionCatalogue;
using sqlmwtest::K;
using sqlmwtest::U;
using Strings = std::vector<std::string>;

// "name=kind:value" per constant, in the list's order.
Strings Describe(const NXCExpr::ConstValues& constants) {
    Strings described;
    for (const NXCExpr::ConstValue& constant : constants) {
        described.push_back(U(constant.name) + "=" + std::to_string(constant.value.GetKind()) +
                            ":" + U(constant.value.AsString(nullptr)));
    }
    return described;
}

struct SqlCase {
    std::string condition;
    // With a list of constants, and what it holds afterwards.
    std::string withList;
    Strings constants;
    // Without a list.
    std::string withoutList;
};

// Kinds of SQL values, as the constants show them.
const std::string kDouble = "8";
const std::string kBool = "1";
const std::string kText = "14";
const std::string kDateTime = "12";

class ConditionSqlTest : public ::testing::Test {
  protected:
    // Each case's SQL form over the class Task, with a list of constants
    // and without.
    template <std::size_t N>
    void CheckOnTask(const SqlCase (&cases)[N]) {
        NXClass* task = catalogue_.Class(u"Task");
        ASSERT_NE(task, nullptr);
        for (const SqlCase& c : cases) {
            SCOPED_TRACE(c.condition);
            KCSmartPtr<NXCExpr> tree = Parse(c.condition);
            ASSERT_TRUE(tree);
            NXCExpr::ConstValues constants;
            EXPECT_EQ(U(tree->PrintSQL(catalogue_.Session(), task, false, KCString(), &constants)),
                      c.withList);
            Strings described = Describe(constants);
            // A date's text depends on the zone it is shown in.
            for (std::string& constant : described) {
                const std::size_t kind = constant.find('=') + 1;
                if (constant.compare(kind, kDateTime.size() + 1, kDateTime + ":") == 0) {
                    constant = constant.substr(0, kind) + kDateTime + ":<date>";
                }
            }
            EXPECT_EQ(described, c.constants);
            EXPECT_EQ(U(tree->PrintSQL(catalogue_.Session(), task, false, KCString(), nullptr)),
                      c.withoutList);
        }
    }

    KCSmartPtr<NXCExpr> Parse(const std::string& text) {
        KCSmartPtr<NXCExpr> tree = parser_.Parse(K(text));
        EXPECT_TRUE(tree) << text << ": " << U(parser_.ErrorText());
        return tree;
    }

    ConditionCatalogue catalogue_;
    NXCParser parser_;
};

TEST_F(ConditionSqlTest, ComparisonsWriteTheirConstantsInTheTermsOfTheField) {
    const SqlCase cases[] = {
        {"priority > 10", "[priority]>:B", {"B=" + kDouble + ":10"}, "[priority]>10"},
        {"10 < priority", ":A<[priority]", {"A=" + kDouble + ":10"}, "10<[priority]"},
        {"cost <= 2.5", "[cost]<=:B", {"B=" + kDouble + ":2.5"}, "[cost]<=2.5"},
        {"priority = \"5\"", "[priority]=:B", {"B=" + kDouble + ":5"}, "[priority]=5"},
        // No object, as -1 or as 0.
        {"owner = -1", "[owner]=0", {}, "[owner]=0"},
        {"owner = 0", "[owner]=0", {}, "[owner]=0"},
        {"parentId = -1", "[parentId]=0", {}, "[parentId]=0"},
        {"owner != -1", "[owner]!=:B", {"B=" + kDouble + ":0"}, "[owner]!=0"},
        {"owner > 7", "[owner]>:B", {"B=" + kDouble + ":7"}, "[owner]>7"},
        {"done = 1", "[done]=:B", {"B=" + kBool + ":1"}, "[done]=TRUE"},
        {"0 != done", ":A!=[done]", {"A=" + kBool + ":0"}, "FALSE!=[done]"},
        {"done = 2", "[done]=:B", {"B=" + kDouble + ":2"}, "[done]=2"},
        {"due >= \"2024-01-01 00:00:00 Z\"",
         "[due]>=:B",
         {"B=" + kDateTime + ":<date>"},
         "[due]>=TO_DATE(\"2024-01-01 00:00:00 Z\")"},
        {"title = \"5\"", "[title]=:B", {"B=" + kText + ":5"}, "[title]=\"5\""},
        {"title != \"O\"\"Neil\"",
         "[title]!=:B",
         {"B=" + kText + ":O\"Neil"},
         "[title]!=\"O\"\"Neil\""},
        // A field without its type record is one of no special type.
        {"mystery = 1", "[mystery]=:B", {"B=" + kDouble + ":1"}, "[mystery]=1"},
        // Neither side a field: both are written as they are.
        {"1 = 2", ":A=:B", {"B=" + kDouble + ":2", "A=" + kDouble + ":1"}, "1=2"},
        {"owner.title = \"x\"",
         "[owner].[title]=:B",
         {"B=" + kText + ":x"},
         "[owner].[title]=\"x\""},
        {"[Person].title = \"x\"",
         "[<Person>].[title]=:B",
         {"B=" + kText + ":x"},
         "[<Person>].[title]=\"x\""},
    };
    CheckOnTask(cases);
}

// A constant that is the whole text has a parameter of a name of its own,
// never ":" alone, which no server reads.
TEST_F(ConditionSqlTest, AConstantThatIsTheWholeTextIsNamed) {
    const SqlCase cases[] = {
        {"\"abc\"", ":A", {"A=" + kText + ":abc"}, "\"abc\""},
        {"2.5", ":A", {"A=" + kDouble + ":2.5"}, "2.5"},
        {"TRUE", ":A", {"A=" + kBool + ":1"}, "TRUE"},
    };
    CheckOnTask(cases);
}

TEST_F(ConditionSqlTest, ADateConstantIsReadFromItsText) {
    KCSmartPtr<NXCExpr> tree = Parse("due = \"2024-01-01 00:00:00 Z\"");
    ASSERT_TRUE(tree);
    NXCExpr::ConstValues constants;
    tree->PrintSQL(catalogue_.Session(), catalogue_.Class(u"Task"), false, KCString(), &constants);
    ASSERT_EQ(constants.size(), 1u);
    ASSERT_EQ(constants[0].value.GetKind(), SQLValueI::KCDATETIME);
    EXPECT_EQ(static_cast<const KCDateTime*>(constants[0].value.GetValueAddr())->Raw(), 1704067200);
}

TEST_F(ConditionSqlTest, EveryKindOfNodeHasItsSqlForm) {
    const SqlCase cases[] = {
        // As a value a name that is no field is a word of text; on the
        // left, what is compared, it stays a name for the server to refuse.
        {"title = Smith", "[title]=\"Smith\"", {}, "[title]=\"Smith\""},
        {"title = owner", "[title]=[owner]", {}, "[title]=[owner]"},
        {"Smith.Jones = title", "[Smith].[Jones]=[title]", {}, "[Smith].[Jones]=[title]"},
        {"Smith = \"x\"", "[Smith]=:B", {"B=" + kText + ":x"}, "[Smith]=\"x\""},
        {"[Task].title = [Ghost].x",
         "[<Task>].[title]=\"[Ghost].x\"",
         {},
         "[<Task>].[title]=\"[Ghost].x\""},
        // A pattern is always a literal.
        {"title % Pattern",
         "[title] LIKE BINCMP(\"Pattern\")",
         {},
         "[title] LIKE BINCMP(\"Pattern\")"},
        {"title /= \"A*\"",
         "[title] NOT LIKE BINCMP(\"A*\")",
         {},
         "[title] NOT LIKE BINCMP(\"A*\")"},
        {"-priority > 3", "-[priority]>:B", {"B=" + kDouble + ":3"}, "-[priority]>3"},
        {"priority + 1 > cost * 2",
         "([priority]+:AB)>([cost]*:BB)",
         {"BB=" + kDouble + ":2", "AB=" + kDouble + ":1"},
         "([priority]+1)>([cost]*2)"},
        {"priority = 5 AND cost = 6 OR NOT done",
         "(([priority]=:AAB AND [cost]=:ABB) OR NOT [done])",
         {"ABB=" + kDouble + ":6", "AAB=" + kDouble + ":5"},
         "(([priority]=5 AND [cost]=6) OR NOT [done])"},
        {"done = TRUE", "[done]=:B", {"B=" + kBool + ":1"}, "[done]=TRUE"},
        {"due < TO_DATE(86400)",
         "[due]<:B",
         {"B=" + kDateTime + ":<date>"},
         "[due]<TO_DATE(86400)"},
        {"effort.AsText() = \"1 day(s)\"",
         "DurationAsText([effort], '[%w week(s) ][%d day(s) ][%h hour(s) ][%m minute(s) ][%s "
         "second(s) ]')=:B",
         {"B=" + kText + ":1 day(s)"},
         "DurationAsText([effort], '[%w week(s) ][%d day(s) ][%h hour(s) ][%m minute(s) ][%s "
         "second(s) ]')=\"1 day(s)\""},
        {"state.AsText() = \"Open\"",
         "EnumAsText([state])=:B",
         {"B=" + kText + ":Open"},
         "EnumAsText([state])=\"Open\""},
        {"due.OldValue() != due", "OldValue([due])!=[due]", {}, "OldValue([due])!=[due]"},
        {"notes.Item(1) = 2",
         "[Item() is not supported]=:B",
         {"B=" + kDouble + ":2"},
         "[Item() is not supported]=2"},
        {"notes.AsCondition()",
         "[AsCondition() is not supported]",
         {},
         "[AsCondition() is not supported]"},
        {"notes.Count() > 2",
         "(SELECT CAST(COUNT(*) AS 5) FROM {:TrnName}.Task.notes)>:B",
         {"B=" + kDouble + ":2"},
         "(SELECT CAST(COUNT(*) AS 5) FROM {:TrnName}.Task.notes)>2"},
        {"owner.notes.Count() = 0",
         "(SELECT CAST(COUNT(*) AS 5) FROM {:TrnName}.Person.notes WHERE "
         "Person.id=NXCursorClass.[owner])=:B",
         {"B=" + kDouble + ":0"},
         "(SELECT CAST(COUNT(*) AS 5) FROM {:TrnName}.Person.notes WHERE "
         "Person.id=NXCursorClass.[owner])=0"},
        {"nothing.Count() > 2",
         "[Invalid expression]>:B",
         {"B=" + kDouble + ":2"},
         "[Invalid expression]>2"},
        {"title.notes.Count() > 2",
         "[Invalid expression]>:B",
         {"B=" + kDouble + ":2"},
         "[Invalid expression]>2"},
        {"notes.Contains(title = \"x\")",
         "EXISTS (SELECT id FROM {:TrnName}.Task.notes WHERE [title]=:AB)",
         {"AB=" + kText + ":x"},
         "EXISTS (SELECT id FROM {:TrnName}.Task.notes WHERE [title]=\"x\")"},
        {"owner.notes.Contains(done = 1)",
         "EXISTS (SELECT id FROM {:TrnName}.Person.notes WHERE Person.id=NXCursorClass.[owner] "
         "AND ([done]=:AB))",
         {"AB=" + kBool + ":1"},
         "EXISTS (SELECT id FROM {:TrnName}.Person.notes WHERE Person.id=NXCursorClass.[owner] "
         "AND ([done]=TRUE))"},
        // Whether a linked object matches is TRUE or FALSE, never a
        // parameter.
        {"notes.Contains(done = 1) = 0",
         "EXISTS (SELECT id FROM {:TrnName}.Task.notes WHERE [done]=:AAB)=FALSE",
         {"AAB=" + kBool + ":1"},
         "EXISTS (SELECT id FROM {:TrnName}.Task.notes WHERE [done]=TRUE)=FALSE"},
        {"ghosts.Contains(done = 1)", "[Invalid expression]", {}, "[Invalid expression]"},
        {"title + 1", "([title]+:B)", {"B=" + kDouble + ":1"}, "([title]+1)"},
        // A missing value is tested, never compared.
        {"title IS NULL", "[title] IS NULL", {}, "[title] IS NULL"},
        {"owner.name IS NULL AND priority = 2",
         "([owner].[name] IS NULL AND [priority]=:BB)",
         {"BB=" + kDouble + ":2"},
         "([owner].[name] IS NULL AND [priority]=2)"},
    };
    CheckOnTask(cases);
}

TEST_F(ConditionSqlTest, WithoutAClassNoChainNamesAField) {
    KCSmartPtr<NXCExpr> tree = Parse("priority > 10 AND notes.Count() = 1 AND [Task].done = 1");
    ASSERT_TRUE(tree);
    NXCExpr::ConstValues constants;
    EXPECT_EQ(U(tree->PrintSQL(catalogue_.Session(), nullptr, false, KCString(), &constants)),
              "([priority]>:AAB AND [Invalid expression]=:ABB AND [<Task>].[done]=:BB)");
    EXPECT_EQ(constants.size(), 3u);

    // An index reached through a class segment has no class to start from
    // either.
    tree = Parse("[Task].notes.Count() = 1 OR [Task].notes.Contains(done = 1)");
    ASSERT_TRUE(tree);
    constants.clear();
    EXPECT_EQ(U(tree->PrintSQL(catalogue_.Session(), nullptr, false, KCString(), &constants)),
              "([Invalid expression]=:AB OR [Invalid expression])");
    EXPECT_EQ(Describe(constants), Strings{"AB=" + kDouble + ":1"});
}

// A Count() or Contains() whose link leads nowhere is written as an invalid
// expression, and the translation names the first such link of the text, as
// the server does when it reads the condition itself, so that no statement
// of it is sent.
TEST_F(ConditionSqlTest, ALinkThatLeadsNowhereIsNamedAsTheServerNamesIt) {
    const struct {
        std::string condition;
        // "code words"; empty when every link leads somewhere.
        std::string refusal;
    } cases[] = {
        {"notes.Count() > 2 AND owner.notes.Contains(done = 1)", ""},
        {"nothing.Count() > 2", "9011 Class Task has no index nothing"},
        {"nothing.Contains(done = 1)", "9011 Class Task has no index nothing"},
        {"owner.Contains(done = 1)", "9011 Class Task has no index owner"},
        {"owner.nothing.Count() = 0", "9011 Class Person has no index nothing"},
        {"title.notes.Count() > 2", "9011 Class Task has no link or reference title"},
        {"owner.title.notes.Count() > 2", "9011 Class Task has no link or reference owner.title"},
        // An index over the class's own objects links to nothing.
        {"ByTitle.Contains(done = 1)", "9011 Class Task has no index ByTitle"},
        {"ghosts.Contains(done = 1)", "9011 The store knows no class Ghost"},
        {"notes.Contains(title = \"x\" OR lines.Count() > 1)",
         "9011 Class Note has no index lines"},
        // The first in the text, wherever the tree holds it.
        {"done = 1 AND (first.Count() = 1 OR notes.Contains(second.Count() = 1)) OR "
         "third.Contains(done = 1)",
         "9011 Class Task has no index first"},
        {"notes.Contains(first.Count() = 1) AND 0 < second.Count()",
         "9011 Class Note has no index first"},
    };
    NXClass* task = catalogue_.Class(u"Task");
    ASSERT_NE(task, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.condition);
        KCSmartPtr<NXCExpr> tree = Parse(c.condition);
        ASSERT_TRUE(tree);
        NXCExpr::ConstValues constants;
        SQLErrorPtr unknownLink = NXUndefinedError();
        tree->PrintSQL(catalogue_.Session(), task, false, KCString(), &constants, &unknownLink);
        EXPECT_EQ(unknownLink != nullptr
                      ? std::to_string(unknownLink->GetCode()) + " " + U(unknownLink->AsString())
                      : "",
                  c.refusal);
    }

    // Without a class no link leads anywhere, and none is named.
    KCSmartPtr<NXCExpr> tree = Parse("nothing.Count() = 1");
    ASSERT_TRUE(tree);
    SQLErrorPtr unknownLink = NXUndefinedError();
    EXPECT_EQ(
        U(tree->PrintSQL(catalogue_.Session(), nullptr, false, KCString(), nullptr, &unknownLink)),
        "[Invalid expression]=1");
    EXPECT_EQ(unknownLink, nullptr);
}

TEST_F(ConditionSqlTest, ANodeOfSqlTextIsCopied) {
    KCSmartPtr<NXCExpr> text = NXCExpr::New(NXCExpr::EXPR_SQLTEXT);
    text->text = K("id = :ObjID");
    KCSmartPtr<NXCExpr> tree = NXCExpr::New(NXCExpr::EXPR_AND, text, Parse("done = 1"));
    EXPECT_EQ(U(tree->PrintSQL(catalogue_.Session(), catalogue_.Class(u"Task"), false, KCString(),
                               nullptr)),
              "(id = :ObjID AND [done]=TRUE)");
    EXPECT_EQ(U(tree->Print()), "([Unexpected error] AND done = 1)");
}

TEST_F(ConditionSqlTest, TheSessionTranslatesConditionsAndWritesAnyOtherTextAsAName) {
    NXSESSIONImpl& session = catalogue_.Session();
    NXClass* task = catalogue_.Class(u"Task");
    NXCExpr::ConstValues constants;
    EXPECT_EQ(U(session.TranslateInSQL(K("priority * 2"), task, &constants)), "([priority]*:B)");
    EXPECT_EQ(Describe(constants), Strings{"B=" + kDouble + ":2"});
    EXPECT_EQ(U(session.TranslateInSQL(K("owner.title"), task, nullptr)), "[owner].[title]");
    // No text is passed on as SQL: one that is no condition is a name that
    // the server refuses, whatever it holds.
    const std::pair<const char*, const char*> others[] = {
        {"CAST(x AS 5)", "[CAST(x AS 5)]"},
        {"COUNT(*)", "[COUNT(*)]"},
        {"a = \"open", "[a = \"open]"},
        {"title; DELETE FROM Task", "[title; DELETE FROM Task]"},
        {"title]; DELETE FROM Task; --", "[title]]; DELETE FROM Task; --]"},
    };
    for (const auto& [text, written] : others) {
        constants.clear();
        EXPECT_EQ(U(session.TranslateInSQL(K(text), task, &constants)), written);
        EXPECT_TRUE(constants.empty());
    }

    // As the value conversions ask for a reference written as a condition.
    NXConditionSqlWriter& writer = session;
    KCSmartPtr<NXCExpr> condition = writer.ParseCondition(K("title = \"x\" AND done = 1"));
    ASSERT_TRUE(condition);
    EXPECT_EQ(U(writer.ConditionSql(*condition, K("task"))), "([title]=\"x\" AND [done]=TRUE)");
    condition = writer.ParseCondition(K("title = \"x\""));
    ASSERT_TRUE(condition);
    EXPECT_EQ(U(writer.ConditionSql(*condition, K("Ghost"))), "[title]=\"x\"");
    EXPECT_FALSE(writer.ParseCondition(K("title =")));
}

// Patterns, paths and names of any length are written whole.
TEST_F(ConditionSqlTest, LongPatternsAndPathsAreWrittenWhole) {
    const std::string pattern(600, 'p');
    std::string path;
    std::string pathSql;
    for (int i = 0; i < 100; ++i) {
        path += "owner.";
        pathSql += i > 0 ? ".[owner]" : "[owner]";
    }
    const SqlCase cases[] = {
        {"title % \"" + pattern + "\"",
         "[title] LIKE BINCMP(\"" + pattern + "\")",
         {},
         "[title] LIKE BINCMP(\"" + pattern + "\")"},
        {path + "notes.Count() = 1",
         "(SELECT CAST(COUNT(*) AS 5) FROM {:TrnName}.Person.notes WHERE Person.id=NXCursorClass." +
             pathSql + ")=:B",
         {"B=" + kDouble + ":1"},
         "(SELECT CAST(COUNT(*) AS 5) FROM {:TrnName}.Person.notes WHERE Person.id=NXCursorClass." +
             pathSql + ")=1"},
    };
    CheckOnTask(cases);
}

// A chain of operators is written without a stack frame for each
// operator.
TEST_F(ConditionSqlTest, LongChainsOfOperatorsAreWritten) {
    std::string text = "priority = 1";
    for (int i = 1; i < 20000; ++i) {
        text += i % 2 == 0 ? " OR cost - 1 - 2 > 3" : " AND NOT done";
    }
    KCSmartPtr<NXCExpr> tree = Parse(text);
    ASSERT_TRUE(tree);
    NXClass* task = catalogue_.Class(u"Task");
    std::string sql;
    ASSERT_TRUE(sqlmwtest::RunOnSmallStack([&] {
        sql = U(tree->PrintSQL(catalogue_.Session(), task, false, KCString(), nullptr));
        tree = nullptr;
    }));
    // The run of ORs stands in one pair of parentheses, each of its ANDs in
    // one of its own.
    ASSERT_GT(sql.size(), 17u);
    EXPECT_EQ(sql.substr(0, 14), "(([priority]=1");
    EXPECT_EQ(sql.substr(sql.size() - 17), " AND NOT [done]))");
    // However many its terms, the text nests as deep as the condition's
    // kinds of operator: OR, AND, and the subtractions.
    int depth = 0;
    int deepest = 0;
    for (char c : sql) {
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        deepest = std::max(deepest, depth);
    }
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(deepest, 4);
}

// A long run of ANDs grows the statement with its terms, not their square:
// the run stands in one pair of parentheses, and a constant's name counts a
// long run of one letter instead of spelling it out.
TEST_F(ConditionSqlTest, ALongRunOfTermsGrowsAsItsTerms) {
    constexpr int kTerms = 2000;
    std::string text;
    for (int i = 0; i < kTerms; ++i) {
        text += (i == 0 ? "" : " AND ") + std::string("priority != ") + std::to_string(i);
    }
    KCSmartPtr<NXCExpr> tree = Parse(text);
    ASSERT_TRUE(tree);
    NXCExpr::ConstValues constants;
    const std::string sql = U(tree->PrintSQL(catalogue_.Session(), catalogue_.Class(u"Task"), false,
                                             KCString(), &constants));
    ASSERT_EQ(constants.size(), std::size_t{kTerms});
    std::set<std::string> names;
    std::size_t longest = 0;
    for (const NXCExpr::ConstValue& constant : constants) {
        names.insert(U(constant.name));
        longest = std::max(longest, constant.name.length());
    }
    EXPECT_EQ(names.size(), std::size_t{kTerms});
    EXPECT_LE(longest, 10u);
    // The right operands come first: the last term's constant, then back to
    // the first term's, 1999 steps down the left of the run.
    EXPECT_EQ(U(constants.front().name), "BB");
    EXPECT_EQ(constants.front().value.AsString(nullptr).AsUTF8(), "1999");
    EXPECT_EQ(U(constants.back().name), "A1999_B");
    EXPECT_EQ(sql.substr(0, 22), "([priority]!=:A1999_B ");
    EXPECT_EQ(sql.substr(sql.size() - 21), " AND [priority]!=:BB)");
    EXPECT_LT(sql.size(), 30u * kTerms);
    // Runs of up to eight keep their letters.
    EXPECT_NE(sql.find(" AND [priority]!=:AAAAAAAABB AND [priority]!=:AAAAAAABB AND "),
              std::string::npos);
    EXPECT_NE(sql.find(" AND [priority]!=:A10_BB AND [priority]!=:A9_BB AND "), std::string::npos);
}

}  // namespace
