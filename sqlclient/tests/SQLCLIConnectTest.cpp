// Opening a session: daemon lookup, launcher attempts, greeting, logon,
// reconnection announcement, change of database and time limits.
#include <chrono>
#include <functional>
#include <string>

#include "KCHostName.h"
#include "KCSocket.h"
#include "SQLCLIConnMessages.h"
#include "SQLCLIStandinFixture.h"
#include "SilentPort.h"
#include "StandinProtocol.h"
#include "WinServices.h"

namespace {

using standin::StandinServer;

class SQLCLIConnect : public SQLCLIStandinTest {};

TEST_F(SQLCLIConnect, CreateGreetsLogsOnAndKeepsTheServersSession) {
    KCSmartPtr<SQLSessionI> session = Connect();
    ASSERT_TRUE(session);

    std::vector<standin::Request> hellos = Server().Log().Requests(MsgHello);
    ASSERT_EQ(hellos.size(), 1u);
    EXPECT_EQ(hellos[0].number, 13);
    std::vector<standin::Request> logons = Server().Log().Requests(MsgLogon);
    ASSERT_EQ(logons.size(), 1u);
    EXPECT_EQ(logons[0].text, u"Main");
    EXPECT_EQ(logons[0].name, u"Ann");
    EXPECT_EQ(Cli(session).GetPeerVersion(), 13u);
    ASSERT_EQ(Server().SessionIds().size(), 1u);
    EXPECT_EQ(Cli(session).GetSessionId(), Server().SessionIds()[0]);

    // The last reference logs the session off.
    session = nullptr;
    // Checked straight after the release with no wait, so the logoff must have reached the server
    // by the time the last reference is gone.
    EXPECT_EQ(Count(MsgLogoff), 1u);
    EXPECT_TRUE(Server().SessionIds().empty());
}

// The ways a connection fails before any logon, with the exact texts
// of their messages.
struct ConnectFailure {
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // or underscores.
    const char* name;
    // Breaks the server (or the request) as the case needs.
    std::function<void(StandinServer&)> breakServer;
    // Both names go to Create as they stand, and the expected text quotes them in that same form.
    const char16_t* host;
    const char16_t* serverName;
    LONG code;
    const char16_t* text;
};

class SQLCLIConnectFailure : public SQLCLIStandinTest,
                             public ::testing::WithParamInterface<ConnectFailure> {};

TEST_P(SQLCLIConnectFailure, GivesItsConnectionMessage) {
    const ConnectFailure& failure = GetParam();
    StartServer();
    failure.breakServer(Server());

    SQLErrorPtr err;
    // Calls Create directly rather than the fixture's Connect, since host and server name differ
    // from case to case. The options still come from OptionsWith, and the logon data would be
    // accepted, so the fault of the case is what stops the connect.
    KCSmartPtr<SQLSessionI> session =
        SQLSessionI::Create(failure.host, failure.serverName, u"Main", u"Ann", u"secret",
                            OptionsWith(), Messages(), clientContext_, err);
    EXPECT_FALSE(session);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->GetCode(), failure.code);
    EXPECT_EQ(err->AsString(), failure.text);
    EXPECT_EQ(err->GetSeverity(), SQLErrorI::SEV_ERROR);
}

