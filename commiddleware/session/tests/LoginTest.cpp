// Sessions against the face: the login in each of its forms, the handles it
// draws, the root transaction, the release and the session's operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FaceTesting.h"
#include "FaceValues.h"
#include "NXApi.h"
#include "NXDispatch.h"
#include "NXMiddlewareRows.h"
#include "condition/APICondition.h"
#include "object/tests/UnsendableValues.h"
#include "registry/Shared.h"
#include "server/APIServer.h"
#include "session/APISession.h"
#include "session/tests/SessionTesting.h"

namespace servertest {
namespace {

using standin::dcom::TaskText;

// Handles are compared as integers so that the tests can check their order and the distance
// between them, not only that they differ.
std::uintptr_t Value(const void* handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

class LoginTest : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        // Sessions here log in by the third form unless a test says otherwise.
        face_.Hooks().Withhold(IKvsDatabase4::Iid);
        // Clearing comes last, so that nothing called during the set-up shows in Calls(), which
        // AFixedNumberOfCallsLogsIn compares entry by entry.
        face_.Hooks().ClearJournal();
    }

    // The calls the test made, the session pollers' waits aside.
    std::vector<std::string> Calls() { return facetest::CallsMade(face_.Hooks()); }
};

// A login draws its session's handle and its root's from the counter of
// every kind; a failed one draws the session's all the same.
TEST_F(LoginTest, HandlesRiseAndAFailedLoginUsesItsValue) {
    NXSESSION_HDLS* first = Login();
    ASSERT_NE(first, nullptr);
    NXSESSION_HDLS* second = Login();
    ASSERT_NE(second, nullptr);
    EXPECT_GT(Value(second), Value(first));
    // The root's handle is not the session's.
    EXPECT_NE(Value(NXGetRootTrn_COM(second)), Value(second));

    // The first argument of Login is the password, so this attempt reaches the server and is
    // turned down there.
    EXPECT_EQ(Login(u"wrong"), nullptr);
    EXPECT_NE(NXGetLastSessionError_COM(), 0);
    NXSESSION_HDLS* third = Login();
    ASSERT_NE(third, nullptr);
    // The gap between the first two sessions is what one good login draws, and the failed login
    // adds exactly one. If the handles run 10 and 11 for the first login and 12 and 13 for the
    // second, the failed one uses 14 and the third session gets 15: 15 - 12 equals 12 - 10 + 1.
    EXPECT_EQ(Value(third) - Value(second), Value(second) - Value(first) + 1);
}

TEST_F(LoginTest, ConcurrentLoginsDrawDistinctHandles) {
    constexpr int kThreads = 4;
    constexpr int kEach = 5;
    // Sized before any thread starts, so the outer vector never moves while they run. Each thread
    // appends only to its own inner vector, which is why no lock is needed.
    std::vector<std::vector<NXSESSION_HDLS*>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // COM is initialised per thread, so each worker does it for itself and balances it
            // with CoUninitialize before it ends.
            CoInitialize(nullptr);
            for (int i = 0; i < kEach; ++i) {
                drawn[t].push_back(Login());
            }
            CoUninitialize();
        });
    }
    // The results may be read only after all threads are joined, and a thread object still
    // joinable at its destruction would end the program.
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<NXSESSION_HDLS*> distinct;
    for (const auto& handles : drawn) {
        for (NXSESSION_HDLS* handle : handles) {
            // Nulls are ruled out before the insert, because several failed logins would otherwise
            // fold into one entry and blur the count of 4 * 5 = 20 below.
            ASSERT_NE(handle, nullptr);
            distinct.insert(handle);
        }
    }
    EXPECT_EQ(distinct.size(), std::size_t{kThreads * kEach});
}

