// The SELECT of a cursor as the server receives it, for every form of its
// FROM clause, columns, filter, groups and order, and the cache of prepared
// SELECTs that cursors share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NXOptions.h"
#include "StatementFixture.h"
#include "condition/NXCParser.h"
#include "session/NXSESSIONImpl.h"
#include "sort/NXSortOrder.h"
#include "testing/TestDoubles.h"

namespace {

using sqlmwtest::K;
using sqlmwtest::U;
using Strings = std::vector<std::string>;

std::vector<KCString> Ks(const Strings& texts) {
    std::vector<KCString> out;
    for (const std::string& text : texts) {
        out.push_back(K(text));
    }
    return out;
}

// Sets the two options that shape a cursor's SELECT for a scope.
class CursorOptions {
  public:
    // exchange stores the new value and returns the previous one in one step, and the destructor
    // needs that previous value. Both options are globals, so without the restore one test row's
    // setting would shape the next one's text.
    CursorOptions(bool simpleFields, bool disableOrderBy)
        : simpleFields_(glbSimpleCursorFields.exchange(simpleFields)),
          disableOrderBy_(glbDisableCursorOrderBy.exchange(disableOrderBy)) {}
    ~CursorOptions() {
        glbSimpleCursorFields.store(simpleFields_);
        glbDisableCursorOrderBy.store(disableOrderBy_);
    }
    // A copy would restore the options a second time, at the end of its own scope, and could undo
    // a setting made in between.
    CursorOptions(const CursorOptions&) = delete;
    CursorOptions& operator=(const CursorOptions&) = delete;

  private:
    const bool simpleFields_;
    const bool disableOrderBy_;
};

// A sort order as text.
struct Sort {
    Strings distinct = {};
    // Each "name" or "name DESC".
    Strings order = {};
    // Condition text for NXCParser; when empty, the sort order gets no filter at all.
    std::string filter = {};
    // False reverses every field of the index: "name, due DESC" is then written "name DESC, due".
    bool indexAscending = true;
};

// Turns the readable form into the structure the session takes. The sort fields and the filter are
// parsed here, while distinct fields pass through unchanged, so they may hold blanks.
NXSortOrder SortingOf(const Sort& sort) {
    NXSortOrder sorting;
    sorting.distinctFields = Ks(sort.distinct);
    for (const std::string& field : sort.order) {
        // The first blank ends the name, and its mere presence means descending; the word after it
        // is not looked at. "due DESC" gives "due" and false. "owner.name" has no blank, so substr
        // takes the whole text and the flag is true. A sort field that itself holds a blank
        // therefore cannot be expressed in this form.
        const std::size_t blank = field.find(' ');
        sorting.sortFields.push_back({K(field.substr(0, blank)), blank == std::string::npos});
    }
    if (!sort.filter.empty()) {
        NXCParser parser;
        sorting.filter = parser.Parse(K(sort.filter));
        // The function returns a value, which rules out an ASSERT macro, so a filter that does not
        // parse is reported with its text and the test runs on without a usable filter.
        EXPECT_TRUE(sorting.filter) << sort.filter;
    }
    sorting.indexAscending = sort.indexAscending;
    return sorting;
}

// Each test goes through PrepareCursorStmtISP, so it covers the building of the text, the search
// of the cursor cache and the binding of filter constants together. The shorter Prepare drops the
// error, for tests that judge only the entry or the texts sent. `table` is a reference because a
// child cursor with an empty table name receives the class its path ends at.
class CursorStatementTest : public sqlmwtest::StatementTest {
  protected:
    // The entry for a cursor over `table` (or from the object `parent`).
    NXMruCursor Prepare(LONG parent, KCString& table, const std::string& index,
                        const Strings& fields, const NXSortOrder* sort = nullptr,
                        bool classColumn = true, bool order = true) {
        SQLErrorPtr ignored;
        return Prepare(parent, table, index, fields, sort, classColumn, order, ignored);
    }