// The cases stop at different points of the path: at the daemon's port, at resolving the host, at
// the daemon's answer for the server's name and at the launcher's port. Each has its own code, so
// a failure reported for the wrong step shows up even if the connect fails as expected.
INSTANTIATE_TEST_SUITE_P(
    Messages, SQLCLIConnectFailure,
    ::testing::Values(
        ConnectFailure{"DaemonDown",
                       [](StandinServer& server) {
                           // The launcher still accepts connections here; the connect must end
                           // before it gets that far.
                           server.RefuseConnections(StandinServer::Port::kDaemon, true);
                       },
                       u"127.0.0.1", u"Vantrel", 6205,
                       u"Unable to connect to VOVazozo on host '127.0.0.1'.  Make sure that the "
                       u"service is running."},
        // A name with an empty label, which no resolver looks up: no name
        // server is asked.
        ConnectFailure{"HostNameDoesNotResolve", [](StandinServer&) {}, u"db..example", u"Vantrel",
                       6215,
                       u"The host name 'db..example' cannot be resolved to an address.  Make sure "
                       u"that it is typed correctly."},
        ConnectFailure{"ServerUnknownToDaemon", [](StandinServer&) {}, u"127.0.0.1", u"Elsewhere",
                       6204,
                       u"Unable to retrieve port number for server 'Elsewhere' on host "
                       u"'127.0.0.1'.  Make sure that the name is typed correctly and that the "
                       u"server is registered."},
        // An empty host looks the daemon up on this machine; the message
        // shows the host as given.
        ConnectFailure{"LauncherDown",
                       [](StandinServer& server) {
                           // The daemon stays up, so the lookup succeeds and the refusal comes one
                           // step later than in DaemonDown.
                           server.RefuseConnections(StandinServer::Port::kLauncher, true);
                       },
                       u"", u"Vantrel", 6206,
                       u"Unable to connect to VSLauncher 'Vantrel' on host ''.  This can be due "
                       u"to port number conflict or DComCnfg settings problem for VsLauncher."}),
    [](const ::testing::TestParamInfo<ConnectFailure>& info) { return info.param.name; });

// An unknown server name makes every lookup fail although the daemon answers, so the retry count
// can be read from the daemon's own record.
TEST_F(SQLCLIConnect, DaemonIsAskedSixTimesWithPausesBeforeGivingUp) {
    StartServer();
    // Pauses of 20 ms keep the six attempts short while leaving a wait that can be measured.
    SQLCLISession::SetConnectPacingForTesting({.retryPauseMs = 20, .daemonLimitMs = 1000});
    const auto start = std::chrono::steady_clock::now();
    SQLErrorPtr err;
    KCSmartPtr<SQLSessionI> session =
        SQLSessionI::Create(u"127.0.0.1", u"Elsewhere", u"Main", u"Ann", u"secret", OptionsWith(),
                            Messages(), clientContext_, err);
    EXPECT_FALSE(session);
    // Six attempts have five pauses between them, so at least 5 * 20 = 100 ms must pass. There is
    // no upper bound, as a slow machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5 * 20));
    EXPECT_EQ(Server().DaemonLookups().size(), 6u);
    // Without a port from the daemon there is no server to talk to, so no request may appear in
    // the log, not even a greeting.
    EXPECT_EQ(CountAll(), 0u);
}

// A refused logon is retried like a failed connection. The third argument of Connect replaces the
// right password.
TEST_F(SQLCLIConnect, WrongPasswordIsTriedSixTimesOnNewConnections) {
    SQLErrorPtr err;
    KCSmartPtr<SQLSessionI> session = Connect(KCString(), err, u"guessed");
    EXPECT_FALSE(session);
    ASSERT_TRUE(err);
    // The server's own refusal, not a connection message.
    EXPECT_TRUE(err->GetCode() < MsgConnectionLost || err->GetCode() > MsgConnectionWaiting)
        << err->GetCode();
    // A connection is greeted once, so six greetings beside six logons mean that each logon had a
    // connection of its own.
    EXPECT_EQ(Count(MsgHello), 6u);
    std::vector<standin::Request> logons = Server().Log().Requests(MsgLogon);
    ASSERT_EQ(logons.size(), 6u);
    for (const standin::Request& logon : logons) {
        EXPECT_EQ(logon.name, u"Ann");
    }
    EXPECT_TRUE(Server().SessionIds().empty());

    // The right password works straight afterwards, so the refusals leave nothing behind that
    // blocks a later connect.
    EXPECT_TRUE(Connect());
}

TEST_F(SQLCLIConnect, AttemptAfterABrokenGreetingStartsAfresh) {
    StartServer();
    // Set before connecting, so that the first greeting is the one that loses its connection.
    Server().Faults().DropConnectionAt(1, MsgHello);
    KCSmartPtr<SQLSessionI> session = Connect();
    ASSERT_TRUE(session);
    EXPECT_TRUE(Cli(session).IsConnected());
    // The broken attempt ended before its logon, so the one logon belongs to the attempt that
    // succeeded.
    EXPECT_EQ(Count(MsgLogon), 1u);
}

