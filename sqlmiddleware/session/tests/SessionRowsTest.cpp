// What a session answers and sends besides its creation: its names and
// handles, subscriptions, transactions found by name, connected users,
// language and time zone, and posted messages; end to end against the
// stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "SQLCLIProtocol.h"
#include "condition/NXCONDITIONImpl.h"
#include "testing/SessionFixture.h"
#include "testing/TestDoubles.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

using sqlmwtest::Answering;
using sqlmwtest::Api;
using sqlmwtest::SessionTest;
using sqlmwtest::Text;
using sqlmwtest::TextValue;
using Strings = std::vector<std::string>;

constexpr auto kString = SQLValueI::KCSTRING;

using SessionRowsTest = SessionTest;

// Copies the texts out of the array into strings that compare by value. A count of 0 reads
// nothing, so a null array is fine with it.
Strings Names(const NXChar** array, UINT count) {
    Strings names;
    for (UINT i = 0; i < count; ++i) {
        names.push_back(Text(array[i]));
    }
    return names;
}

TEST_F(SessionRowsTest, ASessionNamesItsServerMetaRootAndNames) {
    // The scripted reply holds the name Demo, and Demo is what the session must report as its
    // database name further down, although Create is given two empty strings.
    Engine().Register(u"SELECT GetMetaName(), GetMetaVersion()",
                      Answering({{u"name", kString}, {u"version", kString}},
                                {{TextValue(u"Demo"), TextValue(u"2.1")}}));
    NXSESSION_HDLS* session = Create("", "");
    ASSERT_NE(session, nullptr);
    NXTRNHDL_HDLS* root = NXGetRootTrn(session);
    ASSERT_NE(root, nullptr);
    // The handle must lead to the very object the session holds as its root, so the pointers are
    // compared rather than the names.
    EXPECT_EQ(NXAbstractImpl::Find<NXTRNHDLImpl>(root), Impl(session).RootTransaction());
    EXPECT_EQ(NXGetSessionServer(session), server_);
    EXPECT_EQ(NXGetSessionMeta(session), Meta());
    EXPECT_EQ(Text(NXGetSessionScenarioName(session)), "");
    EXPECT_EQ(Text(NXGetSessionDatabaseName(session)), "Demo");
    // No native type number has a field type of its own here: zero, positive and negative ones
    // alike give NXFT_NONE.
    for (int native : {0, 1, 7, -4}) {
        EXPECT_EQ(NXConvertNativeFieldType(session, native), NXFT_NONE);
    }
}

// The word is pointer-sized, and apart from the event callback's word.
TEST_F(SessionRowsTest, TheCallersWordIsKeptWhole) {
    NXSESSION_HDLS* session = Create();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(NXSessionGetUserData(session), 0u);
    // The value needs 45 bits. Kept in 32 bits it would come back as 0x56789ABC, and the
    // comparison below would fail on a 64-bit build.
    const auto word = static_cast<UserWord>(0x123456789ABCull);
    NXSessionSetUserData(session, word);
    // Registers 7 as the callback's word after the session's word is set. If both shared one
    // place, the next read would give 7.
    NXRegisterEventCallback(session, &sqlmwtest::EventRecorder::Callback, 7);
    EXPECT_EQ(NXSessionGetUserData(session), word);
    // Setting the word of an unknown handle is dropped without a trace: reading it back gives 0,
    // and the live session keeps its own word.
    NXSessionSetUserData(sqlmwtest::Unknown<NXSESSION_HDLS>(), 5);
    EXPECT_EQ(NXSessionGetUserData(sqlmwtest::Unknown<NXSESSION_HDLS>()), 0u);
    EXPECT_EQ(NXSessionGetUserData(session), word);
}

