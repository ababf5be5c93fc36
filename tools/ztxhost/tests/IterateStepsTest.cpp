// The host's steps over many objects against the sample order book: an
// iteration with a filter and an order, counts, a deletion by condition, a
// reference followed and a vector listed; and what they say when they
// cannot.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "HostRun.h"
#include "SchemaFile.h"
#include "StandinServer.h"
#include "StoreServer.h"

namespace {

const std::string kDeliverable = VANT_DELIVERABLE_PATH;

// The deletion changes the order book: each test has a stand-in of its own.
class IterateStepsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        standin_ = standin::store::StartStoreServer(
            standin::store::LoadSchema(STANDIN_SAMPLES_DIR "/orderbook.schema", &error), &error);
        ASSERT_NE(standin_, nullptr) << error;
    }

    struct Run {
        int status;
        std::string out;
        std::string err;
    };
    // The steps after a connect to the stand-in; the stand-in's port in the
    // output, and the source lines of the adapter's statuses in the error
    // stream, in their place holders.
    Run Steps(const std::vector<std::string>& steps) const {
        const std::string port = std::to_string(standin_->DaemonPort());
        std::vector<std::string> arguments = {
            kDeliverable,
            "connect Host=127.0.0.1;Port=" + port + " Server=Vantrel User=Admin Password=secret"};
        arguments.insert(arguments.end(), steps.begin(), steps.end());
        std::ostringstream out;
        std::ostringstream err;
        const int status = ztxhost::RunHost(arguments, out, err);
        return {status, Replaced(out.str(), "Port=" + port, "Port=<port>"),
                WithoutLines(err.str())};
    }

    static std::string Golden(const std::string& name) {
        std::ifstream file(std::string(GOLDEN_DIR) + "/" + name);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

  private:
    static std::string Replaced(std::string text, const std::string& what,
                                const std::string& holder) {
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + holder.size())) {
            text.replace(at, what.size(), holder);
        }
        return text;
    }
    static std::string WithoutLines(std::string text) {
        for (std::size_t at = text.find(":"); at != std::string::npos;
             at = text.find(":", at + 1)) {
            const std::size_t end = text.find_first_not_of("0123456789", at + 1);
            if (end > at + 1 && end < text.size() && text[end] == ']') {
                text.replace(at + 1, end - at - 1, "<line>");
            }
        }
        return text;
    }

    std::unique_ptr<standin::StandinServer> standin_;
};

TEST_F(IterateStepsTest, IteratesCountsDeletesFollowsAndListsElements) {
    const Run run = Steps({
        "iterate Customer \"creditLimit > 2500\" name",
        "count Customer \"creditLimit > 2500\"",
        "iterate Region \"\" code 2",
        "get Order Primary 1104 1",
        "follow customer",
        "elements orders",
        "elements orders 2 3",
        "count Party",
        "delete-where Party \"code >= \"\"P1402\"\" AND code < \"\"Q\"\"\"",
        "count Party",
        "close",
    });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, Golden("sample-iterate.txt"));
}

TEST_F(IterateStepsTest, WhatTheStepsCannotDoIsSaid) {
    struct Case {
        std::vector<std::string> steps;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"iterate"}, 2, "iterate wants a class, and may take a filter, an order and a fetch"},
        {{"iterate Customer \"\" \"\" ten"}, 2, "\"ten\" is no number"},
        {{"iterate Nowhere"}, 1, "the connection has no class \"Nowhere\""},
        {{"iterate Customer \"creditLimit >\""},
         1,
         "The iteration was not begun:\n  error -1 [VantClass:<line>]: The condition "
         "\"creditLimit >\" cannot be parsed."},
        {{"iterate Customer \"colour = 1\""},
         1,
         "The condition \"colour = 1\" names colour, which is no attribute of class Customer"},
        {{"iterate Customer \"\" nosuch"}, 1, "ErrorCode = 9011"},
        {{"count Customer \"creditLimit >\""},
         1,
         "the objects of Customer where creditLimit > cannot be counted"},
        {{"count"}, 2, "count wants a class, and may take a filter"},
        {{"delete-where Party"}, 2, "delete-where wants a class and a filter"},
        {{"delete-where Party \"code =\""}, 1, "The condition \"code =\" cannot be parsed."},
        {{"follow customer"}, 1, "there is no object; get or make one first"},
        {{"get Order Primary 1104 1", "follow nothing"},
         1,
         "class Order has no reference \"nothing\""},
        {{"get Customer Primary C1001", "elements name"},
         1,
         "class Customer has no vector \"name\""},
        {{"get Customer Primary C1001", "elements orders -1"}, 2, "\"-1\" is no number"},
    };
    for (const Case& c : cases) {
        const Run run = Steps(c.steps);
        EXPECT_EQ(run.status, c.status) << c.message << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.message << "\n" << run.err;
    }
    // A deletion that cannot run leaves every object.
    const Run counted = Steps({"delete-where Party \"colour = 1\"", "count Party"});
    EXPECT_EQ(counted.status, 1);
    const Run after = Steps({"count Party"});
    EXPECT_NE(after.out.find("Party: 57 object(s)"), std::string::npos) << after.out;
}

}  // namespace
