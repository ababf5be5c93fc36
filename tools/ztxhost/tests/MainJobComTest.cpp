// The main job over the first deliverable's COM road, as scripts/run-main.sh
// runs it: the host program, in a process of its own, reaches the server's
// DCOM face through the registry file of the COM stand-in, which names the
// face's in-process library over a store of the sample order book.  Each run
// is a process of its own, so each starts from the sample as it is written.
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "KCString.h"
#include "StoreFileLock.h"
#include "ZTXTempFolder.h"

namespace {

using hosttest::Golden;
using hosttest::HostOutput;
using hosttest::kDeliverable;
using hosttest::ReadFile;
using hosttest::Replaced;
using hosttest::WithoutLines;
using hosttest::WithoutPath;

const std::string kHostProgram = ZTXHOST_PROGRAM_PATH;

// The registry file's text that names `face` as the server of both of the
// face's classes, over the sample's schema, in memory or in `store`.
std::string RegistryText(const std::string& face,
                         const std::string& schema = STANDIN_SAMPLES_DIR "/orderbook.schema",
                         const std::string& store = "") {
    std::string text = "ZTXREG 1\n";
    for (const char* clsid :
         {"6B765301-5653-4B56-8A20-565300000001", "6B765302-5653-4B56-8A20-565300000002"}) {
        text += std::string("[HKCR\\CLSID\\{") + clsid + "}\\InprocServer32]\n@ = \"" + face +
                "\"\n\"Schema\" = \"" + schema + "\"\n";
        if (!store.empty()) {
            text += "\"Store\" = \"" + store + "\"\n";
        }
    }
    return text;
}

// The COM middleware takes the password in its logon form.
std::string LogonForm(const char16_t* password) {
    return KCString(password).Encrypt(nullptr, nullptr).AsUTF8();
}

// A connect step to the face as Admin; the COM road reports the database as
// it was given, so the step names it.
std::string ComConnect(const std::string& host, const std::string& server = "Vantrel",
                       const char16_t* password = u"secret") {
    return "connect Host=" + host + " Server=" + server +
           " User=Admin Database=Demo Password=" + LogonForm(password);
}

class MainJobComTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(folder_.Path().empty()); }

    // The host program over the deliverable with `steps`, in a process whose
    // environment names `registry` and the client API's `options`.
    HostOutput RunHost(const std::string& registry, const std::string& options,
                       const std::string& steps) const {
        const std::string stepFile = folder_.Write("steps", steps);
        const std::string out = folder_.Path() + "/out";
        const std::string err = folder_.Path() + "/err";
        const std::string command = "ZTX_REGISTRY_FILE='" + registry + "' REZEZUVIV_OPTIONS='" +
                                    options + "' '" + kHostProgram + "' --steps '" + stepFile +
                                    "' '" + kDeliverable + "' >'" + out + "' 2>'" + err + "'";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
    }

    std::string FaceRegistry() const {
        return folder_.Write("face.reg", RegistryText(DCOM_FACE_MODULE_PATH));
    }

    ztxtest::TempFolder folder_;
};

// The three ways a process comes to the COM middleware.  No SQL stand-in
// runs: nothing answers at port 1, so the SQL road's connect fails.
struct WayCase {
    const char* what;
    std::string host;
    std::string options;
    bool sqlTried;
};

const WayCase kWays[] = {
    {"\"com:\" before the host", "com:", "", false},
    {"UseCOM among the client API's options", "", "/UseCOM", false},
    {"the fallback when no SQL server answers", "localhost;Port=1", "", true},
};

TEST_F(MainJobComTest, EachWayOfChoosingComReachesTheFace) {
    const std::string registry = FaceRegistry();
    for (const WayCase& c : kWays) {
        const std::string log = folder_.Path() + "/calls.log";
        std::remove(log.c_str());
        const HostOutput run = RunHost(registry, c.options + " /LogFile:\"" + log + "\"",
                                       ComConnect(c.host) + "\nclose\n");
        EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
        EXPECT_NE(run.out.find("Database       \"Demo\""), std::string::npos) << c.what;
        const std::string calls = ReadFile(log);
        EXPECT_EQ(calls.find("NXConnectServer[SQL]") != std::string::npos, c.sqlTried)
            << c.what << "\n"
            << calls;
        EXPECT_NE(calls.find("NXConnectServer[COM]"), std::string::npos) << c.what;
        EXPECT_NE(calls.find("NXDisconnectServer[COM]"), std::string::npos) << c.what;
    }
}