    NXMruCursor Prepare(LONG parent, KCString& table, const std::string& index,
                        const Strings& fields, const NXSortOrder* sort, bool classColumn,
                        bool order, SQLErrorPtr& error) {
        // A `parent` of 0 makes `index` the name of an index of `table`; with any other value it
        // is the path that starts at that object.
        return Session().PrepareCursorStmtISP(parent, Root(), table, K(index), Ks(fields), sort,
                                              classColumn, order, error);
    }
};

// One cursor request and what must come of it. Rows are initialised by position, so the order of
// the members matters, and a row that changes a late flag has to spell out the flags before it:
// the row without class column and order gives all four.
struct SelectCase {
    const char* what;
    LONG parent;
    std::string table;
    // An index name when `parent` is 0, otherwise a path; empty leaves a class cursor without an
    // index order.
    std::string index;
    Strings fields;
    Sort sort;
    std::string text;
    // The table name afterwards: a child cursor without one learns it.
    std::string tableAfter;
    bool simpleFields = true;
    bool disableOrderBy = false;
    bool classColumn = true;
    bool order = true;
};

// The constant TRUE lets the parent condition and the filter follow, each with its own AND,
// whether or not the other is present.
const char kTaskFrom[] = " FROM {:TrnName}.Task AS NXCursorClass WHERE TRUE";
// The parent's id is a parameter and not part of the text, so cursors from two parents of the same
// class can have the same text and share one cached SELECT.
const char kChild[] = " AND SQLIndexChain1.id=:ParentObjID";
// The plain form of the two last columns. Distinct rows cannot use it, since there both columns
// become a MIN with a cast.
const char kColumnsTail[] = "cls AS NXClsField, id AS NXIdField";

// Parent 500 is a Project and 600 a Task, as the start of their FROM paths shows. For a child
// cursor the last step of the path decides the order: "tasks" ends in a link and is ordered by
// "name, due DESC", while "tasks.owner.manager" ends in a field and has no ORDER BY. A table name
// given for a child, such as Milestone, is added to the path as a bracketed class.
TEST_F(CursorStatementTest, EachFormOfTheSelectIsWrittenExactly) {
    // Copied to std::string because two character arrays cannot be joined with +.
    const std::string tail = kColumnsTail;
    const std::string taskFrom = kTaskFrom;
    const std::string child = kChild;
    // In the first distinct row "Name" matches the distinct field "name" in spite of its case, so
    // it stays bare, while "owner" becomes CAST(MIN([owner]) AS 4). "bogus" has no known kind and
    // gets MIN without a cast. Grouping also brings in the translated form, although simpleFields
    // is true. In the filter row the number 10 turns into the parameter :AB, but the pattern "A*"
    // stays in the text, so two filters with different patterns have different texts.
    const SelectCase cases[] = {
        {"a class ordered by its index",
         0,
         "Task",
         "ByName",
         {"name", "owner.name"},
         {},
         "SELECT name, owner.name, " + tail + taskFrom + " ORDER BY name, due DESC",
         "Task"},
        {"a link of a parent object",
         500,
         "",
         "tasks",
         {"name"},
         {},
         "SELECT name, " + tail + " FROM {:TrnName}.Project.tasks AS NXCursorClass WHERE TRUE" +
             child + " ORDER BY name, due DESC",
         "Task"},
        {"every field translated and named",
         0,
         "Task",
         "ByName",
         {"name", "owner.name"},
         {},
         "SELECT [name] AS \"name\", [owner].[name] AS \"owner.name\", " + tail + taskFrom +
             " ORDER BY name, due DESC",
         "Task",
         false},
        {"simple fields but those with a parenthesis",
         0,
         "Task",
         "",
         {"name", "state.AsText()", "notes.Count()"},
         {},
         "SELECT name, EnumAsText([state]) AS \"state.AsText()\", (SELECT CAST(COUNT(*) AS 5) "
         "FROM {:TrnName}.Task.notes) AS \"notes.Count()\", " +
             tail + taskFrom,
         "Task"},
        {"distinct fields group, the others are aggregated and cast to their kind",
         0,
         "Task",
         "ByName",
         {"Name", "owner", "due", "effort", "state.AsText()", "notes.Count()", "bogus"},
         {{"name"}, {"due DESC"}},
         "SELECT [Name] AS \"Name\", CAST(MIN([owner]) AS 4) AS \"owner\", CAST(MIN([due]) AS 12) "
         "AS \"due\", CAST(MIN([effort]) AS 2) AS \"effort\", CAST(MIN(EnumAsText([state])) AS "
         "14) AS \"state.AsText()\", CAST(MIN((SELECT CAST(COUNT(*) AS 5) FROM "
         "{:TrnName}.Task.notes)) AS 5) AS \"notes.Count()\", MIN([bogus]) AS \"bogus\", "
         "CAST(MIN(cls) AS 2) AS NXClsField, CAST(MIN(id) AS 4) AS NXIdField" +
             taskFrom + " GROUP BY [name] ORDER BY MIN([due]) DESC",
         "Task"},
        {"distinct without sort fields takes no order from the index",
         0,
         "Task",
         "ByName",
         {"name", "effort"},
         {{"name", "effort"}},
         "SELECT [name] AS \"name\", [effort] AS \"effort\", CAST(MIN(cls) AS 2) AS NXClsField, "
         "CAST(MIN(id) AS 4) AS NXIdField" +
             taskFrom + " GROUP BY [name], [effort]",
         "Task"},
        {"a filter with its constants as parameters",
         0,
         "Task",
         "",
         {"name"},
         {{}, {}, "effort > 10 AND name % \"A*\""},
         "SELECT name, " + tail + taskFrom + " AND (([effort]>:AB AND [name] LIKE BINCMP(\"A*\")))",
         "Task"},
        {"sort fields instead of the index",
         0,
         "Task",
         "ByName",
         {"name"},
         {{}, {"due DESC", "owner.name"}},
         "SELECT name, " + tail + taskFrom + " ORDER BY [due] DESC, [owner].[name]",
         "Task"},
        {"the index in reverse",
         0,
         "Task",
         "ByName",
         {"name"},
         {{}, {}, "", false},
         "SELECT name, " + tail + taskFrom + " ORDER BY name DESC, due",
         "Task"},
        {"no order when the option says so",
         0,
         "Task",
         "ByName",
         {"name"},
         {{}, {"due DESC"}},
         "SELECT name, " + tail + taskFrom,
         "Task",
         true,
         true},
        {"neither class column nor order",
         0,
         "Task",
         "ByName",
         {"name"},
         {},
         "SELECT name, id AS NXIdField" + taskFrom,
         "Task",
         true,
         false,
         false,
         false},
        {"a subclass at the end of a link",
         500,
         "Milestone",
         "tasks",
         {"name"},
         {},
         "SELECT name, " + tail +
             " FROM {:TrnName}.Project.tasks.[<Milestone>] AS NXCursorClass "
             "WHERE TRUE" +
             child + " ORDER BY name, due DESC",
         "Milestone"},
        {"a path through a reference field orders nothing",
         600,
         "",
         "owner",
         {"name"},
         {},
         "SELECT name, " + tail + " FROM {:TrnName}.Task.owner AS NXCursorClass WHERE TRUE" + child,
         "Person"},
        {"a path through a class, a link, then fields",
         500,
         "",
         "tasks.owner.manager",
         {"name"},
         {},
         "SELECT name, " + tail +
             " FROM {:TrnName}.Project.tasks.owner.manager AS NXCursorClass "
             "WHERE TRUE" +
             child,
         "Person"},
        {"a bracketed class in the path",
         600,
         "",
         "[Milestone].notes",
         {"text"},
         {},
         "SELECT text, " + tail +
             " FROM {:TrnName}.Task.[<Milestone>].notes AS NXCursorClass "
             "WHERE TRUE" +
             child + " ORDER BY text",
         "Note"},
        {"an index of skip fields alone orders nothing",
         500,
         "",
         "archive",
         {"name"},
         {},
         "SELECT name, " + tail + " FROM {:TrnName}.Project.archive AS NXCursorClass WHERE TRUE" +
             child,
         "Task"},
    };
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Has to be in place before Prepare, which reads the options while it builds the text.
        CursorOptions options(c.simpleFields, c.disableOrderBy);
        const NXSortOrder sorting = SortingOf(c.sort);
        // A fresh copy for each row, because Prepare may write the class it found into it.
        KCString table = K(c.table);
        SQLErrorPtr error;
        const NXMruCursor entry =
            Prepare(c.parent, table, c.index, c.fields, &sorting, c.classColumn, c.order, error);
        EXPECT_NE(entry.statement, nullptr);
        EXPECT_EQ(error, nullptr);
        // The key under which the cache would find the statement is the full text, so it must
        // equal what was sent.
        EXPECT_EQ(entry.key.AsUTF8(), c.text);
        // Comparing the whole list also shows that the text was sent once and that nothing else
        // was prepared along with it.
        EXPECT_EQ(TakeTexts(), Strings{c.text});
        EXPECT_EQ(table.AsUTF8(), c.tableAfter);
    }
}

