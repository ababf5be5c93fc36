// A session over a connection that answers from a script, for what the
// stand-in never does (refusing a subscription or a format context, sending
// notifications cut short), and the text of posted messages.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SQLCLIError.h"
#include "errors/NXErrors.h"
#include "events/NXMessagePoster.h"
#include "server/NXSERVERImpl.h"
#include "session/NXSESSIONImpl.h"
#include "testing/FakeConnection.h"
#include "testing/TestDoubles.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

using sqlmwtest::FakeConnection;
using sqlmwtest::Text;

// Refuses as many subscriptions as it is told to, and notes each one asked.
class SubscribingConnection : public FakeConnection {
  public:
    bool Subscribe(NotifType, const KCString& name, int, const KCString&,
                   SQLErrorPtr& err) override {
        subscribed.push_back(name.AsUTF8());
        err = nullptr;
        if (refusals == 0) {
            return true;
        }
        --refusals;
        err = new SQLCLIError(2050, KCString(u"subscription refused"), SQLErrorI::SEV_ERROR);
        return false;
    }

    int refusals = 0;
    std::vector<std::string> subscribed;
};

class FakeSessionTest : public ::testing::Test {
  protected:
    FakeSessionTest()
        : server_(std::make_unique<NXSERVERImpl>(KCSmartPtr<SQLSessionI>(new FakeConnection),
                                                 KCString(u"pc1"), KCString(u"Vantrel"),
                                                 KCString())),
          connection_(new SubscribingConnection),
          // The server deletes its session with it.
          session_(new NXSESSIONImpl(*server_, KCSmartPtr<SQLSessionI>(connection_),
                                     KCString(u"Ann"), KCString(u"Demo"), KCString())),
          root_(new NXTRNHDLImpl(*session_, session_, KCString(u"Root"), false, false)) {}
    ~FakeSessionTest() override { NXRegisterEventCallback(nullptr, nullptr, 0); }

    NXSESSION_HDLS* Handle() const { return session_->AsHandle<NXSESSION_HDLS>(); }

    std::unique_ptr<NXSERVERImpl> server_;
    SubscribingConnection* connection_;
    NXSESSIONImpl* session_;
    NXTRNHDLImpl* root_;
};

// A refused first subscription leaves its name uncounted, so that the next
// one asks the server again.
TEST_F(FakeSessionTest, ARefusedSubscriptionIsAskedForAgain) {
    connection_->refusals = 1;
    const auto table = reinterpret_cast<const NXChar*>("Part");
    EXPECT_EQ(NXSubscribeToTableTriggers(Handle(), table, 1, 0), 2050);
    EXPECT_EQ(Text(NXFormatMessage(nullptr, 2050, 0)), "subscription refused");
    EXPECT_EQ(NXSubscribeToTableTriggers(Handle(), table, 1, 0), 0);
    EXPECT_EQ(NXSubscribeToTableTriggers(Handle(), table, 1, 0), 0);
    EXPECT_EQ(connection_->subscribed, (std::vector<std::string>{"Part", "Part"}));
}

TEST_F(FakeSessionTest, ARefusedLanguageIsNoChange) {
    EXPECT_EQ(NXChangeSessionLanguage(Handle(), reinterpret_cast<const NXChar*>("FRA")), 0);
}

TEST_F(FakeSessionTest, NotificationsCutShortOrWithoutValuesChangeNothing) {
    std::vector<int> seen;
    NXRegisterEventCallback(
        nullptr,
        [](NXEvent* event, UserWord data) {
            reinterpret_cast<std::vector<int>*>(data)->push_back(event->nativeNumber);
        },
        reinterpret_cast<UserWord>(&seen));
    SQLValue name(KCString(u"Root"));
    SQLValue level = SQLValue::Of<SQLValueI::ULONG>(2);
    KCPointerVector<SQLValueI*> nameOnly;
    nameOnly.push_back(&name);
    KCPointerVector<SQLValueI*> levelOnly;
    levelOnly.push_back(&level);
    KCPointerVector<SQLValueI*> nullName;
    nullName.push_back(nullptr);
    nullName.push_back(&level);

    for (SQLNotifCallBackI::NotifID id : {108, 119, 120, 121, 122}) {
        session_->OnCall(id, nameOnly);
        session_->OnCall(id, KCPointerVector<SQLValueI*>());
    }
    session_->OnCall(121, nullName);
    session_->OnCall(123, levelOnly);
    EXPECT_TRUE(root_->Errors().empty());
    EXPECT_FALSE(root_->ErrorsPushed());
    EXPECT_TRUE(seen.empty());

    // An ordinary notification may have a missing value: it reads as null.
    session_->OnCall(130, nullName);
    EXPECT_EQ(seen, std::vector<int>{130});
}

