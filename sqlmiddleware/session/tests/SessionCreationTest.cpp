// Creating and releasing sessions, end to end over loopback against the
// stand-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NXOptions.h"
#include "SQLCLIProtocol.h"
#include "testing/SessionFixture.h"
#include "testing/TestDoubles.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

using sqlmwtest::Answering;
using sqlmwtest::Api;
using sqlmwtest::EventRecorder;
using sqlmwtest::Failing;
using sqlmwtest::LongValue;
using sqlmwtest::PreparedTexts;
using sqlmwtest::ScenarioPragma;
using sqlmwtest::SessionTest;
using sqlmwtest::Text;
using Strings = std::vector<std::string>;

// The closing text of each opening expected here, managed transactions included, unless the
// connect options set NoCommitImplicitTrns=1, which turns FALSE into TRUE.
constexpr char kNoCommitFalse[] = "PRAGMA NoCommitImplicitTrns FALSE";

// Sets the option SQLManagedTrn for a scope.
class ManagedTransactions {
  public:
    // The option is a process-wide global, and the destructor sets it to false rather than to its
    // earlier value, so these scopes must not be nested.
    explicit ManagedTransactions(bool on) { glbSQLManagedTrnPragma = on; }
    ~ManagedTransactions() { glbSQLManagedTrnPragma = false; }
    // A copy's destructor would switch the option off while the first scope still runs.
    ManagedTransactions(const ManagedTransactions&) = delete;
    ManagedTransactions& operator=(const ManagedTransactions&) = delete;
};

