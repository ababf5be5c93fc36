// The session's statements run against the stand-in's object store: the
// objects a cursor's filter with constants, path through a link, sort order
// and distinct fields select, what the server makes of a field the class
// lacks, and objects and links written with the class statements.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "NXOptions.h"
#include "condition/NXCParser.h"
#include "session/NXSESSIONImpl.h"
#include "sort/NXSortOrder.h"
#include "testing/ServerFixture.h"
#include "testing/StoreOptions.h"
#include "testing/TestDoubles.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

using sqlmwtest::K;
using Rows = std::vector<std::string>;

// Runs the statements against stored objects. Prepare builds a cursor entry, Run fills in its
// transaction and parent, and Execute sets the parameters and flattens the result to text; Select
// does the three in one go. A row holds the fields asked for, then the class number and the record
// id, so "Alpha|3|100" is object 100 of class 3.
class StoreStatementTest : public sqlmwtest::ServerTest {
  protected:
    StoreStatementTest()
        : ServerTest(sqlmwtest::StoreOptions(STATEMENT_TESTS_DIR "/tasks.schema")) {}

    void SetUp() override {
        ServerTest::SetUp();
        session_ = NXCreateSession(server_, sqlmwtest::Api("Ann"), sqlmwtest::Api("secret"),
                                   sqlmwtest::Api("Demo"), nullptr, sqlmwtest::Api(""));
        ASSERT_NE(session_, nullptr);
        // The flag is global to the process, so its old value is kept for TearDown. Left changed,
        // it would reach tests that run later.
        simpleFields_ = glbSimpleCursorFields.exchange(true);
    }

    void TearDown() override {
        glbSimpleCursorFields.store(simpleFields_);
        ServerTest::TearDown();
    }

    NXSESSIONImpl& Session() { return *NXSESSIONImpl::FromHandle(session_); }

    // `table` binds to a string of the caller's and cannot take a temporary, which is why Select
    // makes a local one from its argument. A `parent` of 0 means a cursor that starts from no
    // object.
    NXMruCursor Prepare(LONG parent, KCString& table, const char* index,
                        const std::vector<KCString>& fields, const NXSortOrder* sort,
                        SQLErrorPtr& error) {
        return Session().PrepareCursorStmtISP(parent, *Session().RootTransaction(), table, K(index),
                                              fields, sort, true, true, error);
    }

    // Sets `values` by name, runs the statement and gives the rows of its
    // result, each value's text joined by "|".
    Rows Execute(SQLStatementI& statement,
                 const std::vector<std::pair<const char16_t*, SQLValue>>& values) {
        SQLErrorPtr error;
        for (const auto& [name, value] : values) {
            SQLParamI* param = statement.FindParam(KCString(name));
            // An unknown name ends the run with a message that tells which one it was. ASSERT
            // macros cannot be used here, since they return without a value and this method
            // returns rows.
            if (param == nullptr) {
                ADD_FAILURE() << "no parameter " << KCString(name).AsUTF8();
                return {};
            }
            param->SetValue(value, error);
        }
        if (!statement.Execute(nullptr, error)) {
            ADD_FAILURE() << error->AsString().AsUTF8();
            return {};
        }
        Rows rows;
        KCSmartPtr<SQLCursorI> cursor = statement.GetCursor();
        // A null cursor gives no rows, so the same method also serves statements that are executed
        // only for their effect.
        for (; cursor != nullptr && !cursor->End(); cursor->GotoNext(error)) {
            std::string row;
            for (const SQLColumnI* column : cursor->GetColumns()) {
                row += (row.empty() ? "" : "|") + column->GetValue().AsString(nullptr).AsUTF8();
            }
            rows.push_back(row);
        }
        return rows;
    }

    SQLValue RootName() { return SQLValue(Session().RootTransaction()->Name()); }