TEST_F(LoginTest, AnUnknownDatabaseGivesNullAndMinusNine) {
    EXPECT_EQ(Login(u"pw", u"NoSuchDatabase"), nullptr);
    EXPECT_EQ(NXGetLastSessionError_COM(), NXRC_INVALID_DATABASE);
    // An unknown server leaves the last error as it was.
    EXPECT_EQ(NXCreateSession_COM(reinterpret_cast<NXSERVER_HDLS*>(std::uintptr_t{0x99}), u"ann",
                                  u"", u"Main", nullptr, u""),
              nullptr);
    EXPECT_EQ(NXGetLastSessionError_COM(), NXRC_INVALID_DATABASE);
}

// What a login form received, its call answered with a refusal.
struct Sent {
    KCString password;
    bool sink = false;
    LONG clientSession = 0;
    // Tells a form that was never called from one that was called with an empty password and no
    // sink, since both leave the other fields alike.
    bool called = false;
};

TEST_F(LoginTest, TheFormFollowsTheDatabasesInterfacesAndThePasswordTravelsKeyed) {
    Sent third;
    Sent first;
    face_.Hooks().Script<&IKvsDatabase3::Login3>([&](LPCOLESTR, LPCOLESTR password, LPCOLESTR,
                                                     VS_NotificationSetup* setup, LPCOLESTR,
                                                     const VS_TimeZoneInfo*, IKvsSession**) {
        third = {KCString(password), setup->sink != nullptr, setup->clientSession, true};
        return E_ACCESSDENIED;
    });
    face_.Hooks().Script<&IKvsDatabase::Login>([&](LPCOLESTR, LPCOLESTR password, LPCOLESTR,
                                                   VS_NotificationSetup* setup, LPCOLESTR, LONG,
                                                   IKvsSession**) {
        first = {KCString(password), setup->sink != nullptr, setup->clientSession, true};
        return E_ACCESSDENIED;
    });
    const KCString key(kVSLoginKey);
    for (const char16_t* password : {u"pw", u""}) {
        SCOPED_TRACE(std::string(KCString(password).AsUTF8()));
        // Both records are reset before each login, so that a flag left by the previous password
        // cannot satisfy the checks.
        third = first = Sent{};
        EXPECT_EQ(Login(password), nullptr);
        EXPECT_TRUE(third.called);
        // A refusal by Login3 is final: the older form is not tried after it. Only a database that
        // lacks the IKvsDatabase3 interface, as further down, is logged in to by the first form.
        EXPECT_FALSE(first.called);
        // Push mode: the server connection's receiver is the sink.
        EXPECT_TRUE(third.sink);
        // The expected text is computed from the same password and key, not written out, so the
        // check follows a change of either.
        EXPECT_EQ(third.password, KCString(password).Encrypt(&key, nullptr));
        EXPECT_NE(third.clientSession, 0);
    }

    face_.Hooks().Withhold(IKvsDatabase3::Iid);
    third = first = Sent{};
    EXPECT_EQ(Login(u"pw"), nullptr);
    EXPECT_FALSE(third.called);
    EXPECT_TRUE(first.called);
    EXPECT_TRUE(first.sink);
    EXPECT_EQ(first.password, KCString(u"pw").Encrypt(&key, nullptr));
    // Access denied is no code of the server's: the default code.
    EXPECT_EQ(NXGetLastSessionError_COM(), -2);
}

TEST_F(LoginTest, AFixedNumberOfCallsLogsIn) {
    ASSERT_NE(Login(), nullptr);
    // The comparison covers order as well as number, so a call added to the login, dropped from it
    // or moved within it fails here. Login3 appears because the fixture withholds IKvsDatabase4.
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "IKvsDatabaseManager.FindDatabase",
                           "IKvsDatabase3.Login3",
                           "IKvsSession.GetTableInfos",
                           "IKvsSession.GetTables",
                           "IKvsSession.GetValueLists",
                           "IKvsSession.GetRootTransaction",
                       }));
}

