// The face's notifications: changes that land in Root told to the sessions
// that subscribed to their class, and what the store tells a session about
// its own requests, pushed into the client's sink on the sink's apartment or
// kept for the wait interface of a pull-mode login.
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "ComObjectBase.h"
#include "ComThreads.h"
#include "FaceNotifications.h"
#include "FaceTesting.h"
#include "KCSmartPtr.h"
#include "ServerObjects.h"
#include "StandinErrors.h"
#include "apartment/KCComApartment.h"
#include "interfaces/VSProxies.h"

namespace facetest {
namespace {

// One event as a sink or a wait received it: "code:arg,arg,...".
struct Told {
    DWORD thread = 0;
    LONG clientSession = 0;
    std::string text;
};

std::string EventText(const VS_SessionEvent& event) {
    std::string text = std::to_string(event.code) + ":";
    for (ULONG i = 0; i < event.args.count; ++i) {
        text += (i == 0 ? "" : ",") + KCString(event.args.data[i]).AsUTF8();
    }
    return text;
}

std::vector<std::string> TextsOf(const VS_NotificationBatch& batch, LONG clientSession) {
    std::vector<std::string> texts;
    for (ULONG i = 0; i < batch.count; ++i) {
        EXPECT_EQ(batch.data[i].kind, VS_NOTIFY_SESSION_EVENT);
        EXPECT_EQ(batch.data[i].payload.session.session, clientSession);
        texts.push_back(EventText(batch.data[i].payload.session.event));
    }
    return texts;
}

// A client's sink that records what reaches it and on which thread.
class RecordingSink final : public com::Implements<IKvsNotification> {
  public:
    explicit RecordingSink(std::shared_ptr<std::vector<Told>> told) : told_(std::move(told)) {}

    HRESULT OnNotifications(VS_NotificationBatch* batch) override {
        for (ULONG i = 0; i < batch->count; ++i) {
            const VS_SessionNotification& item = batch->data[i].payload.session;
            told_->push_back({GetCurrentThreadId(), item.session, EventText(item.event)});
        }
        return S_OK;
    }
    HRESULT ProcessWaitingMessages() override { return S_OK; }

  private:
    // Written on the sink's apartment thread only, while the server's
    // thread waits for the call.
    std::shared_ptr<std::vector<Told>> told_;
};

// A sink living in an apartment of its own, as the client's receiver does:
// the face holds a proxy of it.
class SinkApartment {
  public:
    SinkApartment() : apartment_(new KCComApartment) {
        EXPECT_TRUE(apartment_->Start());
        IUnknown* inApartment = nullptr;
        EXPECT_EQ(apartment_->CreateInstance(
                      [this](IUnknown*, REFIID iid, void** object) {
                          threadId_ = GetCurrentThreadId();
                          auto* sink = new RecordingSink(told_);
                          const HRESULT result = sink->QueryInterface(iid, object);
                          sink->Release();
                          return result;
                      },
                      IKvsNotification::Iid, proxy_.OutVoid(), &inApartment),
                  S_OK);
    }

    IKvsNotification* Proxy() const { return proxy_.Get(); }
    DWORD ThreadId() const { return threadId_; }
    // Read only while no call of the face is under way.
    const std::vector<Told>& Received() const { return *told_; }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const Told& told : *told_) {
            texts.push_back(told.text);
        }
        return texts;
    }
    void Stop() { apartment_->Stop(); }

  private:
    std::shared_ptr<std::vector<Told>> told_ = std::make_shared<std::vector<Told>>();
    KCSmartPtr<KCComApartment> apartment_;
    com::Ptr<IKvsNotification> proxy_;
    DWORD threadId_ = 0;
};

class FaceNotificationTest : public FaceTest {
  protected:
    // The test's thread is a client's: a single-threaded apartment.
    FaceNotificationTest() : FaceTest(std::string(kSchema) + kSignal) {
        CoInitialize(nullptr);
        RegisterVSProxy<IKvsNotification>();
    }
    ~FaceNotificationTest() override {
        UnregisterVSProxy<IKvsNotification>();
        CoUninitialize();
    }