    // Runs the statement of `entry` as a cursor would, from the object
    // `parent`.
    Rows Run(const NXMruCursor& entry, LONG parent = 0) {
        // ParentObjID is set only when there is a parent, because Execute reports a failure for a
        // name that the statement does not have.
        if (parent == 0) {
            return Execute(*entry.statement, {{u"TrnName", RootName()}});
        }
        return Execute(*entry.statement, {{u"TrnName", RootName()},
                                          {u"ParentObjID", SQLValue::Of<SQLValueI::LONG>(parent)}});
    }

    // The rows of a cursor over `table` made in one go.
    Rows Select(LONG parent, const char* table, const char* index,
                const std::vector<KCString>& fields, const NXSortOrder* sort = nullptr) {
        KCString name = K(table);
        SQLErrorPtr error;
        const NXMruCursor entry = Prepare(parent, name, index, fields, sort, error);
        // The error can be null even without a statement, so it is tested before its text is read.
        if (entry.statement == nullptr) {
            ADD_FAILURE() << (error != nullptr ? error->AsString().AsUTF8() : "no statement");
            return {};
        }
        return Run(entry, parent);
    }

    static NXSortOrder Filtered(const char* condition) {
        NXSortOrder sorting;
        NXCParser parser;
        sorting.filter = parser.Parse(K(condition));
        // Not fatal: after a failed parse the test goes on with the order as it is, and the
        // message shows the condition.
        EXPECT_TRUE(sorting.filter) << condition;
        return sorting;
    }

    NXSESSION_HDLS* session_ = nullptr;
    bool simpleFields_ = false;
};

