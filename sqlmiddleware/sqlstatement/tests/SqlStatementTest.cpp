// SQL statement handles through the client API against the stand-in: the
// text as the server receives it, binding, runs with and without a result,
// the result read through its cursor, and where failures go.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "NXApi.h"
#include "condition/NXCONDITIONImpl.h"
#include "testing/CursorFixture.h"
#include "testing/TestDoubles.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

using sqlmwtest::Api;
using sqlmwtest::FieldTexts;
using sqlmwtest::LongValue;
using sqlmwtest::Text;
using Strings = std::vector<std::string>;

const char kPrefix[] = "PRAGMA InitialTransaction \"Root\";\n";
const char kSelect[] = "SELECT name, effort FROM Task ORDER BY name";
const char kDelete[] = "DELETE FROM Task WHERE effort = :Effort";

class SqlStatementTest : public sqlmwtest::CursorTest {
  protected:
    void SetUp() override {
        CursorTest::SetUp();
        ids_ = AddTasks(4);
        standin::Statement select;
        select.columns = {{u"name", SQLValueI::KCSTRING}, {u"effort", SQLValueI::LONG}};
        select.handler = [this](const standin::Call&) {
            standin::Reply reply;
            for (LONG id : table_.Tasks()) {
                reply.rows.push_back({table_.Get(id, "name"), table_.Get(id, "effort")});
            }
            return reply;
        };
        Serve(kSelect, select);
        standin::Statement remove;
        remove.paramKinds = {{u"Effort", SQLValueI::LONG}};
        remove.handler = [this](const standin::Call& call) {
            standin::Reply reply;
            // A run without a value for :Effort finds no task.
            if (call.params.empty()) {
                return reply;
            }
            for (LONG id : table_.Tasks()) {
                if (table_.Get(id, "effort").AsString(nullptr) ==
                    call.params.back().value.AsString(nullptr)) {
                    reply.rowsAffected += table_.Remove(id) ? 1 : 0;
                }
            }
            return reply;
        };
        Serve(kDelete, remove);
    }

    // Registers `text` as the root transaction sends it.
    void Serve(const std::string& text, const standin::Statement& statement) {
        Engine().Register(KCString::FromUTF8(kPrefix + text), statement);
    }

    // The codes of the errors the root transaction holds, in order (read
    // without asking the server for its list).
    std::vector<LONG> ErrorCodes() {
        std::vector<LONG> codes;
        for (const NXTrnError& error : NXTRNHDLImpl::FromHandle(root_)->Errors()) {
            codes.push_back(error.code);
        }
        return codes;
    }

    // The statements released on the server since the log was last cleared.
    std::size_t Releases() { return Standin().Log().Requests(9).size(); }

    std::vector<LONG> ids_;
};