// A number the session reads from its options that is no number in the
// option's range ends the connect before any connection, with a message that
// names the option and its text.
TEST_F(SQLCLIConnect, OptionNumbersOutsideTheirRangeRefuseTheConnect) {
    StartServer();
    const KCString port = KCString(u"Port=") + KCString::FromUInt(Server().DaemonPort());
    // Adding 65536 gives a number whose low 16 bits are the daemon's real port: for 4521 it is
    // 70057, and 70057 - 65536 = 4521. A conversion that cut the number to 16 bits would find the
    // daemon and connect, so this case catches a missing range check.
    const KCString aboveAPort = KCString::FromUInt(65536u + Server().DaemonPort());
    // Builds the whole expected message from the option's name, the text as given and the range it
    // takes, so the cases below differ only in these parts.
    const auto refused = [](const char16_t* key, const KCString& value, const char16_t* takes) {
        return KCString(u"The option ") + key + u" cannot have the value '" + value +
               u"': it takes " + takes + u".";
    };
    const char16_t* const milliseconds = u"milliseconds from 1 to 2147483647";
    const char16_t* const aPort = u"a port number from 0 to 65535";
    struct Case {
        KCString options;
        KCString text;
    };
    // The texts fail in different ways: not a number, too large, below the range, empty, or a
    // number with something after it. Timeout=0 lies just under its lower limit of 1, and an
    // option without an equals sign, such as Port alone, counts as having an empty value.
    const Case cases[] = {
        {port + u";Timeout=abc", refused(u"Timeout", u"abc", milliseconds)},
        {port + u";Timeout=99999999999", refused(u"Timeout", u"99999999999", milliseconds)},
        {port + u";Timeout=-5", refused(u"Timeout", u"-5", milliseconds)},
        {port + u";Timeout=0", refused(u"Timeout", u"0", milliseconds)},
        {port + u";Timeout=", refused(u"Timeout", u"", milliseconds)},
        {port + u";Timeout=5 s", refused(u"Timeout", u"5 s", milliseconds)},
        {u"Port;Timeout=5000", refused(u"Port", u"", aPort)},
        {u"Port=abc;Timeout=5000", refused(u"Port", u"abc", aPort)},
        {u"Port=70000;Timeout=5000", refused(u"Port", u"70000", aPort)},
        {KCString(u"Port=") + aboveAPort + u";Timeout=5000", refused(u"Port", aboveAPort, aPort)},
        {u"Port=-1;Timeout=5000", refused(u"Port", u"-1", aPort)},
        {port + u";Timeout=5000;ReconnectTimeout=soon",
         refused(u"ReconnectTimeout", u"soon", u"a whole number of seconds")},
    };
    // The server is up and the names and password are right, so the bad number is the sole reason
    // for a refusal.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.AsUTF8());
        SQLErrorPtr err;
        KCSmartPtr<SQLSessionI> session =
            SQLSessionI::Create(u"127.0.0.1", u"Vantrel", u"Main", u"Ann", u"secret", c.options,
                                Messages(), clientContext_, err);
        EXPECT_FALSE(session);
        ASSERT_TRUE(err);
        EXPECT_EQ(err->GetCode(), MsgBadOptionNumber);
        EXPECT_EQ(err->AsString(), c.text);
    }
    // Checked once after the loop, so it covers all the cases: neither the daemon nor the server
    // heard from any of them.
    EXPECT_TRUE(Server().DaemonLookups().empty());
    EXPECT_EQ(CountAll(), 0u);
}

