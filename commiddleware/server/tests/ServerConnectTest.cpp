// Connecting to the face and disconnecting, by the roads that the host and
// server names select.
#include <gtest/gtest.h>

#include <string>

#include "InProcessServer.h"
#include "NXMiddlewareRows.h"
#include "ServerTesting.h"
#include "registry/Shared.h"

namespace servertest {
namespace {

using standin::dcom::InProcessServer;

class ConnectTest : public ServerTest {
  protected:
    InProcessServer inProcess_{face_, u"Vantrel"};
};

TEST_F(ConnectTest, NamesSelectTheServerRunningInThisProcess) {
    CatchEvents();
    struct Case {
        const char16_t* host;
        const char16_t* server;
        bool connects;
    };
    const Case cases[] = {
        {u"", u"Vantrel", true},
        // A prefix before ":" leaves the machine name, here none.
        {u"pfx:", u"Vantrel", true},
        {u"", u"pfx:Vantrel", true},
        // Only the host loses its prefix when both have one.
        {u"pfx:", u"pfx:Vantrel", false},
        // Launcher mode on the local machine, which runs the server itself.
        {u"&", u"Vantrel", true},
        {u"", u"Other", false},
        {u"", u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            std::string(c.host, c.host + std::char_traits<char16_t>::length(c.host)) + "|" +
            std::string(c.server, c.server + std::char_traits<char16_t>::length(c.server)));
        Shared::Instance().SetLastError(ComLastError::Connect, 0);
        NXSERVER_HDLS* server = NXConnectServer_COM(c.host, c.server);
        EXPECT_EQ(server != nullptr, c.connects);
        if (server != nullptr) {
            EXPECT_EQ(LastConnectError(), 0);
            EXPECT_EQ(NXDisconnectServer_COM(server), NXRC_OK);
        } else {
            EXPECT_EQ(LastConnectError(), -8);
        }
    }
}

TEST_F(ConnectTest, ADisconnectedHandleIsUnknown) {
    NXSERVER_HDLS* server = NXConnectServer_COM(u"", u"Vantrel");
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(NXDisconnectServer_COM(server), NXRC_OK);
    EXPECT_EQ(NXDisconnectServer_COM(server), NXRC_INVALID_HANDLE);
    EXPECT_EQ(NXDisconnectServer_COM(nullptr), NXRC_INVALID_HANDLE);
}

TEST_F(ConnectTest, AnotherInterfaceVersionRefusesEveryAttempt) {
    face_.SetInterfaceVersion(4.2);
    for (int attempt = 0; attempt < 2; ++attempt) {
        Shared::Instance().SetLastError(ComLastError::Connect, 0);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(NXConnectServer_COM(u"", u"Vantrel"), nullptr);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "NXAPI MSG: IDL Versions doesn't match. SVR:4.2  NXAPI:4.15\n");
        EXPECT_EQ(LastConnectError(), -7);
    }
}

TEST_F(ConnectTest, AManagerThatFailsEveryCallIsNotConnected) {
    CatchEvents();
    face_.Hooks().Inject<&IKvsDatabaseManager::GetInterfaceVersion>(E_UNEXPECTED);
    EXPECT_EQ(NXConnectServer_COM(u"", u"Vantrel"), nullptr);
    EXPECT_EQ(LastConnectError(), -8);
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0].type, NXEV_COM_CALL_FAILED);
    EXPECT_EQ(Received()[0].text, u"Error: 8000FFFF");
}

TEST_F(ConnectTest, TheClientApiReachesThisRoadByPrefixAndByOption) {
    for (const char16_t* host : {u"com:", u"COM:"}) {
        NXSERVER_HDLS* server = NXConnectServer(host, u"Vantrel");
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(NXGetMiddlewareInUse(), NXMW_COM);
        EXPECT_EQ(NXDisconnectServer(server), NXRC_OK);
    }
    NXSERVER_HDLS* server = NXConnectServer(u"", u"com:Vantrel");
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(NXDisconnectServer(server), NXRC_OK);
}

}  // namespace
}  // namespace servertest