TEST_F(SqlStatementTest, ATextRunsInsideItsTransactionUnlessAnotherPartyBeganIt) {
    Engine().RegisterPattern(".*SELECT 1", standin::Statement{});
    NXTRNHDL_HDLS* quoted = NXStartTransaction(root_, 0, Api("My \"Work\""));
    NXTRNHDL_HDLS* elsewhere = NXStartTransaction(root_, 0x40000000, Api("Elsewhere"));
    ASSERT_NE(quoted, nullptr);
    ASSERT_NE(elsewhere, nullptr);
    struct Case {
        const char* what;
        NXTRNHDL_HDLS* transaction;
        std::string sent;
    };
    const Case cases[] = {
        {"the root", root_, std::string(kPrefix) + "SELECT 1"},
        {"a name with quotes", quoted, "PRAGMA InitialTransaction \"My \"\"Work\"\"\";\nSELECT 1"},
        {"a transaction another party began", elsewhere, "SELECT 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Standin().Log().Clear();
        NXSQLSTMTHDL_HDLS* statement = NXSQLPrepare(c.transaction, Api("SELECT 1"));
        ASSERT_NE(statement, nullptr);
        EXPECT_EQ(Texts(), Strings{c.sent});
        NXSQLReleaseStmt(statement);
    }
}

TEST_F(SqlStatementTest, TheTextWithoutAStatementSendsNothingAndServesOnlyItsRelease) {
    NXSQLSTMTHDL_HDLS* statement = NXSQLPrepare(root_, Api("###thbazz atutywx 7###"));
    ASSERT_NE(statement, nullptr);
    EXPECT_TRUE(Standin().Log().Requests().empty());
    NXCURHDL_HDLS* cursor = sqlmwtest::Unknown<NXCURHDL_HDLS>();
    UINT count = 5;
    EXPECT_EQ(NXSQLBind(statement, nullptr, 0), -3);
    EXPECT_EQ(NXSQLExecute(statement, &cursor, &count), -3);
    EXPECT_EQ(NXSQLGetResultInfo(statement, &cursor, &count), -1);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(count, 0u);
    NXSQLReleaseStmt(statement);
    EXPECT_EQ(NXSQLGetResultInfo(statement, nullptr, nullptr), -1);

    // In another letter case it is an ordinary text, which the server
    // refuses here.
    EXPECT_EQ(NXSQLPrepare(root_, Api("###THBAZZ atutywx 7###")), nullptr);
    EXPECT_EQ(Texts(), Strings{std::string(kPrefix) + "###THBAZZ atutywx 7###"});
}

TEST_F(SqlStatementTest, AStatementWithoutAResultGivesTheRowsItChangedAndNoCursor) {
    NXSQLSTMTHDL_HDLS* statement = NXSQLPrepare(root_, Api(kDelete));
    ASSERT_NE(statement, nullptr);
    const RecordFieldEx effort{Api("effort"), NXFT_INT, {.intValue = 2}, 0};
    ASSERT_EQ(NXSQLBind(statement, &effort, 1), 0);
    NXCURHDL_HDLS* cursor = sqlmwtest::Unknown<NXCURHDL_HDLS>();
    UINT count = 0;
    ASSERT_EQ(NXSQLExecute(statement, &cursor, &count), 0);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(count, 1u);
    EXPECT_FALSE(table_.Has(ids_[2]));
    cursor = sqlmwtest::Unknown<NXCURHDL_HDLS>();
    count = 9;
    EXPECT_EQ(NXSQLGetResultInfo(statement, &cursor, &count), NXQK_NO_RESULT_SET);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(count, 1u);
    // Each run replaces the count; the outs may be left out.
    EXPECT_EQ(NXSQLExecute(statement, nullptr, nullptr), 0);
    EXPECT_EQ(NXSQLGetResultInfo(statement, nullptr, &count), NXQK_NO_RESULT_SET);
    EXPECT_EQ(count, 0u);
    NXSQLReleaseStmt(statement);
}

TEST_F(SqlStatementTest, BindingStopsAtANameTheStatementDoesNotHave) {
    NXSQLSTMTHDL_HDLS* statement = NXSQLPrepare(root_, Api(kDelete));
    const RecordFieldEx values[] = {{Api("EFFORT"), NXFT_INT, {.intValue = 1}, 0},
                                    {Api("colour"), NXFT_INT, {.intValue = 3}, 0},
                                    {Api("Effort"), NXFT_INT, {.intValue = 3}, 0}};
    EXPECT_EQ(NXSQLBind(statement, values, 3), NXRC_UNDEFINED_ERROR);
    ASSERT_EQ(NXSQLExecute(statement, nullptr, nullptr), 0);
    // The value before the unknown name stayed bound, the one after it was
    // never bound.
    EXPECT_FALSE(table_.Has(ids_[1]));
    EXPECT_TRUE(table_.Has(ids_[3]));
    EXPECT_EQ(NXSQLBind(statement, nullptr, 1), NXRC_UNDEFINED_ERROR);
    NXSQLReleaseStmt(statement);
}

// A value that holds nothing to send (of type 0, a link, of a type this
// library does not know, a condition handle no one made) refuses the whole
// binding: nothing of it is bound, and a condition given with it is used up
// as a binding would use it.
TEST_F(SqlStatementTest, BindingRefusesAValueThatHoldsNothingToSend) {
    NXSQLSTMTHDL_HDLS* statement = NXSQLPrepare(root_, Api(kDelete));
    const RecordFieldEx refused[] = {
        {Api("effort"), NXFT_NONE, {.intValue = 3}, 0},
        {Api("effort"), NXFT_LINK, {.intValue = 3}, 0},
        {Api("effort"), static_cast<NXFieldType>(99), {.intValue = 3}, 0},
        {Api("effort"),
         NXFT_CONDITION,
         {.condition = reinterpret_cast<NXCONDITION_HDLS*>(std::uintptr_t{0x7FFFFFF1})},
         0},
    };
    for (const RecordFieldEx& value : refused) {
        SCOPED_TRACE(value.type);
        NXCONDITION_HDLS* given = NXMakeNewConditionFromString(Api("name = \"x\""));
        ASSERT_NE(given, nullptr);
        const RecordFieldEx values[] = {{Api("effort"), NXFT_INT, {.intValue = 1}, 0},
                                        value,
                                        {Api("effort"), NXFT_CONDITION, {.condition = given}, 0}};
        EXPECT_EQ(NXSQLBind(statement, values, 3), NXRC_INVALID_ARGUMENT);
        EXPECT_EQ(NXAbstractImpl::Find<NXCONDITIONImpl>(given), nullptr);
        ASSERT_EQ(NXSQLExecute(statement, nullptr, nullptr), 0);
        EXPECT_TRUE(table_.Has(ids_[1]));
        EXPECT_TRUE(table_.Has(ids_[3]));
    }
    NXSQLReleaseStmt(statement);
}

// A condition bound to a parameter refuses the whole binding, whatever
// kind the parameter takes: a parameter belongs to no class in which the
// condition could find its object, and a value in its place would be one
// the caller never gave.  The condition is used up, and nothing is bound.
TEST_F(SqlStatementTest, AConditionBoundToAParameterRefusesTheBindingAndIsUsedUp) {
    NXSQLSTMTHDL_HDLS* statement = NXSQLPrepare(root_, Api(kDelete));
    ASSERT_NE(statement, nullptr);
    NXCONDITION_HDLS* condition = NXMakeNewConditionFromString(Api("name = \"x\""));
    ASSERT_NE(condition, nullptr);
    const RecordFieldEx values[] = {{Api("effort"), NXFT_INT, {.intValue = 1}, 0},
                                    {Api("effort"), NXFT_CONDITION, {.condition = condition}, 0}};
    Standin().Log().Clear();
    EXPECT_EQ(NXSQLBind(statement, values, 2), NXRC_INVALID_ARGUMENT);
    EXPECT_EQ(NXAbstractImpl::Find<NXCONDITIONImpl>(condition), nullptr);
    EXPECT_TRUE(Standin().Log().Requests().empty());
    ASSERT_EQ(NXSQLExecute(statement, nullptr, nullptr), 0);
    EXPECT_TRUE(table_.Has(ids_[1]));
    NXSQLReleaseStmt(statement);
}

TEST_F(SqlStatementTest, AResultIsReadThroughTheStatementsOwnCursor) {
    NXCURHDL_HDLS* cursor = nullptr;
    UINT count = 9;
    NXSQLSTMTHDL_HDLS* statement = NXSQLExecuteRequest(root_, Api(kSelect), &cursor, &count);
    ASSERT_NE(statement, nullptr);
    ASSERT_NE(cursor, nullptr);
    NXCURHDL_HDLS* reported = nullptr;
    EXPECT_EQ(NXSQLGetResultInfo(statement, &reported, nullptr), NXQK_RESULT_SET);
    EXPECT_EQ(reported, cursor);

    // Every column is the caller's, and a row's record id is its position.
    std::vector<Strings> rows;
    RecordInfo record{};
    for (int code = NXGotoFirst(cursor); code == 0; code = NXGotoNext(cursor)) {
        ASSERT_EQ(NXGetCurrentValues(cursor, &record), 0);
        EXPECT_EQ(record.recordId, NXGetCurrentRecordPos(cursor));
        rows.push_back(FieldTexts(record));
    }
    EXPECT_EQ(rows, (std::vector<Strings>{
                        {"task-0", "0"}, {"task-1", "1"}, {"task-2", "2"}, {"task-3", "3"}}));
    EXPECT_EQ(NXGotoRecordID(cursor, 2), 0);
    EXPECT_EQ(FieldTexts((NXGetCurrentValues(cursor, &record), record)).at(0), "task-2");
    EXPECT_EQ(NXCursorIDCompare(cursor, 3, 1), NXCMP_AFTER);
    EXPECT_EQ(NXGotoFirstMatch(cursor, nullptr), NXRC_UNDEFINED_ERROR);
    EXPECT_EQ(NXChangeCursorFields(cursor, 0, nullptr), NXRC_UNDEFINED_ERROR);
    EXPECT_EQ(NXDeleteCurrentRecord(cursor), NXRC_UNDEFINED_ERROR);
    EXPECT_EQ(NXGetCursorTransactionHandle(cursor), root_);

    // The cursor is the statement's: releasing it leaves it usable.
    EXPECT_EQ(NXReleaseCursor(cursor), 0);
    EXPECT_EQ(NXGotoFirst(cursor), 0);
    NXSQLReleaseStmt(statement);
    EXPECT_EQ(NXGotoFirst(cursor), -3);
}

TEST_F(SqlStatementTest, TheFieldListsOfTheCatalogueDescribeAResultByItsName) {
    NXCURHDL_HDLS* cursor = nullptr;
    NXSQLSTMTHDL_HDLS* statement = NXSQLExecuteRequest(root_, Api(kSelect), &cursor, nullptr);
    ASSERT_NE(cursor, nullptr);
    const std::string name = Text(NXGetCursorTableName(cursor));
    EXPECT_EQ(name.rfind("SQLTable_", 0), 0u);
    struct Case {
        const char* what;
        std::function<const FieldInfo*(UINT*)> fields;
    };
    const Case cases[] = {
        {"with ancestors", [&](UINT* n) { return NXGetFields(session_, Api(name.c_str()), 1, n); }},
        {"the class alone",
         [&](UINT* n) { return NXGetFields(session_, Api(name.c_str()), 0, n); }},
        {"in stored order",
         [&](UINT* n) { return NXGetFieldsChrono(session_, Api(name.c_str()), n); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UINT count = 0;
        const FieldInfo* fields = c.fields(&count);
        ASSERT_EQ(count, 2u);
        EXPECT_EQ(Text(fields[0].name), "name");
        EXPECT_EQ(fields[0].type, NXFT_STRING);
        // A result's column is no field of a class: a computed value.
        EXPECT_EQ(fields[0].computed, 1);
        EXPECT_EQ(fields[0].flags, NXFI_COMPUTED);
        EXPECT_EQ(Text(fields[1].name), "effort");
    }
    NXSQLReleaseStmt(statement);
    UINT count = 7;
    EXPECT_EQ(NXGetFields(session_, Api(name.c_str()), 1, &count), nullptr);
    EXPECT_EQ(count, 0u);
}

TEST_F(SqlStatementTest, AnObjectOfAResultRowReadsOnlyItsRow) {
    NXCURHDL_HDLS* cursor = nullptr;
    NXSQLSTMTHDL_HDLS* statement = NXSQLExecuteRequest(root_, Api(kSelect), &cursor, nullptr);
    ASSERT_EQ(NXGoto(cursor, 1), 0);
    NXOBJHDL_HDLS* object = NXGetCurrentObjectPtr(cursor);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(NXGetRecordID(object), 1);
    EXPECT_EQ(Text(NXGetObjectTable(object)), "");
    RecordField field{};
    ASSERT_EQ(NXGetValue(object, Api("name"), &field), 0);
    EXPECT_EQ(Text(field.value.text), "task-1");
    const RecordField value{NXFT_STRING, {.text = Api("x")}, 0};
    EXPECT_EQ(NXSetValue(object, Api("name"), &value), NXRC_UNDEFINED_ERROR);
    // A new run changes the rows under the cursor: the object no longer has
    // a row to read, and no class to ask the server about.
    ASSERT_EQ(NXGoto(cursor, 1), 0);
    NXOBJHDL_HDLS* again = NXGetCurrentObjectPtr(cursor);
    ASSERT_TRUE(table_.Remove(ids_[0]));
    ASSERT_EQ(NXSQLExecute(statement, nullptr, nullptr), 0);
    EXPECT_EQ(NXGetValue(again, Api("name"), &field), NXRC_UNDEFINED_ERROR);
    NXSQLReleaseStmt(statement);
    EXPECT_EQ(NXGetRecordID(again), -1);
}

TEST_F(SqlStatementTest, FailuresOfThePreparationAndTheRunGoToTheTransactionsErrors) {
    standin::Statement refused;
    refused.prepareError = {4301, 0, KCString(u"no such table"), {}};
    Serve("SELECT * FROM Nowhere", refused);
    standin::Statement failing = sqlmwtest::Failing(4302);
    failing.reply.error.nested = {{4303, 0, KCString(u"inner"), {}}};
    Serve("DELETE FROM Task", failing);

    EXPECT_EQ(NXSQLPrepare(root_, Api("SELECT * FROM Nowhere")), nullptr);
    // The preparation's error alone.
    EXPECT_EQ(ErrorCodes(), (std::vector<LONG>{4301}));

    NXSQLSTMTHDL_HDLS* statement = NXSQLPrepare(root_, Api("DELETE FROM Task"));
    ASSERT_NE(statement, nullptr);
    UINT count = 7;
    NXCURHDL_HDLS* cursor = sqlmwtest::Unknown<NXCURHDL_HDLS>();
    EXPECT_EQ(NXSQLExecute(statement, &cursor, &count), 4302);
    // The run's error with those nested in it.
    EXPECT_EQ(ErrorCodes(), (std::vector<LONG>{4301, 4302, 4303}));
    // A failed run gives no cursor and no count.
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(count, 0u);
    NXSQLReleaseStmt(statement);

    Standin().Log().Clear();
    cursor = sqlmwtest::Unknown<NXCURHDL_HDLS>();
    count = 7;
    EXPECT_EQ(NXSQLExecuteRequest(root_, Api("DELETE FROM Task"), &cursor, &count), nullptr);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(count, 0u);
    // Prepared, run and released again.
    EXPECT_EQ(Releases(), 1u);
    EXPECT_EQ(NXSQLExecuteRequest(root_, Api("SELECT * FROM Nowhere"), nullptr, nullptr), nullptr);
}

TEST_F(SqlStatementTest, AHandleThatIsNoLiveStatementGetsTheFailureValues) {
    NXSQLSTMTHDL_HDLS* released = NXSQLPrepare(root_, Api(kDelete));
    NXSQLReleaseStmt(released);
    for (NXSQLSTMTHDL_HDLS* statement :
         {static_cast<NXSQLSTMTHDL_HDLS*>(nullptr), sqlmwtest::Unknown<NXSQLSTMTHDL_HDLS>(),
          released, reinterpret_cast<NXSQLSTMTHDL_HDLS*>(root_)}) {
        SCOPED_TRACE(reinterpret_cast<std::uintptr_t>(statement));
        NXCURHDL_HDLS* cursor = sqlmwtest::Unknown<NXCURHDL_HDLS>();
        UINT count = 4;
        EXPECT_EQ(NXSQLGetResultInfo(statement, &cursor, &count), -1);
        EXPECT_EQ(cursor, nullptr);
        EXPECT_EQ(count, 0u);
        cursor = sqlmwtest::Unknown<NXCURHDL_HDLS>();
        count = 4;
        EXPECT_EQ(NXSQLExecute(statement, &cursor, &count), -3);
        EXPECT_EQ(cursor, nullptr);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(NXSQLBind(statement, nullptr, 0), -3);
        NXSQLReleaseStmt(statement);
    }
    EXPECT_EQ(NXSQLPrepare(sqlmwtest::Unknown<NXTRNHDL_HDLS>(), Api(kDelete)), nullptr);
    EXPECT_EQ(
        NXSQLExecuteRequest(sqlmwtest::Unknown<NXTRNHDL_HDLS>(), Api(kDelete), nullptr, nullptr),
        nullptr);
}

TEST_F(SqlStatementTest, AStatementAndItsCursorGoWithTheirTransaction) {
    NXTRNHDL_HDLS* transaction = NXStartTransaction(root_, 0, Api("Work"));
    ASSERT_NE(transaction, nullptr);
    standin::Statement select;
    select.columns = {{u"name", SQLValueI::KCSTRING}};
    Engine().Register(
        KCString::FromUTF8(std::string("PRAGMA InitialTransaction \"Work\";\n") + kSelect), select);
    NXCURHDL_HDLS* cursor = nullptr;
    NXSQLSTMTHDL_HDLS* statement = NXSQLExecuteRequest(transaction, Api(kSelect), &cursor, nullptr);
    ASSERT_NE(statement, nullptr);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(NXReleaseTransaction(transaction), 0);
    EXPECT_EQ(NXSQLGetResultInfo(statement, nullptr, nullptr), -1);
    EXPECT_EQ(NXGotoFirst(cursor), -3);
}

}  // namespace