    static constexpr char kSignal[] = R"(
signal Alarm
    arg level Int
end
user bob pw
)";

    static com::Ptr<IKvsTransaction> RootOf(IKvsSession* session) {
        com::Ptr<IKvsTransaction> root;
        OLECHAR* name = nullptr;
        EXPECT_EQ(session->GetRootTransaction(root.Out(), &name), S_OK);
        CoTaskMemFree(name);
        return root;
    }

    // Makes an object of `cls` in a child of `root` that lands in Root as
    // one change, then renames and deletes it in Root; its record id in *id.
    void MakeChangeDelete(IKvsTransaction* root, const char16_t* cls, LONG* id) {
        com::Ptr<IKvsTransaction> child = Begin(root, u"Make");
        Make(child.Get(), cls, u"name", u"Cy", id);
        ComRetVal<VS_ErrorInfoVector> errors;
        ASSERT_EQ(child->Commit(0, errors.Out()), S_OK);
        com::Ptr<IKvsObject> made;
        ASSERT_EQ(root->OpenObject(*id, made.Out()), S_OK);
        _VS_FieldValue renamed{};
        renamed.type = VS_FT_STRING;
        renamed.value.strVal = const_cast<OLECHAR*>(u"Cyd");
        ASSERT_EQ(made->SetValue(u"name", &renamed), S_OK);
        ASSERT_EQ(made->Delete(), S_OK);
    }

    static std::string Change(const char* cls, LONG id, int kind) {
        return "100:" + std::string(cls) + "," + std::to_string(id) + "," + std::to_string(kind);
    }
};

TEST_F(FaceNotificationTest, ChangesLandingInRootReachASubscribersSinkOnItsApartment) {
    SinkApartment sink;
    com::Ptr<IKvsSession> subscriber = LogInFor(sink.Proxy(), 0x1234);
    ASSERT_EQ(subscriber->SubscribeToClass(u"person", 7, 0), S_OK);

    com::Ptr<IKvsTransaction> writerRoot;
    com::Ptr<IKvsSession> writer = LogIn(&writerRoot);
    // A child's changes are told when they land in Root, not before.
    com::Ptr<IKvsTransaction> child = Begin(writerRoot.Get(), u"Edit");
    LONG inChild = 0;
    Make(child.Get(), u"Person", u"name", u"Dee", &inChild);
    EXPECT_TRUE(sink.Received().empty());
    LONG inRoot = 0;
    MakeChangeDelete(writerRoot.Get(), u"Person", &inRoot);
    ComRetVal<VS_ErrorInfoVector> errors;
    ASSERT_EQ(child->Commit(0, errors.Out()), S_OK);

    // A sink is called while the writer's call is under way.
    EXPECT_EQ(sink.Texts(), (std::vector<std::string>{
                                Change("Person", inRoot, 1), Change("Person", inRoot, 2),
                                Change("Person", inRoot, 3), Change("Person", inChild, 1)}));
    for (const Told& told : sink.Received()) {
        EXPECT_EQ(told.thread, sink.ThreadId());
        EXPECT_EQ(told.clientSession, 0x1234);
    }
}

