// SQL statements on the COM road against the face: bindings travel together
// and are dropped by the execute, the result is asked once per execute, and
// what the server answers outside the known kinds is no result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "FaceContext.h"
#include "FaceTesting.h"
#include "NXApi.h"
#include "ServerTesting.h"
#include "condition/APICondition.h"
#include "object/tests/UnsendableValues.h"
#include "registry/Shared.h"
#include "statement/APISQLStatement_COM.h"
#include "statement/StatementParameters.h"

namespace servertest {
namespace {

// The name is stored as the caller's pointer, not copied, so it must stay valid for as long as the
// field is used.
RecordFieldEx Int(const NXChar* name, INT value) {
    RecordFieldEx field{};
    field.name = name;
    field.type = NXFT_INT;
    field.value.intValue = value;
    return field;
}

// Runs the statement proxy directly, with no API rows between, in the server's root transaction.
// The cursor road is replaced by a counter and a list, so a test can tell how many cursors were
// made and which were given back.
class StatementTest : public ServerTest {
  protected:
    void SetUp() override {
        CatchEvents();
        session_ = LogIn(&root_);
        ASSERT_TRUE(root_);
    }

    // This body runs before the members are destroyed, so a statement that goes with its
    // registration here can still reach freed_ through its cursor road.
    ~StatementTest() override { Shared::Instance().Clear({ComHandleKind::SqlStatement}); }

    // A statement whose result cursors are numbered from 1 as they are made.
    KCSmartPtr<APISQLStatement_COM> Make() {
        return APISQLStatement_COM::Create(
            root_.Get(), nullptr, nullptr,
            {[this](IKvsCursor*) {
                 // The handle is only a number in a pointer's shape: the first is 1, the next 2.
                 // It may be compared but not dereferenced, and the server's cursor passed in is
                 // ignored.
                 return reinterpret_cast<NXCURHDL_HDLS*>(static_cast<std::uintptr_t>(++made_));
             },
             [this](NXCURHDL_HDLS* cursor) { freed_.push_back(cursor); }});
    }

    // Reads the store through a context of its own instead of the statement under test. Only the
    // first value of each row is returned, so a query for one age gives {"52"}, a row without
    // values gives an empty string and no rows give an empty vector.
    std::vector<std::string> Committed(const char16_t* text) {
        standin::dcom::FaceContext reader(store_);
        const standin::dcom::StoreResult result = reader.Run(7, KCString(text));
        std::vector<std::string> rows;
        for (const auto& row : result.rows) {
            rows.push_back(row.empty() ? "" : row[0].AsString(nullptr).AsUTF8());
        }
        return rows;
    }