// A connection on which every step of a session's opening succeeds, but
// for the preparation of `spoiled`, which gives what a reply changed on the
// way gives: the statement of another text (`madeAs`), or none and no error
// to say why (null).
class SpoilingConnection : public FakeConnection {
  public:
    SpoilingConnection(const char16_t* spoiled, const char16_t* madeAs)
        : spoiled_(spoiled), madeAs_(madeAs) {
        Answer(KCString(u"PRAGMA AutoVersionSubTrn FALSE; PRAGMA PushTrnErrors TRUE; "
                        u"PRAGMA AllowInvalidDowncasts TRUE; PRAGMA SetSessionScenarioName "
                        u"\"Root\"; CALL GetSessionID();"),
               {{KCString(u"id")}, {{SQLValue::Of<SQLValueI::LONG>(7)}}, {}, {}});
    }

    KCSmartPtr<SQLStatementI> Prepare(const KCString& sql, SQLErrorPtr& err) override {
        if (sql != spoiled_) {
            return FakeConnection::Prepare(sql, err);
        }
        if (madeAs_ == nullptr) {
            err = nullptr;
            return nullptr;
        }
        return FakeConnection::Prepare(KCString(madeAs_), err);
    }
    bool LogonDB(const KCString&, const KCString&, const KCString&, const KCFormatContext&,
                 SQLErrorPtr& err) override {
        err = nullptr;
        return true;
    }
    bool SetNotifCallBack(const KCSmartPtr<SQLNotifCallBackI>&, SQLErrorPtr& err) override {
        err = nullptr;
        return true;
    }

  private:
    KCString spoiled_;
    const char16_t* madeAs_;
};

