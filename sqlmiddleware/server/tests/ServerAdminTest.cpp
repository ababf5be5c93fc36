// Administration of a server, its meta and its databases, end to end over
// loopback against the stand-in.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "NXCallLog.h"
#include "NXDispatch.h"
#include "NXOptions.h"
#include "WinServices.h"
#include "testing/ServerFixture.h"
#include "testing/TestDoubles.h"

namespace {

using sqlmwtest::Answering;
using sqlmwtest::Api;
using sqlmwtest::BoolValue;
using sqlmwtest::Failing;
using sqlmwtest::kBool;
using sqlmwtest::kLong;
using sqlmwtest::kString;
using sqlmwtest::LongValue;
using sqlmwtest::ServerTest;
using sqlmwtest::Text;
using sqlmwtest::TextValue;
using Strings = std::vector<std::string>;

// Longer than any fixed buffer of 256 characters could hold.
const std::string kLongName = "/archive/" + std::string(300, 'n') + ".vdb";

using AdminTest = ServerTest;

// Runs each call against an answer registered under the exact text expected, then compares the
// full list of texts received. That catches a wrong text as well as an extra or missing request.
TEST_F(AdminTest, EveryCodeRequestSendsItsTextExactly) {
    struct Case {
        const char* name;
        std::function<int(NXSERVER_HDLS*)> call;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"close", [](NXSERVER_HDLS* s) { return NXCloseServer(s); }, "CALL ShutdownServer()"},
        {"create, language dropped",
         [](NXSERVER_HDLS* s) {
             // The language FRA must not show up in the request, since this row passes on only the
             // file name.
             return NXCreateEmptyDB(s, nullptr, Api("/db/new.vdb"), Api("FRA"));
         },
         R"(CALL CreateEmptyDB( ServerFileName: "/db/new.vdb" ))"},
        {"create with the server's own meta",
         [](NXSERVER_HDLS* s) {
             // Casting the server handle gives its own meta handle, which must be accepted just
             // like null. The quote in a"b.vdb has to arrive doubled, as "a""b.vdb".
             return NXCreateEmptyDB2(s, reinterpret_cast<NXMETA_HDLS*>(s), Api("a\"b.vdb"));
         },
         R"(CALL CreateEmptyDB( ServerFileName: "a""b.vdb" ))"},
        {"restore",
         [](NXSERVER_HDLS* s) {
             // The name has 9 + 300 + 4 = 313 characters, so truncation at 256 would change the
             // text and fail the comparison.
             return NXRestoreDBFromArchive(s, nullptr, Api(kLongName.c_str()));
         },
         "CALL LoadDB( ServerFileName: \"" + kLongName + "\" )"},
        {"save is a clone into no file", [](NXSERVER_HDLS* s) { return NXSaveDB(s, Api("Main")); },
         R"(CALL SaveDB( DatabaseName: "Main", ServerFileName: "" ))"},
        {"clone",
         [](NXSERVER_HDLS* s) { return NXCloneDB(s, Api(kLongName.c_str()), Api("/b/c.vdb")); },
         "CALL SaveDB( DatabaseName: \"" + kLongName + "\", ServerFileName: \"/b/c.vdb\" )"},
        {"shut down with the default limit",
         [](NXSERVER_HDLS* s) { return NXShutdownDB(s, Api("Main")); },
         R"(CALL ShutdownDB( DatabaseName: "Main", Timeout: 1640995200, Force: FALSE ))"},
        {"shut down by force",
         [](NXSERVER_HDLS* s) { return NXShutdownDBEx(s, Api("Main"), -5, 7); },
         R"(CALL ShutdownDB( DatabaseName: "Main", Timeout: -5, Force: TRUE ))"},
        {"destroy", [](NXSERVER_HDLS* s) { return NXDestroyDB(s, Api("Old \"one\"")); },
         R"(CALL DestroyDB( DatabaseName: "Old ""one""" ))"},
        {"script",
         [](NXSERVER_HDLS* s) { return NXSaveDBToAsciiFile(s, Api("Main"), Api("/s.sql")); },
         R"(CALL SaveDBAsScript( DatabaseName: "Main", ServerScriptFileName: "/s.sql" ))"},
        {"from script",
         [](NXSERVER_HDLS* s) {
             return NXCreateDBFromAsciiFile(s, nullptr, Api("/d.vdb"), Api("/s.sql"));
         },
         R"(CALL LoadDBFromScript( ServerDBFileName: "/d.vdb", ServerScriptFileName: "/s.sql" ))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that Texts() holds this case's request alone.
        Standin().Log().Clear();
        // An empty statement answers without an error and without a result, which is enough here
        // because these calls need only success.
        Engine().Register(KCString::FromUTF8(c.text), standin::Statement{});
        EXPECT_EQ(c.call(server_), 0);
        EXPECT_EQ(Texts(), Strings{c.text});
    }
}

// The same request is answered twice, first with an error and then with a warning, to show where
// the line between failure and success runs.
TEST_F(AdminTest, AServerErrorGivesItsCodeAndEntersTheHistoryAWarningIsSuccess) {
    const KCString text(uR"(CALL DestroyDB( DatabaseName: "Main" ))");
    Engine().Register(text, Failing(4711));
    EXPECT_EQ(NXDestroyDB(server_, Api("Main")), 4711);
    // The message is found by its code afterwards, which proves that the error entered the history
    // once the request was over.
    EXPECT_EQ(Text(NXFormatMessage(nullptr, 4711, 0)), "refused 4711");

    // The second argument makes the answer a warning. Registering the same text again replaces the
    // earlier answer.
    Engine().Register(text, Failing(4712, 1));
    EXPECT_EQ(NXDestroyDB(server_, Api("Main")), 0);
}

struct ReceivedEvent {
    NXEventType type;
    INT number;
};

// The user word carries the address of the test's vector, so the callback must be unregistered
// before that vector goes out of scope.
void RecordEvent(NXEvent* event, UserWord userData) {
    reinterpret_cast<std::vector<ReceivedEvent>*>(userData)->push_back(
        {event->type, event->nativeNumber});
}

TEST_F(AdminTest, ALostConnectionReachesTheProcessWideCallbackOtherErrorsDoNot) {
    std::vector<ReceivedEvent> received;
    NXRegisterEventCallback(nullptr, &RecordEvent, reinterpret_cast<UserWord>(&received));
    Engine().Register(u"CALL ShutdownServer()", Failing(4711));
    EXPECT_EQ(NXCloseServer(server_), 4711);
    // A request hands each failure to event delivery, 4711 included; that the callback stays
    // silent shows that the selection is made there and not in the request.
    EXPECT_TRUE(received.empty());

    Standin().Faults().DropConnectionAt(1);
    EXPECT_EQ(NXCloseServer(server_), 6201);
    // Unregistered before the ASSERT below, which leaves the function on failure and would
    // otherwise leave the callback pointing at a destroyed vector.
    NXRegisterEventCallback(nullptr, nullptr, 0);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].type, NXEV_ERROR);
    EXPECT_EQ(received[0].number, 6201);
}

TEST_F(AdminTest, ComponentsAreReadOnceGroupedByNameAndKeptWithTheServer) {
    const std::vector<standin::Column> columns = {{u"name", kString},
                                                  {u"status", kLong},
                                                  {u"run", kBool},
                                                  {u"threaded", kBool},
                                                  {u"dependant", kString}};
    // The status 0x10002 is 65538, and the test expects 2 back: only the low 16 bits may reach the
    // component.
    auto row = [](const char16_t* name, const char16_t* dependant) {
        return standin::Row{TextValue(name), LongValue(0x10002), BoolValue(true), BoolValue(false),
                            TextValue(dependant)};
    };
    // Five rows make two components: the four Core rows merge into one with a list of dependants,
    // the Audit row stands alone.
    Engine().Register(
        u"CALL ListLoadedComponents()",
        Answering(columns, {row(u"Core", u"Audit"), row(u"Core", u"Mail"), row(u"Core", u"Sync"),
                            row(u"Core", u""), row(u"Audit", u"")}));

    int count = -1;
    const NXPlugInInfo* components = NXGetLoadedComponents(server_, &count);
    ASSERT_EQ(count, 2);
    ASSERT_NE(components, nullptr);
    EXPECT_EQ(Text(components[0].name), "Core");
    EXPECT_EQ(components[0].status, 2);
    EXPECT_EQ(components[0].run, 1);
    EXPECT_EQ(components[0].threaded, 0);
    std::vector<std::string> dependants;
    // A null pointer ends the list. An empty string does not, so the walk must test the pointer
    // and not the text.
    for (const NXChar* const* d = components[0].dependants; *d != nullptr; ++d) {
        dependants.push_back(Text(*d));
    }
    // Only a component's first row has no dependant when its column is empty.
    EXPECT_EQ(dependants, (Strings{"Audit", "Mail", "Sync", ""}));
    EXPECT_EQ(Text(components[1].name), "Audit");
    // Audit's only row is its first and has an empty column, so its list holds nothing but the
    // terminator.
    EXPECT_EQ(components[1].dependants[0], nullptr);

    // Many calls of other functions later, the same array still stands.
    for (int i = 0; i < 40; ++i) {
        NXGetDBLanguage(server_, Api("Main"));
    }
    int again = -1;
    // Pointers are compared, not contents: the second call must return the very array of the
    // first, and the log below must still show one request.
    EXPECT_EQ(NXGetLoadedComponents(server_, &again), components);
    EXPECT_EQ(again, 2);
    EXPECT_EQ(Text(components[0].dependants[2]), "Sync");
    EXPECT_EQ(Texts(), Strings{"CALL ListLoadedComponents()"});
}

TEST_F(AdminTest, TheMetaIsReadOnceAndItsHandleIsTheServerHandle) {
    // Before the meta has been read its name is empty, and asking for it sends nothing, as the
    // single request checked below confirms.
    EXPECT_EQ(Text(NXGetMetaName(Meta())), "");
    Engine().Register(u"SELECT GetMetaName(), GetMetaVersion()",
                      Answering({{u"Name", kString}, {u"Version", kString}},
                                {{TextValue(u"Demo"), TextValue(u"2.1")}}));
    // Two rounds against one expected request show that the answer is kept.
    for (int call = 0; call < 2; ++call) {
        UINT count = 0;
        NXMETA_HDLS** metas = NXGetAvailableMetas(server_, &count);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(metas[0], Meta());
    }
    EXPECT_EQ(Texts(), Strings{"SELECT GetMetaName(), GetMetaVersion()"});
    EXPECT_EQ(Text(NXGetMetaName(Meta())), "Demo");
    EXPECT_EQ(Text(NXGetMetaVersion(Meta())), "2.1");
    // The name matches regardless of case, DEMO for Demo, while version 2.2 does not match 2.1.
    EXPECT_EQ(NXSearchMeta(server_, Api("DEMO"), Api("2.1")), Meta());
    EXPECT_EQ(NXSearchMeta(server_, Api("Demo"), Api("2.2")), nullptr);
    // Releasing must change nothing, as the handle is the server's own; the name is read again to
    // prove it.
    NXReleaseMeta(Meta());
    EXPECT_EQ(Text(NXGetMetaName(Meta())), "Demo");

    // Another connection is another server with a meta of its own.
    NXSERVER_HDLS* other = Connect();
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, server_);
    UINT count = 0;
    NXMETA_HDLS** metas = NXGetAvailableMetas(other, &count);
    ASSERT_EQ(count, 1u);
    // The handle types are unrelated, so both are brought to void* to be compared.
    EXPECT_EQ(reinterpret_cast<void*>(metas[0]), reinterpret_cast<void*>(other));
}

// The answer has its two columns but no row, which must count as a failure and not as a meta with
// empty texts.
TEST_F(AdminTest, AMetaAnswerWithoutARowIsAFailureAndIsAskedForAgain) {
    Engine().Register(u"SELECT GetMetaName(), GetMetaVersion()",
                      Answering({{u"Name", kString}, {u"Version", kString}}));
    // Starts at 7 so that the 0 expected below can only come from the call.
    UINT count = 7;
    EXPECT_EQ(NXGetAvailableMetas(server_, &count), nullptr);
    EXPECT_EQ(count, 0u);
    // Empty name and version would match a meta wrongly kept with empty texts, so null shows that
    // nothing was kept. This search also sends the second of the two requests counted below.
    EXPECT_EQ(NXSearchMeta(server_, Api(""), Api("")), nullptr);
    EXPECT_EQ(Texts().size(), 2u);
}

// Covers the five calls that take a meta beside the server: the three returning a code give -3,
// the two lists give null and a zeroed count, and none sends a request.
TEST_F(AdminTest, AMetaHandleOfAnotherServerIsRefusedWithoutARequest) {
    NXSERVER_HDLS* other = Connect();
    ASSERT_NE(other, nullptr);
    auto* otherMeta = reinterpret_cast<NXMETA_HDLS*>(other);
    UINT count = 7;
    EXPECT_EQ(NXCreateEmptyDB2(server_, otherMeta, Api("x.vdb")), -3);
    EXPECT_EQ(NXRestoreDBFromArchive(server_, otherMeta, Api("x.vda")), -3);
    EXPECT_EQ(NXCreateDBFromAsciiFile(server_, otherMeta, Api("x.vdb"), Api("x.sql")), -3);
    EXPECT_EQ(NXGetAvailableDatabases(server_, otherMeta, &count), nullptr);
    EXPECT_EQ(count, 0u);
    count = 7;
    EXPECT_EQ(NXGetAvailableServices(server_, otherMeta, &count, 0), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(AdminTest, DatabasesTransactionsAndSessionsAreListedRowByRow) {
    Engine().Register(
        u"CALL ListDatabases()",
        Answering({{u"DatabaseName", kString}}, {{TextValue(u"Main")}, {TextValue(u"Archive")}}));
    Engine().Register(
        uR"(CALL ListTransactions( DatabaseName: "Main", VersionOnly: TRUE ))",
        Answering({{u"trnName", kString}}, {{TextValue(u"Root")}, {TextValue(u"V2")}}));
    KCDateTimeEx logon;
    // The logon time is built from 1700000000 and must come back as that same number in the
    // session's logonTime.
    logon.FromKCDateTime(KCDateTime(1700000000), false);
    Engine().Register(
        uR"(CALL ListSessions( DatabaseName: "Main" ))",
        Answering({{u"id", SQLValueI::ULONG},
                   {u"databaseName", kString},
                   {u"scenarioName", kString},
                   {u"userName", kString},
                   {u"hostName", kString},
                   {u"logonTime", SQLValueI::KCDATETIMEEX},
                   {u"serviceName", kString},
                   {u"percentDone", SQLValueI::ULONG}},
                  {{SQLValue::Of<SQLValueI::ULONG>(12), TextValue(u"Main"), TextValue(u"Plan"),
                    TextValue(u"Ann"), TextValue(u"ws12"), SQLValue(logon), TextValue(u"Nightly"),
                    SQLValue::Of<SQLValueI::ULONG>(40)}}));

    UINT count = 0;
    const NXChar** databases = NXGetAvailableDatabases(server_, nullptr, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(Text(databases[1]), "Archive");

    // No name: the transactions of the server's first database.
    const NXChar** transactions = NXGetAvailableTransactions(server_, Api(""), 1, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(Text(transactions[0]), "Root");
    EXPECT_EQ(Text(transactions[1]), "V2");

    const NXSessionInfo* sessions = nullptr;
    // Here the return value is the code and the array comes through the last parameter, unlike the
    // lists above, which return their array.
    EXPECT_EQ(NXGetSessionInfoV(server_, Api("Main"), &count, &sessions), 0);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(sessions[0].id, 12u);
    EXPECT_EQ(Text(sessions[0].userName), "Ann");
    EXPECT_EQ(Text(sessions[0].hostName), "ws12");
    EXPECT_EQ(sessions[0].logonTime, 1700000000u);
    EXPECT_EQ(Text(sessions[0].serviceName), "Nightly");
    EXPECT_EQ(sessions[0].percentDone, 40u);
    EXPECT_EQ(Text(sessions[0].databaseName), "Main");
    EXPECT_EQ(Text(sessions[0].scenarioName), "Plan");

    // ListDatabases appears twice: once for the direct call and once to find the first database,
    // Main, for the call with the empty name. The list of databases is thus not kept between
    // calls.
    EXPECT_EQ(Texts(),
              (Strings{"CALL ListDatabases()", "CALL ListDatabases()",
                       R"(CALL ListTransactions( DatabaseName: "Main", VersionOnly: TRUE ))",
                       R"(CALL ListSessions( DatabaseName: "Main" ))"}));
}

TEST_F(AdminTest, AListThatFailsGivesNothingAndTheSessionsGiveTheCode) {
    Engine().Register(uR"(CALL ListSessions( DatabaseName: "Main" ))", Failing(4711));
    Engine().Register(u"CALL ListDatabases()", Failing(4712));
    UINT count = 7;
    // Any non-null address would do. It is never read through, and serves only to show that the
    // failed call overwrites it with null.
    const NXSessionInfo* sessions = reinterpret_cast<const NXSessionInfo*>(&count);
    EXPECT_EQ(NXGetSessionInfoV(server_, Api("Main"), &count, &sessions), 4711);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(sessions, nullptr);
    count = 7;
    EXPECT_EQ(NXGetAvailableDatabases(server_, nullptr, &count), nullptr);
    EXPECT_EQ(count, 0u);
    // Without the first database's name there is no transaction to list.
    count = 7;
    EXPECT_EQ(NXGetAvailableTransactions(server_, Api(""), 0, &count), nullptr);
    EXPECT_EQ(count, 0u);
    // The three requests are ListSessions and two times ListDatabases. ListTransactions is never
    // sent, because the name it needs could not be had.
    EXPECT_EQ(Texts().size(), 3u);
}

TEST_F(AdminTest, SingleRowAnswers) {
    const KCString memory(uR"(CALL GetDBMemoryUsage( DatabaseName: "Main" ))");
    const KCString integrity(uR"(CALL CheckDBIntegrity( DatabaseName: "Main", Fix: TRUE ))");
    const KCString kill(
        uR"(CALL KillSession( DatabaseName: "Main", SessionName: "ws12:1", Timeout: 30, Force: FALSE ))");
    // The 0 for force must appear as Force: FALSE in the registered text, and 30 as its timeout.
    auto killSession = [&] { return NXKillSession(server_, Api("Main"), Api("ws12:1"), 30, 0); };

    Engine().Register(memory, Answering({{u"MemoryUsage", kLong}}, {{LongValue(123456)}}));
    Engine().Register(integrity,
                      Answering({{u"Errors", kString}}, {{TextValue(u"2 broken links")}}));
    Engine().Register(kill, Answering({{u"Success", kBool}}, {{BoolValue(true)}}));
    EXPECT_EQ(NXGetDBMemoryUsage(server_, Api("Main")), 123456);
    EXPECT_EQ(Text(NXCheckDatabaseIntegrity(server_, Api("Main"), 1)), "2 broken links");
    EXPECT_EQ(killSession(), 0);

    Engine().Register(kill, Answering({{u"Success", kBool}}, {{BoolValue(false)}}));
    // The request itself succeeded and only its answer says no, so there is no error code to
    // return and -2 stands in for it.
    EXPECT_EQ(killSession(), -2);

    // An answer without the row it should have, or without any result, is a
    // failure, not a value.
    for (bool withColumns : {true, false}) {
        SCOPED_TRACE(withColumns ? "no row" : "no result");
        // Builds the two incomplete answers: a result with its column but no row, and a statement
        // with no result at all. Both must lead to the same failure values.
        auto noRow = [&](const char16_t* column, SQLValueI::Kind kind) {
            return withColumns ? Answering({{column, kind}}) : standin::Statement{};
        };
        Engine().Register(memory, noRow(u"MemoryUsage", kLong));
        Engine().Register(integrity, noRow(u"Errors", kString));
        Engine().Register(kill, noRow(u"Success", kBool));
        EXPECT_EQ(NXGetDBMemoryUsage(server_, Api("Main")), -1);
        EXPECT_EQ(Text(NXCheckDatabaseIntegrity(server_, Api("Main"), 1)), "");
        EXPECT_EQ(killSession(), -2);
    }

    // A failed check reports why.
    Engine().Register(integrity, Failing(4711));
    // The error's message takes the place of the findings, so here the text differs from the empty
    // one given for a missing row.
    EXPECT_EQ(Text(NXCheckDatabaseIntegrity(server_, Api("Main"), 1)), "refused 4711");
    Engine().Register(kill, Failing(4712));
    EXPECT_EQ(killSession(), 4712);
}

TEST_F(AdminTest, RowsThatNeedNoServerAnswerWithoutOne) {
    // A handle number that no server of this test holds; it is only looked up, never dereferenced.
    auto* unknown = reinterpret_cast<NXSERVER_HDLS*>(std::uintptr_t{0x7FFFFF00});
    EXPECT_EQ(Text(NXGetDBLanguage(nullptr, Api("Main"))), "ENU");
    // These calls answer -1 without looking at the handle, while NXCloseServer below does look and
    // gives -3 for the same one.
    EXPECT_EQ(NXCreateDBFromRDBMS(unknown, nullptr, Api("j"), Api("c"), Api("f")), -1);
    EXPECT_EQ(NXEnableJournal(unknown, Api("Main"), Api("/j")), -1);
    EXPECT_EQ(NXDisableJournal(server_, Api("Main"), Api("/j")), -1);
    EXPECT_EQ(NXGetMiddlewareInUse(), NXMW_SQL);
    EXPECT_EQ(NXCloseServer(unknown), -3);
    int count = 7;
    EXPECT_EQ(NXGetLoadedComponents(unknown, &count), nullptr);
    // The count must be zeroed even though no server was found.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(NXGetDBMemoryUsage(unknown, Api("Main")), -1);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(AdminTest, SaveAndCreateCallTheirEntryPointsAsNestedCalls) {
    // The process id keeps test runs at the same time from writing to one file, and the removal
    // below clears what an earlier run with the same id may have left.
    const std::string logFile = ::testing::TempDir() + "sqlmiddleware-nested-" +
                                std::to_string(GetCurrentProcessId()) + ".log";
    std::remove(logFile.c_str());
    // One pattern answers both requests, as their texts do not matter here.
    Engine().RegisterPattern("CALL (SaveDB|CreateEmptyDB).*", standin::Statement{});
    glbLogFileName = KCString::FromUTF8(logFile);
    glbImplIndex.store(2);
    NXSaveDB(server_, Api("Main"));
    NXCreateEmptyDB(server_, nullptr, Api("n.vdb"), Api("ENU"));
    // The log settings are global to the process, so they are put back before anything is checked
    // and later tests do not write to this file.
    glbImplIndex.store(0);
    glbLogFileName = KCString();
    NXResetCallLogForTesting();

    std::ifstream in(logFile);
    std::vector<std::string> calls;
    for (std::string line; std::getline(in, line);) {
        // Keeps the lines that hold a call, recognised by the parenthesis, and passes over those
        // starting with three asterisks.
        if (line.find('(') != std::string::npos && line.rfind("***", 0) != 0) {
            // Cutting at the parenthesis drops the arguments but keeps the leading " |" that marks
            // a call made inside another, so the comparison below checks the nesting too.
            calls.push_back(line.substr(0, line.find('(')));
        }
    }
    std::remove(logFile.c_str());
    EXPECT_EQ(calls, (Strings{"NXSaveDB", " |NXCloneDB", "NXCreateEmptyDB", " |NXCreateEmptyDB2"}));
}

}  // namespace
