// Sort handles through the client API: building a sort order, the
// condition it takes over as its filter, copies that outlive the handle,
// and handles that are unknown, released or of another kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NXApi.h"
#include "condition/NXCONDITIONImpl.h"
#include "sort/NXSORTHDLImpl.h"
#include "testing/ServerFixture.h"
#include "testing/TestDoubles.h"

namespace {

using sqlmwtest::Api;

const NXSortOrder& SortingOf(NXSORTHDL_HDLS* sort) {
    const NXSORTHDLImpl* impl = NXAbstractImpl::Find<NXSORTHDLImpl>(sort).get();
    if (impl == nullptr) {
        ADD_FAILURE() << "no sort handle";
        throw std::runtime_error("no sort handle");
    }
    return impl->Sorting();
}

// "name" or "name DESC" per sort field.
std::vector<std::string> SortFields(const NXSortOrder& sorting) {
    std::vector<std::string> fields;
    for (const NXSortOrder::SortField& field : sorting.sortFields) {
        fields.push_back(field.name.AsUTF8() + (field.ascending ? "" : " DESC"));
    }
    return fields;
}

bool IsLive(NXCONDITION_HDLS* condition) {
    return NXAbstractImpl::Find<NXCONDITIONImpl>(condition) != nullptr;
}

TEST(SortHandleTest, ASortOrderIsBuiltInCallOrder) {
    NXSORTHDL_HDLS* sort = NXGetNewSortHandle();
    ASSERT_NE(sort, nullptr);
    EXPECT_TRUE(SortingOf(sort).indexAscending);
    EXPECT_TRUE(SortingOf(sort).sortFields.empty());
    EXPECT_TRUE(SortingOf(sort).distinctFields.empty());
    EXPECT_FALSE(SortingOf(sort).filter);

    EXPECT_EQ(NXAddSortField(sort, Api("due"), static_cast<NXSortDirection>(7)), 0);
    EXPECT_EQ(NXAddSortField(sort, Api("name"), NXSD_ASCENDING), 0);
    EXPECT_EQ(NXAddSortField(sort, Api("owner.name"), NXSD_DESCENDING), 0);
    EXPECT_EQ(NXAddDistinctField(sort, Api("name")), 0);
    EXPECT_EQ(NXAddDistinctField(sort, Api("owner")), 0);
    EXPECT_EQ(SortFields(SortingOf(sort)),
              (std::vector<std::string>{"due DESC", "name", "owner.name DESC"}));
    ASSERT_EQ(SortingOf(sort).distinctFields.size(), 2u);
    EXPECT_EQ(SortingOf(sort).distinctFields[1].AsUTF8(), "owner");

    // Any direction but 0 is descending.
    EXPECT_EQ(NXSetIndexSortDirection(sort, static_cast<NXSortDirection>(7)), 0);
    EXPECT_FALSE(SortingOf(sort).indexAscending);
    EXPECT_EQ(NXSetIndexSortDirection(sort, NXSD_ASCENDING), 0);
    EXPECT_TRUE(SortingOf(sort).indexAscending);
    NXReleaseSortHandle(sort);
}

TEST(SortHandleTest, TheFilterTakesTheConditionOver) {
    NXSORTHDL_HDLS* sort = NXGetNewSortHandle();
    NXCONDITION_HDLS* a = NXMakeNewConditionFromString(Api("a = 1"));
    NXCONDITION_HDLS* b = NXMakeNewConditionFromString(Api("b = 2"));
    NXCONDITION_HDLS* both = NXMakeANDConditions(a, b);
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(NXSetFilterCondition(sort, both), 0);
    ASSERT_TRUE(SortingOf(sort).filter);
    EXPECT_EQ(SortingOf(sort).filter->Print().AsUTF8(), "(a = 1 AND b = 2)");
    // The condition and the operands it owned are consumed.
    for (NXCONDITION_HDLS* gone : {a, b, both}) {
        EXPECT_FALSE(IsLive(gone));
    }
    NXReleaseCondition(both);

    // A copy, as a cursor keeps one, outlives the handle with its filter.
    const NXSortOrder copy = SortingOf(sort);
    NXReleaseSortHandle(sort);
    ASSERT_TRUE(copy.filter);
    EXPECT_EQ(copy.filter->Print().AsUTF8(), "(a = 1 AND b = 2)");
}

// Only no condition removes the filter: a handle that no one holds is no
// "no filter", or a cursor made with the sort would read the whole class.
TEST(SortHandleTest, NoConditionRemovesTheFilterAndOneNoOneHoldsIsRefused) {
    NXSORTHDL_HDLS* sort = NXGetNewSortHandle();
    EXPECT_EQ(NXSetFilterCondition(sort, NXMakeNewConditionFromString(Api("a = 1"))), 0);
    ASSERT_TRUE(SortingOf(sort).filter);
    EXPECT_EQ(NXSetFilterCondition(sort, nullptr), 0);
    EXPECT_FALSE(SortingOf(sort).filter);

    NXCONDITION_HDLS* released = NXMakeNewConditionFromString(Api("x = 1"));
    NXReleaseCondition(released);
    NXCONDITION_HDLS* usedUp = NXMakeNewConditionFromString(Api("x = 2"));
    ASSERT_EQ(NXSetFilterCondition(sort, usedUp), 0);
    NXCONDITION_HDLS* kept = NXMakeNewConditionFromString(Api("a = 1"));
    ASSERT_EQ(NXSetFilterCondition(sort, kept), 0);
    for (NXCONDITION_HDLS* unheld : {released, usedUp, sqlmwtest::Unknown<NXCONDITION_HDLS>()}) {
        EXPECT_EQ(NXSetFilterCondition(sort, unheld), -3);
        ASSERT_TRUE(SortingOf(sort).filter);
        EXPECT_EQ(SortingOf(sort).filter->Print().AsUTF8(), "a = 1");
    }
    NXReleaseSortHandle(sort);
}

TEST(SortHandleTest, AnUnknownReleasedOrForeignSortHandleGetsMinusThree) {
    NXSORTHDL_HDLS* released = NXGetNewSortHandle();
    NXReleaseSortHandle(released);
    NXCONDITION_HDLS* condition = NXMakeNewConditionFromString(Api("a = 1"));
    NXSORTHDL_HDLS* foreign =
        sqlmwtest::AsOtherKind<NXSORTHDL_HDLS>(*NXAbstractImpl::Find<NXCONDITIONImpl>(condition));
    for (NXSORTHDL_HDLS* bad : {released, foreign, static_cast<NXSORTHDL_HDLS*>(nullptr),
                                sqlmwtest::Unknown<NXSORTHDL_HDLS>()}) {
        EXPECT_EQ(NXSetIndexSortDirection(bad, NXSD_DESCENDING), -3);
        EXPECT_EQ(NXAddSortField(bad, Api("a"), NXSD_ASCENDING), -3);
        EXPECT_EQ(NXAddDistinctField(bad, Api("a")), -3);
        // The condition stays with its caller.
        EXPECT_EQ(NXSetFilterCondition(bad, condition), -3);
        EXPECT_TRUE(IsLive(condition));
        NXReleaseSortHandle(bad);
    }
    // Releasing a condition's number as a sort handle left the condition.
    EXPECT_TRUE(IsLive(condition));

    // And a sort handle is no condition.
    NXSORTHDL_HDLS* sort = NXGetNewSortHandle();
    auto* sortAsCondition =
        sqlmwtest::AsOtherKind<NXCONDITION_HDLS>(*NXAbstractImpl::Find<NXSORTHDLImpl>(sort));
    EXPECT_EQ(NXMakeANDConditions(condition, sortAsCondition), nullptr);
    NXReleaseCondition(sortAsCondition);
    EXPECT_EQ(NXAddSortField(sort, Api("a"), NXSD_ASCENDING), 0);
    NXReleaseSortHandle(sort);
    NXReleaseCondition(condition);
}

}  // namespace