TEST_F(LoginTest, TheScenarioIsTheRootsNameAndRootWhenTheServerGivesNone) {
    NXSESSION_HDLS* session = Login();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(std::u16string(NXGetSessionScenarioName_COM(session)), u"Root");
    EXPECT_NE(NXGetRootTrn_COM(session), nullptr);
    EXPECT_EQ(std::u16string(NXGetSessionDatabaseName_COM(session)), u"Main");
    EXPECT_EQ(NXGetSessionServer_COM(session), server_);

    // A real root of the face, handed out without its name.
    com::Ptr<IKvsDatabaseManager> manager =
        com::Ptr<IKvsDatabaseManager>::Attach(face_.NewDatabaseManager());
    com::Ptr<IKvsDatabase> database;
    ASSERT_EQ(manager->FindDatabase(u"Main", database.Out()), S_OK);
    // The test talks to the face's interface directly here, so it has to put the password through
    // LogonForm itself.
    const KCString secret = facetest::LogonForm(u"pw");
    LONG scratch = 0;
    VS_NotificationSetup setup{nullptr, 0, 0, &scratch, 1};
    com::Ptr<IKvsSession> own;
    ASSERT_EQ(database->Login(u"ann", secret.c_str(), u"", &setup, u"here", 0, own.Out()), S_OK);
    com::Ptr<IKvsTransaction> root;
    OLECHAR* given = nullptr;
    // The real root must be fetched before GetRootTransaction is scripted below; afterwards the
    // script would answer this call too, with a root that is still null.
    ASSERT_EQ(own->GetRootTransaction(root.Out(), &given), S_OK);
    // The name comes from the COM task allocator and belongs to the caller, who frees it even
    // though only the transaction is wanted.
    CoTaskMemFree(given);
    // The copy of root takes a reference of its own and Detach passes that one to the caller, so
    // the test's pointer stays valid after the session has released its root.
    face_.Hooks().Script<&IKvsSession::GetRootTransaction>(
        [&](IKvsTransaction** transaction, OLECHAR** name) {
            *transaction = com::Ptr<IKvsTransaction>(root).Detach();
            *name = nullptr;
            return S_OK;
        });
    NXSESSION_HDLS* unnamed = Login();
    ASSERT_NE(unnamed, nullptr);
    // The capitals tell the two cases apart: "Root" earlier was the server's name for it, while
    // "ROOT" is the client's own, used when the name comes back null.
    EXPECT_EQ(std::u16string(NXGetSessionScenarioName_COM(unnamed)), u"ROOT");
}

TEST_F(LoginTest, AnAnswerThatWantsAZoneTypeGetsItOnlyWithASession) {
    // The top bit is clear, so this HRESULT counts as a success even when no session came with it.
    // The login therefore cannot go by the code alone and must look at the session pointer too.
    constexpr HRESULT kWantsZoneType = 0x003D2085;
    com::Ptr<IKvsDatabaseManager> manager =
        com::Ptr<IKvsDatabaseManager>::Attach(face_.NewDatabaseManager());
    com::Ptr<IKvsDatabase> database;
    ASSERT_EQ(manager->FindDatabase(u"Main", database.Out()), S_OK);
    bool withSession = true;
    face_.Hooks().Script<&IKvsDatabase3::Login3>(
        [&](LPCOLESTR user, LPCOLESTR password, LPCOLESTR scenario, VS_NotificationSetup* setup,
            LPCOLESTR host, const VS_TimeZoneInfo*, IKvsSession** session) {
            // The session comes from the first login form, which is not scripted, so it is a real
            // one of the face. With the flag off, the same answer is given but the session pointer
            // is left unset.
            if (withSession) {
                database->Login(user, password, scenario, setup, host, 0, session);
            }
            return kWantsZoneType;
        });
    std::vector<LONG> zoneTypes;
    face_.Hooks().Script<&IKvsSession::SetZoneType>([&](LONG type) {
        zoneTypes.push_back(type);
        return S_OK;
    });
    EXPECT_NE(Login(), nullptr);
    ASSERT_EQ(zoneTypes.size(), 1u);
    // Only the sign is checked; which type the client picks is left open.
    EXPECT_GE(zoneTypes[0], 0);

    withSession = false;
    EXPECT_EQ(Login(), nullptr);
    // Still one entry: the second login, which had no session, asked for no zone type.
    EXPECT_EQ(zoneTypes.size(), 1u);
}