TEST_F(FaceNotificationTest, TheMaskAndTheSubclassFlagChooseWhatIsTold) {
    struct Case {
        const char* name;
        const char16_t* subscribed;
        LONG mask;
        BYTE withSubclasses;
        bool thenUnsubscribed;
        const char16_t* changed;
        std::vector<int> kinds;
    };
    const std::vector<Case> cases = {
        {"every kind", u"Person", 7, 0, false, u"Person", {1, 2, 3}},
        {"made only", u"Person", 1, 0, false, u"Person", {1}},
        {"changed and deleted", u"Person", 6, 0, false, u"Person", {2, 3}},
        {"no kind", u"Person", 0, 1, false, u"Person", {}},
        {"a subclass without the flag", u"Person", 7, 0, false, u"Manager", {}},
        {"a subclass with the flag", u"Person", 7, 1, false, u"Manager", {1, 2, 3}},
        {"the subclass itself", u"Manager", 7, 0, false, u"Manager", {1, 2, 3}},
        {"an ancestor of the class", u"Manager", 7, 1, false, u"Person", {}},
        {"another class", u"Project", 7, 1, false, u"Person", {}},
        {"unsubscribed", u"Person", 7, 1, true, u"Person", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SinkApartment sink;
        com::Ptr<IKvsSession> subscriber = LogInFor(sink.Proxy(), 1);
        ASSERT_EQ(subscriber->SubscribeToClass(c.subscribed, c.mask, c.withSubclasses), S_OK);
        if (c.thenUnsubscribed) {
            ASSERT_EQ(subscriber->UnsubscribeFromClass(c.subscribed), S_OK);
        }
        com::Ptr<IKvsTransaction> root = RootOf(subscriber.Get());
        LONG id = 0;
        MakeChangeDelete(root.Get(), c.changed, &id);
        std::vector<std::string> expected;
        for (int kind : c.kinds) {
            expected.push_back(Change(KCString(c.changed).AsUTF8().c_str(), id, kind));
        }
        EXPECT_EQ(sink.Texts(), expected);
    }
}

TEST_F(FaceNotificationTest, AClassTheSchemaDoesNotHaveIsRefused) {
    SinkApartment sink;
    com::Ptr<IKvsSession> subscriber = LogInFor(sink.Proxy(), 1);
    EXPECT_EQ(subscriber->SubscribeToClass(u"Nobody", 7, 1),
              ServerCode(standin::kErrorUnknownName));
    EXPECT_EQ(subscriber->SubscribeToClass(nullptr, 7, 1), ServerCode(standin::kErrorUnknownName));
    // Withdrawing what was never subscribed changes nothing.
    EXPECT_EQ(subscriber->UnsubscribeFromClass(u"Person"), S_OK);
}

// What the store tells about a session's own request (here the event of a
// signal instance it evaluates) goes to that session's client alone.
TEST_F(FaceNotificationTest, WhatTheStoreTellsASessionGoesToItsOwnClient) {
    SinkApartment mine;
    SinkApartment other;
    com::Ptr<IKvsSession> session = LogInFor(mine.Proxy(), 5);
    com::Ptr<IKvsSession> bystander = LogInFor(other.Proxy(), 6);
    _VS_FieldValue level{};
    level.type = VS_FT_INT;
    level.value.lVal = 3;
    const VS_FieldValueVector arguments{1, &level};
    com::Ptr<IKvsSignalInstance> instance;
    ASSERT_EQ(session->CreateSignalInstance(u"Alarm", &arguments, nullptr, 0, instance.Out()),
              S_OK);
    LONG id = 0;
    ASSERT_EQ(instance->GetId(&id), S_OK);
    // Instances are made suspended; only a running one is raised.
    ASSERT_EQ(instance->Resume(), S_OK);
    ASSERT_EQ(instance->EvaluateNow(), S_OK);
    EXPECT_EQ(mine.Texts(), (std::vector<std::string>{"110:" + std::to_string(id) + ",Alarm"}));
    EXPECT_TRUE(other.Received().empty());
}

// A posted message reaches the sessions of the user it names, at the host
// it names, as the event of its number; never the poster's own session.
TEST_F(FaceNotificationTest, APostedMessageReachesTheSessionsOfTheUserItNames) {
    SinkApartment poster;
    SinkApartment annHere;
    SinkApartment annThere;
    SinkApartment bobHere;
    com::Ptr<IKvsSession> posting = LogInFor(poster.Proxy(), 1);
    com::Ptr<IKvsSession> sessions[] = {LogInFor(annHere.Proxy(), 2),
                                        LogInFor(annThere.Proxy(), 3, nullptr, u"ann", u"there"),
                                        LogInFor(bobHere.Proxy(), 4, nullptr, u"bob", u"here")};
    struct Case {
        const char16_t* addressee;
        std::vector<std::size_t> told;  // of annHere, annThere, bobHere
    };
    const Case cases[] = {
        {u"", {1, 1, 1}},           {u"ann", {1, 1, 0}},           {u"ANN (There)", {0, 1, 0}},
        {u"bob (here)", {0, 0, 1}}, {u"ann (nowhere)", {0, 0, 0}}, {u"carl", {0, 0, 0}},
    };
    _VS_FieldValue values[3]{};
    values[0].type = VS_FT_STRING;
    values[0].value.strVal = const_cast<OLECHAR*>(u"disk");
    values[1].type = VS_FT_INT;
    values[1].value.lVal = 7;
    values[2].type = VS_FT_NULL;
    const VS_FieldValueVector message{3, values};
    std::vector<std::size_t> before(3, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(KCString(c.addressee).AsUTF8());
        ASSERT_EQ(posting->PostMessage(c.addressee, 105, &message), S_OK);
        const SinkApartment* sinks[] = {&annHere, &annThere, &bobHere};
        for (std::size_t i = 0; i < 3; ++i) {
            const std::vector<std::string> texts = sinks[i]->Texts();
            EXPECT_EQ(texts.size() - before[i], c.told[i]) << i;
            if (texts.size() > before[i]) {
                EXPECT_EQ(texts.back(), "105:disk,7,");
            }
            before[i] = texts.size();
        }
    }
    EXPECT_TRUE(poster.Received().empty());
}

TEST_F(FaceNotificationTest, APostedMessageWhoseValuesCannotBeReadIsRefused) {
    SinkApartment other;
    com::Ptr<IKvsSession> posting = LogInFor(nullptr, 1);
    com::Ptr<IKvsSession> listening = LogInFor(other.Proxy(), 2);
    _VS_FieldValue unknown{};
    unknown.type = static_cast<VS_FieldType>(999);
    struct Case {
        const char* name;
        VS_FieldValueVector values;
        HRESULT expected;
    };
    const Case cases[] = {
        {"a count beyond no data", {2, nullptr}, E_INVALIDARG},
        {"a value of no known type", {1, &unknown}, ServerCode(standin::kErrorBadParameter)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(posting->PostMessage(u"", 105, &c.values), c.expected) << c.name;
    }
    EXPECT_TRUE(other.Received().empty());
    // No values at all is a message without arguments.
    EXPECT_EQ(posting->PostMessage(u"", 106, nullptr), S_OK);
    EXPECT_EQ(other.Texts(), (std::vector<std::string>{"106:"}));
}

TEST_F(FaceNotificationTest, APullModeSessionWaitsForItsEventsUntilItEnds) {
    // The fourth login pushes nothing, whatever sink its set-up names.
    SinkApartment ignored;
    com::Ptr<IKvsWaitForNotifications> wait;
    com::Ptr<IKvsSession> session = LogInFor(ignored.Proxy(), 77, &wait);
    ASSERT_EQ(session->SubscribeToClass(u"Person", 1, 0), S_OK);

    com::Ptr<IKvsTransaction> writerRoot;
    com::Ptr<IKvsSession> writer = LogIn(&writerRoot);
    LONG first = 0;
    LONG second = 0;
    Make(writerRoot.Get(), u"Person", u"name", u"Eve", &first);
    Make(writerRoot.Get(), u"Person", u"name", u"Fay", &second);
    {
        ComRetVal<VS_NotificationBatch> batch;
        ASSERT_EQ(wait->WaitForNotifications(batch.Out()), S_OK);
        EXPECT_EQ(
            TextsOf(batch.Get(), 77),
            (std::vector<std::string>{Change("Person", first, 1), Change("Person", second, 1)}));
    }
    EXPECT_TRUE(ignored.Received().empty());

    // A wait under way when the session goes answers an empty batch, so
    // that the client's poller stops; the wait does not keep the session.
    std::promise<void> waiting;
    auto answered = std::async(std::launch::async, [&] {
        ComRetVal<VS_NotificationBatch> batch;
        waiting.set_value();
        const HRESULT result = wait->WaitForNotifications(batch.Out());
        return std::make_pair(result, batch.Get().count);
    });
    waiting.get_future().wait();
    session = nullptr;
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto [result, count] = answered.get();
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(count, 0u);
    // And so does every later wait.
    ComRetVal<VS_NotificationBatch> after;
    EXPECT_EQ(wait->WaitForNotifications(after.Out()), S_OK);
    EXPECT_EQ(after.Get().count, 0u);
}

// A login with neither a sink nor a wait interface has no one to tell: its
// events are dropped rather than gathered for the session's whole life.
TEST(SessionEventsTest, OnlyAPullModeSessionKeepsWhatItHasNoSinkFor) {
    using standin::dcom::FaceEvent;
    using standin::dcom::SessionEvents;
    const std::vector<FaceEvent> events{{105, {u"a", u"b"}}};
    struct Case {
        bool keptForWait;
        std::vector<std::string> waited;
    };
    // Without a wait interface, a wait answers at once with nothing.
    for (const Case& c : {Case{true, {"105:a,b", "105:a,b"}}, Case{false, {}}}) {
        SessionEvents session(nullptr, 9, c.keptForWait);
        session.Send(events);
        session.Send(events);
        ComRetVal<VS_NotificationBatch> batch;
        session.Wait(batch.Get());
        EXPECT_EQ(TextsOf(batch.Get(), 9), c.waited) << c.keptForWait;
    }
}

// A client whose sink went away loses its events; the writer does not
// notice.
TEST_F(FaceNotificationTest, ASinkThatCannotBeReachedLeavesTheWriterAlone) {
    SinkApartment sink;
    com::Ptr<IKvsSession> subscriber = LogInFor(sink.Proxy(), 1);
    ASSERT_EQ(subscriber->SubscribeToClass(u"Person", 7, 1), S_OK);
    sink.Stop();
    com::Ptr<IKvsTransaction> root = RootOf(subscriber.Get());
    LONG id = 0;
    MakeChangeDelete(root.Get(), u"Person", &id);
    EXPECT_TRUE(sink.Received().empty());
    EXPECT_EQ(Committed(u"SELECT name FROM Person ORDER BY id"),
              (std::vector<std::string>{"Ada", "Bob"}));
}

TEST_F(FaceNotificationTest, APasswordTravelsUnderTheLoginsKey) {
    struct Case {
        const char* name;
        KCString sent;
        HRESULT expected;
    };
    const KCString wrongKey(u"another key");
    const std::vector<Case> cases = {
        {"under the key", LogonForm(u"pw"), S_OK},
        {"logon form without the key", KCString(u"pw").Encrypt(nullptr, nullptr),
         ServerCode(standin::dcom::kLoginWrongPassword)},
        {"under another key", KCString(u"pw").Encrypt(&wrongKey, nullptr),
         ServerCode(standin::dcom::kLoginWrongPassword)},
        {"as it is", KCString(u"pw"), ServerCode(standin::dcom::kLoginWrongPassword)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VS_NotificationSetup setup{};
        com::Ptr<IKvsSession> session;
        EXPECT_EQ(database_->Login(u"ann", c.sent.c_str(), u"", &setup, u"here", 0, session.Out()),
                  c.expected);
        EXPECT_EQ(session.Get() != nullptr, c.expected == S_OK);
    }
}

}  // namespace
}  // namespace facetest
