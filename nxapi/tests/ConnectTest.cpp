// NXConnectServer and NXDisconnectServer over loopback against the stand-in:
// the host string, the choice of middleware, the call log's lines and the
// profiling report at the last disconnect.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "LogFiles.h"
#include "NXApi.h"
#include "NXCallLog.h"
#include "NXDispatch.h"
#include "NXMiddlewareRows.h"
#include "NXOptions.h"
#include "SQLCLISession.h"
#include "StandinServer.h"
#include "server/NXSERVERImpl.h"

namespace {

using Strings = std::vector<std::string>;

const NXChar* Api(const std::string& text) {
    return reinterpret_cast<const NXChar*>(text.c_str());
}

void DropEvent(NXEvent*, UserWord) {}

class ConnectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SQLCLISession::SetConnectPacingForTesting({.retryPauseMs = 1, .daemonLimitMs = 1000});
        // A COM attempt that reaches no server raises an error event, thrown
        // to a caller without a process-wide callback.
        NXRegisterEventCallback_COM(nullptr, &DropEvent, 0);
        ASSERT_TRUE(standin_.Start());
    }

    void TearDown() override {
        if (closedPort_ >= 0) {
            close(closedPort_);
        }
        for (NXSERVER_HDLS* server : open_) {
            NXDisconnectServer(server);
        }
        glbLogFileName = KCString();
        glbProfilingFileName = KCString();
        glbUseCOM = false;
        glbImplIndex.store(0);
        NXResetCallLogForTesting();
        SQLCLISession::SetConnectPacingForTesting({});
    }

    std::string Port() const { return std::to_string(standin_.DaemonPort()); }
    // The stand-in's address with its daemon port; every request gives up
    // after a while instead of hanging a broken test.
    std::string Host() const { return "127.0.0.1;Port=" + Port() + ";Timeout=5000"; }

    NXSERVER_HDLS* Connect(const std::string& host, const std::string& server = "Vantrel") {
        NXSERVER_HDLS* handle = NXConnectServer(Api(host), Api(server));
        if (handle != nullptr) {
            open_.push_back(handle);
        }
        return handle;
    }

    int Disconnect(NXSERVER_HDLS* server) {
        std::erase(open_, server);
        return NXDisconnectServer(server);
    }

    // A daemon address at which nothing listens: a port held bound without
    // listening, so that no other program can take it while the test runs.
    std::string UnreachableHost() {
        closedPort_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (closedPort_ < 0 ||
            bind(closedPort_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            getsockname(closedPort_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no port to hold";
        }
        return "127.0.0.1;Port=" + std::to_string(ntohs(address.sin_port)) + ";Timeout=5000";
    }

    // The call log's lines after its banner.
    static Strings LogLines(const std::string& file) {
        std::istringstream text(nxtest::ReadFile(file));
        Strings lines;
        for (std::string line; std::getline(text, line);) {
            if (line.rfind("***", 0) != 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    standin::StandinServer standin_;
    nxtest::ScratchFolder folder_;
    std::vector<NXSERVER_HDLS*> open_;
    int closedPort_ = -1;
};

TEST_F(ConnectTest, TheHostStringGivesTheHostAndTheClientsOptions) {
    struct Case {
        std::string given;
        std::string host;
        std::string options;
    };
    const std::vector<Case> cases = {
        {Host(), "127.0.0.1", "Port=" + Port() + ";Timeout=5000;NoReconnect"},
        {"\\\\127.0.0.1;Port=" + Port(), "127.0.0.1", "Port=" + Port() + ";NoReconnect"},
        // "&" is the local machine, which the SQL client finds by no name.
        {"&;Port=" + Port(), "", "Port=" + Port() + ";NoReconnect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        NXSERVER_HDLS* handle = Connect(c.given);
        ASSERT_NE(handle, nullptr) << NXGetLastConnectError();
        const NXSERVERImpl* server = NXAbstractImpl::Find<NXSERVERImpl>(handle).get();
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(server->Host().AsUTF8(), c.host);
        EXPECT_EQ(server->ServerName().AsUTF8(), "Vantrel");
        EXPECT_EQ(server->Options().AsUTF8(), c.options);
        EXPECT_EQ(Disconnect(handle), 0);
    }
    // A connection without a database, user or password, which never asks
    // the server to keep it for a reconnection.
    std::vector<standin::Request> logons = standin_.Log().Requests(0);
    ASSERT_EQ(logons.size(), cases.size());
    EXPECT_EQ(logons[0].text.AsUTF8(), "*");
    EXPECT_EQ(logons[0].name.AsUTF8(), "");
    EXPECT_TRUE(standin_.Log().Requests(18).empty());
}

TEST_F(ConnectTest, AnUnreachableDaemonGivesNoServerTheSQLMiddlewareAndItsError) {
    glbLogFileName = KCString::FromUTF8(folder_.File("calls.log"));
    const std::string host = UnreachableHost();
    const std::string guid = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";
    EXPECT_EQ(Connect(host, guid), nullptr);
    EXPECT_EQ(NXGetMiddlewareInUse(), NXMW_SQL);
    EXPECT_EQ(NXGetLastConnectError(), 6205);
    // The SQL attempt first, then the fallback to the COM daemon of a machine
    // that does not answer.  The SQL line only quotes the parsed names; the
    // COM line prints the caller's arguments as API strings, which hide a
    // braced GUID.  The COM attempt's error event reaches the process-wide
    // callback inside the call.
    EXPECT_EQ(
        LogLines(folder_.File("calls.log")),
        (Strings{"NXConnectServer[SQL](hostName=\"127.0.0.1\", serverName=\"" + guid + "\")",
                 " retH=0",
                 "NXConnectServer[COM](prmHostNameP=\"" + host + "\", prmServerNameP=\"{GUID}\")",
                 " |__DispatchEvent__(\"(global)\"=(global), *eventP={1, -2147416390, 0, "
                 "[{9, \"RPC error: 800106BA\"}]})",
                 " | ", " retH=0"}));
}

TEST_F(ConnectTest, AskingForCOMTriesNoSQL) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"com:" + Host(), "Vantrel"},
        {"COM:" + Host(), "Vantrel"},
        {Host(), "Com:Vantrel"},
    };
    for (const auto& [host, server] : cases) {
        SCOPED_TRACE(host + " " + server);
        glbImplIndex.store(0);
        EXPECT_EQ(Connect(host, server), nullptr);
        EXPECT_EQ(NXGetMiddlewareInUse(), NXMW_COM);
    }
    glbUseCOM = true;
    glbImplIndex.store(0);
    EXPECT_EQ(Connect(Host()), nullptr);
    EXPECT_EQ(NXGetMiddlewareInUse(), NXMW_COM);
    EXPECT_TRUE(standin_.DaemonLookups().empty());

    // The choice is open again at the next connect while no server is open.
    glbUseCOM = false;
    ASSERT_NE(Connect(Host()), nullptr);
    EXPECT_EQ(NXGetMiddlewareInUse(), NXMW_SQL);
    EXPECT_EQ(NXGetLastConnectError(), 0);
}

TEST_F(ConnectTest, WhileSQLServersAreOpenNothingFallsBackToCOM) {
    glbLogFileName = KCString::FromUTF8(folder_.File("calls.log"));
    NXSERVER_HDLS* first = Connect(Host());
    ASSERT_NE(first, nullptr);
    NXSERVER_HDLS* second = Connect(Host());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(glbImplIndex.load(), 2);

    // Asking for COM now is refused at once, without a line.
    EXPECT_EQ(Connect("com:" + Host()), nullptr);
    // A server that the daemon does not know fails on the SQL road only.
    EXPECT_EQ(Connect(Host(), "Nowhere"), nullptr);
    EXPECT_EQ(glbImplIndex.load(), 2);
    EXPECT_EQ(NXGetLastConnectError(), 6204);

    Strings lines = LogLines(folder_.File("calls.log"));
    EXPECT_EQ(std::count_if(
                  lines.begin(), lines.end(),
                  [](const std::string& line) { return line.find("[COM]") != std::string::npos; }),
              0);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.rfind("NXConnectServer[SQL]", 0) == 0;
                            }),
              3);
}