// Either of two late steps of the login, the root transaction or the value lists, fails the whole
// login when refused. Each failure is cleared before the next, so that only one is at work at a
// time, and the last login shows that the face itself still accepts one.
TEST_F(LoginTest, NoRootMeansNoSession) {
    face_.Hooks().Inject<&IKvsSession::GetRootTransaction>(E_FAIL);
    EXPECT_EQ(Login(), nullptr);
    face_.Hooks().Clear<&IKvsSession::GetRootTransaction>();
    face_.Hooks().Inject<&IKvsSession::GetValueLists>(E_FAIL);
    EXPECT_EQ(Login(), nullptr);
    face_.Hooks().Clear<&IKvsSession::GetValueLists>();
    EXPECT_NE(Login(), nullptr);
}

TEST_F(LoginTest, AReleasedSessionIsUnknown) {
    NXSESSION_HDLS* session = Login();
    ASSERT_NE(session, nullptr);
    KCSmartPtr<APIServer> server = GetAPIObject<APIServer>(server_);
    EXPECT_EQ(server->SessionCount(), 1u);
    EXPECT_EQ(NXReleaseSession_COM(session), NXRC_OK);
    EXPECT_EQ(server->SessionCount(), 0u);
    // The handle is no longer known, so a second release answers -3 and changes nothing. A
    // subscription on a null session gives the same code in a later test.
    EXPECT_EQ(NXReleaseSession_COM(session), -3);
    EXPECT_EQ(NXGetRootTrn_COM(session), nullptr);
    EXPECT_EQ(NXGetSessionScenarioName_COM(session), nullptr);
}

TEST_F(LoginTest, FindingATransactionTwiceGivesTwoHandles) {
    NXSESSION_HDLS* session = Login();
    ASSERT_NE(session, nullptr);
    NXTRNHDL_HDLS* once = NXFindTransaction_COM(session, u"Root");
    NXTRNHDL_HDLS* twice = NXFindTransaction_COM(session, u"Root");
    ASSERT_NE(once, nullptr);
    ASSERT_NE(twice, nullptr);
    // Finding by name makes a new handle at each call, even for a name found before, and even for
    // the root, whose own handle stays a third one. Callers cannot compare handles to learn
    // whether they hold the same transaction.
    EXPECT_NE(once, twice);
    EXPECT_NE(once, NXGetRootTrn_COM(session));
    face_.Hooks().Inject<&IKvsSession::FindTransaction>(facetest::ServerCode(1));
    EXPECT_EQ(NXFindTransaction_COM(session, u"Other"), nullptr);
}

TEST_F(LoginTest, ConnectedUsersWithAndWithoutTheirHosts) {
    NXSESSION_HDLS* session = Login();
    ASSERT_NE(session, nullptr);
    // Starts at 9, which is neither flag value, so the check for 1 below can pass only if the
    // script really received the flag.
    BYTE askedSelf = 9;
    face_.Hooks().Script<&IKvsSession::GetConnectedUsers>(
        [&](BYTE includeSelf, VS_ConnectedUserVector* users) {
            askedSelf = includeSelf;
            users->count = 2;
            // The vector and its strings are allocated anew at each call, because out values of a
            // COM call pass to the receiver, who frees them.
            users->data = standin::dcom::TaskArray<VS_ConnectedUser>(2);
            users->data[0] = {TaskText(KCString(u"ann")), TaskText(KCString(u"here"))};
            users->data[1] = {TaskText(KCString(u"bob")), TaskText(KCString(u"there"))};
            return S_OK;
        });
    UINT count = 0;
    const NXChar** users = NXGetConnectedUsers_COM(session, 1, 1, &count);
    EXPECT_EQ(askedSelf, 1);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(std::u16string(users[0]), u"ann (here)");
    EXPECT_EQ(std::u16string(users[1]), u"bob (there)");
    users = NXGetConnectedUsers_COM(session, 0, 0, &count);
    EXPECT_EQ(askedSelf, 0);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(std::u16string(users[1]), u"bob");

    face_.Hooks().Inject<&IKvsSession::GetConnectedUsers>(E_FAIL);
    // The 7 shows that a refused call writes the count: it has to come back as 0 beside the null,
    // so that a caller looping up to the count touches nothing.
    count = 7;
    EXPECT_EQ(NXGetConnectedUsers_COM(session, 0, 1, &count), nullptr);
    EXPECT_EQ(count, 0u);
}