// The counterpart of the test above: forms that look odd but must connect, so that a stricter
// check does not turn away options that work.
TEST_F(SQLCLIConnect, OptionNumbersInTheirRangePass) {
    StartServer();
    const KCString port = KCString(u"Port=") + KCString::FromUInt(Server().DaemonPort());
    // Blanks around a number and a plus sign are accepted, and 2147483647 is the upper limit
    // itself. With Timeout given twice the first one counts, so the abc of the second is not
    // refused. ReconnectTimeout takes negative numbers, unlike Timeout.
    for (const KCString& extra :
         {KCString(u"Timeout= 5000 "), KCString(u"Timeout=+5000"), KCString(u"Timeout=2147483647"),
          KCString(u"Timeout=5000;Timeout=abc"),
          // Without the announcement only the presence of ReconnectTimeout
          // counts.
          KCString(u"Timeout=5000;NoReconnect;ReconnectTimeout"),
          KCString(u"Timeout=5000;ReconnectTimeout=-1")}) {
        SCOPED_TRACE(extra.AsUTF8());
        SQLErrorPtr err;
        KCSmartPtr<SQLSessionI> session =
            SQLSessionI::Create(u"127.0.0.1", u"Vantrel", u"Main", u"Ann", u"secret",
                                port + u";" + extra, Messages(), clientContext_, err);
        // The error's text is added to a failure, guarded because a connect may fail without
        // setting one.
        EXPECT_TRUE(session) << (err ? err->AsString().AsUTF8() : "");
    }
}

// Leaving out Port and giving Port=0 must both lead to port 4521.
TEST_F(SQLCLIConnect, WithoutAPortTheDaemonIsFoundAtItsWellKnownPort) {
    standin::StandinOptions options;
    options.daemonPort = 4521;
    // The test needs this one fixed port, which another program may hold, so a failed start skips
    // the test instead of failing it.
    if (!TryStartServer(options)) {
        GTEST_SKIP() << "port 4521 is taken on this machine";
    }
    for (const char16_t* given : {u"Timeout=5000", u"Port=0;Timeout=5000"}) {
        SQLErrorPtr err;
        KCSmartPtr<SQLSessionI> session =
            SQLSessionI::Create(u"127.0.0.1", u"Vantrel", u"Main", u"Ann", u"secret", given,
                                Messages(), clientContext_, err);
        EXPECT_TRUE(session) << KCString(given).AsUTF8();
    }
}

// A greeting answered with version 0 leaves no protocol to speak, so the connect must end as a
// lost connection and no logon may be sent.
TEST_F(SQLCLIConnect, GreetingNamingNoVersionFailsTheAttempt) {
    StartServer();
    Server().Faults().AnswerGreetingWith(0);
    SQLErrorPtr err;
    EXPECT_FALSE(Connect(KCString(), err));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->GetCode(), MsgConnectionLost);
    EXPECT_EQ(Count(MsgLogon), 0u);
}

// From version 6 the logon reply carries the server's format context, which
// replaces the client's; before, the client keeps its own.
class SQLCLILogonContext : public SQLCLIStandinTest, public ::testing::WithParamInterface<int> {};

TEST_P(SQLCLILogonContext, ServersContextReplacesOwnFromVersionSix) {
    const int version = GetParam();
    // The two contexts are given different languages, so the comparison at the end can tell whose
    // context the session holds.
    clientContext_.SetLanguage(u"ENU");
    KCFormatContext serverContext;
    serverContext.SetLanguage(u"DEU");
    serverContext.SetDateFormat(u"dd.MM.yyyy");
    standin::StandinOptions options = AtVersion(version);
    options.formatContext = serverContext;
    StartServer(options);

    KCSmartPtr<SQLSessionI> session = Connect();
    ASSERT_TRUE(session);
    const KCFormatContext& expected = version >= 6 ? serverContext : clientContext_;
    EXPECT_EQ(session->GetFormatContext(), expected);
}

// Versions 5 and 6 are the two sides of the change: at 5 the client's own context stays, at 6 the
// server's takes over.
INSTANTIATE_TEST_SUITE_P(Versions, SQLCLILogonContext, ::testing::Values(5, 6));

TEST_F(SQLCLIConnect, LogonDBChangesDatabaseAndTakesServersContext) {
    KCFormatContext serverContext;
    serverContext.SetLanguage(u"FRA");
    standin::StandinOptions options;
    options.databases = {u"Main", u"Archive"};
    options.formatContext = serverContext;
    StartServer(options);
    KCSmartPtr<SQLSessionI> session = Connect();
    ASSERT_TRUE(session);

    SQLErrorPtr err;
    // The client asks with ITA while the server holds FRA, so finding the server's context
    // afterwards shows that the reply's context wins over the one passed in.
    KCFormatContext asked;
    asked.SetLanguage(u"ITA");
    EXPECT_TRUE(session->LogonDB(u"Archive", u"Ann", u"secret", asked, err));
    EXPECT_FALSE(err);
    EXPECT_EQ(session->GetFormatContext(), serverContext);
    std::vector<standin::Request> changes = Server().Log().Requests(MsgLogonDB);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].text, u"Archive");

    // A refused change is an answer, not a broken connection: the error must carry another code
    // than a lost connection, and the session must stay usable.
    EXPECT_FALSE(session->LogonDB(u"Nowhere", u"Ann", u"secret", asked, err));
    ASSERT_TRUE(err);
    EXPECT_NE(err->GetCode(), MsgConnectionLost);
    EXPECT_TRUE(Cli(session).IsConnected());
}

