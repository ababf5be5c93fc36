// The signal downloads and the instance list against a scripted connection,
// for what the server never does on its own (a list cut short, a row count
// that disagrees with the rows), and the text of the call that creates or
// changes a signal instance.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "NXApi.h"
#include "server/NXSERVERImpl.h"
#include "service/NXServiceCallText.h"
#include "session/NXSESSIONImpl.h"
#include "signal/NXSIGNALImpl.h"
#include "testing/FakeConnection.h"
#include "testing/TestDoubles.h"

namespace {

using sqlmwtest::ArrayArg;
using sqlmwtest::FakeConnection;
using sqlmwtest::FakeResult;
using sqlmwtest::IntField;
using sqlmwtest::ScalarArg;

// The scripted connection finds its answers by these texts, and Executed counts by them, so they
// must match what the session sends to the letter.
constexpr char16_t kSignalListCall[] = u"CALL ListSignals( PublicOnly: FALSE )";
constexpr char16_t kSignalArgListCall[] = u"CALL ListSignalArgs( SignalName: :SignalName )";
constexpr char16_t kInstanceListSelect[] =
    u"SELECT id AS signalID, signalName FROM {'Root'}.SIGInstance WHERE userName=:UserName AND "
    u"trnName='Root'";
// Joins two answers: the type list defines this number as an integer type, and the argument rows
// refer to it. If the two differed, the arguments would have no type to resolve to.
constexpr LONG kIntType = 5;

// `failingMoveTo` is the zero-based row that cannot be reached: with 2, Restock and Hidden are
// read and the move to Late fails. The rows are deliberately unsorted and hold one private signal,
// so sorting and filtering both show in the result.
FakeResult Signals(std::optional<ULONG> failingMoveTo = std::nullopt) {
    return {{KCString(u"signalName"), KCString(u"isPublic")},
            {{SQLValue(KCString(u"Restock")), SQLValue(true)},
             {SQLValue(KCString(u"Hidden")), SQLValue(false)},
             {SQLValue(KCString(u"Late")), SQLValue(true)}},
            std::nullopt,
            failingMoveTo};
}

// Three mandatory single integers. With `failingMoveTo` 1, only low is read before the list breaks
// off.
FakeResult RestockArgs(std::optional<ULONG> failingMoveTo = std::nullopt) {
    FakeResult result{{KCString(u"argName"), KCString(u"typeUniqueNo"), KCString(u"isMandatory"),
                       KCString(u"isArray")},
                      {},
                      std::nullopt,
                      failingMoveTo};
    for (const char16_t* name : {u"low", u"high", u"step"}) {
        result.rows.push_back(
            {SQLValue(KCString(name)), SQLValue(kIntType), SQLValue(true), SQLValue(false)});
    }
    return result;
}

// Ids run from 100 upwards, so a handle's id tells which row it came from. `reportedCount` lets
// the stated number of rows differ from the rows that are there.
FakeResult Instances(ULONG rows, std::optional<ULONG> reportedCount = std::nullopt,
                     std::optional<ULONG> failingMoveTo = std::nullopt) {
    FakeResult result{
        {KCString(u"signalID"), KCString(u"signalName")}, {}, reportedCount, failingMoveTo};
    for (ULONG i = 0; i < rows; ++i) {
        result.rows.push_back({SQLValue::Of<SQLValueI::LONG>(static_cast<LONG>(100 + i)),
                               SQLValue(KCString(u"Late"))});
    }
    return result;
}

class SignalDownloadTest : public ::testing::Test {
  protected:
    // The type list is answered on the server's connection, the signals and their arguments on the
    // session's own. These are only defaults: a later Answer for the same text replaces them,
    // which the tests use to break a list and then repair it.
    SignalDownloadTest()
        : serverConnection_(new FakeConnection),
          connection_(new FakeConnection),
          server_(serverConnection_, KCString(u"pc1"), KCString(u"Vantrel"), KCString()),
          // The server deletes its session with it.
          session_(*new NXSESSIONImpl(server_, connection_, KCString(u"Ann"), KCString(u"Demo"),
                                      KCString())) {
        serverConnection_->Answer(
            KCString(u"CALL ListTypes()"),
            {{KCString(u"uniqueNo"), KCString(u"typeName"), KCString(u"type"), KCString(u"isID"),
              KCString(u"isEnum"), KCString(u"isMoney"), KCString(u"isFK"), KCString(u"enum_Value"),
              KCString(u"enum_Text")},
             {{SQLValue::Of<SQLValueI::LONG>(kIntType), SQLValue(KCString(u"Integer")),
               SQLValue::Of<SQLValueI::LONG>(SQLValueI::INT), SQLValue(false), SQLValue(false),
               SQLValue(false), SQLValue(false), SQLValue::Of<SQLValueI::LONG>(0),
               SQLValue(KCString())}},
             std::nullopt,
             std::nullopt});
        connection_->Answer(KCString(kSignalListCall), Signals());
        connection_->Answer(KCString(kSignalArgListCall), RestockArgs());
    }

