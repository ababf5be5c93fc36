// SQL statements through their rows against the face: what an execute sends
// and answers, the result and its cursor handed out, and what the rows
// answer for unknown handles and for texts the store cannot run.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "NXApi.h"
#include "StandinErrors.h"
#include "TransactionTesting.h"
#include "registry/Shared.h"

namespace transactiontest {
namespace {

using Texts = std::vector<std::string>;

class StatementRowsTest : public TransactionTest {
  protected:
    void SetUp() override {
        root_ = NewRoot();
        ASSERT_NE(root_, nullptr);
    }
    ~StatementRowsTest() override {
        NXUseWideStrings(1);
        Shared::Instance().Clear({ComHandleKind::SqlStatement, ComHandleKind::Cursor});
    }

    static std::size_t Registered() {
        return Shared::Instance().Objects(ComHandleKind::SqlStatement).size();
    }

    // The first value of each row from the cursor's current row on.
    static std::vector<std::u16string> Names(NXCURHDL_HDLS* cursor) {
        std::vector<std::u16string> names;
        RecordInfo record{};
        for (int code = NXGetCurrentValues(cursor, &record); code == 0;
             code = NXGetNextRecord(cursor, &record)) {
            if (record.fieldCount > 0 && record.fields[0].type == NXFT_STRING) {
                names.emplace_back(record.fields[0].value.text);
            }
        }
        return names;
    }

