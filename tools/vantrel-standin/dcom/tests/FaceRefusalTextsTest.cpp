// What a client reads of the face's own refusals: a client that logged in
// through the client API meets a refusal that the face makes before its
// store sees the request, and asks its session for the text of the code it
// was given.  The text is the store's, word for word as the SQL road's
// store refuses the same, or the face's own where only the face refuses.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FaceClientTesting.h"
#include "FaceTesting.h"
#include "NativeCondition.h"

namespace {

class FaceRefusalTextsTest : public facetest::FaceClientTest {
  protected:
    FaceRefusalTextsTest() : FaceClientTest(std::string(facetest::kSchema) + facetest::kServices) {}

    // The code that a cursor's opening left.
    static int CursorError() { return NXGetLastCursorError(); }
    int OpenOver(std::vector<const char16_t*> fields, const char16_t* index = nullptr,
                 NXSORTHDL_HDLS* sort = nullptr) {
        NXCreateCursor(root_, u"Person", fields.data(), static_cast<UINT>(fields.size()), index,
                       sort);
        return CursorError();
    }
    int SortBy(const char16_t* field) {
        NXSORTHDL_HDLS* sort = NXGetNewSortHandle();
        EXPECT_EQ(NXAddSortField(sort, field, NXSD_ASCENDING), 0);
        return OpenOver({u"name"}, nullptr, sort);
    }
    int StartCount(std::vector<SvcArgVal> arguments) {
        NXSERVICE_HDLS* service = nullptr;
        EXPECT_EQ(NXCreateServiceInstance(root_, u"Count", &service), 0);
        return NXStartService(service, arguments.data(), static_cast<UINT>(arguments.size()));
    }
};

SvcArgVal Int(INT value) {
    SvcArgVal argument{};
    argument.scalar.type = NXFT_INT;
    argument.scalar.value.intValue = value;
    return argument;
}

TEST_F(FaceRefusalTextsTest, TheClientReadsTheWordsOfEveryRefusalByItsCode) {
    struct Case {
        const char* what;
        std::function<int()> refused;
        int code;
        std::u16string text;
    };
    const Case cases[] = {
        {"a sort by a field the class does not have", [&] { return SortBy(u"nothing"); }, 9011,
         u"Class Person has no field nothing"},
        {"a cursor over a field the class does not have",
         [&] {
             return OpenOver({u"name", u"nickname"});
         },
         9011, u"Class Person has no field nickname"},
        {"a chain on through a field that refers to nothing",
         [&] { return OpenOver({u"name.first"}); }, 9011,
         u"The field name of class Person refers to no class of the store"},
        {"a cursor in an index the class does not have",
         [&] { return OpenOver({u"name"}, u"ByAge"); }, 9011, u"Class Person has no index ByAge"},
        {"a child cursor through a link the class does not have",
         [&] {
             NXCreateChildCursor(1, root_, u"friends", u"", nullptr, 0, nullptr);
             return CursorError();
         },
         9011, u"Class Person has no link or reference friends"},
        {"a subscription to a class the store does not have",
         [&] { return NXSubscribeToTableTriggers(session_, u"Planet", 1, 0); }, 9011,
         u"The store knows no class Planet"},
        {"an operation of a delta that is no service of the store",
         [&] {
             NXDELTA_HDLS* delta = nullptr;
             EXPECT_EQ(NXDeltaCreate(root_, u"Refusals", &delta), 0);
             return NXDeltaAddOper(delta, u"Reprice");
         },
         9011, u"The store knows no service Reprice"},
        {"a delta of a class the store does not have",
         [&] {
             NXDELTA_HDLS* delta = nullptr;
             EXPECT_EQ(NXDeltaCreate(root_, u"Classes", &delta), 0);
             return NXDeltaAddClass(delta, u"Planet", nullptr, 0, nullptr);
         },
         9011, u"The store knows no class Planet"},
        {"an end of a link between objects it does not join",
         [&] { return NXDestroyLink(root_, 10, u"members", 2); }, 9014,
         u"The link members of Project does not join 10 and 2"},
        {"a service given more arguments than it declares",
         [&] {
             return StartCount({Int(1), Int(2), Int(3)});
         },
         9013, u"Count takes 2 arguments"},
        {"a service without its mandatory argument", [&] { return StartCount({}); }, 9013,
         u"The argument from of Count is mandatory"},
        {"a move to a record that the cursor does not hold",
         [&] {
             return NXGotoRecordID(NXCreateCursor(root_, u"Person", nullptr, 0, nullptr, nullptr),
                                   7);
         },
         1011, u"Cursor EOF."},
        // Refused by the manager or the database, which no session met.
        {"the administration of a database", [&] { return NXShutdownDB(server_, u"Main"); }, 9017,
         u"The stand-in's store does not shut databases down."},
        // After the database's: a session's own text of a code stands before
        // the one kept for every session.
        {"a condition longer than one request to the server holds",
         [&] {
             // The bound lowered from a whole frame's to reach it with a
             // short text.
             const standin::store::ScopedLongestCondition shorter(40);
             NXCONDITION_HDLS* longer =
                 NXMakeNewConditionFromString(u"name = \"a text that is longer than forty\"");
             return NXDestroyAll(root_, u"Person", longer, nullptr);
         },
         9017,
         u"The condition is longer than the 40 characters that one request to the server may hold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.refused(), c.code);
        EXPECT_EQ(Text(c.code), c.text);
    }
    // Each is the server's answer, not a call that failed.
    EXPECT_TRUE(Received().empty());
}

}  // namespace