// Here Build succeeds and the text is sent, and the refusal comes back from Prepare on the
// connection. The bracketed message takes the place of the whole class or path and of the alias,
// and no ORDER BY follows even though an order is asked for. A child cursor still keeps its parent
// condition.
TEST_F(CursorStatementTest, AnIndexOrPathThatLeadsNowhereIsNamedInTheServersRefusal) {
    const std::string tail = kColumnsTail;
    // For the unknown class Ghost with an index, the text names the index and not the class; the
    // class itself appears as a bracketed identifier only when no index is given, as in the next
    // test. The empty table names stay empty, since a path that leads nowhere has no class to
    // report.
    const SelectCase cases[] = {
        {"an index the class lacks",
         0,
         "Task",
         "Nope",
         {"name"},
         {},
         "SELECT name, " + tail + " FROM {:TrnName}.[Index 'Nope' not valid] WHERE TRUE",
         "Task"},
        {"an index of an unknown class",
         0,
         "Ghost",
         "ByName",
         {"name"},
         {},
         "SELECT name, " + tail + " FROM {:TrnName}.[Index 'ByName' not valid] WHERE TRUE",
         "Ghost"},
        {"a name that is no link or field",
         500,
         "",
         "tasks.bogus",
         {"name"},
         {},
         "SELECT name, " + tail + " FROM {:TrnName}.[Index 'tasks.bogus' not valid] WHERE TRUE" +
             kChild,
         ""},
        // A "]" inside the identifier is doubled.
        {"an unknown class in the path",
         500,
         "",
         "[Ghost]",
         {"name"},
         {},
         "SELECT name, " + tail + " FROM {:TrnName}.[Index '[Ghost]]' not valid] WHERE TRUE" +
             kChild,
         ""},
        {"a path that is no chain of names",
         500,
         "",
         "tasks = 1",
         {"name"},
         {},
         "SELECT name, " + tail + " FROM {:TrnName}.[Index 'tasks = 1' not valid] WHERE TRUE" +
             kChild,
         ""},
        {"a field that refers to no class",
         600,
         "",
         "name",
         {"name"},
         {},
         "SELECT name, " + tail + " FROM {:TrnName}.[Index 'name' not valid] WHERE TRUE" + kChild,
         ""},
        {"an unknown class at the end",
         500,
         "Ghost",
         "tasks",
         {"name"},
         {},
         "SELECT name, " + tail + " FROM {:TrnName}.[Index 'tasks' not valid] WHERE TRUE" + kChild,
         "Ghost"},
    };
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(c.what);
        CursorOptions options(true, false);
        KCString table = K(c.table);
        SQLErrorPtr error;
        const NXMruCursor entry =
            Prepare(c.parent, table, c.index, c.fields, nullptr, true, true, error);
        EXPECT_EQ(entry.statement, nullptr);
        // A failed preparation returns an entry with an empty key, so it cannot be mistaken for a
        // SELECT found by its text.
        EXPECT_TRUE(entry.key.empty());
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->GetCode(), 3201);
        EXPECT_EQ(TakeTexts(), Strings{c.text});
        EXPECT_EQ(table.AsUTF8(), c.tableAfter);
    }
}

