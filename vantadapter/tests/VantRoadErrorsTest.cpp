// An error that the store gives reaches the framework's status alike over
// both roads: one store served by the SQL stand-in and by the DCOM face, the
// same failing operation through a connection of each, the same codes and
// the store's own text in the status, and a connection that goes on working
// (the text is asked of the server, and a server that cannot give it would
// look to the adapter like one that went away).
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "AdapterStandin.h"
#include "ComFaceStandin.h"
#include "ObjectStandin.h"
#include "VantConnection.h"
#include "ZTXClass.h"
#include "ZTXService.h"
#include "ZTXTransaction.h"

namespace {

using vanttest::ContextsOf;
using vanttest::Describe;

// The object tests' schema and a service whose run the store fails.
const char kJammed[] = R"(
service Jammed blocking
    step 5 20 "starting"
    fails 9100 "the stock is locked"
end
)";

ZTXStatus StartJammed(VantConnection& connection) {
    KCSmartPtr<ZTXService> service = connection.vCreateServiceInstance(u"Jammed");
    if (service == nullptr) {
        return ZTXAdapter::gGetError(true);
    }
    ZTXCollection<ZTXParameter> none;
    return service->vStart(false, none);
}

// Begins a transaction of a name that the connection holds open already.
ZTXStatus BeginTwice(VantConnection& connection) {
    ZTXTransaction first(connection, u"Twice");
    if (!first.Begin().IsSuccess()) {
        return ZTXStatus();
    }
    ZTXTransaction second(connection, u"Twice");
    const ZTXStatus refused = second.Begin();
    first.Rollback();
    return refused;
}

struct Case {
    const char* what;
    std::function<ZTXStatus(VantConnection&)> fail;
    int code;
    const char16_t* text;  // the store's text, or null where it says more
};

const Case kCases[] = {
    {"a service whose run fails", StartJammed, 3033, u"the stock is locked"},
    {"a transaction whose name is taken", BeginTwice, 3039, nullptr},
};

// What a case ended in on one road.
struct CaseOutcome {
    int code = 0;
    std::map<ZTXString, ZTXString> contexts;
    // Whether the connection went on to begin and end a transaction.
    bool usableAfter = false;
};

class VantRoadErrorsTest : public vanttest::BothRoadsTest {
  protected:
    std::string Schema() const override { return std::string(vanttest::kValuesSchema) + kJammed; }

    // The cases through a connection of its own (a process holds servers of
    // one road at a time), closed at the end.
    std::vector<CaseOutcome> RunCases(const ZTXCollection<ZTXProperty>& properties) {
        VantConnection* connection = Open(properties);
        if (connection == nullptr) {
            ADD_FAILURE() << Describe(TakeErrors());
            return {};
        }
        std::vector<CaseOutcome> outcomes;
        for (const Case& c : kCases) {
            CaseOutcome& outcome = outcomes.emplace_back();
            const ZTXStatus status = c.fail(*connection);
            outcome.code = status.GetCode();
            outcome.contexts = ContextsOf(status);
            ZTXTransaction after(*connection, u"After");
            outcome.usableAfter = after.Begin().IsSuccess() && after.Rollback().IsSuccess();
            TakeErrors();
        }
        Release(connection);
        return outcomes;
    }
};

TEST_F(VantRoadErrorsTest, TheStoresTextReachesTheStatusOverEitherRoad) {
    const std::vector<CaseOutcome> overSql = RunCases(Properties(*standin_));
    const std::vector<CaseOutcome> overCom = RunCases(vanttest::ComProperties());
    ASSERT_EQ(overSql.size(), std::size(kCases));
    ASSERT_EQ(overCom.size(), std::size(kCases));
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        const Case& c = kCases[i];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(overSql[i].code, c.code);
        EXPECT_NE(overSql[i].contexts.at(u"ErrorMessage"), u"");
        if (c.text != nullptr) {
            EXPECT_EQ(overSql[i].contexts.at(u"ErrorMessage"), c.text);
        }
        EXPECT_TRUE(overSql[i].usableAfter);
        EXPECT_EQ(overCom[i].code, c.code);
        EXPECT_EQ(overCom[i].contexts, overSql[i].contexts);
        // The connection over COM was not taken for lost.
        EXPECT_TRUE(overCom[i].usableAfter);
    }
}

}  // namespace