// The client knows the peer's version from the greeting and refuses by itself: the database asked
// for would be accepted, yet no MsgLogonDB may reach the server.
TEST_F(SQLCLIConnect, LogonDBIsRefusedByPeersBelowVersionFour) {
    StartServer(AtVersion(3));
    KCSmartPtr<SQLSessionI> session = Connect();
    ASSERT_TRUE(session);
    SQLErrorPtr err;
    EXPECT_FALSE(session->LogonDB(u"Main", u"Ann", u"secret", clientContext_, err));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->GetCode(), 6202);
    EXPECT_EQ(err->AsString(), u"Not supported in this server's version.");
    EXPECT_EQ(Count(MsgLogonDB), 0u);
}

// What the options make of the reconnection announcement.
struct Announcement {
    const char* name;
    int version;
    const char16_t* options;
    // Whether MsgReconnectParams is expected in the server's log.
    bool announced;
    // The timeout that the session reports afterwards, which is checked even when nothing is
    // announced.
    LONG reconnectTimeout;
};

class SQLCLIAnnouncement : public SQLCLIStandinTest,
                           public ::testing::WithParamInterface<Announcement> {};

// The session must open in every case; the options and version change just the announcement and
// the timeout kept.
TEST_P(SQLCLIAnnouncement, FollowsVersionAndOptions) {
    const Announcement& expected = GetParam();
    StartServer(AtVersion(expected.version));
    KCSmartPtr<SQLSessionI> session = Connect(expected.options);
    ASSERT_TRUE(session);
    EXPECT_EQ(Cli(session).GetReconnectTimeout(), expected.reconnectTimeout);
    std::vector<standin::Request> announcements = Server().Log().Requests(MsgReconnectParams);
    ASSERT_EQ(announcements.size(), expected.announced ? 1u : 0u);
    if (expected.announced) {
        // Without a positive timeout the options go as they are, unnamed.
        EXPECT_EQ(announcements[0].text, OptionsWith(expected.options));
        EXPECT_TRUE(Cli(session).GetReconnectName().empty());
    }
}

// The timeout separates the silent cases. Asking for a ReconnectTimeout that cannot be announced,
// because of NoReconnect or a version 9 peer, gives -1, while NoReconnect alone leaves 0. A
// timeout of 0 is still announced at version 12.
INSTANTIATE_TEST_SUITE_P(
    Options, SQLCLIAnnouncement,
    ::testing::Values(Announcement{"NoReconnectGivesNotifyOnly", 12,
                                   u"NoReconnect;ReconnectTimeout=30", false, -1},
                      Announcement{"ZeroTimeoutAnnouncedUnnamed", 12, u"ReconnectTimeout=0", true,
                                   0},
                      Announcement{"OldPeerHearsNothing", 9, u"ReconnectTimeout=30", false, -1},
                      Announcement{"NothingAskedNothingChanges", 12, u"NoReconnect", false, 0}),
    [](const ::testing::TestParamInfo<Announcement>& info) { return info.param.name; });