TEST_F(SessionRowsTest, AnUnknownSessionGivesEachRowsFailureValue) {
    NXSESSION_HDLS* released = Create();
    ASSERT_EQ(NXReleaseSession(released), 0);
    // Cleared after the release, so that the requests of opening and closing the session don't
    // count in the check for an empty log at the end.
    Standin().Log().Clear();
    // A handle that was once valid and a null one must fare alike in each call, so both go through
    // the same checks.
    for (NXSESSION_HDLS* session : {released, static_cast<NXSESSION_HDLS*>(nullptr)}) {
        EXPECT_EQ(NXSubscribeToTableTriggers(session, Api("Part"), 1, 0), -3);
        EXPECT_EQ(NXUnsubscribeToTableTriggers(session, Api("Part")), -3);
        EXPECT_EQ(NXSubscribeToOperTriggers(session, Api("Approve"), 1), -3);
        EXPECT_EQ(NXFindTransaction(session, Api("Root")), nullptr);
        EXPECT_EQ(NXGetRootTrn(session), nullptr);
        EXPECT_EQ(NXGetSessionServer(session), nullptr);
        EXPECT_EQ(NXGetSessionMeta(session), nullptr);
        EXPECT_EQ(Text(NXGetSessionScenarioName(session)), "");
        EXPECT_EQ(Text(NXGetSessionDatabaseName(session)), "");
        EXPECT_EQ(Text(NXGetSessionLanguage(session)), "");
        // Here 0 means no change, whereas for the subscription calls 0 is success; a language
        // change that works returns 1.
        EXPECT_EQ(NXChangeSessionLanguage(session, Api("FRA")), 0);
        // Starts at 7 so that the 0 found afterwards proves that the call wrote it. The offset
        // below is preset for the same reason.
        UINT count = 7;
        EXPECT_EQ(NXGetConnectedUsers(session, 2, 1, &count), nullptr);
        EXPECT_EQ(count, 0u);
        int offset = 7;
        EXPECT_EQ(Text(NXGetSessionTimeZone(session, &offset)), "");
        EXPECT_EQ(offset, 0);
        NXPostMessage(session, 5, nullptr, 0);
    }
    EXPECT_TRUE(Standin().Log().Requests().empty());
}

TEST_F(SessionRowsTest, OnlyTheFirstSubscriptionOfANameReachesTheServer) {
    NXSESSION_HDLS* session = Create("Plan");
    ASSERT_NE(session, nullptr);
    Standin().Log().Clear();
    EXPECT_EQ(NXSubscribeToTableTriggers(session, Api("Part"), 5, 0), 0);
    // Names are matched without regard to case, so this raises the count of Part to 2 and sends
    // nothing.
    EXPECT_EQ(NXSubscribeToTableTriggers(session, Api("PART"), 5, 0), 0);
    EXPECT_EQ(NXSubscribeToTableTriggers(session, Api("Order"), 6, 1), 0);
    EXPECT_EQ(NXSubscribeToOperTriggers(session, Api("Approve"), 3), 0);
    // The flags of a repeated subscription are not sent: the server has seen only the 3 of the
    // first one, not this 9.
    EXPECT_EQ(NXSubscribeToOperTriggers(session, Api("approve"), 9), 0);

    const std::vector<standin::Request> subscriptions = Requests(MsgSubscribe);
    ASSERT_EQ(subscriptions.size(), 3u);
    struct Expected {
        int type;
        std::string name;
        int flags;
    };
    // The type is 0 for tables and 1 for operations. A last argument of 1 on a table subscription
    // travels as the top bit of the flags: 6 becomes 0x80000006, which is negative as an int,
    // hence the cast.
    const std::vector<Expected> expected = {
        {0, "Part", 5}, {0, "Order", static_cast<int>(0x80000006u)}, {1, "Approve", 3}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(subscriptions[i].number, expected[i].type);
        EXPECT_EQ(subscriptions[i].text.AsUTF8(), expected[i].name);
        EXPECT_EQ(subscriptions[i].flags, expected[i].flags);
        EXPECT_EQ(subscriptions[i].name.AsUTF8(), "Plan");
    }

    // Two subscriptions of Part: the first withdrawal only counts.
    EXPECT_EQ(NXUnsubscribeToTableTriggers(session, Api("Part")), 0);
    EXPECT_TRUE(Requests(MsgUnsubscribe).empty());
    // The second withdrawal brings the count to zero and is sent, with the name as spelled in this
    // call, not as first subscribed. A name without any subscription, such as Never, is passed on
    // to the server too.
    EXPECT_EQ(NXUnsubscribeToTableTriggers(session, Api("part")), 0);
    EXPECT_EQ(NXUnsubscribeToTableTriggers(session, Api("Never")), 0);
    const std::vector<standin::Request> withdrawals = Requests(MsgUnsubscribe);
    ASSERT_EQ(withdrawals.size(), 2u);
    EXPECT_EQ(withdrawals[0].text.AsUTF8(), "part");
    EXPECT_EQ(withdrawals[1].text.AsUTF8(), "Never");
    EXPECT_EQ(withdrawals[1].name.AsUTF8(), "Plan");
    // Withdrawn, Part is subscribed on the server again.
    EXPECT_EQ(NXSubscribeToTableTriggers(session, Api("Part"), 5, 0), 0);
    // The log was not cleared in between, so this is the three subscriptions from above plus the
    // new one.
    EXPECT_EQ(Requests(MsgSubscribe).size(), 4u);
}

