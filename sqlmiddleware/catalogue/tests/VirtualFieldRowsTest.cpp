// The virtual field rows of the client API (67 NXIsVirtualFieldValid and 68
// NXGetVirtualFieldType) on the SQL road, end to end against the stand-in's
// sample catalogue: the expression is translated for the class and the
// server prepares, without running, a SELECT of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SQLCLIProtocol.h"
#include "StandinErrors.h"
#include "errors/NXErrors.h"
#include "testing/CatalogueFixture.h"
#include "testing/TestDoubles.h"

namespace {

using sqlmwtest::Api;
using sqlmwtest::EventRecorder;
using Strings = std::vector<std::string>;

standin::Statement OneColumn(SQLValueI::Kind kind, int flags = 0) {
    standin::Statement statement;
    statement.columns = {{u"value", kind, flags}};
    return statement;
}

class VirtualFieldRowsTest : public sqlmwtest::CatalogueTestBase {
  protected:
    void SetUp() override {
        CatalogueTestBase::SetUp();
        NXErrorISP::ClearHistoryForTesting();
        // The catalogue is read before the rows are asked, so that the log
        // holds their statements alone.
        ASSERT_NE(Session().FindField(&Class("Order"), KCString(u"number")), nullptr);
        Standin().Log().Clear();
    }
    void TearDown() override {
        NXRegisterEventCallback(nullptr, nullptr, 0);
        CatalogueTestBase::TearDown();
    }

    // The texts prepared without being run.
    Strings PreparedOnly() {
        Strings texts;
        for (const standin::Request& request : Requests(MsgPrepareOnly)) {
            texts.push_back(request.text.AsUTF8());
        }
        Standin().Log().Clear();
        return texts;
    }
};

TEST_F(VirtualFieldRowsTest, TheTypeIsThatOfTheColumnThatTheServerPrepares) {
    struct Case {
        const char* expression;
        std::string prepared;
        SQLValueI::Kind kind;
        int flags;
        NXFieldType type;
    };
    const Case cases[] = {
        {"number * 2", "SELECT ([number]*:B) FROM Order", SQLValueI::INT, 0, NXFT_INT},
        {"total", "SELECT [total] FROM Order", SQLValueI::DOUBLE, standin::kColumnMoney,
         NXFT_MONEY},
        {"customer.name % \"A*\"", "SELECT [customer].[name] LIKE BINCMP(\"A*\") FROM Order",
         SQLValueI::BOOL, 0, NXFT_BOOL},
        {"lines.Count()",
         "SELECT (SELECT CAST(COUNT(*) AS 5) FROM {:TrnName}.Order.lines) FROM Order",
         SQLValueI::ULONG, 0, NXFT_ULONG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        Engine().Register(KCString::FromUTF8(c.prepared), OneColumn(c.kind, c.flags));
        EXPECT_EQ(NXGetVirtualFieldType(session_, Api("Order"), Api(c.expression)), c.type);
        EXPECT_EQ(NXIsVirtualFieldValid(session_, Api("Order"), Api(c.expression)), 1);
        // Prepared only, never run.
        EXPECT_EQ(PreparedOnly(), (Strings{c.prepared, c.prepared}));
        EXPECT_TRUE(Requests(MsgExecute).empty());
    }
}

// A refusal goes to the session's event dispatch, which passes on only
// communication errors; neither enters the error history.
TEST_F(VirtualFieldRowsTest, ARefusedExpressionHasNoTypeAndALostConnectionIsAnEvent) {
    EventRecorder global;
    NXRegisterEventCallback(nullptr, &EventRecorder::Callback, global.Word());
    // The stand-in refuses a text that nothing answers.
    EXPECT_EQ(NXGetVirtualFieldType(session_, Api("Order"), Api("number + nothing")), NXFT_NONE);
    EXPECT_EQ(NXIsVirtualFieldValid(session_, Api("Order"), Api("number + nothing")), 0);
    EXPECT_EQ(PreparedOnly(), (Strings{"SELECT ([number]+[nothing]) FROM Order",
                                       "SELECT ([number]+[nothing]) FROM Order"}));
    // A text that is no expression of the condition language is asked as a
    // name, never passed on as SQL.
    EXPECT_EQ(NXGetVirtualFieldType(session_, Api("Order"), Api("COUNT(*)")), NXFT_NONE);
    EXPECT_EQ(NXIsVirtualFieldValid(session_, Api("Order"), Api("number; DELETE FROM Order")), 0);
    EXPECT_EQ(PreparedOnly(), (Strings{"SELECT [COUNT(*)] FROM Order",
                                       "SELECT [number; DELETE FROM Order] FROM Order"}));
    EXPECT_TRUE(global.Events().empty());
    EXPECT_EQ(NXErrorISP::FindInHistory(standin::kErrorNotRegistered), nullptr);

    Engine().Register(u"SELECT [number] FROM Order", OneColumn(SQLValueI::INT));
    Standin().Faults().DropConnectionAt(1, MsgPrepareOnly);
    EXPECT_EQ(NXGetVirtualFieldType(session_, Api("Order"), Api("number")), NXFT_NONE);
    const std::vector<EventRecorder::Seen> events = global.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, NXEV_ERROR);
    EXPECT_EQ(events[0].nativeNumber, 6201);
    EXPECT_EQ(NXErrorISP::FindInHistory(6201), nullptr);
}

TEST_F(VirtualFieldRowsTest, AWarningOfThePreparationIsSuccess) {
    standin::Statement warned = OneColumn(SQLValueI::KCSTRING);
    warned.prepareError = {4712, 1, KCString(u"just so you know"), {}};
    Engine().Register(u"SELECT EnumAsText([status]) FROM Order", warned);
    EventRecorder global;
    NXRegisterEventCallback(nullptr, &EventRecorder::Callback, global.Word());
    EXPECT_EQ(NXGetVirtualFieldType(session_, Api("Order"), Api("status.AsText()")), NXFT_STRING);
    EXPECT_TRUE(global.Events().empty());
}

TEST_F(VirtualFieldRowsTest, AStatementWithoutAColumnHasNoType) {
    Engine().Register(u"SELECT [number] FROM Order", standin::Statement{});
    EXPECT_EQ(NXGetVirtualFieldType(session_, Api("Order"), Api("number")), NXFT_NONE);
    EXPECT_EQ(NXIsVirtualFieldValid(session_, Api("Order"), Api("number")), 0);
}

TEST_F(VirtualFieldRowsTest, AnUnknownClassOrSessionAsksNothing) {
    EXPECT_EQ(NXGetVirtualFieldType(session_, Api("Nothing"), Api("number")), NXFT_NONE);
    EXPECT_EQ(NXIsVirtualFieldValid(session_, Api("Nothing"), Api("number")), 0);
    NXSESSION_HDLS* unknown = sqlmwtest::Unknown<NXSESSION_HDLS>();
    EXPECT_EQ(NXGetVirtualFieldType(unknown, Api("Order"), Api("number")), NXFT_NONE);
    EXPECT_EQ(NXIsVirtualFieldValid(unknown, Api("Order"), Api("number")), 0);
    EXPECT_TRUE(Standin().Log().Requests().empty());
}

}  // namespace