// The class column and the record id follow the fields asked for.
TEST_F(StoreStatementTest, AFilterWithConstantsSelectsItsObjects) {
    // The stored efforts are Able 13, Gamma 8, Alpha 5, Beta 2 and Apex 1. The first filter thus
    // drops Apex, whose name fits but whose effort does not, and the last keeps Alpha because 5 <=
    // 5. The rows come in name order from the index ByName. Apex is a milestone, class 4, and is
    // still found through Task.
    const struct {
        const char* filter;
        Rows rows;
    } cases[] = {
        {"effort > 3 AND name % \"A%\"", {"Able|3|103", "Alpha|3|100"}},
        {"due < \"2024-02-15 00:00:00 Z\"", {"Beta|3|101", "Gamma|3|102"}},
        {"done = 1 OR owner.name = \"Bob\"", {"Beta|3|101", "Gamma|3|102"}},
        {"owner = -1", {}},
        {"project.title = \"Apollo\" AND effort <= 5", {"Alpha|3|100", "Apex|4|104", "Beta|3|101"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        const NXSortOrder sorting = Filtered(c.filter);
        EXPECT_EQ(Select(0, "Task", "ByName", {K("name")}, &sorting), c.rows);
    }
}

TEST_F(StoreStatementTest, AChildCursorFollowsALinkFromItsParent) {
    // With an empty table name the link decides which classes appear: object 10 yields tasks as
    // well as the milestone Apex. Naming Milestone, as below, narrows the same path to class 4.
    EXPECT_EQ(Select(10, "", "tasks", {K("name")}),
              (Rows{"Alpha|3|100", "Apex|4|104", "Beta|3|101"}));
    EXPECT_EQ(Select(11, "", "tasks", {K("name")}), (Rows{"Able|3|103", "Gamma|3|102"}));
    // Only the milestones among them, and a path on through a reference.
    EXPECT_EQ(Select(10, "Milestone", "tasks", {K("name")}), Rows{"Apex|4|104"});
    // Object 101 is Beta, owned by person 2. The path goes on from there to that person's manager,
    // so the row is person 1, of class 1.
    EXPECT_EQ(Select(101, "", "owner.manager", {K("name")}), Rows{"Ann|1|1"});
}

TEST_F(StoreStatementTest, SortFieldsAndTheIndexDirectionOrderTheRows) {
    NXSortOrder byEffort;
    // False means descending, so the efforts run 13, 8, 5, 2, 1. The sort field outranks the
    // index, which would have put Alpha second.
    byEffort.sortFields = {{K("effort"), false}};
    EXPECT_EQ(
        Select(0, "Task", "ByName", {K("name"), K("effort")}, &byEffort),
        (Rows{"Able|13|3|103", "Gamma|8|3|102", "Alpha|5|3|100", "Beta|2|3|101", "Apex|1|4|104"}));

    NXSortOrder reversed;
    // Turns the index itself round without a sort field: the names run from Gamma back to Able.
    reversed.indexAscending = false;
    EXPECT_EQ(Select(0, "Task", "ByName", {K("name")}, &reversed),
              (Rows{"Gamma|3|102", "Beta|3|101", "Apex|4|104", "Alpha|3|100", "Able|3|103"}));
}

TEST_F(StoreStatementTest, DistinctFieldsMakeOneRowPerGroupWithTheSmallestOfTheRest) {
    NXSortOrder sorting;
    // The smallest value is taken for each column on its own, so a row need not match a stored
    // object. The group of owner 1 shows Apex's effort 1, Able's name and Alpha's id 100. Its
    // class is 3, the smaller of 3 and 4.
    sorting.distinctFields = {K("owner")};
    // Puts the groups in a fixed order, so that the rows can be compared as a list.
    sorting.sortFields = {{K("owner"), true}};
    EXPECT_EQ(Select(0, "Task", "", {K("owner"), K("effort"), K("name")}, &sorting),
              (Rows{"1|1|Able|3|100", "2|2|Beta|3|101"}));
}

// Beside a comparison operator a name that is no field is a word of text
// ("bogus > 1" compares a text); everywhere else it reaches the server as a
// field, which refuses it.
TEST_F(StoreStatementTest, AFieldTheClassLacksFailsThePreparationWithTheServersError) {
    const struct {
        const char* what;
        std::vector<KCString> fields;
        // The braces below fill this in the order filter, index direction, sort fields, distinct
        // fields.
        NXSortOrder sort;
    } cases[] = {
        {"a column", {K("name"), K("bogus")}, {}},
        {"a sort field", {K("name")}, {{}, true, {{K("bogus"), true}}, {}}},
        {"a distinct field", {K("name")}, {{}, true, {}, {K("bogus")}}},
        {"a reference followed to no field", {K("name")}, Filtered("owner.bogus = \"x\"")},
        {"a condition of its own", {K("name")}, Filtered("NOT bogus")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, since Prepare takes it by a reference that is not const.
        KCString table(u"Task");
        SQLErrorPtr error;
        const NXMruCursor entry = Prepare(0, table, "", c.fields, &c.sort, error);
        EXPECT_EQ(entry.statement, nullptr);
        ASSERT_NE(error, nullptr);
        EXPECT_NE(error->GetCode(), 0);
        // The message must name the field, which shows that the preparation failed because of it
        // and not for some other reason.
        EXPECT_NE(error->AsString().Find(u"bogus"), KCString::npos) << error->AsString().AsUTF8();
    }
}

TEST_F(StoreStatementTest, AStatementGivenBackServesTheNextCursorWithItsOwnConstants) {
    const NXSortOrder sorting = Filtered("effort > 3");
    KCString table(u"Task");
    SQLErrorPtr error;
    NXMruCursor first = Prepare(0, table, "ByName", {K("name")}, &sorting, error);
    ASSERT_NE(first.statement, nullptr);
    EXPECT_EQ(Run(first), (Rows{"Able|3|103", "Alpha|3|100", "Gamma|3|102"}));
    ULONG slot = kSQLMruNone;
    // Hands the entry to the session's cursor cache, where a later preparation with the same
    // arguments finds it.
    Session().CursorCache().Add(slot, first);
    Standin().Log().Clear();

    const NXMruCursor again = Prepare(0, table, "ByName", {K("name")}, &sorting, error);
    EXPECT_EQ(again.statement, first.statement);
    // Checked before the second run, because running the statement sends requests of its own.
    EXPECT_TRUE(Standin().Log().Requests().empty());
    // Run sets only the transaction name, so the constant 3 has to come with the entry that
    // Prepare returned. Efforts 13, 5 and 8 pass, while 2 and 1 do not.
    EXPECT_EQ(Run(again), (Rows{"Able|3|103", "Alpha|3|100", "Gamma|3|102"}));
}

TEST_F(StoreStatementTest, ObjectsAndLinksWrittenWithTheClassStatementsReachTheStore) {
    NXClass* task = Session().FindClass(K("Task"));
    NXClass* assignment = Session().FindClass(K("Assignment"));
    ASSERT_NE(task, nullptr);
    ASSERT_NE(assignment, nullptr);
    SQLErrorPtr error;

    KCSmartPtr<SQLStatementI> insert = Session().PrepareInsertObjStmtISP(*task, error);
    ASSERT_NE(insert, nullptr);
    // The text wraps the INSERT in a SELECT, so executing it returns one row, whose value is the
    // id of the new object.
    const Rows inserted = Execute(*insert, {{u"TrnName", RootName()}});
    ASSERT_EQ(inserted.size(), 1u);
    const LONG id = std::stol(inserted[0]);
    const std::string idText = std::to_string(id);

    // The update names every field; the flags choose the two it changes.
    KCSmartPtr<SQLStatementI> update = Session().PrepareUpdateObjStmtISP(*task, error);
    ASSERT_NE(update, nullptr);
    std::vector<std::pair<const char16_t*, SQLValue>> values = {
        {u"TrnName", RootName()}, {u"ObjID", SQLValue::Of<SQLValueI::LONG>(id)}};
    // These fields get a false flag and no value, so they stay as the insertion left them.
    for (const char16_t* field : {u"Set_done", u"Set_due", u"Set_owner", u"Set_project"}) {
        values.emplace_back(field, SQLValue(false));
    }
    values.emplace_back(u"Set_name", SQLValue(true));
    values.emplace_back(u"Val_name", SQLValue(KCString(u"Delta")));
    values.emplace_back(u"Set_effort", SQLValue(true));
    values.emplace_back(u"Val_effort", SQLValue::Of<SQLValueI::INT>(21));
    Execute(*update, values);
    // No stored task has the effort 21, so the filter finds the new object alone. It serves again
    // at the end to show that the object is gone.
    const NXSortOrder changed = Filtered("effort = 21");
    EXPECT_EQ(Select(0, "Task", "", {K("name"), K("effort")}, &changed),
              Rows{"Delta|21|3|" + idText});

    KCSmartPtr<SQLStatementI> link = Session().PrepareCreateLinkStmtISP(*assignment, error);
    ASSERT_NE(link, nullptr) << (error ? error->AsString().AsUTF8() : "");
    // Used for the creation and for the deletion, as both statements name their parameters alike.
    const std::vector<std::pair<const char16_t*, SQLValue>> ends = {
        {u"TrnName", RootName()},
        {u"Person_id", SQLValue::Of<SQLValueI::LONG>(2)},
        {u"Task_id", SQLValue::Of<SQLValueI::LONG>(id)}};
    Execute(*link, ends);
    const Rows links = Select(0, "Assignment", "", {K("person"), K("task")});
    ASSERT_EQ(links.size(), 1u);
    // The link's own record id is not known beforehand, so the part from the last "|" on is cut
    // off. If the task were 105 and the link 7, "2|105|5|7" would become "2|105|5", where the last
    // 5 is the class.
    EXPECT_EQ(links[0].substr(0, links[0].rfind('|')), "2|" + idText + "|5");

    KCSmartPtr<SQLStatementI> unlink = Session().PrepareDeleteLinkStmtISP(*assignment, error);
    ASSERT_NE(unlink, nullptr);
    Execute(*unlink, ends);
    EXPECT_TRUE(Select(0, "Assignment", "", {K("person")}).empty());

    // Comes after the link's removal, so that no link made by this test refers to the task when it
    // is deleted.
    KCSmartPtr<SQLStatementI> deletion = Session().PrepareDeleteObjStmtISP(*task, error);
    ASSERT_NE(deletion, nullptr);
    Execute(*deletion, {{u"TrnName", RootName()}, {u"ObjID", SQLValue::Of<SQLValueI::LONG>(id)}});
    EXPECT_TRUE(Select(0, "Task", "", {K("name")}, &changed).empty());
}

}  // namespace