TEST_F(LoginTest, TheTimeZoneComesFromEitherSessionInterface) {
    NXSESSION_HDLS* session = Login();
    ASSERT_NE(session, nullptr);
    face_.Hooks().Script<&IKvsSession2::GetTimeZone>([](VS_TimeZoneInfo* zone) {
        zone->name = TaskText(KCString(u"Middle"));
        zone->bias = 60;  // one hour east, negated
        zone->daylightBias = 60;
        zone->daylightMonth = 3;
        zone->standardMonth = 10;
        return S_OK;
    });
    int offset = 0;
    EXPECT_EQ(std::u16string(NXGetSessionTimeZone_COM(session, &offset)), u"Middle");
    // The bias is in minutes and the offset in seconds with the sign turned: 60 * 60 = 3600
    // becomes -3600. The daylight fields filled in above add nothing to it.
    EXPECT_EQ(offset, -3600);

    // A server without the second session interface tells a zone type.
    face_.Hooks().Withhold(IKvsSession2::Iid);
    face_.Hooks().Script<&IKvsSession::GetZoneType>([](LONG* type) {
        *type = 3;
        return S_OK;
    });
    // A new session is needed, since the first one logged in while the second interface was still
    // to be had. Type 3 is then read as three hours: the name becomes "UTC+03:00" and the offset
    // -3 * 3600 = -10800.
    NXSESSION_HDLS* older = Login();
    ASSERT_NE(older, nullptr);
    EXPECT_EQ(std::u16string(NXGetSessionTimeZone_COM(older, &offset)), u"UTC+03:00");
    EXPECT_EQ(offset, -3 * 3600);
}