// Every way the opening can fail leaves a code that is not 0, and its text.
TEST(SessionOpeningTest, AnOpeningThatFailsWithoutAServerErrorStillGivesACause) {
    struct Case {
        const char* name;
        const char16_t* spoiled;
        const char16_t* madeAs;
    };
    const Case cases[] = {
        {"the parameter of the root's opening", u"OPEN TRANSACTION :TrnName",
         u"OPEN TRANSACTION :TrnNbme"},
        {"a preparation", u"ROLLBACK TRANSACTION :TrnName", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NXSERVERImpl server(KCSmartPtr<SQLSessionI>(new SpoilingConnection(c.spoiled, c.madeAs)),
                            KCString(u"pc1"), KCString(u"Vantrel"), KCString());
        const auto text = [](const char* bytes) { return reinterpret_cast<const NXChar*>(bytes); };
        EXPECT_EQ(NXCreateSession(server.AsHandle<NXSERVER_HDLS>(), text("Ann"), text("pw"),
                                  text("Demo"), nullptr, text("")),
                  nullptr);
        EXPECT_EQ(NXGetLastSessionError(), NXRC_UNDEFINED_ERROR);
        EXPECT_EQ(Text(NXFormatMessage(nullptr, NXGetLastSessionError(), 0)), "Undefined error.");
    }
}

TEST(PostMessageStatementTest, UserHostAndArgumentsAreWrittenAsLiterals) {
    const std::string longName(300, 'u');
    RecordField args[] = {{NXFT_INT, {.intValue = -7}, 0},
                          {NXFT_BOOL, {.boolValue = 1}, 0},
                          {NXFT_DOUBLE, {.doubleValue = 1.5}, 0},
                          {NXFT_STRING, {.text = reinterpret_cast<const NXChar*>("say \"hi\"")}, 0},
                          {NXFT_NULL, {.intValue = -1}, 0},
                          {NXFT_INT, {.intValue = 0}, 0}};
    struct Case {
        INT id;
        const RecordField* args;
        UINT count;
        std::string toUser;
        std::string statement;
    };
    const std::vector<Case> cases = {
        {5, nullptr, 0, "anna (pc7)", "CALL PostMessage(5, 'anna', 'pc7')"},
        {5, nullptr, 0, "", "CALL PostMessage(5, '', '')"},
        {6, nullptr, 0, "anna", "CALL PostMessage(6, 'anna', '')"},
        {7, nullptr, 0, "anna (pc7", "CALL PostMessage(7, 'anna', 'pc7')"},
        {8, nullptr, 0, "anna (pc7, Plan) (x)", "CALL PostMessage(8, 'anna', 'pc7, Plan')"},
        {9, nullptr, 0, "O'Brien (pc'1)", "CALL PostMessage(9, 'O''Brien', 'pc''1')"},
        {10, nullptr, 0, "x'); CALL DropAll(); --",
         "CALL PostMessage(10, 'x''); CALL DropAll(); --', '')"},
        {11, args, 4, "", R"(CALL PostMessage(11, '', '', -7, TRUE, 1.5, "say ""hi"""))"},
        {12, nullptr, 3, "", "CALL PostMessage(12, '', '')"},
        {13, args + 4, 2, "", "CALL PostMessage(13, '', '', NULL, 0)"},
        {-1, nullptr, 0, longName, "CALL PostMessage(-1, '" + longName + "', '')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toUser);
        EXPECT_EQ(NXPostMessageStatement(c.id, c.args, c.count, KCString::FromUTF8(c.toUser),
                                         NXTakenConditions())
                      .value_or(KCString(u"(not sent)"))
                      .AsUTF8(),
                  c.statement);
    }
}

// What a posting connection saw, kept by the test and the connection alike,
// since the connection may go last on the poster's thread.
struct PostLog {
    std::mutex mutex;
    std::vector<std::string> texts;
    std::promise<void> connectionGone;
};

// Runs `onFirst` inside its first execution, as a callback that a
// notification read during a post runs on the poster's thread.
class PostingConnection : public FakeConnection {
  public:
    PostingConnection(std::shared_ptr<PostLog> log, std::function<void()> onFirst)
        : log_(std::move(log)), onFirst_(std::move(onFirst)) {}
    ~PostingConnection() override { log_->connectionGone.set_value(); }

    KCSmartPtr<SQLCursorI> Execute(const KCString& sql, ULONG*, SQLErrorPtr& err) override {
        err = nullptr;
        bool first = false;
        {
            std::lock_guard<std::mutex> lock(log_->mutex);
            log_->texts.push_back(sql.AsUTF8());
            first = log_->texts.size() == 1;
        }
        if (first) {
            onFirst_();
        }
        return nullptr;
    }

  private:
    const std::shared_ptr<PostLog> log_;
    const std::function<void()> onFirst_;
};

// The poster's own thread cannot wait for itself: finishing there lets the
// thread send what was queued and end on its own, keeping the connection
// until then.
TEST(MessagePosterTest, APosterEndedOnItsOwnThreadStillSendsWhatWasQueued) {
    auto log = std::make_shared<PostLog>();
    std::future<void> gone = log->connectionGone.get_future();
    std::promise<void> allQueued;
    std::unique_ptr<NXMessagePoster> poster;
    KCSmartPtr<SQLSessionI> connection(new PostingConnection(log, [&] {
        allQueued.get_future().wait();
        poster.reset();
    }));
    poster = std::make_unique<NXMessagePoster>(connection);
    connection = nullptr;
    for (const char16_t* text : {u"first", u"second", u"third"}) {
        poster->Post(KCString(text));
    }
    allQueued.set_value();

    ASSERT_EQ(gone.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(log->texts, (std::vector<std::string>{"first", "second", "third"}));
}

}  // namespace
