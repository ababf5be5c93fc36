// What the host's tests share: a run of the host with its output, the
// golden files, place holders for what differs from run to run, and the
// stand-in with the sample order book that the main job runs against.
#ifndef TOOLS_ZTXHOST_TESTS_HOSTTESTSUPPORT_H_
#define TOOLS_ZTXHOST_TESTS_HOSTTESTSUPPORT_H_

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "HostRun.h"
#include "SchemaFile.h"
#include "StandinServer.h"
#include "StoreServer.h"

namespace hosttest {

inline const std::string kDeliverable = VANT_DELIVERABLE_PATH;
// The folder of the Tivano stand-in's sample libraries.
inline constexpr char kTivanoSamples[] = TIVANO_SAMPLES_DIRECTORY;

struct HostOutput {
    int status;
    std::string out;
    std::string err;
};

inline HostOutput RunWith(const std::vector<std::string>& arguments,
                          const toolsecrets::SecretPrompt& prompt = {}) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = ztxhost::RunHost(arguments, out, err, prompt);
    return {status, out.str(), err.str()};
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The build's registry file with the Tivano stand-in's store in `store`, as
// run-main.sh writes it.
inline std::string RegistryWithStore(const std::string& store) {
    std::istringstream lines(ReadFile(TIVANO_STANDIN_REGISTRY));
    std::string text;
    bool storeKey = false;
    for (std::string line; std::getline(lines, line);) {
        text += (storeKey ? "@ = \"" + store + "\"" : line) + "\n";
        storeKey = line == "[HKCR\\TivanoStandin\\Store]";
    }
    return text;
}

// The host in a process of its own over the Tivano adapter, with the
// registry file `registry`, the options `options` and the steps of the file
// `steps`; its exit status (-1 when it did not exit) and what it wrote,
// kept in `folder`.  A process of its own: the stand-in's server library
// keeps the store it first opened for as long as the process lives.
inline HostOutput RunTivanoProcess(const std::string& folder, const std::string& registry,
                                   const std::string& options, const std::string& steps) {
    const std::string out = folder + "/out";
    const std::string err = folder + "/err";
    const std::string command = "ZTX_REGISTRY_FILE='" + registry + "' '" + ZTXHOST_PROGRAM_PATH +
                                "' " + options + " --steps '" + steps + "' '" +
                                TIVANO_DELIVERABLE_PATH + "' >'" + out + "' 2>'" + err + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
}

inline std::string Golden(const std::string& name) {
    std::ifstream file(std::string(GOLDEN_DIR) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The output with every `what` replaced by `holder`.
inline std::string Replaced(std::string text, const std::string& what, const std::string& holder) {
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + holder.size())) {
        text.replace(at, what.size(), holder);
    }
    return text;
}

// The output with the library's path in its place holder.
inline std::string WithoutPath(const std::string& text) {
    return Replaced(text, kDeliverable, "<deliverable>");
}

// The output with the source lines of statuses made by `source` in their
// place holder.
inline std::string WithoutLines(std::string text, const std::string& source) {
    const std::string mark = "[" + source + ":";
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
        const std::size_t digits = at + mark.size();
        const std::size_t end = text.find_first_not_of("0123456789", digits);
        text.replace(digits, end - digits, "<line>");
    }
    return text;
}

// Steps over many objects of the sample order book, after a connect: an
// iteration with a filter and an order, one that selects nothing, counts, a
// deletion by condition, a reference followed and a vector listed; they
// print what golden file sample-iterate.txt holds, on either road.
inline const std::vector<std::string> kIterateSteps = {
    "iterate Customer \"creditLimit > 2500\" name",
    "count Customer \"creditLimit > 2500\"",
    "iterate Region \"\" code 2",
    "iterate Region \"code = \"\"ZZZ\"\"\" code 2",
    "get Order Primary 1104 1",
    "follow customer",
    "elements orders",
    "elements orders 2 3",
    "count Party",
    "delete-where Party \"code >= \"\"P1402\"\" AND code < \"\"Q\"\"\"",
    "count Party",
    "close",
};