TEST_F(ConnectTest, DisconnectWritesItsLinesAndForgetsTheHandle) {
    NXSERVER_HDLS* server = Connect(Host());
    ASSERT_NE(server, nullptr);
    glbLogFileName = KCString::FromUTF8(folder_.File("calls.log"));
    auto* unknown = reinterpret_cast<NXSERVER_HDLS*>(std::uintptr_t{0x7FFFFF00});
    // No handle is no open server; it is answered without a log line.
    EXPECT_EQ(NXDisconnectServer(nullptr), -3);
    EXPECT_EQ(NXDisconnectServer(unknown), -3);
    EXPECT_EQ(Disconnect(server), 0);
    EXPECT_EQ(NXDisconnectServer(server), -3);
    // Each disconnect of an unknown handle forgot its id, so the same value
    // is numbered anew when it is seen again.
    EXPECT_EQ(LogLines(folder_.File("calls.log")),
              (Strings{"NXDisconnectServer[SQL](prmServerH=1)", " ret=-3",
                       "NXDisconnectServer[SQL](prmServerH=2)", " ret=0",
                       "NXDisconnectServer[SQL](prmServerH=3)", " ret=-3"}));
    // The server's connection was logged off.
    EXPECT_TRUE(standin_.Log().WaitFor(
        [](const std::vector<standin::Request>& requests) {
            return std::any_of(requests.begin(), requests.end(),
                               [](const standin::Request& r) { return r.code == 1; });
        },
        30000));
}

TEST_F(ConnectTest, TheLastDisconnectAppendsTheProfilingReport) {
    nxtest::FixedClock clock;
    const std::string report = folder_.File("profile.txt");
    glbProfilingFileName = KCString::FromUTF8(report);
    NXSERVER_HDLS* first = Connect(Host());
    NXSERVER_HDLS* second = Connect(Host());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Counted, not logged.
    EXPECT_EQ(glbImplIndex.load(), 2);
    NXGetDBLanguage(first, Api("Main"));

    EXPECT_EQ(Disconnect(first), 0);
    EXPECT_EQ(NXDisconnectServer(first), -3);
    EXPECT_FALSE(std::filesystem::exists(report));
    EXPECT_EQ(Disconnect(second), 0);
    const std::string text = nxtest::ReadFile(report);
    EXPECT_NE(text.find("*** Profiling via SQL on 2026-03-14 15:09:26"), std::string::npos) << text;
    EXPECT_NE(text.find("\nNXGetDBLanguage\t1\n"), std::string::npos) << text;
}

}  // namespace
