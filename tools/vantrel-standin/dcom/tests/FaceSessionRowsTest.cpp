// The client API's rows that only the server can answer, each from its entry
// point through the COM middleware and a real login to the face, down to the
// store: native field types, virtual fields, connected users, the session's
// language and time zone, and the operation subscriptions the face refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FaceClientTesting.h"
#include "KCHostName.h"
#include "KCTimeZone.h"
#include "KCTimeZoneObsolete.h"

namespace {

using FaceSessionRowsTest = facetest::FaceClientTest;

// A native type number is the number of one of the schema's types, and its
// field type is the one a field of that type has.
TEST_F(FaceSessionRowsTest, ANativeTypeIsTheFieldTypeOfTheSchemasTypeOfThatNumber) {
    struct Case {
        int native;
        NXFieldType type;
    };
    const Case cases[] = {
        {1, NXFT_RECORD_ID}, {2, NXFT_STRING},     {3, NXFT_INT},  {4, NXFT_DOUBLE},
        {5, NXFT_DATETIME},  {6, NXFT_OBJECT_REF}, {7, NXFT_ENUM}, {8, NXFT_BOOL},
        {9, NXFT_BLOB},      {99, NXFT_NONE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NXConvertNativeFieldType(session_, c.native), c.type) << c.native;
    }
    EXPECT_EQ(Text(9011), u"The store knows no type 99");
}

TEST_F(FaceSessionRowsTest, AVirtualFieldHasTheTypeOfTheExpressionSelectedFromItsClass) {
    struct Case {
        const char16_t* table;
        const char16_t* expression;
        NXFieldType type;
    };
    const Case cases[] = {
        {u"Person", u"age", NXFT_INT},           {u"Person", u"salary", NXFT_DOUBLE},
        {u"Person", u"name", NXFT_STRING},       {u"Person", u"born", NXFT_DATETIME},
        {u"Person", u"state", NXFT_ENUM},        {u"Task", u"owner.name", NXFT_STRING},
        {u"Manager", u"budget", NXFT_DOUBLE},    {u"Person", u"nickname", NXFT_NONE},
        {u"Task", u"owner.nickname", NXFT_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(KCString(c.expression).AsUTF8());
        EXPECT_EQ(NXGetVirtualFieldType(session_, c.table, c.expression), c.type);
        EXPECT_EQ(NXIsVirtualFieldValid(session_, c.table, c.expression),
                  c.type != NXFT_NONE ? 1 : 0);
    }
    // Why the last had none is the store's to say, as it says it on the SQL
    // road, in the names the caller gave.
    EXPECT_EQ(Text(9011), u"Class Person has no field nickname");
    // The store's refusals are answers, not failed calls.
    EXPECT_TRUE(Received().empty());
}

// The users of the database's sessions, whichever way they logged in: the
// client's own login and one made at the face directly.
TEST_F(FaceSessionRowsTest, TheConnectedUsersAreThoseOfTheStoresSessionsOfTheDatabase) {
    const com::Ptr<IKvsSession> other = LogIn();
    ASSERT_TRUE(other);
    const std::u16string self = u"ann (" + std::u16string(KCGetHostName().view()) + u")";
    UINT count = 0;
    const NXChar** users = NXGetConnectedUsers(session_, 1, 1, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(std::vector<std::u16string>(users, users + count),
              (std::vector<std::u16string>{self, u"ann (here)"}));
    users = NXGetConnectedUsers(session_, 0, 0, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(std::u16string(users[0]), u"ann");
}

TEST_F(FaceSessionRowsTest, ALanguageIsTakenAsTheSqlRoadsServerTakesIt) {
    EXPECT_EQ(NXChangeSessionLanguage(session_, u"FRA"), 1);
    EXPECT_EQ(std::u16string(NXGetSessionLanguage(session_)), u"FRA");
    EXPECT_TRUE(Received().empty());
}

// The session's zone is the one the client told at its login, by either
// interface of the session: the record, or the older zone type when the
// server's session has no second interface.
TEST_F(FaceSessionRowsTest, TheSessionsTimeZoneIsTheOneItsClientToldAtItsLogin) {
    const KCTimeZone& local = KCTimeZone::GetPredefined(KCTimeZone::LOCAL);
    int offset = 1;
    EXPECT_EQ(std::u16string(NXGetSessionTimeZone(session_, &offset)),
              std::u16string(local.GetStandardName().view()));
    EXPECT_EQ(offset, local.GetBias() * 60);

    face_.Hooks().Withhold(IKvsSession2::Iid);
    NXSESSION_HDLS* older = Login();
    ASSERT_NE(older, nullptr);
    const KCTimeZone ofType = KCTimeZoneObsolete::GetTimeZone(KCTimeZoneObsolete::GetType(local));
    offset = 1;
    EXPECT_EQ(std::u16string(NXGetSessionTimeZone(older, &offset)),
              std::u16string(ofType.GetStandardName().view()));
    EXPECT_EQ(offset, ofType.GetBias() * 60);
    EXPECT_TRUE(Received().empty());
}

// The store has no operation that tells of its runs: a subscription is
// refused, and the caller is told so by a code of the server, with its
// words, not by a failed call.
TEST_F(FaceSessionRowsTest, AnOperationSubscriptionIsRefusedWithTheServersCode) {
    EXPECT_EQ(NXSubscribeToOperTriggers(session_, u"Count", 1), 9017);
    EXPECT_EQ(Text(9017), u"The stand-in's store does not tell of the runs of operations.");
    EXPECT_TRUE(Received().empty());
}

}  // namespace