// A new customer made outside any transaction (before the first, or after
// one ended) and saved in the next reaches the store in every buffering
// mode: the steps of each case before the new object, and its code.
struct MadeOutsideATransaction {
    const char* what;
    std::vector<std::string> before;
    std::string code;
};
inline const std::vector<MadeOutsideATransaction> kMadeOutsideATransaction = {
    {"Direct, after a commit", {"property BufferingMode=Direct", "begin A", "commit"}, "C3110"},
    {"Direct, after a rollback", {"property BufferingMode=Direct", "begin A", "rollback"}, "C3111"},
    {"Direct, before any transaction", {"property BufferingMode=Direct"}, "C3112"},
    {"ByRecord, after a commit", {"property BufferingMode=ByRecord", "begin A", "commit"}, "C3113"},
    {"Batch, after a commit", {"begin A", "commit"}, "C3114"},
};

// A case's steps after a connect: the customer made with a name, a credit
// limit set before any transaction is open, saved and committed in one;
// then `connect` opens a second connection, which reads it back.
inline std::vector<std::string> MadeOutsideATransactionSteps(const MadeOutsideATransaction& c,
                                                             const std::string& connect) {
    std::vector<std::string> steps = c.before;
    steps.insert(steps.end(), {"new Customer code=" + c.code + " \"name=Made outside\"",
                               "set creditLimit=1200", "begin B", "save", "commit", "close",
                               connect, "get Customer Primary " + c.code, "close"});
    return steps;
}

// What the second connection of MadeOutsideATransactionSteps reads: the
// values the first gave the customer.
inline bool ReadsTheCustomerMadeOutside(const std::string& out) {
    const std::size_t second = out.rfind("Connected;");
    return second != std::string::npos &&
           out.find("    name                 \"Made outside\"\n", second) != std::string::npos &&
           out.find("    creditLimit          1200\n", second) != std::string::npos;
}

// The main job's server: the stand-in with the sample order book, in this
// process, on free ports; one for each test.
class HostSampleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        standin_ = StartSampleServer(&error);
        ASSERT_NE(standin_, nullptr) << error;
        ASSERT_NE(standin_->DaemonPort(), 0);
    }

    // A stand-in with the sample order book; null, with *error saying why,
    // when it does not start.
    static std::unique_ptr<standin::StandinServer> StartSampleServer(std::string* error) {
        return standin::store::StartStoreServer(
            standin::store::LoadSchema(STANDIN_SAMPLES_DIR "/orderbook.schema", error), error);
    }

    std::string Port() const { return std::to_string(standin_->DaemonPort()); }
    // A connect step to the stand-in as Admin, with more properties.
    std::string Connect(const std::string& more) const {
        return "connect Host=127.0.0.1;Port=" + Port() + " Server=Vantrel User=Admin " + more;
    }
    // The output with the stand-in's port in its place holder.
    std::string WithoutPort(const std::string& text) const {
        return Replaced(text, "Port=" + Port(), "Port=<port>");
    }

    // Steps after a connect, the exit status they end with and a text the
    // error stream must hold (source lines of `sources` in place holders).
    struct StepsCase {
        std::vector<std::string> steps;
        int status;
        std::string message;
    };
    void ExpectSaid(const std::vector<StepsCase>& cases,
                    const std::vector<std::string>& sources) const {
        for (const StepsCase& c : cases) {
            std::vector<std::string> arguments = {kDeliverable, Connect("Password=secret")};
            arguments.insert(arguments.end(), c.steps.begin(), c.steps.end());
            const HostOutput run = RunWith(arguments);
            EXPECT_EQ(run.status, c.status) << c.message;
            std::string err = run.err;
            for (const std::string& source : sources) {
                err = WithoutLines(err, source);
            }
            EXPECT_NE(err.find(c.message), std::string::npos) << c.message << "\n" << run.err;
        }
    }

    std::unique_ptr<standin::StandinServer> standin_;
};

}  // namespace hosttest

#endif  // TOOLS_ZTXHOST_TESTS_HOSTTESTSUPPORT_H_