// A zone the server cannot tell is no zone: the entry point answers null
// in either string mode and leaves the offset as it was.
TEST_F(LoginTest, AZoneTheServerCannotTellIsNone) {
    struct Case {
        const char* name;
        std::function<void()> refuse;
    };
    // The order matters: the cases share one face and nothing is undone between them. The first
    // needs IKvsSession2 to be there so that its refusal is met, and the second then withholds
    // that interface.
    const Case cases[] = {
        {"the second session interface refuses",
         [this] { face_.Hooks().Inject<&IKvsSession2::GetTimeZone>(facetest::ServerCode(4711)); }},
        {"the older question is refused",
         [this] {
             face_.Hooks().Withhold(IKvsSession2::Iid);
             face_.Hooks().Inject<&IKvsSession::GetZoneType>(facetest::ServerCode(4711));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The refusal is set up before the login, so the session meets it from the start; the
        // login itself must still succeed.
        c.refuse();
        NXSESSION_HDLS* session = Login();
        ASSERT_NE(session, nullptr);
        for (const bool wide : {true, false}) {
            NXUseWideStrings(wide ? 1 : 0);
            int offset = 77;
            EXPECT_EQ(NXGetSessionTimeZone_COM(session, &offset), nullptr) << wide;
            EXPECT_EQ(offset, 77);
        }
        // The string mode is not tied to a session, so it is put back to wide for the next case,
        // whose login passes wide strings.
        NXUseWideStrings(1);
    }
}

TEST_F(LoginTest, LanguageAndMessages) {
    NXSESSION_HDLS* session = Login();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(std::u16string(NXGetSessionLanguage_COM(session)), u"");
    // This entry point answers 1 for success and 0 for failure, the reverse of those here that
    // return an error code with 0 for success.
    EXPECT_EQ(NXChangeSessionLanguage_COM(session, u"FRA"), 1);
    EXPECT_EQ(std::u16string(NXGetSessionLanguage_COM(session)), u"FRA");
    EXPECT_EQ(NXChangeSessionLanguage_COM(nullptr, u"FRA"), 0);
    // A language the server refuses is not the session's.
    face_.Hooks().Inject<&IKvsSession::SetLanguage>(facetest::ServerCode(4711), 1);
    EXPECT_EQ(NXChangeSessionLanguage_COM(session, u"DEU"), 0);
    EXPECT_EQ(std::u16string(NXGetSessionLanguage_COM(session)), u"FRA");

    // The client's own codes need no server.
    EXPECT_EQ(std::u16string(NXFormatMessage_COM(nullptr, -8, 0)),
              u"Invalid Host or COM server name.");
    std::u16string askedCode;
    face_.Hooks().Script<&IKvsSession2::FormatMessage2>(
        [&](const VS_ErrorInfo* error, BYTE withCode, OLECHAR** text) {
            askedCode = error->uniqueCode;
            *text = TaskText(KCString(withCode != 0 ? u"E42: broken" : u"broken"));
            return S_OK;
        });
    // The script chooses its text by the flag, so the prefix "E42: " shows that the last argument
    // reached the server as given. The call with 0 below gets the bare text.
    EXPECT_EQ(std::u16string(NXFormatMessage_COM(session, 4242, 1)), u"E42: broken");
    const ErrorInfo error{4242, 4242, 1, u"E42", -1};
    EXPECT_EQ(std::u16string(NXFormatError_COM(session, &error, 0)), u"broken");
    // The error's unique code must travel with it: the script saw "E42", not just the number 4242.
    EXPECT_EQ(askedCode, u"E42");
}

TEST_F(LoginTest, AMessageTextStaysWholeWhileAnotherThreadFormatsItsOwn) {
    NXSESSION_HDLS* session = Login();
    ASSERT_NE(session, nullptr);
    face_.Hooks().Script<&IKvsSession2::FormatMessage2>(
        [](const VS_ErrorInfo* error, BYTE, OLECHAR** text) {
            *text = TaskText(KCString::FromUTF8("text of " + std::to_string(error->code)));
            return S_OK;
        });
    KCSmartPtr<APISession> found = GetAPIObject<APISession>(session);
    ASSERT_TRUE(found);
    const ErrorInfo mine{5001, 5001, 1, u"", -1};
    // The pointer is kept, not copied, while another thread formats a message on the same session
    // object. With one buffer shared by all threads it would read "text of 5002" at the end.
    const NXChar* kept = found->FormatMessageW(mine, nullptr, false);
    std::thread other([&] {
        CoInitialize(nullptr);
        const ErrorInfo theirs{5002, 5002, 1, u"", -1};
        EXPECT_EQ(std::u16string(found->FormatMessageW(theirs, nullptr, false)), u"text of 5002");
        CoUninitialize();
    });
    // Joining first makes sure the other thread's formatting is over, so the comparison below is
    // made after any overwriting could have happened.
    other.join();
    EXPECT_EQ(std::u16string(kept), u"text of 5001");
}

TEST_F(LoginTest, PostedMessagesTravelWideWhateverTheCallersMode) {
    NXSESSION_HDLS* session = Login();
    ASSERT_NE(session, nullptr);
    std::u16string to;
    LONG number = 0;
    std::vector<std::u16string> texts;
    face_.Hooks().Script<&IKvsSession::PostMessage>(
        [&](LPCOLESTR user, LONG message, const VS_FieldValueVector* values) {
            to = user;
            number = message;
            // The list starts empty at each message, so the checks see only the values of the last
            // one posted.
            texts.clear();
            for (ULONG i = 0; i < values->count; ++i) {
                texts.push_back(KCString::FromUTF8(facetest::TextOf(values->data[i])).c_str());
            }
            return S_OK;
        });
    RecordField value{};
    value.type = NXFT_STRING;
    value.value.text = u"hello";
    NXPostMessage_COM(session, 7, &value, 1);
    // NXPostMessage_COM names no user, which reaches the server as an empty name, whereas
    // NXPostMessageToUser_COM sends the one it was given.
    EXPECT_EQ(to, u"");
    EXPECT_EQ(number, 7);
    EXPECT_EQ(texts, std::vector<std::u16string>{u"hello"});

    NXUseWideStrings(0);
    const char narrow[] = "h\xC3\xA9";
    // In narrow mode a text pointer typed NXChar is read as UTF-8 bytes, hence the cast. The three
    // bytes of this text arrive as two UTF-16 characters, "h" and U+00E9.
    value.value.text = reinterpret_cast<const NXChar*>(narrow);
    NXPostMessageToUser_COM(session, 8, &value, 1, reinterpret_cast<const NXChar*>("bob"));
    // Wide mode is restored before the checks and the calls below, which pass wide literals again.
    NXUseWideStrings(1);
    EXPECT_EQ(to, u"bob");
    EXPECT_EQ(texts, std::vector<std::u16string>{u"h\u00E9"});
    // The caller's value is left as it was.
    EXPECT_EQ(value.value.text, reinterpret_cast<const NXChar*>(narrow));

    // A null is the server's null, and a condition its native text, also
    // when given twice; the message takes the condition over.
    RecordField others[3] = {};
    others[0].type = NXFT_NULL;
    others[1].type = NXFT_CONDITION;
    others[1].value.condition = NXMakeNewConditionFromString_COM(u"code = \"NORTH\"");
    ASSERT_NE(others[1].value.condition, nullptr);
    // Both fields hold the same condition handle. Its text has to be taken for both before the
    // condition is used up, or the second field would have nothing left to send.
    others[2] = others[1];
    NXPostMessage_COM(session, 9, others, 3);
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"NULL", u"@@4@code@3@1@5@NORTH@0@",
                                                  u"@@4@code@3@1@5@NORTH@0@"}));
    // The handle no longer resolves once the message is posted, so a caller must not use it again
    // or release it.
    EXPECT_EQ(APICondition::GetAPIObject(others[1].value.condition), nullptr);

    // A message with a value that cannot be sent is not posted at all; the
    // condition beside it is used up all the same.
    for (const comtest::UnsendableValue& c : comtest::kUnsendableValues) {
        SCOPED_TRACE(c.what);
        RecordField refused[2] = {};
        // The condition comes first and the unsendable value second, so the refusal must not leave
        // an earlier field's condition behind.
        refused[0].type = NXFT_CONDITION;
        refused[0].value.condition = NXMakeNewConditionFromString_COM(u"code = \"NORTH\"");
        ASSERT_NE(refused[0].value.condition, nullptr);
        refused[1].type = c.type;
        refused[1].value.intValue = c.word;
        // Reset to 0 because the script would store 10 if the message got through; a 0 afterwards
        // proves that nothing was posted.
        number = 0;
        NXPostMessage_COM(session, 10, refused, 2);
        EXPECT_EQ(number, 0);
        EXPECT_EQ(APICondition::GetAPIObject(refused[0].value.condition), nullptr);
    }
}