    // Counts whole-text matches on the session's connection only; the type list goes over the
    // other one and is not seen here.
    int Executed(const char16_t* text) const {
        int count = 0;
        for (const KCString& executed : connection_->Texts()) {
            count += executed == KCString(text) ? 1 : 0;
        }
        return count;
    }

    // The order of these members matters. They are initialised as declared, so both connections
    // exist before the server and the session that use them, and they are destroyed in reverse,
    // the server with its session first.
    KCSmartPtr<FakeConnection> serverConnection_;
    KCSmartPtr<FakeConnection> connection_;
    NXSERVERImpl server_;
    // A reference, because the server owns the session; deleting it here as well would free it
    // twice.
    NXSESSIONImpl& session_;
    NXMemPool pool_;
};

TEST_F(SignalDownloadTest, ASignalListCutShortIsAskedForAgainAndNeverTakenForWhole) {
    // The move to the third row fails. Restock was read before that, yet it must not be found,
    // because a partial list counts as no list.
    connection_->Answer(KCString(kSignalListCall), Signals(2));
    EXPECT_FALSE(session_.DownloadSignals());
    EXPECT_EQ(session_.FindSignal(KCString(u"Restock")), nullptr);

    connection_->Answer(KCString(kSignalListCall), Signals());
    ASSERT_TRUE(session_.DownloadSignals());
    // Late comes before Restock although the rows have them the other way round, and the private
    // Hidden is missing.
    const NXOutArray<const NXChar*> names = session_.NXGetAvailableSignals(pool_);
    ASSERT_EQ(names.count, 2u);
    EXPECT_EQ(sqlmwtest::Text(names.array[0]), "Late");
    EXPECT_EQ(sqlmwtest::Text(names.array[1]), "Restock");
    // A list that came back broken is not asked for again in the older form.
    EXPECT_EQ(Executed(kSignalListCall), 3);
    EXPECT_EQ(Executed(u"CALL ListSignals()"), 0);
}

TEST_F(SignalDownloadTest, ArgumentsCutShortAreReadAgainWithoutDuplicates) {
    // FindSignal also needs the arguments, so a break after the first of them makes it return null
    // instead of a signal with only low.
    connection_->Answer(KCString(kSignalArgListCall), RestockArgs(1));
    EXPECT_EQ(session_.FindSignal(KCString(u"Restock")), nullptr);

    connection_->Answer(KCString(kSignalArgListCall), RestockArgs());
    const NXOutArray<SvcArgInfo> args = session_.NXGetSignalArgsInfo(pool_, KCString(u"Restock"));
    // Had low survived from the broken read, the count would be 4. The partial list must be
    // dropped before reading again.
    ASSERT_EQ(args.count, 3u);
    EXPECT_EQ(sqlmwtest::Text(args.array[0].name), "low");
    EXPECT_EQ(sqlmwtest::Text(args.array[2].name), "step");
    EXPECT_EQ(args.array[1].type, NXFT_INT);
    EXPECT_EQ(Executed(kSignalArgListCall), 2);
}

TEST_F(SignalDownloadTest, ASignalWithoutArgumentsIsAskedAboutOnce) {
    connection_->Answer(KCString(kSignalArgListCall),
                        {{KCString(u"argName"), KCString(u"typeUniqueNo"), KCString(u"isMandatory"),
                          KCString(u"isArray")},
                         {},
                         std::nullopt,
                         std::nullopt});
    for (int call = 0; call < 3; ++call) {
        // An empty argument list is a complete answer. It must be remembered as read, or each
        // lookup of such a signal would ask the server again.
        const NXSignal* late = session_.FindSignal(KCString(u"Late"));
        ASSERT_NE(late, nullptr);
        EXPECT_EQ(late->args.size(), 0u);
    }
    EXPECT_EQ(Executed(kSignalArgListCall), 1);
}

TEST_F(SignalDownloadTest, AnInstanceListCutShortLeavesNoHandleBehind) {
    // Three rows with the move to row 2 failing: two instances are made before the error.
    connection_->Answer(KCString(kInstanceListSelect), Instances(3, std::nullopt, 2));
    const sqlmwtest::TestTransaction before(nullptr);
    const NXOutArray<NXSIGNAL_HDLS*> handles = session_.NXGetInstanciatedSignals(pool_, nullptr);
    EXPECT_EQ(handles.array, nullptr);
    EXPECT_EQ(handles.count, 0u);
    const sqlmwtest::TestTransaction after(nullptr);
    // With `before` at n, the two instances took n + 1 and n + 2, so `after` gets n + 3. This
    // first proves that handles were made, and the loop then proves that they are gone.
    ASSERT_EQ(after.GetHandle(), before.GetHandle() + 3);
    for (LONG made : {before.GetHandle() + 1, before.GetHandle() + 2}) {
        EXPECT_EQ(NXAbstractImpl::GetPtrFromHdl(made), nullptr);
    }
}

TEST_F(SignalDownloadTest, TheInstanceListStopsAtTheCountItWasSizedFor) {
    struct Case {
        ULONG rows;
        ULONG reported;
        ULONG listed;
    };
    // The smaller of the two numbers wins. With 3 rows and a count of 1, one handle is listed,
    // since the array has no room for more; with 2 rows and a count of 5, the list ends at the
    // rows and the count is corrected to 2.
    for (const Case& c : {Case{3, 1, 1}, Case{2, 5, 2}, Case{0, 0, 0}}) {
        SCOPED_TRACE(c.reported);
        connection_->Answer(KCString(kInstanceListSelect), Instances(c.rows, c.reported));
        const NXOutArray<NXSIGNAL_HDLS*> handles =
            session_.NXGetInstanciatedSignals(pool_, nullptr);
        ASSERT_EQ(handles.count, c.listed);
        for (ULONG i = 0; i < c.listed; ++i) {
            const NXSIGNALImpl* signal = NXAbstractImpl::Find<NXSIGNALImpl>(handles.array[i]).get();
            ASSERT_NE(signal, nullptr);
            EXPECT_EQ(signal->InstanceId(), static_cast<LONG>(100 + i));
        }
    }
}

// ---- The call that creates or changes an instance ---------------------------

KCSmartPtr<NXSignal> MakeSignal(const char16_t* name, std::vector<NXFieldType> types) {
    // The type records differ only in their field type, and the arguments share one name; the
    // expected texts contain neither, as arguments are written by position.
    KCSmartPtr<NXSignal> signal(new NXSignal(KCString(name), true));
    for (NXFieldType type : types) {
        KCSmartPtr<NXType> record(new NXType(1, KCString(u"t"), SQLValueI::INT, type));
        signal->args.push_back(new NXSignalArg(KCString(u"a"), record, true, false));
    }
    return signal;
}

TEST(SignalCallRequestTest, WritesArgumentsAndOptionsAsTheServerReadsThem) {
    const FieldValue pair[] = {IntField(2), IntField(3)};
    const FieldValue text = [] {
        FieldValue field{};
        field.text = reinterpret_cast<const NXChar*>("it's \"x\"");
        return field;
    }();
    // The cases below hold plain pointers to these signals, so the smart pointers must live as
    // long as the table does.
    const KCSmartPtr<NXSignal> ints = MakeSignal(u"LowStock", {NXFT_INT, NXFT_INT});
    const KCSmartPtr<NXSignal> texts = MakeSignal(u"Note", {NXFT_STRING});
    FieldValue condition{};
    condition.condition = NXMakeNewConditionFromString(reinterpret_cast<const NXChar*>("a = 5"));
    struct Case {
        const NXSignal* signal;
        std::vector<SvcArgVal> args;
        LONG interval;
        LONG id;
        const char* expected;
    };
    // An interval of -1 and an id of 0 each mean that the option is left out, and without either
    // the word OPTIONS goes too; an interval of 0 is still written. An array gets its own
    // brackets, while one of count 0 vanishes with its comma, so the 4 moves to the front. Three
    // arguments for two declared give an empty text. Inside a string double quotes are doubled and
    // the single quote stays.
    const Case cases[] = {
        {ints.get(),
         {ScalarArg(NXFT_INT, IntField(3)), ScalarArg(NXFT_INT, IntField(5))},
         -1,
         17,
         "CALL [LowStock](3, 5) OPTIONS SignalID:17"},
        {ints.get(),
         {ScalarArg(NXFT_INT, IntField(1)), ArrayArg(NXFT_INT, pair, 2)},
         -1,
         0,
         "CALL [LowStock](1, (2, 3))"},
        {ints.get(),
         {ArrayArg(NXFT_INT, pair, 0), ScalarArg(NXFT_INT, IntField(4))},
         30,
         17,
         "CALL [LowStock](4) OPTIONS SignalID:17 SignalCheckInterval:30"},
        {ints.get(), {}, 0, 0, "CALL [LowStock]() OPTIONS SignalCheckInterval:0"},
        {ints.get(),
         {ScalarArg(NXFT_INT, IntField(1)), ScalarArg(NXFT_INT, IntField(2)),
          ScalarArg(NXFT_INT, IntField(3))},
         -1,
         17,
         ""},
        {texts.get(), {ScalarArg(NXFT_STRING, text)}, -1, 0, "CALL [Note](\"it's \"\"x\"\"\")"},
        // A condition goes as its native text.
        {texts.get(),
         {ScalarArg(NXFT_CONDITION, condition)},
         -1,
         0,
         "CALL [Note](\"@@1@a@3@2@5@0@\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The conditions are collected from the arguments first, because the request takes a
        // condition's text from this object and not from the argument itself.
        const NXArgumentConditions conditions(c.args.data(), static_cast<ULONG>(c.args.size()));
        const KCString request = NXSIGNALImpl::BuildCallRequest(
            *c.signal, NXArrayOf(c.args.data(), c.args.size()), conditions, c.interval, c.id);
        EXPECT_EQ(request.AsUTF8(), c.expected);
    }
    // A count without an array is no argument at all.
    EXPECT_EQ(NXSIGNALImpl::BuildCallRequest(*ints, NXArray<SvcArgVal>{nullptr, 9},
                                             NXTakenConditions(), -1, 0)
                  .AsUTF8(),
              "CALL [LowStock]()");
}

}  // namespace