// A class or field that a caller names and the catalogue does not have is
// written as one name, whatever it holds, for the server to refuse:
// nothing the caller wrote is read as more of the statement.
TEST_F(CursorStatementTest, ANameTheCatalogueDoesNotHaveIsSentAsOneName) {
    // A "]" inside a bracketed name is doubled, so "Task] AS x" is written "[Task]] AS x" and the
    // identifier ends only at the last single bracket. A field that does not read as a chain of
    // names leaves the simple form: it is bracketed as one name and its original text becomes the
    // quoted alias.
    const std::string tail = kColumnsTail;
    const struct {
        const char* what;
        std::string table;
        Strings fields;
        bool simpleFields;
        std::string text;
    } cases[] = {
        {"a class",
         "Task; DELETE FROM Task",
         {"name"},
         true,
         "SELECT name, " + tail +
             " FROM {:TrnName}.[Task; DELETE FROM Task] AS NXCursorClass WHERE TRUE"},
        {"a class with a bracket",
         "Task] AS x; DELETE FROM Task; --",
         {"name"},
         true,
         "SELECT name, " + tail +
             " FROM {:TrnName}.[Task]] AS x; DELETE FROM Task; --] AS NXCursorClass WHERE TRUE"},
        {"a field written as it stands",
         "Task",
         {"name FROM Task; DELETE FROM Task"},
         true,
         "SELECT [name FROM Task; DELETE FROM Task] AS \"name FROM Task; DELETE FROM Task\", " +
             tail + kTaskFrom},
        {"a field translated",
         "Task",
         {"name'; DELETE FROM Task; --"},
         false,
         "SELECT [name'; DELETE FROM Task; --] AS \"name'; DELETE FROM Task; --\", " + tail +
             kTaskFrom},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CursorOptions options(c.simpleFields, false);
        KCString table = K(c.table);
        SQLErrorPtr error;
        // The returned entry is ignored, because only the text that went out is under test.
        Prepare(0, table, "", c.fields, nullptr, true, true, error);
        EXPECT_EQ(TakeTexts(), Strings{c.text});
    }
}