// Takes the first list by value, so it can be extended without touching the caller's. The order
// matters, as the result is compared element by element with the texts sent.
Strings Concat(Strings first, const Strings& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

class SessionCreationTest : public SessionTest {
  protected:
    // The one execution of the prepared OPEN, and the name it opened.
    std::string OpenedTransaction() {
        // The log must hold the requests of one creation only, so a test that creates several
        // sessions clears it in between. ASSERT macros need a void function, so a wrong count
        // comes back as a text that matches no expected name, and nothing is indexed out of range.
        const std::vector<standin::Request> executions = Requests(MsgExecStmt);
        if (executions.size() != 1 || executions[0].params.size() != 1) {
            return "(not one opening)";
        }
        EXPECT_EQ(executions[0].text.AsUTF8(), "OPEN TRANSACTION :TrnName");
        EXPECT_EQ(executions[0].params[0].name.AsUTF8(), "TrnName");
        return executions[0].params[0].value.AsString(nullptr).AsUTF8();
    }
};

TEST_F(SessionCreationTest, OpeningPreparesInOrderNamesTheScenarioAndOpensTheRoot) {
    NXSESSION_HDLS* session = Create("Plan \"A\"");
    ASSERT_NE(session, nullptr) << NXGetLastSessionError();

    EXPECT_EQ(Texts(),
              Concat(PreparedTexts(), {ScenarioPragma(R"("Plan ""A""")"), kNoCommitFalse}));
    const std::vector<standin::Request> logons = Requests(MsgLogonDB);
    ASSERT_EQ(logons.size(), 1u);
    EXPECT_EQ(logons[0].text.AsUTF8(), "Demo");
    EXPECT_EQ(logons[0].name.AsUTF8(), "Ann");
    const std::vector<standin::Request> switches = Requests(MsgNotifOnOff);
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_TRUE(switches[0].flag);
    EXPECT_EQ(OpenedTransaction(), "Plan \"A\"");

    NXSESSIONImpl& impl = Impl(session);
    EXPECT_EQ(impl.SessionId(), static_cast<LONG>(logons[0].sessionId));
    EXPECT_NE(impl.SessionId(), 0);
    EXPECT_EQ(impl.RootTransaction()->Name().AsUTF8(), "Plan \"A\"");
    EXPECT_EQ(Text(NXGetSessionScenarioName(session)), "Plan \"A\"");
    EXPECT_EQ(Text(NXGetSessionDatabaseName(session)), "Demo");
    EXPECT_EQ(NXGetLastSessionError(), 0);
}

TEST_F(SessionCreationTest, TheScenarioTheDatabaseAndTheOptionsShapeTheOpening) {
    const std::string rootPragma = ScenarioPragma("\"Root\"");
    struct Case {
        const char* name;
        const char* database;
        bool managed;
        std::string connectOptions;
        Strings texts;
        bool idRead;
    };
    const std::vector<Case> cases = {
        {"no scenario", "Demo", false, "", Concat(PreparedTexts(), {rootPragma, kNoCommitFalse}),
         true},
        {"no database: the server's first", "", false, "",
         Concat(Concat({"CALL ListDatabases()"}, PreparedTexts()), {rootPragma, kNoCommitFalse}),
         true},
        {"managed transactions: no pragmas, no id", "Demo", true, "",
         Concat(PreparedTexts(), {kNoCommitFalse}), false},
        {"implicit transactions never committed", "Demo", false, ";NoCommitImplicitTrns=1",
         Concat(PreparedTexts(), {rootPragma, "PRAGMA NoCommitImplicitTrns TRUE"}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NXSERVER_HDLS* server = c.connectOptions.empty() ? server_ : Connect(c.connectOptions);
        ASSERT_NE(server, nullptr);
        // Clearing comes after Connect, so that neither its requests nor those of the case before
        // are counted. OpenedTransaction and the logon check below rely on seeing this creation
        // alone.
        Standin().Log().Clear();
        ManagedTransactions managed(c.managed);

        NXSESSION_HDLS* session = Create("", c.database, "Ann", "secret", server);
        ASSERT_NE(session, nullptr) << NXGetLastSessionError();
        EXPECT_EQ(Texts(), c.texts);
        EXPECT_EQ(OpenedTransaction(), "Root");
        EXPECT_EQ(Requests(MsgLogonDB).at(0).text.AsUTF8(), "Demo");
        EXPECT_EQ(Text(NXGetSessionDatabaseName(session)), "Demo");
        EXPECT_EQ(Text(NXGetSessionScenarioName(session)), "");
        EXPECT_EQ(Impl(session).RootTransaction()->Name().AsUTF8(), "Root");
        EXPECT_EQ(Impl(session).RootTransaction()->NotBegunHere(), c.managed);
        EXPECT_EQ(Impl(session).SessionId() != 0, c.idRead);
        // The release frees the server's own connection for the next case. Were the session kept,
        // the next one on server_ would open a connection with MsgLogon, and there would be no
        // MsgLogonDB for at(0) to find.
        EXPECT_EQ(NXReleaseSession(session), 0);
    }
}

TEST_F(SessionCreationTest, OneSessionAtATimeRunsOnTheServersOwnConnection) {
    NXSESSION_HDLS* first = Create();
    NXSESSION_HDLS* second = Create();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(Impl(first).UsesServerConnection());
    EXPECT_FALSE(Impl(second).UsesServerConnection());
    EXPECT_NE(&Impl(first).Connection(), &Impl(second).Connection());
    // The first logs the server's connection on, the second opens its own.
    EXPECT_EQ(Requests(MsgLogonDB).size(), 1u);
    const std::vector<standin::Request> logons = Requests(MsgLogon);
    ASSERT_EQ(logons.size(), 1u);
    EXPECT_EQ(logons[0].text.AsUTF8(), "Demo");
    EXPECT_EQ(logons[0].name.AsUTF8(), "Ann");
    EXPECT_NE(Impl(first).SessionId(), Impl(second).SessionId());

    // Releasing the first frees the server's connection although the second still lives. The third
    // takes it over, so the MsgLogon count stays at 1, and only the fourth raises it to 2.
    ASSERT_EQ(NXReleaseSession(first), 0);
    NXSESSION_HDLS* third = Create();
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(Impl(third).UsesServerConnection());
    EXPECT_EQ(Requests(MsgLogon).size(), 1u);
    // While the second lives the next one opens a connection again.
    NXSESSION_HDLS* fourth = Create();
    ASSERT_NE(fourth, nullptr);
    EXPECT_FALSE(Impl(fourth).UsesServerConnection());
    EXPECT_EQ(Requests(MsgLogon).size(), 2u);
}

TEST_F(SessionCreationTest, ReleaseStopsNotificationsLogsOffAndEndsEveryHandleBeneath) {
    NXSESSION_HDLS* session = Create();
    ASSERT_NE(session, nullptr);
    NXTRNHDL_HDLS* root = NXGetRootTrn(session);
    ASSERT_NE(root, nullptr);
    // Creation also sends MsgNotifOnOff and MsgLogonDB, so without this the counts below would be
    // 2 instead of 1.
    Standin().Log().Clear();

    EXPECT_EQ(NXReleaseSession(session), 0);
    const std::vector<standin::Request> switches = Requests(MsgNotifOnOff);
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_FALSE(switches[0].flag);
    const std::vector<standin::Request> logoffs = Requests(MsgLogonDB);
    ASSERT_EQ(logoffs.size(), 1u);
    // A logoff travels as another MsgLogonDB, with "*" in place of the database and no user.
    EXPECT_EQ(logoffs[0].text.AsUTF8(), "*");
    EXPECT_EQ(logoffs[0].name.AsUTF8(), "");

    // The root's handle outlives its object and serves only as a key here: the lookup gives null
    // for it rather than a dangling pointer.
    EXPECT_EQ(NXAbstractImpl::Find<NXTRNHDLImpl>(root), nullptr);
    EXPECT_EQ(NXReleaseSession(session), -3);
    EXPECT_EQ(NXGetRootTrn(session), nullptr);
    EXPECT_EQ(NXReleaseSession(nullptr), -3);
    // A handle of another kind is no session, and stays.
    NXSESSION_HDLS* other = Create();
    NXTRNHDL_HDLS* otherRoot = NXGetRootTrn(other);
    EXPECT_EQ(NXReleaseSession(sqlmwtest::AsOtherKind<NXSESSION_HDLS>(
                  *NXAbstractImpl::Find<NXTRNHDLImpl>(otherRoot))),
              -3);
    EXPECT_EQ(NXGetRootTrn(other), otherRoot);
    // A server's release takes its sessions with it.
    NXDisconnectServer(server_);
    EXPECT_EQ(NXGetRootTrn(other), nullptr);
    EXPECT_EQ(NXReleaseSession(other), -3);
}

TEST_F(SessionCreationTest, AFailingStepLogsOffAndFreesTheServersConnection) {
    // The two statements fail at different moments: prepareError when the text is prepared,
    // reply.error when the prepared statement is executed. OPEN therefore prepares well and fails
    // only once it runs.
    standin::Statement refusedPreparation;
    refusedPreparation.prepareError = {4321, 0, KCString(u"no errors here"), {}};
    standin::Statement refusedOpening;
    refusedOpening.reply.error = {4323, 2, KCString(u"no such transaction"), {}};
    struct Case {
        const char* name;
        const char16_t* text;
        standin::Statement statement;
        LONG code;
    };
    const std::vector<Case> cases = {
        {"a preparation", u"CALL GetTrnErrors( TrnName: :TrnName )", refusedPreparation, 4321},
        {"the scenario",
         u"PRAGMA AutoVersionSubTrn FALSE; PRAGMA PushTrnErrors TRUE; "
         u"PRAGMA AllowInvalidDowncasts TRUE; PRAGMA SetSessionScenarioName "
         u"\"Root\"; CALL GetSessionID();",
         Failing(4322), 4322},
        {"opening the root", u"OPEN TRANSACTION :TrnName", refusedOpening, 4323},
        {"the implicit transactions", u"PRAGMA NoCommitImplicitTrns FALSE", Failing(4324, 2), 4324},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the ordinary answer to this one text, so the opening gets as far as the step
        // under test and fails there.
        Engine().Register(KCString(c.text), c.statement);
        Standin().Log().Clear();
        EXPECT_EQ(Create(), nullptr);
        EXPECT_EQ(NXGetLastSessionError(), c.code);
        const std::vector<standin::Request> logons = Requests(MsgLogonDB);
        // The first is the logon, which succeeded before the step failed; the second is the logoff
        // that cleans up after it.
        ASSERT_EQ(logons.size(), 2u);
        EXPECT_EQ(logons[1].text.AsUTF8(), "*");

        // Clearing drops every registered answer, not just the failing one, so those a normal
        // opening needs are registered again before the next creation.
        Engine().Clear();
        RegisterOpening();
        NXSESSION_HDLS* next = Create();
        ASSERT_NE(next, nullptr);
        EXPECT_TRUE(Impl(next).UsesServerConnection());
        EXPECT_EQ(NXGetLastSessionError(), 0);
        EXPECT_EQ(NXReleaseSession(next), 0);
    }
}

// A warning is a success everywhere, also when it is the last thing a step
// of the opening left behind.
TEST_F(SessionCreationTest, WarningsOnTheWayDoNotFailTheOpening) {
    // The second number is 1 in each warning here, where the failing statements of the test above
    // spell out 0 or 2.
    standin::Statement warnedPreparation;
    warnedPreparation.prepareError = {1201, 1, KCString(u"old statement"), {}};
    standin::Statement warnedId = Answering({{u"id", SQLValueI::LONG}}, {{LongValue(77)}});
    warnedId.reply.error = {1202, 1, KCString(u"scenario renamed"), {}};
    struct Case {
        const char* name;
        const char16_t* text;
        standin::Statement statement;
    };
    const std::vector<Case> cases = {
        {"a preparation", u"CLOSE TRANSACTION :TrnName", warnedPreparation},
        {"the scenario",
         u"PRAGMA AutoVersionSubTrn FALSE; PRAGMA PushTrnErrors TRUE; "
         u"PRAGMA AllowInvalidDowncasts TRUE; PRAGMA SetSessionScenarioName "
         u"\"Root\"; CALL GetSessionID();",
         warnedId},
        {"the implicit transactions", u"PRAGMA NoCommitImplicitTrns FALSE", Failing(1203, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine().Register(KCString(c.text), c.statement);
        NXSESSION_HDLS* session = Create();
        ASSERT_NE(session, nullptr) << NXGetLastSessionError();
        // A warning's number, such as 1201, must not remain as the last session error: a creation
        // that succeeds leaves 0.
        EXPECT_EQ(NXGetLastSessionError(), 0);
        EXPECT_EQ(NXReleaseSession(session), 0);
        Engine().Clear();
        RegisterOpening();
    }
}

TEST_F(SessionCreationTest, ALostConnectionAtCreationReachesTheProcessWideCallback) {
    EventRecorder global;
    // A null session registers the process-wide callback, the only one that can hear of this loss,
    // since the caller has no session handle yet.
    NXRegisterEventCallback(nullptr, &EventRecorder::Callback, global.Word());
    Standin().Faults().DropConnectionAt(1, MsgPrepare);
    EXPECT_EQ(Create(), nullptr);
    // Unregistered before the ASSERT below can leave the test early, because the callback works on
    // the local recorder, which goes with this scope.
    NXRegisterEventCallback(nullptr, nullptr, 0);
    EXPECT_EQ(NXGetLastSessionError(), 6201);
    const std::vector<EventRecorder::Seen> events = global.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, NXEV_ERROR);
    EXPECT_EQ(events[0].nativeNumber, 6201);
}

class RefusingLogonTest : public SessionTest {
  protected:
    // The argument is evaluated before the base is constructed, so Options has to be static and
    // may use nothing of the fixture.
    RefusingLogonTest() : SessionTest(Options()) {}

    static standin::StandinOptions Options() {
        standin::StandinOptions options;
        options.users = {{u"Ann", u"secret"}, {u"Bob", u"hidden"}};
        return options;
    }
};

TEST_F(RefusingLogonTest, ARefusedLogonGivesNoSessionAndTheLastSessionError) {
    EXPECT_EQ(Create("", "Demo", "Ann", "wrong"), nullptr);
    EXPECT_EQ(NXGetLastSessionError(), 9001);

    // The refusal gave the server's connection back.
    NXSESSION_HDLS* first = Create("", "Demo", "Ann", "secret");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(Impl(first).UsesServerConnection());
    EXPECT_EQ(NXGetLastSessionError(), 0);

    // A connection of its own is refused the same way.
    EXPECT_EQ(Create("", "Demo", "Bob", "wrong"), nullptr);
    EXPECT_EQ(NXGetLastSessionError(), 9001);

    // A meta of another server is refused before anything is sent, and the
    // last session error stays.
    NXSERVER_HDLS* other = Connect();
    ASSERT_NE(other, nullptr);
    Standin().Log().Clear();
    // The meta passed is really the other server's handle. Connect ran before the log was cleared,
    // so an empty log shows that this call sent nothing, and 9001 is still the error of Bob's
    // refused logon.
    EXPECT_EQ(NXCreateSession(server_, Api("Bob"), Api("hidden"), Api("Demo"),
                              reinterpret_cast<NXMETA_HDLS*>(other), Api("")),
              nullptr);
    EXPECT_EQ(NXGetLastSessionError(), 9001);
    EXPECT_TRUE(Standin().Log().Requests().empty());
    EXPECT_EQ(NXCreateSession(sqlmwtest::Unknown<NXSERVER_HDLS>(), Api("Bob"), Api("hidden"),
                              Api("Demo"), nullptr, Api("")),
              nullptr);
    EXPECT_TRUE(Standin().Log().Requests().empty());

    // The same arguments as in the refused call but for the meta, so the meta alone made the
    // difference. Success also resets the last session error from 9001 to 0.
    NXSESSION_HDLS* withMeta =
        NXCreateSession(server_, Api("Bob"), Api("hidden"), Api("Demo"), Meta(), Api(""));
    ASSERT_NE(withMeta, nullptr);
    EXPECT_EQ(NXGetLastSessionError(), 0);
}

}  // namespace