TEST_F(SessionRowsTest, TransactionsAreFoundByNameOrOpenedOnTheServer) {
    standin::Statement open;
    // Refuses one name and lets the others succeed with an empty reply. The session opens its root
    // with the same statement, so a handler that refused more could keep Create from working.
    open.handler = [](const standin::Call& call) {
        standin::Reply reply;
        if (!call.params.empty() && call.params[0].value.AsString(nullptr) == u"Refused") {
            reply.error = {4711, 0, KCString(u"no transaction Refused"), {}};
        }
        return reply;
    };
    Engine().Register(u"OPEN TRANSACTION :TrnName", open);
    NXSESSION_HDLS* session = Create("Plan");
    ASSERT_NE(session, nullptr);
    NXTRNHDLImpl* root = Impl(session).RootTransaction();
    // Drops the root's own opening from the log, so that the list of opened names at the end
    // starts with V2.
    Standin().Log().Clear();

    // The root is found without a use more, and without asking the server.
    EXPECT_EQ(NXFindTransaction(session, Api("PLAN")), NXGetRootTrn(session));
    EXPECT_EQ(root->UseCount(), 1);
    EXPECT_TRUE(Requests(MsgExecStmt).empty());

    NXTRNHDL_HDLS* other = NXFindTransaction(session, Api("V2"));
    ASSERT_NE(other, nullptr);
    NXTRNHDLImpl* found = NXAbstractImpl::Find<NXTRNHDLImpl>(other).get();
    EXPECT_EQ(found->Name().AsUTF8(), "V2");
    // A transaction that the find itself opened on the server counts as begun here.
    EXPECT_FALSE(found->NotBegunHere());
    // Unlike the root, a transaction found by name gains a use with each find: one from the
    // opening and one from this lookup, which makes 2.
    EXPECT_EQ(NXFindTransaction(session, Api("v2")), other);
    EXPECT_EQ(found->UseCount(), 2);

    // The empty name is never looked up: each find opens it again.
    NXTRNHDL_HDLS* unnamed = NXFindTransaction(session, Api(""));
    NXTRNHDL_HDLS* unnamedAgain = NXFindTransaction(session, Api(""));
    ASSERT_NE(unnamed, nullptr);
    ASSERT_NE(unnamedAgain, nullptr);
    EXPECT_NE(unnamed, unnamedAgain);

    EXPECT_EQ(NXFindTransaction(session, Api("Refused")), nullptr);
    // A refused opening leaves nothing behind under its name, so no half-opened transaction can be
    // found later.
    EXPECT_EQ(Impl(session).GetTrnFromName(KCString(u"Refused")), nullptr);
    // The refusal is kept for its text.
    EXPECT_EQ(Text(NXFormatMessage(session, 4711, 0)), "no transaction Refused");

    Strings opened;
    for (const standin::Request& execution : Requests(MsgExecStmt)) {
        EXPECT_EQ(execution.text.AsUTF8(), "OPEN TRANSACTION :TrnName");
        opened.push_back(execution.params.at(0).value.AsString(nullptr).AsUTF8());
    }
    // PLAN and the second v2 are missing because they were answered from the session's own
    // transactions, while both empty names went to the server.
    EXPECT_EQ(opened, (Strings{"V2", "", "", "Refused"}));
}