// An order or grouping by what cannot name a field of the class is refused
// as the server refuses it, before any text is sent; a chain of names the
// class does not have is sent as names, for the server to refuse after the
// filter, as it reads them.
TEST_F(CursorStatementTest, AnOrderByWhatCannotBeAFieldIsRefusedBeforeAnythingIsSent) {
    // The two lists are separate because a sort field and a distinct field must each be refused,
    // and the last row shows that the search goes on past a first field that reads well.
    // "notes.Count()" can be selected as a column but is no chain of names, so it cannot order the
    // rows.
    const struct {
        const char* what;
        Strings sortFields;
        Strings distinctFields;
        const char* refusal;
    } cases[] = {
        {"a sort field and a statement",
         {"name; DELETE FROM Task"},
         {},
         "Class Task has no field name; DELETE FROM Task"},
        {"a sort field with a quote",
         {"name\"; DELETE FROM Task; --"},
         {},
         "Class Task has no field name\"; DELETE FROM Task; --"},
        {"a sort field that is no field",
         {"notes.Count()"},
         {},
         "Class Task has no field notes.Count()"},
        {"a distinct field with a bracket",
         {},
         {"name]; DELETE FROM Task; --"},
         "Class Task has no field name]; DELETE FROM Task; --"},
        {"the second of two distinct fields",
         {},
         {"name", "due /* */"},
         "Class Task has no field due /* */"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NXSortOrder sorting;
        for (const std::string& field : c.sortFields) {
            // Filled directly, since SortingOf would cut "name; DELETE FROM Task" at its first
            // blank and test only "name;". The true means ascending.
            sorting.sortFields.push_back({K(field), true});
        }
        sorting.distinctFields = Ks(c.distinctFields);
        KCString table(u"Task");
        SQLErrorPtr error;
        const NXMruCursor entry = Prepare(0, table, "", {"name"}, &sorting, true, true, error);
        EXPECT_EQ(entry.statement, nullptr);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->GetCode(), 9011);
        EXPECT_EQ(U(error->AsString()), c.refusal);
        // No text sent means that Build itself refused the field, before the cache or the
        // connection was reached.
        EXPECT_TRUE(TakeTexts().empty());
    }
    // The opposite case: both fields read as chains of names, so they pass the check and are sent
    // although the class lacks them. "name" is not a distinct field and is therefore aggregated,
    // and the sort field is ordered by its MIN, without the cast that the columns have.
    const NXSortOrder unknown = SortingOf({{"owner.bogus"}, {"nosuch"}});
    KCString table(u"Task");
    Prepare(0, table, "", {"name"}, &unknown);
    EXPECT_EQ(TakeTexts(),
              Strings{"SELECT CAST(MIN([name]) AS 14) AS \"name\", CAST(MIN(cls) AS 2) AS "
                      "NXClsField, CAST(MIN(id) AS 4) AS NXIdField" +
                      std::string(kTaskFrom) + " GROUP BY [owner].[bogus] ORDER BY MIN([nosuch])"});
}

// The FROM clause starts with the class of the parent object. When that class cannot be found
// there is no text to send, and the path is not followed, so the table name stays empty.
TEST_F(CursorStatementTest, AnUnknownParentObjectPreparesNothing) {
    KCString table;
    SQLErrorPtr error;
    const NXMruCursor entry = Prepare(999, table, "tasks", {"name"}, nullptr, true, true, error);
    EXPECT_EQ(entry.statement, nullptr);
    EXPECT_TRUE(entry.key.empty());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->GetCode(), -2);
    EXPECT_TRUE(TakeTexts().empty());
    EXPECT_TRUE(table.empty());
}