    NXTRNHDL_HDLS* root_ = nullptr;
};

TEST_F(StatementRowsTest, BindingsAreSentAtEachExecuteUntilBoundAgain) {
    NXSQLSTMTHDL_HDLS* statement =
        NXSQLPrepare(root_, u"UPDATE {:TrnName}.Person SET age = :Age WHERE name = :Who");
    ASSERT_NE(statement, nullptr);
    RecordFieldEx age{u"Age", NXFT_INT, {.intValue = 52}, 0};
    const RecordFieldEx who{u"Who", NXFT_STRING, {.text = u"Ada"}, 0};
    EXPECT_EQ(NXSQLBind(statement, &age, 1), 0);
    EXPECT_EQ(NXSQLBind(statement, &who, 1), 0);
    NXCURHDL_HDLS* cursor = reinterpret_cast<NXCURHDL_HDLS*>(9);
    UINT rows = 0;
    EXPECT_EQ(NXSQLExecute(statement, &cursor, &rows), 0);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(rows, 1u);
    EXPECT_EQ(Committed(u"SELECT age FROM Person WHERE name = 'Ada'"),
              std::vector<std::string>{"52"});

    // The values stay bound for the next execute; a count without its
    // array is refused and binds nothing; a value bound again takes the
    // place of the old one, as a copy of the caller's.
    EXPECT_EQ(NXSQLExecute(statement, nullptr, &rows), 0);
    EXPECT_EQ(rows, 1u);
    EXPECT_EQ(NXSQLBind(statement, nullptr, 3), NXRC_UNDEFINED_ERROR);
    EXPECT_EQ(NXSQLBind(statement, nullptr, 0), 0);
    age.value.intValue = 53;
    EXPECT_EQ(NXSQLBind(statement, &age, 1), 0);
    age.value.intValue = 54;
    EXPECT_EQ(NXSQLExecute(statement, nullptr, &rows), 0);
    EXPECT_EQ(Committed(u"SELECT age FROM Person WHERE name = 'Ada'"),
              std::vector<std::string>{"53"});

    // A statement prepared anew holds no value: the store misses both
    // parameters, and its code says so.
    NXSQLSTMTHDL_HDLS* fresh =
        NXSQLPrepare(root_, u"UPDATE {:TrnName}.Person SET age = :Age WHERE name = :Who");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(NXSQLExecute(fresh, nullptr, nullptr), standin::kErrorBadParameter);
    EXPECT_EQ(Committed(u"SELECT age FROM Person WHERE name = 'Ada'"),
              std::vector<std::string>{"53"});
}

// A condition bound to a parameter refuses the whole binding: a parameter
// belongs to no class in which a condition could find its object, and the
// condition's text is no value the caller gave.  The condition is used up,
// and nothing of the binding reaches the store.
TEST_F(StatementRowsTest, AConditionBoundToAParameterIsRefusedAndUsedUp) {
    NXSQLSTMTHDL_HDLS* statement =
        NXSQLPrepare(root_, u"UPDATE {:TrnName}.Person SET name = :Name WHERE age = :Age");
    ASSERT_NE(statement, nullptr);
    const RecordFieldEx values[] = {{u"Age", NXFT_INT, {.intValue = 36}, 0},
                                    {u"Name",
                                     NXFT_CONDITION,
                                     {.condition = NXMakeNewConditionFromString(u"name = \"Bob\"")},
                                     0}};
    ASSERT_NE(values[1].value.condition, nullptr);
    EXPECT_EQ(NXSQLBind(statement, values, 2), NXRC_INVALID_ARGUMENT);
    EXPECT_EQ(NXCloneCondition(values[1].value.condition), nullptr);
    EXPECT_EQ(NXSQLExecute(statement, nullptr, nullptr), standin::kErrorBadParameter);
    EXPECT_EQ(Committed(u"SELECT name FROM Person WHERE age = 36"), Texts{"Ada"});
}

// A statement the store refuses answers the store's code, and the refusal
// joins the transaction's errors (its words are the server's to give, by
// the record); it wrote nothing, so the commit then writes what the other
// statements did, answers that it did, and ends the refusal.
TEST_F(StatementRowsTest, ARefusedStatementTellsWhyAndTheCommitStillTakes) {
    NXTRNHDL_HDLS* transaction = NXStartTransaction(root_, 0, u"T");
    ASSERT_NE(transaction, nullptr);
    NXCURHDL_HDLS* cursor = nullptr;
    UINT rows = 9;
    NXSQLSTMTHDL_HDLS* renamed = NXSQLExecuteRequest(
        transaction, u"UPDATE {:TrnName}.Person SET name = 'Ann' WHERE name = 'Ada'", &cursor,
        &rows);
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(rows, 1u);
    NXSQLSTMTHDL_HDLS* aged =
        NXSQLPrepare(transaction, u"UPDATE {:TrnName}.Person SET age = :Age WHERE name = 'Bob'");
    ASSERT_NE(aged, nullptr);
    const RecordFieldEx old{u"Age", NXFT_STRING, {.text = u"old"}, 0};
    EXPECT_EQ(NXSQLBind(aged, &old, 1), 0);
    EXPECT_EQ(NXSQLExecute(aged, nullptr, nullptr), standin::kErrorBadParameter);

    UINT count = 0;
    const ErrorInfo* errors = NXGetLastErrors(transaction, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(errors[0].code, standin::kErrorBadParameter);
    EXPECT_EQ(errors[0].severity, 1);
    EXPECT_NE(errors[0].number, 0);
    EXPECT_EQ(NXCommit(transaction, NXCF_COMMIT, 0, nullptr, 0), 0);
    NXGetLastErrors(transaction, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Committed(u"SELECT name, age FROM Person ORDER BY id"), (Texts{"Ann|36", "Bob|41"}));
    NXReleaseTransaction(transaction);
}

// A binding without a name, or whose name is no parameter of the text (a
// name inside a quoted text is none), is refused at the bind, as the SQL
// road refuses it: nothing of it is bound, and the statement runs again
// once bound well.
TEST_F(StatementRowsTest, BindingsWithoutANameOrThatTheStoreCannotUseAreRefused) {
    const auto prepared = [&] {
        return NXSQLPrepare(root_,
                            u"UPDATE {:TrnName}.Person SET age = :Age WHERE name = 'Ada' OR "
                            u"name = ':Ada'");
    };
    const struct {
        const char* what;
        RecordFieldEx field;
        int bound;
    } cases[] = {
        {"a null name", {nullptr, NXFT_INT, {.intValue = 60}, 0}, NXRC_UNDEFINED_ERROR},
        {"an empty name", {u"", NXFT_INT, {.intValue = 61}, 0}, NXRC_UNDEFINED_ERROR},
        {"a name the text does not have",
         {u"Nowhere", NXFT_INT, {.intValue = 62}, 0},
         NXRC_UNDEFINED_ERROR},
        {"a name only a quoted text has",
         {u"Ada", NXFT_INT, {.intValue = 63}, 0},
         NXRC_UNDEFINED_ERROR},
    };
    std::vector<std::string> kept{"36"};
    const RecordFieldEx age{u"Age", NXFT_INT, {.intValue = 44}, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NXSQLSTMTHDL_HDLS* statement = prepared();
        ASSERT_NE(statement, nullptr);
        EXPECT_EQ(NXSQLBind(statement, &c.field, 1), c.bound);
        UINT rows = 99;
        EXPECT_NE(NXSQLExecute(statement, nullptr, &rows), 0);
        EXPECT_EQ(Committed(u"SELECT age FROM Person WHERE name = 'Ada'"), kept);
        kept = {"44"};
        EXPECT_EQ(NXSQLBind(statement, &age, 1), 0);
        EXPECT_EQ(NXSQLExecute(statement, nullptr, &rows), 0);
        EXPECT_EQ(rows, 1u);
        NXSQLReleaseStmt(statement);
    }
    // A parameter is named in any letter case, and the values before a
    // refused one stay bound.
    NXSQLSTMTHDL_HDLS* statement = prepared();
    ASSERT_NE(statement, nullptr);
    const RecordFieldEx twoValues[] = {{u"aGE", NXFT_INT, {.intValue = 45}, 0},
                                       {u"Nowhere", NXFT_INT, {.intValue = 62}, 0}};
    EXPECT_EQ(NXSQLBind(statement, twoValues, 2), NXRC_UNDEFINED_ERROR);
    EXPECT_EQ(NXSQLExecute(statement, nullptr, nullptr), 0);
    EXPECT_EQ(Committed(u"SELECT age FROM Person WHERE name = 'Ada'"),
              std::vector<std::string>{"45"});
}

TEST_F(StatementRowsTest, NarrowNamesAndTextsAreBoundDecoded) {
    NXSQLSTMTHDL_HDLS* statement =
        NXSQLPrepare(root_, u"UPDATE {:TrnName}.Person SET name = :New WHERE name = 'Bob'");
    ASSERT_NE(statement, nullptr);
    NXUseWideStrings(0);
    const char name[] = "New";
    const char text[] = "Zo\xC3\xAB";
    const RecordFieldEx value{reinterpret_cast<const NXChar*>(name),
                              NXFT_STRING,
                              {.text = reinterpret_cast<const NXChar*>(text)},
                              0};
    EXPECT_EQ(NXSQLBind(statement, &value, 1), 0);
    EXPECT_EQ(NXSQLExecute(statement, nullptr, nullptr), 0);
    EXPECT_EQ(Committed(u"SELECT name FROM Person WHERE age = 41"),
              std::vector<std::string>{"Zo\xC3\xAB"});
}

TEST_F(StatementRowsTest, TheResultIsAskedOncePerExecuteAndItsCursorIsTheStatements) {
    const char16_t* select = u"SELECT name, age FROM {:TrnName}.Person ORDER BY name";
    NXCURHDL_HDLS* cursor = nullptr;
    UINT rows = 0;
    Hooks().ClearJournal();
    NXSQLSTMTHDL_HDLS* statement = NXSQLExecuteRequest(root_, select, &cursor, &rows);
    ASSERT_NE(statement, nullptr);
    ASSERT_NE(cursor, nullptr);
    // Rows read are no rows changed.
    EXPECT_EQ(rows, 0u);
    NXCURHDL_HDLS* again = nullptr;
    UINT rowsAgain = 9;
    EXPECT_EQ(NXSQLGetResultInfo(statement, &again, &rowsAgain), NXQK_RESULT_SET);
    EXPECT_EQ(again, cursor);
    EXPECT_EQ(rowsAgain, 0u);
    EXPECT_EQ(Calls("IKvsSQLStatement.GetResultInfo"), 1u);
    EXPECT_EQ(NXGetCursorTransactionHandle(cursor), root_);
    EXPECT_EQ(Names(cursor), (std::vector<std::u16string>{u"Ada", u"Bob"}));

    // A later result brings a new cursor, and the one before goes.
    ASSERT_NE(statement = NXSQLPrepare(root_, select), nullptr);
    NXCURHDL_HDLS* first = nullptr;
    EXPECT_EQ(NXSQLExecute(statement, &first, nullptr), 0);
    NXCURHDL_HDLS* second = nullptr;
    EXPECT_EQ(NXSQLExecute(statement, &second, nullptr), 0);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(NXReleaseCursor(first), -3);
    EXPECT_EQ(Names(second), (std::vector<std::u16string>{u"Ada", u"Bob"}));
    EXPECT_EQ(Calls("IKvsSQLStatement.GetResultInfo"), 3u);

    // So does the statement's last one with the statement.
    NXSQLReleaseStmt(statement);
    EXPECT_EQ(NXReleaseCursor(second), -3);
    EXPECT_EQ(NXReleaseCursor(cursor), 0);
}

// The adapter reads the schema's link classes this way when it connects.
TEST_F(StatementRowsTest, TheStoresProceduresAreReadThroughAStatementsCursor) {
    NXCURHDL_HDLS* cursor = nullptr;
    NXSQLSTMTHDL_HDLS* statement = NXSQLExecuteRequest(
        root_,
        u"SELECT FieldName, FK_RefClassName FROM (CALL ListFields()) WHERE ClassName IN "
        u"(SELECT ClassName FROM (CALL ListClasses()) WHERE IsNN) AND FK_RefFieldName <> '' "
        u"ORDER BY FieldName",
        &cursor, nullptr);
    ASSERT_NE(statement, nullptr);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(Names(cursor), (std::vector<std::u16string>{u"person", u"project"}));
}

TEST_F(StatementRowsTest, OnlyTheKnownKindsAreAResult) {
    NXSQLSTMTHDL_HDLS* statement = NXSQLPrepare(root_, u"SELECT name FROM {:TrnName}.Person");
    ASSERT_NE(statement, nullptr);
    struct Case {
        HRESULT server;
        LONG kind;
        int executed;
        NXSQLQueryKind asked;
        UINT rows;
        // What the error callback hears of it.
        std::vector<INT> told;
    };
    // A failed request leaves the row count last stored.
    const Case cases[] = {
        {S_OK, 3, 0, NXSQLQueryKind{3}, 4, {}},
        // A result set without a cursor to read it by.
        {S_OK, 1, -2, NXSQLQueryKind{-1}, 4, {CO_E_OBJNOTCONNECTED, CO_E_OBJNOTCONNECTED}},
        {S_OK, 2, 0, NXSQLQueryKind{2}, 4, {}},
        {S_OK, 5, 0, NXSQLQueryKind{5}, 4, {}},
        {S_OK, 0, -2, NXSQLQueryKind{-1}, 4, {}},
        {S_OK, 6, -2, NXSQLQueryKind{-1}, 4, {}},
        {S_OK, -4, -2, NXSQLQueryKind{-1}, 4, {}},
        {facetest::ServerCode(4711), 1, -2, NXSQLQueryKind{-1}, 4, {}},
    };
    static std::vector<INT> heard;
    NXRegisterEventCallback(
        nullptr, [](NXEvent* event, UserWord) { heard.push_back(event->nativeNumber); }, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.server << " kind " << c.kind);
        heard.clear();
        Hooks().Script<&IKvsSQLStatement::GetResultInfo>(
            [&](LONG* kind, IKvsCursor**, ULONG* rows) {
                *kind = c.kind;
                *rows = c.server == S_OK ? 4 : 8;
                return c.server;
            });
        NXCURHDL_HDLS* cursor = reinterpret_cast<NXCURHDL_HDLS*>(9);
        UINT rows = 0;
        EXPECT_EQ(NXSQLExecute(statement, &cursor, &rows), c.executed);
        EXPECT_EQ(NXSQLGetResultInfo(statement, &cursor, &rows), c.asked);
        EXPECT_EQ(cursor, nullptr);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(heard, c.told);
    }
    NXRegisterEventCallback(nullptr, nullptr, 0);
}

// A statement prepared after another was released may take its memory: a
// handle that were its address would then reach the new statement through
// the old one's handle.  A released handle stays unknown.
TEST_F(StatementRowsTest, AReleasedHandleStaysUnknownWhateverIsPreparedAfterIt) {
    std::set<NXSQLSTMTHDL_HDLS*> given;
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        NXSQLSTMTHDL_HDLS* first = NXSQLPrepare(root_, u"SELECT name FROM {:TrnName}.Person");
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(given.insert(first).second) << "a handle given twice";
        NXSQLReleaseStmt(first);
        NXSQLSTMTHDL_HDLS* next = NXSQLPrepare(root_, u"SELECT age FROM {:TrnName}.Person");
        ASSERT_NE(next, nullptr);
        EXPECT_TRUE(given.insert(next).second) << "a handle given twice";
        EXPECT_EQ(NXSQLBind(first, nullptr, 0), NXRC_INVALID_HANDLE);
        EXPECT_EQ(NXSQLBind(next, nullptr, 0), 0);
        NXSQLReleaseStmt(next);
    }
}

TEST_F(StatementRowsTest, UnknownHandlesAndTextsTheStoreCannotRunLeaveNothing) {
    NXSQLSTMTHDL_HDLS* released = NXSQLPrepare(root_, u"SELECT name FROM {:TrnName}.Person");
    ASSERT_NE(released, nullptr);
    NXSQLReleaseStmt(released);
    NXTRNHDL_HDLS* unknownTrn = reinterpret_cast<NXTRNHDL_HDLS*>(3);
    Hooks().ClearJournal();
    for (NXSQLSTMTHDL_HDLS* unknown : {released, static_cast<NXSQLSTMTHDL_HDLS*>(nullptr)}) {
        const RecordFieldEx value{u"Age", NXFT_INT, {.intValue = 1}, 0};
        EXPECT_EQ(NXSQLBind(unknown, &value, 1), -3);
        NXCURHDL_HDLS* cursor = reinterpret_cast<NXCURHDL_HDLS*>(9);
        UINT rows = 7;
        EXPECT_EQ(NXSQLExecute(unknown, &cursor, &rows), -3);
        EXPECT_EQ(NXSQLGetResultInfo(unknown, &cursor, &rows), NXSQLQueryKind{-1});
        EXPECT_EQ(cursor, reinterpret_cast<NXCURHDL_HDLS*>(9));
        EXPECT_EQ(rows, 7u);
        NXSQLReleaseStmt(unknown);
    }
    EXPECT_EQ(NXSQLPrepare(unknownTrn, u"SELECT name FROM Person"), nullptr);
    EXPECT_EQ(NXSQLExecuteRequest(unknownTrn, u"SELECT name FROM Person", nullptr, nullptr),
              nullptr);
    EXPECT_EQ(facetest::CallsMade(Hooks()), Texts{});

    const char16_t* texts[] = {u"###thbazz atutywx 7###", u"", nullptr,
                               u"SELECT name FROM {:TrnName}.Nowhere"};
    for (const char16_t* text : texts) {
        SCOPED_TRACE(text == nullptr ? "null" : KCString(text).AsUTF8());
        EXPECT_EQ(NXSQLPrepare(root_, text), nullptr);
        NXCURHDL_HDLS* cursor = nullptr;
        EXPECT_EQ(NXSQLExecuteRequest(root_, text, &cursor, nullptr), nullptr);
        EXPECT_EQ(Registered(), 0u);
    }

    Hooks().ClearJournal();
    Hooks().Inject<&IKvsTransaction::CreateSQLStatement>(facetest::ServerCode(4711), 2);
    EXPECT_EQ(NXSQLPrepare(root_, u"SELECT name FROM {:TrnName}.Person"), nullptr);
    EXPECT_EQ(NXSQLExecuteRequest(root_, u"SELECT name FROM {:TrnName}.Person", nullptr, nullptr),
              nullptr);
    EXPECT_EQ(Calls("IKvsSQLStatement.Prepare") + Calls("IKvsSQLStatement.Execute"), 0u);
}

}  // namespace
}  // namespace transactiontest
