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
#include <memory>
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

// The words of every condition of a status, one a line.
std::string Words(const ZTXStatus& status) {
    std::string words;
    for (unsigned i = 0; i < status.GetNbStatus(); ++i) {
        const ZTXData* said = status.GetVal(i).FindContext(u"ErrorMessage");
        words += vanttest::Text(said != nullptr ? said->AsString() : status.GetVal(i).text) + "\n";
    }
    return words;
}

// A refused commit of a transaction within another names it as the user
// named it, on either road, not by a name that the client or the server
// made up for it (a word the adapter reads as an instruction gives the
// transaction no name of the server's).
TEST_F(VantRoadErrorsTest, ARefusedInnerCommitNamesItsTransactionAsTheUserDid) {
    auto refusedCommit = [this](const ZTXCollection<ZTXProperty>& properties,
                                const ZTXString& innerName) {
        VantConnection* connection = Open(properties);
        if (connection == nullptr) {
            return "no connection: " + Describe(TakeErrors());
        }
        std::string said;
        {
            ZTXTransaction outer(*connection, u"Outer");
            ZTXTransaction inner(*connection, innerName);
            ZTXObjectsStatus objects;
            // A holder without its required code.
            ZTXObject holder;
            if (outer.Begin().IsSuccess() && inner.Begin().IsSuccess() &&
                (holder = connection->GetClassP(u"Holder", true)->NewObject()).IsValid() &&
                holder.SetData(u"number", ZTXData(1)).IsSuccess() && holder.Save().IsSuccess()) {
                said = Words(inner.Commit(objects));
            }
            TakeErrors();
        }
        TakeErrors();
        Release(connection);
        return said;
    };
    const struct {
        const char16_t* name;
        std::string words;
    } cases[] = {
        {u"NoAdjust", "The commit of NoAdjust is refused: 1 errors."},
        {u"", "The commit of the unnamed transaction in Outer is refused: 1 errors."},
        {u"Named", "The commit of Named is refused: 1 errors."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(vanttest::Text(c.name));
        const std::string overSql = refusedCommit(Properties(*standin_), c.name);
        EXPECT_NE(overSql.find(c.words), std::string::npos) << overSql;
        EXPECT_EQ(refusedCommit(vanttest::ComProperties(), c.name), overSql);
    }
}

// The framework lets a transaction begun within another commit after the
// one around it has gone, its rollback taking the inner transaction's work
// with it: the commit fails, alike over either road, without reaching back
// into the transaction that went, and the connection goes on.
TEST_F(VantRoadErrorsTest, AnInnerCommitAfterItsOuterTransactionWentFailsAlikeOverEitherRoad) {
    auto commitAfterOuter = [this](const ZTXCollection<ZTXProperty>& properties) -> std::string {
        VantConnection* connection = Open(properties);
        if (connection == nullptr) {
            return "no connection: " + Describe(TakeErrors());
        }
        auto outer = std::make_unique<ZTXTransaction>(*connection, u"Outer");
        auto inner = std::make_unique<ZTXTransaction>(*connection, u"");
        // A holder without its required code.
        ZTXObject holder;
        if (!outer->Begin().IsSuccess() || !inner->Begin().IsSuccess() ||
            !(holder = connection->GetClassP(u"Holder", true)->NewObject()).IsValid() ||
            !holder.SetData(u"number", ZTXData(1)).IsSuccess() || !holder.Save().IsSuccess()) {
            return "not begun: " + Describe(TakeErrors());
        }
        outer.reset();
        TakeErrors();
        ZTXObjectsStatus objects;
        const ZTXStatus committed = inner->Commit(objects);
        std::string said = committed.IsError() ? Words(committed) : "committed\n";
        for (unsigned i = 0; i < objects.GetNbEntry(); ++i) {
            said += Words(objects.GetEntry(i).status);
        }
        inner.reset();
        TakeErrors();
        ZTXTransaction after(*connection, u"After");
        if (!after.Begin().IsSuccess() || !after.Rollback().IsSuccess()) {
            said += "no transaction after: " + Describe(TakeErrors());
        }
        Release(connection);
        return said;
    };
    const std::string overSql = commitAfterOuter(Properties(*standin_));
    EXPECT_EQ(overSql.rfind("The transaction could not be committed.\n", 0), 0u) << overSql;
    EXPECT_EQ(overSql.find("no transaction after"), std::string::npos) << overSql;
    EXPECT_EQ(commitAfterOuter(vanttest::ComProperties()), overSql);
}

}  // namespace
