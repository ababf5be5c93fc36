// The calls that take a condition over, given a condition handle that no
// one holds: released, used up by an earlier call, of another kind or never
// made.  Only a null handle means "no condition"; any other handle without a
// condition behind it gets the call's failure answer and changes nothing,
// as read back from what the store has committed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "NXApi.h"
#include "condition/NXCONDITIONImpl.h"
#include "testing/StoreFixture.h"
#include "testing/TestDoubles.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

using sqlmwtest::Api;
using Strings = std::vector<std::string>;

class ConditionConsumersTest : public sqlmwtest::StoreTest {
  protected:
    Strings Tasks() { return Committed(u"SELECT name FROM Task ORDER BY name"); }

    // The condition handles that no one holds, each made anew, by how they
    // came to be so.
    struct Unheld {
        const char* how;
        std::function<NXCONDITION_HDLS*()> make;
    };
    std::vector<Unheld> UnheldConditions() {
        return {
            {"released",
             [] {
                 NXCONDITION_HDLS* condition = NXMakeNewConditionFromString(Api("effort = 3"));
                 NXReleaseCondition(condition);
                 return condition;
             }},
            {"used up by a deletion that found nothing",
             [this] {
                 NXCONDITION_HDLS* condition = NXMakeNewConditionFromString(Api("effort = 99"));
                 UINT deleted = 0;
                 EXPECT_EQ(NXDestroyAll(root_, Api("Task"), condition, &deleted), 0);
                 EXPECT_EQ(deleted, 0u);
                 return condition;
             }},
            {"used up by a search",
             [this] {
                 NXCONDITION_HDLS* condition = NXMakeNewConditionFromString(Api("effort = 3"));
                 NXOBJHDL_HDLS* found = NXFindObject(root_, Api("Task"), condition);
                 EXPECT_NE(found, nullptr);
                 NXReleaseObject(found);
                 return condition;
             }},
            {"used up by a first match",
             [this] {
                 NXCONDITION_HDLS* condition = NXMakeNewConditionFromString(Api("effort = 3"));
                 const NXChar* fields[] = {Api("name")};
                 NXCURHDL_HDLS* cursor =
                     NXCreateCursor(root_, Api("Task"), fields, 1, Api(""), nullptr);
                 EXPECT_EQ(NXGotoFirstMatch(cursor, condition), 0);
                 NXReleaseCursor(cursor);
                 return condition;
             }},
            {"never made", [] { return sqlmwtest::Unknown<NXCONDITION_HDLS>(); }},
            {"of another kind",
             [this] {
                 return sqlmwtest::AsOtherKind<NXCONDITION_HDLS>(
                     *NXAbstractImpl::Find<NXTRNHDLImpl>(root_));
             }},
        };
    }
};

// Taken for no condition, such a handle would delete the whole class, and a
// retry with the handle of a deletion that succeeded would delete what the
// first spared.
TEST_F(ConditionConsumersTest, AMassDeletionIsRefusedAndDeletesNothing) {
    const Strings tasks = Tasks();
    ASSERT_EQ(tasks.size(), 3u);
    for (const Unheld& unheld : UnheldConditions()) {
        SCOPED_TRACE(unheld.how);
        NXCONDITION_HDLS* condition = unheld.make();
        NXTRNHDL_HDLS* transaction = NXStartTransaction(root_, 0, Api("Deleting"));
        ASSERT_NE(transaction, nullptr);
        UINT deleted = 77;
        EXPECT_EQ(NXDestroyAll(transaction, Api("Task"), condition, &deleted), -3);
        EXPECT_EQ(deleted, 0u);
        EXPECT_EQ(NXCommit(transaction, NXCF_COMMIT, 0, nullptr, 0), 0);
        EXPECT_EQ(NXReleaseTransaction(transaction), 0);
        EXPECT_EQ(Tasks(), tasks);
    }

    // The same handle given again after a deletion that took it.
    NXCONDITION_HDLS* condition = NXMakeNewConditionFromString(Api("effort = 8"));
    UINT deleted = 0;
    ASSERT_EQ(NXDestroyAll(root_, Api("Task"), condition, &deleted), 0);
    EXPECT_EQ(deleted, 1u);
    EXPECT_EQ(NXDestroyAll(root_, Api("Task"), condition, &deleted), -3);
    EXPECT_EQ(Tasks(), (Strings{"ship", "write"}));

    // A null handle is no condition: every object goes.
    ASSERT_EQ(NXDestroyAll(root_, Api("Task"), nullptr, &deleted), 0);
    EXPECT_EQ(deleted, 2u);
    EXPECT_EQ(Tasks(), Strings{});
}

// Taken for no condition, such a handle would find any object of the class
// and move to the first row, though nothing was asked to match.
TEST_F(ConditionConsumersTest, ASearchFindsNothingAndAFirstMatchLeavesTheCursorWhereItStands) {
    const NXChar* fields[] = {Api("name")};
    NXCURHDL_HDLS* cursor = NXCreateCursor(root_, Api("Task"), fields, 1, Api(""), nullptr);
    ASSERT_NE(cursor, nullptr);
    for (const Unheld& unheld : UnheldConditions()) {
        SCOPED_TRACE(unheld.how);
        NXCONDITION_HDLS* condition = unheld.make();
        EXPECT_EQ(NXFindObject(root_, Api("Task"), condition), nullptr);
        ASSERT_EQ(NXGoto(cursor, 2), 0);
        EXPECT_EQ(NXGotoFirstMatch(cursor, condition), NXRC_INVALID_ARGUMENT);
        EXPECT_EQ(NXGetCurrentRecordPos(cursor), 2);
    }
    // A null handle is no condition: any object, and the first row.
    NXOBJHDL_HDLS* any = NXFindObject(root_, Api("Task"), nullptr);
    EXPECT_NE(any, nullptr);
    NXReleaseObject(any);
    EXPECT_EQ(NXGotoFirstMatch(cursor, nullptr), 0);
    EXPECT_EQ(NXGetCurrentRecordPos(cursor), 0);
    NXReleaseCursor(cursor);
}

}  // namespace
