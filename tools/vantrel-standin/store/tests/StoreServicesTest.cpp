// What a schema's service blocks say their calls do, and the lines a block
// may get wrong, each reported with its line.
#include "StoreServices.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "SchemaFile.h"

namespace {

using standin::store::Schema;

std::shared_ptr<const Schema> ParseWithRealType(const std::string& text, std::string* error) {
    std::istringstream in("type 1 Real DOUBLE\n" + text);
    return standin::store::ParseSchema(in, error);
}

// Parses two blocks and reads back the script kept for Tally. Its step and lock lines land in one
// list in the order they were written, which is why the lock is steps[1].
TEST(StoreServices, AServiceBlockScriptsWhatItsCallsDo) {
    std::string error;
    const auto schema = ParseWithRealType(R"(
service Tally returns Real
    arg n Real
    step 5 40 "adding up"
    lock 2 3 "waiting"
    step 5 100
    result 2.5
    fails 4711 "no totals"
    untilkilled
end
service Plain returns Real
end
)",
                                          &error);
    ASSERT_NE(schema, nullptr) << error;
    const standin::ServiceScript& script = schema->FindService(KCString(u"Tally"))->script;
    ASSERT_EQ(script.steps.size(), 3u);
    EXPECT_EQ(script.steps[0].pauseMs, 5u);
    EXPECT_EQ(script.steps[0].percent, 40);
    EXPECT_EQ(script.steps[0].text.AsUTF8(), "adding up");
    // A lock line gives no percent, so it stays at -1; the line's 3 goes to lockStatus instead.
    EXPECT_EQ(script.steps[1].percent, -1);
    EXPECT_EQ(script.steps[1].lockStatus, 3);
    EXPECT_EQ(script.steps[1].lockText.AsUTF8(), "waiting");
    EXPECT_TRUE(script.steps[2].text.empty());
    EXPECT_EQ(script.returnValue.AsString(nullptr).AsUTF8(), "2.5");
    EXPECT_EQ(script.failure.code, 4711);
    EXPECT_EQ(script.failure.text.AsUTF8(), "no totals");
    EXPECT_TRUE(script.untilKilled);
    // A service that names no result is declared with its type's default.
    standin::SessionTable sessions(13, nullptr);
    standin::ServiceRuns runs(sessions);
    standin::store::DeclareServices(*schema, runs);
    standin::ServiceScript other;
    other.returnValue = SQLValue(1.0);
    // The value 1.0 is a DOUBLE, as Real is, so Plain takes it although its block has no result
    // line.
    EXPECT_NO_THROW(runs.Declare(u"Plain", other));
}

TEST(StoreServices, MistakesOfAServiceBlockNameTheirLine) {
    struct Case {
        const char* line;
        const char* mistake;
    };
    const std::vector<Case> cases = {
        {"step 5", "line 3: \"step\" wants a pause, a number and an optional text"},
        {"lock x 1", "line 3: \"lock\" wants a pause, a number and an optional text"},
        {"step 1 2 three four", "line 3: \"step\" wants a pause, a number and an optional text"},
        {"result abc", "line 3: \"result\" wants one value of the service's return type"},
        {"fails 0 nothing", "line 3: \"fails\" wants a code other than 0 and a text"},
        {"untilkilled now", "line 3: \"untilkilled\" stands alone"},
        {"wait 5", "line 3: unknown directive \"wait\" in a service"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(
            ParseWithRealType("service S returns Real\n" + std::string(c.line) + "\nend\n", &error),
            nullptr);
        EXPECT_EQ(error, c.mistake) << c.line;
    }
    std::string error;
    EXPECT_EQ(ParseWithRealType("service S\nresult 1\nend\n", &error), nullptr);
    EXPECT_EQ(error, "line 3: \"result\" for a service that returns nothing");
}

}  // namespace