TEST_F(LoginTest, OnlyAClasssFirstSubscriptionAndLastUnsubscriptionReachTheServer) {
    NXSESSION_HDLS* session = Login();
    ASSERT_NE(session, nullptr);
    std::vector<std::string> heard;
    face_.Hooks().Script<&IKvsSession::SubscribeToClass>(
        [&](LPCOLESTR cls, LONG mask, BYTE withSubclasses) {
            heard.push_back("+" + KCString(cls).AsUTF8() + "/" + std::to_string(mask) + "/" +
                            std::to_string(withSubclasses));
            return S_OK;
        });
    face_.Hooks().Script<&IKvsSession::UnsubscribeFromClass>([&](LPCOLESTR cls) {
        heard.push_back("-" + KCString(cls).AsUTF8());
        return S_OK;
    });
    face_.Hooks().Script<&IKvsSession::SubscribeToOperation>([&](LPCOLESTR operation, LONG mask) {
        heard.push_back("op " + KCString(operation).AsUTF8() + "/" + std::to_string(mask));
        return S_OK;
    });
    // The flag for subclasses is given as 2 but sent as 1: any value other than 0 has to reach the
    // server as a plain yes, as "+Person/3/1" shows.
    EXPECT_EQ(NXSubscribeToTableTriggers_COM(session, u"Person", 3, 2), 0);
    // Only counted, not sent, although its mask differs: the server keeps the 3 of the first call.
    // The count is now 2, so the first unsubscription brings it to 1 silently and the second to 0,
    // which sends "-Person".
    EXPECT_EQ(NXSubscribeToTableTriggers_COM(session, u"Person", 5, 0), 0);
    EXPECT_EQ(NXUnsubscribeToTableTriggers_COM(session, u"Person"), 0);
    EXPECT_EQ(NXUnsubscribeToTableTriggers_COM(session, u"Person"), 0);
    // Task was never subscribed to, yet the request is passed on and heard as "-Task"; only a
    // remaining subscription holds an unsubscription back.
    EXPECT_EQ(NXUnsubscribeToTableTriggers_COM(session, u"Task"), 0);
    // Operations are not counted as classes are: both of these equal calls reach the server.
    EXPECT_EQ(NXSubscribeToOperTriggers_COM(session, u"Raise", 1), 0);
    EXPECT_EQ(NXSubscribeToOperTriggers_COM(session, u"Raise", 1), 0);
    EXPECT_EQ(heard, (std::vector<std::string>{"+Person/3/1", "-Person", "-Task", "op Raise/1",
                                               "op Raise/1"}));

    // A refused subscription counts nothing: the next one asks again.
    face_.Hooks().Inject<&IKvsSession::SubscribeToClass>(facetest::ServerCode(7), 1);
    // The server's own code, 7, comes back to the caller. Had this attempt been counted, the next
    // call would pass for a second subscription and nothing would be heard.
    EXPECT_EQ(NXSubscribeToTableTriggers_COM(session, u"Task", 1, 0), 7);
    heard.clear();
    EXPECT_EQ(NXSubscribeToTableTriggers_COM(session, u"Task", 1, 0), 0);
    EXPECT_EQ(heard, std::vector<std::string>{"+Task/1/0"});
    EXPECT_EQ(NXSubscribeToTableTriggers_COM(nullptr, u"Task", 1, 0), -3);
}