// Prepare binds the filter's constants itself, so the test only sets the transaction name before
// it executes. The values are then read from the request that arrived, not from the statement.
TEST_F(CursorStatementTest, TheFiltersConstantsAreBoundToTheStatement) {
    const NXSortOrder sorting =
        SortingOf({{}, {}, "effort > 10 AND due < \"2024-05-01 00:00:00 Z\""});
    KCString table(u"Task");
    NXMruCursor entry = Prepare(0, table, "", {"name"}, &sorting);
    // An ASSERT, because the lines below dereference the statement.
    ASSERT_NE(entry.statement, nullptr);
    SQLErrorPtr error;
    SQLParamI* trnName = entry.statement->FindParam(KCString(u"TrnName"));
    ASSERT_NE(trnName, nullptr);
    ASSERT_TRUE(trnName->SetValue(SQLValue(KCString(u"Root")), error));
    ASSERT_TRUE(entry.statement->Execute(nullptr, error)) << error->AsString().AsUTF8();

    const std::vector<standin::Request> executions = Standin().Log().Requests(10);
    ASSERT_EQ(executions.size(), 1u);
    std::vector<std::string> bound;
    for (const standin::BoundParam& param : executions[0].params) {
        // Each parameter is written as name=kind:value, so "AB=8:10" is the value 10 of kind 8.
        // Comparing the kind as well catches a constant that was sent as text but prints the same.
        bound.push_back(param.name.AsUTF8() + "=" + std::to_string(param.value.GetKind()) + ":" +
                        param.value.AsString(nullptr).AsUTF8());
    }
    // The expected date takes the same way from text to value and back, so the test does not
    // depend on how AsString writes a date.
    SQLValue due(SQLValueI::KCDATETIME);
    due.FromString(KCString(u"2024-05-01 00:00:00 Z"), nullptr);
    // TrnName leads the list although it was bound last, after the two constants that Prepare had
    // set.
    EXPECT_EQ(bound,
              (Strings{"TrnName=14:Root", "AB=8:10", "BB=12:" + due.AsString(nullptr).AsUTF8()}));
}

// A newly prepared SELECT is not put into the cache by Prepare; it gets there only when it is
// given back, which the test does by calling Add. That is why the second request, made while the
// first entry is still out, prepares a statement of its own.
TEST_F(CursorStatementTest, AGivenBackStatementServesTheNextCursorOfTheSameTextWithoutARequest) {
    const NXSortOrder sorting = SortingOf({{}, {}, "effort > 10"});
    KCString table(u"Task");
    NXMruCursor first = Prepare(0, table, "ByName", {"name"}, &sorting);
    NXMruCursor second = Prepare(0, table, "ByName", {"name"}, &sorting);
    ASSERT_NE(first.statement, nullptr);
    ASSERT_NE(second.statement, nullptr);
    // Two cursors open at once have two statements.
    EXPECT_NE(first.statement, second.statement);
    EXPECT_EQ(TakeTexts().size(), 2u);

    // Add writes the entry's place in the cache into this variable, which starts as "in no cache".
    ULONG slot = kSQLMruNone;
    Session().CursorCache().Add(slot, first);
    const NXMruCursor reused = Prepare(0, table, "ByName", {"name"}, &sorting);
    EXPECT_EQ(reused.statement, first.statement);
    EXPECT_EQ(reused.key, first.key);
    // TakeTexts has emptied the log of the first two preparations, so an empty log now means that
    // the third was served from the cache alone.
    EXPECT_TRUE(Standin().Log().Requests().empty());
    // While its cursor uses it, it is out of the cache.
    EXPECT_EQ(Session().CursorCache().FindByName(first.key), nullptr);
    // The text is the same, but `reused` still holds the statement, so a further cursor has to get
    // a new one.
    EXPECT_NE(Prepare(0, table, "ByName", {"name"}, &sorting).statement, first.statement);
    EXPECT_EQ(TakeTexts().size(), 1u);
}

// The two texts differ only in the case of one column, "name" and "Name". The cache compares texts
// exactly, although the match between a column and a distinct field ignores case.
TEST_F(CursorStatementTest, AnotherTextIsAnotherStatement) {
    KCString table(u"Task");
    NXMruCursor byName = Prepare(0, table, "ByName", {"name"});
    ULONG slot = kSQLMruNone;
    Session().CursorCache().Add(slot, byName);
    // Drops the text of the first preparation, so that the count below covers only the second.
    TakeTexts();
    const NXMruCursor other = Prepare(0, table, "ByName", {"Name"});
    EXPECT_NE(other.statement, byName.statement);
    EXPECT_EQ(TakeTexts().size(), 1u);
    // Only a hit takes an entry out of the cache; a search for another text leaves this one where
    // it is.
    EXPECT_NE(Session().CursorCache().FindByName(byName.key), nullptr);
}

}  // namespace