// The reconnect name has the form host:process:number, and two sessions of one process must get
// different numbers.
TEST_F(SQLCLIConnect, PositiveTimeoutAnnouncesANumberedReconnectName) {
    StartServer(AtVersion(12));
    KCSmartPtr<SQLSessionI> first = Connect(u"ReconnectTimeout=30");
    KCSmartPtr<SQLSessionI> second = Connect(u"ReconnectTimeout=30");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(Cli(first).GetReconnectTimeout(), 30);

    // Host name and process number are worked out at run time, so the test does not depend on the
    // machine.
    const KCString prefix =
        KCGetHostName() + u":" + KCString::FromUInt(GetCurrentProcessId()) + u":";
    const KCString name = Cli(first).GetReconnectName();
    ASSERT_EQ(name.Left(prefix.length()), prefix);
    bool ok = false;
    const ULONG number = name.Mid(prefix.length()).AsULong(&ok);
    ASSERT_TRUE(ok);
    // The first number is read rather than assumed, since earlier sessions of this process may
    // have used some. If the first name ends in 7, the second must end in 8.
    EXPECT_EQ(Cli(second).GetReconnectName(), prefix + KCString::FromUInt(number + 1));

    std::vector<standin::Request> announcements = Server().Log().Requests(MsgReconnectParams);
    ASSERT_EQ(announcements.size(), 2u);
    // The name is added after the options the caller gave, which stay as they were.
    EXPECT_EQ(announcements[0].text,
              OptionsWith(u"ReconnectTimeout=30") + u";ReconnectName=" + name);
}

TEST_F(SQLCLIConnect, SilentServerEndsInTimeOutNotAHang) {
    StartServer();
    SQLErrorPtr err;
    KCSmartPtr<SQLSessionI> session = Connect(KCString(), err);
    ASSERT_TRUE(session);
    // Shortened after connecting, so the 100 ms apply to the statement and not to the greeting or
    // logon.
    Cli(session).SetTimeoutForTesting(100);
    // Held for longer than a session waits: the stand-in's stop cuts it
    // short.
    Server().Faults().DelayReplies(60000, MsgExecute);
    Server().Engine().Register(u"UPDATE T SET A = 1", standin::Statement{});

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(session->Execute(u"UPDATE T SET A = 1", nullptr, err));
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(err);
    EXPECT_EQ(err->GetCode(), MsgTimedOut);
    // The short limit ran out, not the session's patience, and long before
    // the server would have answered.
    EXPECT_NE(err->AsString().AsUTF8().find("time limit of 100 ms"), std::string::npos)
        << err->AsString().AsUTF8();
    // A generous bound: it separates a wait that ends from one that does not, without measuring
    // the 100 ms closely.
    EXPECT_LT(waited, std::chrono::milliseconds(kHangMs));
    // The late reply could otherwise be taken for the answer to a later request, so a session that
    // timed out is no longer connected.
    EXPECT_FALSE(Cli(session).IsConnected());
}

// A port that takes the connection and never answers is no daemon's: the
// lookup as a whole keeps the session's time limit, however long each of its
// steps may wait, and says that nothing answered rather than that the
// server's name may be mistyped.
TEST_F(SQLCLIConnect, LookupThatNothingAnswersKeepsTheTimeLimitAndSaysSo) {
    const standin::SilentPort mute(standin::SilentPort::Kind::kMute);
    // Port 0 would also spoil the test in another way: as an option it means the daemon's usual
    // port.
    ASSERT_NE(mute.Port(), 0);
    const KCString port = KCString::FromUInt(mute.Port());
    // One step may wait 60000 ms, far beyond the 150 ms of the Timeout option, so a quick end
    // shows that the limit on the whole lookup applied.
    SQLCLISession::SetConnectPacingForTesting({.retryPauseMs = 20, .daemonLimitMs = 60000});

    const auto start = std::chrono::steady_clock::now();
    SQLErrorPtr err;
    KCSmartPtr<SQLSessionI> session =
        SQLSessionI::Create(u"127.0.0.1", u"Vantrel", u"Main", u"Ann", u"secret",
                            u"Port=" + port + u";Timeout=150", Messages(), clientContext_, err);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(session);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->GetCode(), MsgLookupUnanswered);
    EXPECT_EQ(err->AsString(),
              u"Nothing answered the lookup of server 'Vantrel' at port " + port +
                  u" of host '127.0.0.1': what listens there accepts connections but does not "
                  u"answer as VOVazozo does.  Make sure that the option Port names the daemon's "
                  u"port.");
    // A single step alone could have waited a minute; only a hang lasts
    // half as long.
    EXPECT_LT(waited, std::chrono::milliseconds(kHangMs));
}

}  // namespace
