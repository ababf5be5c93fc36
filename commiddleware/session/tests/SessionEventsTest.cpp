// A session's events end to end against the face: a change of a subscribed
// class reaches the session's own callback, polled in pull mode and pushed
// to the receiver in push mode, and a polling session goes without waiting
// on its poller.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "FaceTesting.h"
#include "InProcessServer.h"
#include "NXApi.h"
#include "NXMiddlewareRows.h"
#include "ServerTesting.h"
#include "registry/Shared.h"
#include "session/APISession_COM.h"

namespace servertest {
namespace {

using standin::dcom::InProcessServer;

struct Heard {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::u16string> classes;
};
Heard heard;

void OnSessionEvent(NXEvent* event, UserWord) {
    {
        std::lock_guard hold(heard.lock);
        if (event->type == NXEV_NOTIFICATION && event->argCount > 0) {
            heard.classes.emplace_back(event->args[0].value.text);
        }
    }
    heard.changed.notify_all();
}

class SessionEventsTest : public ServerTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        CatchEvents();
        heard.classes.clear();
        if (!GetParam()) {
            face_.Hooks().Withhold(IKvsDatabase4::Iid);
        }
        server_ = NXConnectServer_COM(u"", u"Vantrel");
        ASSERT_NE(server_, nullptr);
    }
    void TearDown() override {
        Shared::Instance().Clear({ComHandleKind::Transaction, ComHandleKind::Session});
    }

    // Makes a Person in Root through a login of the face's own.
    void WritePerson(const char16_t* name) {
        com::Ptr<IKvsDatabaseManager> manager =
            com::Ptr<IKvsDatabaseManager>::Attach(face_.NewDatabaseManager());
        com::Ptr<IKvsDatabase> database;
        ASSERT_EQ(manager->FindDatabase(u"Main", database.Out()), S_OK);
        const KCString secret = facetest::LogonForm(u"pw");
        LONG scratch = 0;
        VS_NotificationSetup setup{nullptr, 0, 0, &scratch, 1};
        com::Ptr<IKvsSession> writer;
        ASSERT_EQ(database->Login(u"ann", secret.c_str(), u"", &setup, u"here", 0, writer.Out()),
                  S_OK);
        com::Ptr<IKvsTransaction> root;
        OLECHAR* rootName = nullptr;
        ASSERT_EQ(writer->GetRootTransaction(root.Out(), &rootName), S_OK);
        CoTaskMemFree(rootName);
        OLECHAR* names[] = {const_cast<OLECHAR*>(u"name")};
        _VS_FieldValue values[1]{};
        values[0].type = VS_FT_STRING;
        values[0].value.strVal = const_cast<OLECHAR*>(name);
        const VS_StringVector nameVector{1, names};
        const VS_FieldValueVector valueVector{1, values};
        com::Ptr<IKvsObject> made;
        ASSERT_EQ(root->CreateObject(u"Person", &nameVector, &valueVector, 0, made.Out()), S_OK);
    }

    InProcessServer inProcess_{face_, u"Vantrel"};
    NXSERVER_HDLS* server_ = nullptr;
};

TEST_P(SessionEventsTest, ASubscribedChangeReachesTheSessionsCallback) {
    const KCString logonForm = KCString(u"pw").Encrypt(nullptr, nullptr);
    NXSESSION_HDLS* session =
        NXCreateSession_COM(server_, u"ann", logonForm.c_str(), u"Main", nullptr, u"");
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(GetAPIObject<APISession_COM>(session)->Polls(), GetParam());
    NXRegisterEventCallback_COM(session, &OnSessionEvent, 0);
    ASSERT_EQ(NXSubscribeToTableTriggers_COM(session, u"Person", 7, 0), 0);
    WritePerson(u"Gus");
    {
        std::unique_lock hold(heard.lock);
        ASSERT_TRUE(heard.changed.wait_for(hold, std::chrono::seconds(10),
                                           [] { return !heard.classes.empty(); }));
        EXPECT_EQ(heard.classes[0], u"Person");
    }
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(NXReleaseSession_COM(session), NXRC_OK);
    Shared::Instance().Clear({ComHandleKind::Transaction});
    // The poller's wait ends with the server's session, well inside its
    // join's limit.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
}

INSTANTIATE_TEST_SUITE_P(PullAndPush, SessionEventsTest, ::testing::Bool());

}  // namespace
}  // namespace servertest