TEST_F(SessionRowsTest, ConnectedUsersAreThoseOfTheDatabaseChosenByScenarioAndSelf) {
    standin::Statement list;
    // The columns must stand in the same order as the values that the row lambda below puts
    // together.
    list.columns = {{u"id", SQLValueI::ULONG},  {u"databaseName", kString},
                    {u"scenarioName", kString}, {u"userName", kString},
                    {u"hostName", kString},     {u"logonTime", SQLValueI::KCDATETIME},
                    {u"serviceName", kString},  {u"percentDone", SQLValueI::ULONG}};
    // The list runs on the server's connection, on which the session runs too.
    list.handler = [](const standin::Call& call) {
        auto row = [](ULONG id, const char16_t* database, const char16_t* scenario,
                      const char16_t* user, const char16_t* host) {
            return standin::Row{SQLValue::Of<SQLValueI::ULONG>(id),
                                TextValue(database),
                                TextValue(scenario),
                                TextValue(user),
                                TextValue(host),
                                SQLValue(KCDateTime(0)),
                                TextValue(u""),
                                SQLValue::Of<SQLValueI::ULONG>(0)};
        };
        standin::Reply reply;
        // Ann's row carries the id of the calling session, which makes it the session's own. The
        // reply also holds a row of another database and one of another scenario, so the choice
        // has to be made on the rows after they arrive.
        reply.rows = {
            row(call.sessionId, u"Demo", u"Root", u"Ann", u"pc1"),
            row(90, u"Demo", u"root", u"Bob", u"pc2"), row(91, u"Demo", u"Plan", u"Cid", u"pc3"),
            row(92, u"Other", u"Root", u"Dan", u"pc4"), row(93, u"DEMO", u"", u"Eve", u"pc5")};
        return reply;
    };
    Engine().Register(uR"(CALL ListSessions( DatabaseName: "" ))", list);
    NXSESSION_HDLS* session = Create();
    ASSERT_NE(session, nullptr);

    struct Case {
        int includeSelf;
        int hostNames;
        Strings users;
    };
    // With 0 only others in the same scenario are listed, with 1 or -1 the session itself as well,
    // and with 2 or 7 everyone in the database. Case does not matter: root matches Root, and DEMO
    // matches Demo. Dan, in another database, never shows. Host names add the host and scenario in
    // brackets, and Eve, who has no scenario, gets just her host.
    const std::vector<Case> cases = {
        {0, 0, {"Bob"}},
        {1, 0, {"Ann", "Bob"}},
        {-1, 0, {"Ann", "Bob"}},
        {2, 0, {"Ann", "Bob", "Cid", "Eve"}},
        {0, 1, {"Bob (pc2, root)"}},
        {7, 1, {"Ann (pc1, Root)", "Bob (pc2, root)", "Cid (pc3, Plan)", "Eve (pc5)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.includeSelf);
        UINT count = 99;
        const NXChar** users = NXGetConnectedUsers(session, c.includeSelf, c.hostNames, &count);
        EXPECT_EQ(Names(users, count), c.users);
    }

    // Registering the same text again replaces the answer. A list that fails gives null and a
    // count of 0, not the users of an earlier call.
    Engine().Register(uR"(CALL ListSessions( DatabaseName: "" ))", sqlmwtest::Failing(4712));
    UINT count = 99;
    EXPECT_EQ(NXGetConnectedUsers(session, 2, 1, &count), nullptr);
    EXPECT_EQ(count, 0u);
}

class SessionZoneTest : public SessionTest {
  protected:
    // Options has to be static: it runs before the base class is constructed, when there is no
    // object yet to call a member on.
    SessionZoneTest() : SessionTest(Options()) {}

    static standin::StandinOptions Options() {
        standin::StandinOptions options;
        // The biases are in minutes, laid out as in the Windows time zone structure: -60 for the
        // zone, 0 more in standard time and -60 more in daylight time.
        KCTimeZoneInfo info(-60, KCString(u"W. Europe Standard Time"), KCSystemTime(), 0,
                            KCString(u"W. Europe Daylight Time"), KCSystemTime(), -60,
                            KCString(u"Amsterdam, Berlin"));
        options.formatContext =
            KCFormatContext(KCString(u"ENU"), KCString(u"dd.MM.yyyy"), KCTimeZone(info, false));
        return options;
    }
};

TEST_F(SessionZoneTest, LanguageAndZoneAreThoseOfTheConnectionsFormatContext) {
    NXSESSION_HDLS* session = Create();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(Text(NXGetSessionLanguage(session)), "ENU");
    int offset = 0;
    EXPECT_EQ(Text(NXGetSessionTimeZone(session, &offset)), "W. Europe Standard Time");
    // The offset is the zone's bias in seconds: -60 * 60 = -3600. With the daylight bias added it
    // would be -7200.
    EXPECT_EQ(offset, -3600);
    // A caller that wants only the name may pass null for the offset.
    EXPECT_EQ(Text(NXGetSessionTimeZone(session, nullptr)), "W. Europe Standard Time");

    Standin().Log().Clear();
    EXPECT_EQ(NXChangeSessionLanguage(session, Api("Deutsch")), 1);
    EXPECT_EQ(Requests(MsgSetFormatContext).size(), 1u);
    // Only the first three letters of the language asked for come back: Deutsch gives Deu.
    EXPECT_EQ(Text(NXGetSessionLanguage(session)), "Deu");
    // The zone is part of the same format context as the language, so a language change has to
    // carry it over unchanged.
    EXPECT_EQ(Text(NXGetSessionTimeZone(session, &offset)), "W. Europe Standard Time");
}

// Posted messages reach the server in the order posted, however many threads
// post at once, and all of them before the session logs off.
TEST_F(SessionRowsTest, EveryPostedMessageIsSentBeforeTheSessionLogsOff) {
    // A pattern, because each posted message makes a statement text of its own.
    Engine().RegisterPattern("CALL PostMessage\\(.*\\)", standin::Statement{});
    NXSESSION_HDLS* session = Create();
    ASSERT_NE(session, nullptr);
    Standin().Log().Clear();

    NXCONDITION_HDLS* condition = NXMakeNewConditionFromString(Api("done = 1"));
    ASSERT_NE(condition, nullptr);
    // The server reads a condition sent as text in its native form.
    const std::string native = Text(NXGetConditionAsNativeString(condition));
    // The expected text at the end puts this form between double quotes as it is. A quote inside
    // it would be doubled when sent, and the comparison would no longer hold.
    ASSERT_EQ(native.find('"'), std::string::npos) << native;
    const RecordField args[] = {{NXFT_INT, {.intValue = 7}, 0},
                                {NXFT_STRING, {.text = Api("a\"b")}, 0},
                                {NXFT_NULL, {.intValue = -1}, 0},
                                {NXFT_CONDITION, {.condition = condition}, 0}};
    // The addressee is split into the user anna and the host pc7, each a literal of its own in the
    // statement.
    NXPostMessageToUser(session, 5, args, 4, Api("anna (pc7)"));
    // A message with a value that its text cannot carry is not sent at all:
    // its places are told apart by their order alone.
    static const BYTE kBytes[] = {1, 2};
    const RecordField unwritable[] = {
        {NXFT_LINK, {.intValue = 7}, 0},
        {NXFT_BLOB, {.blob = kBytes}, sizeof kBytes},
        {NXFT_ANY, {.intValue = 7}, 0},
        // A handle number never issued.
        {NXFT_CONDITION,
         {.condition = reinterpret_cast<NXCONDITION_HDLS*>(std::uintptr_t{0x7FFFFFF1})},
         0},
    };
    for (const RecordField& value : unwritable) {
        // A writable 7 goes before each unwritable value, so the check covers that one bad value
        // holds back the whole message and not just its own place.
        const RecordField message[] = {{NXFT_INT, {.intValue = 7}, 0}, value};
        NXPostMessageToUser(session, 9, message, 2, Api("anna"));
    }
    NXCONDITION_HDLS* unsent = NXMakeNewConditionFromString(Api("done = 0"));
    ASSERT_NE(unsent, nullptr);
    // The condition could be written, but the link after it cannot. The message stays unsent, and
    // the condition is used up all the same.
    const RecordField withUnsent[] = {{NXFT_CONDITION, {.condition = unsent}, 0}, unwritable[0]};
    NXPostMessageToUser(session, 9, withUnsent, 2, Api("anna"));
    // A condition given is used up by the post, whether it went or not.
    EXPECT_EQ(NXAbstractImpl::Find<NXCONDITIONImpl>(condition), nullptr);
    EXPECT_EQ(NXAbstractImpl::Find<NXCONDITIONImpl>(unsent), nullptr);
    NXPostMessage(session, 6, nullptr, 0);
    constexpr int kThreads = 4;
    constexpr int kEach = 25;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([session, t] {
            for (int i = 0; i < kEach; ++i) {
                // Thread 0 posts 100 to 124 and thread 3 posts 400 to 424, so the first digit of a
                // number tells which thread posted it.
                NXPostMessageToUser(session, 100 * (t + 1) + i, nullptr, 0, Api("bob"));
            }
        });
    }
    // The threads must be done before the release, since a post to a released session is dropped
    // and the count below would fall short.
    for (std::thread& poster : posters) {
        poster.join();
    }
    ASSERT_EQ(NXReleaseSession(session), 0);

    Strings posted;
    bool loggedOff = false;
    // The log was cleared after Create, so the MsgLogonDB found here comes from the release and
    // not from the opening. A post is checked before the flag is updated, so one that came after
    // it would be reported.
    for (const standin::Request& request : Standin().Log().Requests()) {
        if (request.code == MsgExecute) {
            EXPECT_FALSE(loggedOff) << "posted after the log-off: " << request.text.AsUTF8();
            posted.push_back(request.text.AsUTF8());
        }
        loggedOff |= request.code == MsgLogonDB;
    }
    EXPECT_TRUE(loggedOff);
    // 2 + 4 * 25 = 102: the messages numbered 5 and 6 and those of the threads. The five numbered
    // 9 must not be among them.
    ASSERT_EQ(posted.size(), 2u + kThreads * kEach);
    // User and host stand in single quotes, text values in double quotes with inner ones doubled,
    // so a"b becomes "a""b". The null value is written as NULL, and the condition as a quoted
    // text.
    EXPECT_EQ(posted[0],
              R"(CALL PostMessage(5, 'anna', 'pc7', 7, "a""b", NULL, ")" + native + "\")");
    EXPECT_EQ(posted[1], "CALL PostMessage(6, '', '')");
    // Each thread's messages in the order it posted them.
    for (int t = 0; t < kThreads; ++t) {
        Strings expected;
        Strings own;
        for (int i = 0; i < kEach; ++i) {
            expected.push_back("CALL PostMessage(" + std::to_string(100 * (t + 1) + i) +
                               ", 'bob', '')");
        }
        // Keeps the order of the log, so only the order within one thread is checked and the
        // threads may interleave freely. The one-digit prefix works for up to four threads of at
        // most 100 messages: a fifth thread's prefix would also match message 5 from above.
        std::copy_if(posted.begin(), posted.end(), std::back_inserter(own),
                     [&](const std::string& text) {
                         return text.rfind("CALL PostMessage(" + std::to_string(t + 1), 0) == 0;
                     });
        EXPECT_EQ(own, expected);
    }
}

}  // namespace