TEST_F(LoginTest, TheMetaComesFromTheDatabaseOnceAndNativeTypesFromTheServer) {
    NXSESSION_HDLS* session = Login();
    ASSERT_NE(session, nullptr);
    NXMETA_HDLS* meta = NXGetSessionMeta_COM(session);
    ASSERT_NE(meta, nullptr);
    // A second question gives the same handle, so callers may keep it or ask again as they like.
    EXPECT_EQ(NXGetSessionMeta_COM(session), meta);
    EXPECT_EQ(std::u16string(NXGetMetaName_COM(meta)), u"People");
    EXPECT_EQ(NXGetSessionMeta_COM(nullptr), nullptr);

    face_.Hooks().Script<&IKvsDatabaseManager::ConvertNativeFieldType>(
        [](LONG nativeType, const VS_MetaModel*, VS_FieldType* type) {
            // Only type 5 gets an answer. For 99 the script reports success without setting a
            // type, and the caller is told NXFT_NONE, not a leftover of the call before.
            if (nativeType == 5) {
                *type = VS_FT_STRING;
            }
            return S_OK;
        });
    EXPECT_EQ(NXConvertNativeFieldType_COM(session, 5), NXFT_STRING);
    EXPECT_EQ(NXConvertNativeFieldType_COM(session, 99), NXFT_NONE);
}

}  // namespace
}  // namespace servertest