    com::Ptr<IKvsSession> session_;
    com::Ptr<IKvsTransaction> root_;
    int made_ = 0;
    std::vector<NXCURHDL_HDLS*> freed_;
};

TEST_F(StatementTest, BindingsTravelTogetherInOrderAndStayUntilTheNextPreparation) {
    KCSmartPtr<APISQLStatement_COM> statement = Make();
    ASSERT_NE(statement->GetHandle(), nullptr);
    EXPECT_EQ(APISQLStatement::GetAPIObject(statement->GetHandle()), statement);
    ASSERT_EQ(statement->Prepare(u"UPDATE {:TrnName}.Person SET age = :Age WHERE name = :Who"), 0);
    const RecordFieldEx age = Int(u"Age", 52);
    std::u16string who = u"Ada";
    RecordFieldEx name{};
    name.name = u"Who";
    name.type = NXFT_STRING;
    name.value.text = who.c_str();
    EXPECT_EQ(statement->Bind(&age, 1), 0);
    EXPECT_EQ(statement->Bind(&name, 1), 0);
    // The binding holds its own copy of the text.
    who = u"Bob";
    EXPECT_EQ(statement->ExecutePreparedStmt(), 0);
    EXPECT_EQ(Committed(u"SELECT age FROM Person WHERE name = 'Ada'"),
              std::vector<std::string>{"52"});

    ASSERT_EQ(statement->Prepare(u"UPDATE {:TrnName}.Person SET age = :Age WHERE age IN (:A, :C)"),
              0);
    std::vector<std::u16string> sent;
    // The script stands in for the server's execute from here on. It fails when names and values
    // differ in count, so an answer of 0 also proves that they match.
    face_.Hooks().Script<&IKvsSQLStatement::ExecutePrepared>(
        [&](const VS_StringVector* names, const VS_FieldValueVector* values) {
            sent.clear();
            for (ULONG i = 0; i < names->count; ++i) {
                sent.push_back(names->data[i]);
            }
            return values->count == names->count ? S_OK : E_INVALIDARG;
        });
    // The text uses Age, A and C in that order, but the names are expected as they were bound: C,
    // A, then Age from the second call.
    const RecordFieldEx three[] = {Int(u"C", 3), Int(u"A", 1)};
    EXPECT_EQ(statement->Bind(three, 2), 0);
    EXPECT_EQ(statement->Bind(&age, 1), 0);
    const std::vector<std::u16string> all{u"C", u"A", u"Age"};
    EXPECT_EQ(statement->ExecutePreparedStmt(), 0);
    EXPECT_EQ(sent, all);
    // The values stay bound for the next execute; one bound again takes
    // the place of its old value.
    EXPECT_EQ(statement->ExecutePreparedStmt(), 0);
    EXPECT_EQ(sent, all);
    // Lower-case a finds the value bound as A. It takes over that place, the second of three, and
    // is sent in its new spelling.
    const RecordFieldEx again = Int(u"a", 2);
    EXPECT_EQ(statement->Bind(&again, 1), 0);
    EXPECT_EQ(statement->ExecutePreparedStmt(), 0);
    EXPECT_EQ(sent, (std::vector<std::u16string>{u"C", u"a", u"Age"}));

    // A failed execute keeps them too; a new preparation drops them.
    face_.Hooks().Inject<&IKvsSQLStatement::ExecutePrepared>(facetest::ServerCode(4711), 1);
    EXPECT_EQ(statement->ExecutePreparedStmt(), 4711);
    EXPECT_EQ(statement->ExecutePreparedStmt(), 0);
    EXPECT_EQ(sent, (std::vector<std::u16string>{u"C", u"a", u"Age"}));
    ASSERT_EQ(statement->Prepare(u"UPDATE {:TrnName}.Person SET age = 1 WHERE age = 2"), 0);
    EXPECT_EQ(statement->ExecutePreparedStmt(), 0);
    // The list held three names before, so it is empty only if the script ran and was given a
    // count of 0.
    EXPECT_TRUE(sent.empty());
}

TEST_F(StatementTest, ANullIsTheServersNull) {
    KCSmartPtr<APISQLStatement_COM> statement = Make();
    ASSERT_EQ(statement->Prepare(u"SELECT id FROM {:TrnName}.Person WHERE name = :A"), 0);
    RecordFieldEx bound{};
    bound.name = u"A";
    bound.type = NXFT_NULL;
    std::vector<std::string> sent;
    face_.Hooks().Script<&IKvsSQLStatement::ExecutePrepared>(
        [&](const VS_StringVector*, const VS_FieldValueVector* values) {
            for (ULONG i = 0; i < values->count; ++i) {
                sent.push_back(facetest::TextOf(values->data[i]));
            }
            return S_OK;
        });
    EXPECT_EQ(statement->Bind(&bound, 1), 0);
    EXPECT_EQ(statement->ExecutePreparedStmt(), 0);
    EXPECT_EQ(sent, std::vector<std::string>{"NULL"});
}

// A text's parameters as the server reads them, and the only names a
// binding may give.
TEST(StatementParametersTest, TheParametersAreTheColonNamesOutsideQuotesAndBrackets) {
    // TrnName is in the first list because braces are not skipped the way quotes and brackets are.
    // In ::y the first colon is followed by another colon and is passed over, and the second one
    // begins y.
    const struct {
        const char16_t* text;
        std::vector<std::u16string> names;
    } cases[] = {
        {u"UPDATE {:TrnName}.Person SET age = :Age WHERE name = :Who",
         {u"TrnName", u"Age", u"Who"}},
        // Once each, however often and in whatever letter case.
        {u"SELECT :a, :A, :b_2, :a FROM X", {u"a", u"b_2"}},
        {u"SELECT 1 FROM X WHERE a = ':In' OR b = \":Also\" OR [c:d] = :Out", {u"Out"}},
        // A doubled quote stays inside its text.
        {u"SELECT 'it''s :Not' FROM X WHERE [a]]:b] = :Yes", {u"Yes"}},
        // A colon before no letter begins no parameter; an open text runs
        // to the end.
        {u"SELECT 12:30, :_x, ::y FROM X WHERE a = 'open :z", {u"_x", u"y"}},
        {u"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(KCString(c.text).AsUTF8());
        std::vector<std::u16string> names;
        for (const KCString& name : ParameterNamesOf(KCString(c.text))) {
            names.emplace_back(name.view());
        }
        // The comparison is exact, so the list a, b_2 also checks that the spelling of the first
        // use is the one kept.
        EXPECT_EQ(names, c.names);
    }
}

// A binding that cannot be sent is refused at the bind, as the SQL road
// refuses it, before anything reaches the server: nothing of the call is
// bound, the store keeps its value and the conditions bound beside it are
// used up.
TEST_F(StatementTest, ABindingThatCannotBeSentIsRefusedAtTheBind) {
    KCSmartPtr<APISQLStatement_COM> statement = Make();
    ASSERT_EQ(statement->Prepare(u"UPDATE {:TrnName}.Person SET age = :Age WHERE name = :Who"), 0);
    for (const comtest::UnsendableValue& c : comtest::kUnsendableValues) {
        SCOPED_TRACE(c.what);
        // Age is fine by itself and comes first, so the refusal has to hold back a value that
        // could have been bound.
        RecordFieldEx bound[3] = {Int(u"Age", 52), {}, {}};
        bound[1].name = u"Near";
        bound[1].type = NXFT_CONDITION;
        bound[1].value.condition = NXMakeNewConditionFromString(u"code = \"NORTH\"");
        ASSERT_NE(bound[1].value.condition, nullptr);
        bound[2].name = u"Who";
        bound[2].type = c.type;
        bound[2].value.intValue = c.word;
        face_.Hooks().ClearJournal();
        // Near is also no parameter of the text, which alone would answer NXRC_UNDEFINED_ERROR;
        // NXRC_INVALID_ARGUMENT shows that the values are judged before the names.
        EXPECT_EQ(statement->Bind(bound, 3), NXRC_INVALID_ARGUMENT);
        EXPECT_EQ(Calls("IKvsSQLStatement.ExecutePrepared"), 0);
        EXPECT_EQ(APICondition::GetAPIObject(bound[1].value.condition), nullptr);
    }
    EXPECT_EQ(Committed(u"SELECT age FROM Person WHERE name = 'Ada'"),
              std::vector<std::string>{"36"});

    // The refused call bound nothing: the next execute sends only its own.
    RecordFieldEx who{};
    who.name = u"Who";
    who.type = NXFT_STRING;
    who.value.text = u"Ada";
    const RecordFieldEx age = Int(u"Age", 52);
    EXPECT_EQ(statement->Bind(&age, 1), 0);
    EXPECT_EQ(statement->Bind(&who, 1), 0);
    EXPECT_EQ(statement->ExecutePreparedStmt(), 0);
    EXPECT_EQ(Committed(u"SELECT age FROM Person WHERE name = 'Ada'"),
              std::vector<std::string>{"52"});
}

TEST_F(StatementTest, TheResultIsAskedOncePerExecute) {
    KCSmartPtr<APISQLStatement_COM> statement = Make();
    face_.Hooks().ClearJournal();
    ASSERT_EQ(statement->Execute(u"SELECT name, age FROM {:TrnName}.Person"), 0);
    // Both rounds must give handle 1: a second request to the server would bring another cursor,
    // numbered 2.
    for (int round = 0; round < 2; ++round) {
        INT kind = 0;
        NXCURHDL_HDLS* cursor = nullptr;
        UINT rows = 99;
        EXPECT_EQ(statement->GetResultInfo(kind, &cursor, &rows), 0);
        EXPECT_EQ(kind, NXQK_RESULT_SET);
        EXPECT_EQ(cursor, reinterpret_cast<NXCURHDL_HDLS*>(1));
    }
    EXPECT_EQ(Calls("IKvsSQLStatement.GetResultInfo"), 1);

    ASSERT_EQ(statement->Execute(u"UPDATE {:TrnName}.Person SET age = 1"), 0);
    INT kind = 0;
    NXCURHDL_HDLS* cursor = reinterpret_cast<NXCURHDL_HDLS*>(9);
    UINT rows = 0;
    EXPECT_EQ(statement->GetResultInfo(kind, &cursor, &rows), 0);
    EXPECT_EQ(kind, NXQK_NO_RESULT_SET);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(rows, 2u);
    EXPECT_EQ(Calls("IKvsSQLStatement.GetResultInfo"), 2);
}

TEST_F(StatementTest, TheServersKindDecidesWhatIsHandedOut) {
    // A real cursor is taken from a statement that ends with this block; the pointer's own
    // reference keeps the cursor alive for the script to send.
    com::Ptr<IKvsCursor> serverCursor;
    {
        com::Ptr<IKvsSQLStatement> reader;
        ASSERT_EQ(root_->CreateSQLStatement(reader.Out()), S_OK);
        ASSERT_EQ(reader->Execute(u"SELECT name FROM {:TrnName}.Person"), S_OK);
        LONG kind = 0;
        ULONG rows = 0;
        ASSERT_EQ(reader->GetResultInfo(&kind, serverCursor.Out(), &rows), S_OK);
        ASSERT_TRUE(serverCursor);
    }
    KCSmartPtr<APISQLStatement_COM> statement = Make();
    struct Case {
        LONG kind;
        bool sendsCursor;
        INT answered;
        bool cursorOut;
    };
    // Kinds 1, 2, 3 and 5 are answered as they are, and 0, 6 and -4 become -1. Only kind 1 hands
    // its cursor out, even though the server also sends one with 3, 0 and 6.
    const Case cases[] = {
        {1, true, 1, true},   {3, true, 3, false},  {2, false, 2, false},   {5, false, 5, false},
        {0, true, -1, false}, {6, true, -1, false}, {-4, false, -1, false},
    };
    for (const Case& c : cases) {
        face_.Hooks().Script<&IKvsSQLStatement::GetResultInfo>(
            [&](LONG* kind, IKvsCursor** cursor, ULONG* rows) {
                *kind = c.kind;
                *rows = 4;
                if (c.sendsCursor) {
                    // An interface handed out carries a reference that the receiver releases.
                    // Without this AddRef the release would take the one serverCursor holds, and a
                    // later case could send a dead cursor.
                    serverCursor->AddRef();
                    *cursor = serverCursor.Get();
                }
                return S_OK;
            });
        ASSERT_EQ(statement->Execute(u"SELECT name FROM {:TrnName}.Person"), 0);
        INT kind = 0;
        NXCURHDL_HDLS* cursor = reinterpret_cast<NXCURHDL_HDLS*>(9);
        UINT rows = 0;
        EXPECT_EQ(statement->GetResultInfo(kind, &cursor, &rows), 0) << c.kind;
        EXPECT_EQ(kind, c.answered) << c.kind;
        EXPECT_EQ(cursor != nullptr, c.cursorOut) << c.kind;
        EXPECT_EQ(rows, 4u) << c.kind;
    }
    // Each cursor the server sent replaced the one before, which went.
    EXPECT_EQ(made_, 4);
    // Cursors come with kinds 1, 3, 0 and 6, which makes four, and each later one frees its
    // forerunner. The last case sends none and the fourth cursor is still held, so a result
    // without a cursor frees nothing.
    EXPECT_EQ(freed_.size(), 3u);
    // The registry and the local pointer both hold the statement, so both must let go before its
    // destructor frees the last cursor.
    statement->FreeHandle();
    statement = nullptr;
    EXPECT_EQ(freed_.size(), 4u);
}

TEST_F(StatementTest, AStatementTheServerDoesNotMakeIsNotRegistered) {
    face_.Hooks().Inject<&IKvsTransaction::CreateSQLStatement>(facetest::ServerCode(4711), 1);
    KCSmartPtr<APISQLStatement_COM> refused = Make();
    // Create still gives an object when the server refuses; the null handle is what tells the
    // failure.
    EXPECT_EQ(refused->GetHandle(), nullptr);
    KCSmartPtr<APISQLStatement_COM> made = Make();
    NXSQLSTMTHDL_HDLS* handle = made->GetHandle();
    ASSERT_NE(handle, nullptr);
    made->FreeHandle();
    // The local pointer still keeps the object alive, so the lookup fails because the handle was
    // unregistered and not because the statement is gone.
    EXPECT_FALSE(APISQLStatement::GetAPIObject(handle));
}

}  // namespace
}  // namespace servertest