TEST_F(MainJobComTest, TheSessionReadsAsTheSqlGoldenFilesEveryWay) {
    const std::string session = ReadFile(MAIN_JOB_STEPS);
    ASSERT_FALSE(session.empty()) << MAIN_JOB_STEPS;
    const std::string registry = FaceRegistry();
    const std::string sqlHost = "Host           \"127.0.0.1;Port=<port>;Timeout=30000\"";
    for (const WayCase& c : kWays) {
        const HostOutput run =
            RunHost(registry, c.options, "info\n" + ComConnect(c.host) + "\n" + session);
        EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
        // Only the Host property, as the connect gave it, tells the roads
        // apart.
        const std::string comHost = "Host           \"" + c.host + ";Timeout=30000\"";
        EXPECT_EQ(Replaced(WithoutPath(run.out), comHost, sqlHost), Golden("main-job.txt"))
            << c.what;
        EXPECT_EQ(WithoutLines(run.err, "VantClass"), Golden("main-job-warnings.txt")) << c.what;
    }
}

// An iteration that selects nothing, a vector's count and the rest of the
// steps over many objects print over COM what they print over SQL.
TEST_F(MainJobComTest, TheIterateStepsReadAsTheSqlGoldenFile) {
    std::string steps = ComConnect("com:") + "\n";
    for (const std::string& step : hosttest::kIterateSteps) {
        steps += step + "\n";
    }
    const HostOutput run = RunHost(FaceRegistry(), "", steps);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Replaced(run.out, "Host           \"com:;Timeout=30000\"",
                       "Host           \"127.0.0.1;Port=<port>;Timeout=30000\""),
              Golden("sample-iterate.txt"));
}

// An object made while no transaction is open is made, and its save in the
// next transaction stores it, as over SQL; a second connection of the same
// process, to the same store, reads it back.
TEST_F(MainJobComTest, AnObjectMadeOutsideATransactionIsStoredByItsSaveInTheNext) {
    const std::string registry = FaceRegistry();
    for (const hosttest::MadeOutsideATransaction& c : hosttest::kMadeOutsideATransaction) {
        std::string steps = ComConnect("com:") + "\n";
        for (const std::string& step :
             hosttest::MadeOutsideATransactionSteps(c, ComConnect("com:"))) {
            steps += step + "\n";
        }
        const HostOutput run = RunHost(registry, "", steps);
        EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
        EXPECT_TRUE(hosttest::ReadsTheCustomerMadeOutside(run.out)) << c.what << "\n" << run.out;
    }
}

TEST_F(MainJobComTest, ConnectsTheFaceCannotServeSayWhyAndFail) {
    struct Case {
        const char* what;
        std::string registryText;
        std::string server;
        std::string message;
        const char16_t* password = u"secret";
    };
    const Case cases[] = {
        // A refused login has no session to ask for its text: the client
        // library's own text for the code reaches the framework.
        {"a wrong password", RegistryText(DCOM_FACE_MODULE_PATH), "Vantrel",
         "]: Incorrect password.\n", u"Secret"},
        {"a server name the face does not know", RegistryText(DCOM_FACE_MODULE_PATH), "Elsewhere",
         "Invalid Host or COM server name."},
        {"a registry that names a schema file that is not there",
         RegistryText(DCOM_FACE_MODULE_PATH, folder_.Path() + "/none.schema"), "Vantrel",
         "vantrel DCOM face: cannot open " + folder_.Path() + "/none.schema"},
        {"a registry that names a face library that is not there",
         RegistryText(folder_.Path() + "/libnone.so"), "Vantrel",
         "Invalid Host or COM server name."},
        {"a registry that names no server", "ZTXREG 1\n", "Vantrel",
         "Invalid Host or COM server name."},
    };
    for (const Case& c : cases) {
        const std::string registry = folder_.Write("case.reg", c.registryText);
        const HostOutput run =
            RunHost(registry, "", ComConnect("com:", c.server, c.password) + "\n");
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_NE(run.err.find("The connection was not opened"), std::string::npos)
            << c.what << "\n"
            << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << "\n" << run.err;
    }
}

// A store file that another process keeps (a running stand-in, or the face
// of another host) is not served a second time, and the host's status says
// why rather than that the server's name is wrong.
TEST_F(MainJobComTest, AStoreThatAnotherProcessKeepsIsToldInUse) {
    const std::string store = folder_.Path() + "/book.store";
    const std::string registry = folder_.Write(
        "store.reg",
        RegistryText(DCOM_FACE_MODULE_PATH, STANDIN_SAMPLES_DIR "/orderbook.schema", store));
    const std::string steps = ComConnect("com:") + "\nclose\n";
    {
        standin::StoreFileLock held;
        std::string error;
        ASSERT_TRUE(held.Lock(store, &error)) << error;
        const HostOutput refused = RunHost(registry, "", steps);
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("The connection was not opened"), std::string::npos)
            << refused.err;
        EXPECT_NE(refused.err.find("ErrorMessage = \"The process cannot access the file because "
                                   "it is being used by another process.\""),
                  std::string::npos)
            << refused.err;
        EXPECT_NE(refused.err.find(store + ": is in use by another stand-in"), std::string::npos)
            << refused.err;
    }
    // Let go, the same store is served.
    const HostOutput served = RunHost(registry, "", steps);
    EXPECT_EQ(served.status, 0) << served.err;
    EXPECT_NE(served.out.find("Database       \"Demo\""), std::string::npos) << served.out;
}

}  // namespace
