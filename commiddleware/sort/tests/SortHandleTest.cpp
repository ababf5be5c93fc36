// Sort handles through the client API's COM column: made, filled, given a
// filter that consumes its condition, and released; read back as a cursor
// creation reads them.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "NXApi.h"
#include "NXDispatch.h"
#include "condition/APICondition.h"
#include "sort/APICursorProperty.h"

namespace {

class SortHandleTest : public ::testing::Test {
  protected:
    // TEST_F builds a new fixture for each test, so each starts with wide text and implementation
    // index 1, whatever the test before it did to these globals.
    SortHandleTest() {
        glbIsWide.store(true);
        glbImplIndex.store(1);
    }
    ~SortHandleTest() override {
        // Wide text is switched on again here because a test may have turned it off, as the
        // narrow-name test does.
        glbIsWide.store(true);
        glbImplIndex.store(0);
    }

    static KCSmartPtr<APICursorProperty> Object(NXSORTHDL_HDLS* sort) {
        KCSmartPtr<APICursorProperty> found = APICursorProperty::GetAPIObject(sort);
        EXPECT_TRUE(found);
        return found;
    }
};

std::uintptr_t Number(NXSORTHDL_HDLS* sort) {
    return reinterpret_cast<std::uintptr_t>(sort);
}

// The exact steps of one hold only if nothing else makes a sort handle between these calls. If
// first is 10, second must be 11 although 10 was already released, and third 12.
TEST_F(SortHandleTest, HandlesCountUpByOneAndAreNeverReused) {
    NXSORTHDL_HDLS* first = NXGetNewSortHandle();
    NXReleaseSortHandle(first);
    NXSORTHDL_HDLS* second = NXGetNewSortHandle();
    NXSORTHDL_HDLS* third = NXGetNewSortHandle();
    EXPECT_EQ(Number(second), Number(first) + 1);
    EXPECT_EQ(Number(third), Number(first) + 2);
    EXPECT_FALSE(APICursorProperty::GetAPIObject(first));
    // A released handle is refused by the API as well as by the lookup, with the same -3 as a
    // handle that never existed.
    EXPECT_EQ(NXAddSortField(first, u"a", static_cast<NXSortDirection>(0)), -3);
}

TEST_F(SortHandleTest, FieldsAccumulateAndTheLastFilterReplacesTheOthers) {
    NXSORTHDL_HDLS* sort = NXGetNewSortHandle();
    EXPECT_EQ(Object(sort)->BuildFilterString(), KCString());
    // 7 is neither 0 nor 1, so reading it back shows that the direction is kept as given and not
    // reduced to a flag.
    EXPECT_EQ(NXSetIndexSortDirection(sort, static_cast<NXSortDirection>(7)), 0);
    for (const char16_t* field : {u"name", u"age", u"name"}) {
        // The comparison yields the direction: 1 for age, which starts with a, and 0 for both uses
        // of name.
        EXPECT_EQ(NXAddSortField(sort, field, static_cast<NXSortDirection>(field[0] == u'a')), 0);
    }
    // The empty name and the repeated city must both survive, in this order.
    for (const char16_t* field : {u"city", u"", u"city"}) {
        EXPECT_EQ(NXAddDistinctField(sort, field), 0);
    }
    NXCONDITION_HDLS* young = NXMakeNewConditionFromString(u"age < 30");
    NXCONDITION_HDLS* named = NXMakeNewConditionFromString(u"name = \"Ada\"");
    EXPECT_EQ(NXSetFilterCondition(sort, young), 0);
    EXPECT_EQ(NXSetFilterCondition(sort, named), 0);

    const KCSmartPtr<APICursorProperty> read = Object(sort);
    EXPECT_EQ(read->GetIndexSortDirection(), 7);
    const std::vector<APICursorProperty::SortField> fields = read->GetSortFields();
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0].name, u"name");
    EXPECT_EQ(fields[0].direction, 0);
    EXPECT_EQ(fields[1].name, u"age");
    EXPECT_EQ(fields[1].direction, 1);
    EXPECT_EQ(fields[2].name, u"name");
    EXPECT_EQ(read->GetDistinctFields(), (std::vector<KCString>{u"city", u"", u"city"}));
    // The text holds name and Ada but nothing of age, so the second filter replaced the first and
    // was not joined to it.
    EXPECT_EQ(read->BuildFilterString(), u"@@4@name@3@1@3@Ada@0@");
}

// The filter is the condition folded as it was when it was set: linking
// to the condition afterwards cannot reach it, as its handle is gone.
TEST_F(SortHandleTest, AFilterConsumesItsConditionOnlyWhenBothHandlesAreKnown) {
    NXSORTHDL_HDLS* sort = NXGetNewSortHandle();
    NXCONDITION_HDLS* a = NXMakeNewConditionFromString(u"a = 1");
    NXCONDITION_HDLS* b = NXMakeNewConditionFromString(u"b = 2");
    // The joined condition answers to the handle of a, which is why the calls below pass a alone.
    ASSERT_EQ(NXMakeORConditions(a, b), a);

    // All bits set gives a number far beyond those counted up for real handles, so the lookup
    // finds nothing.
    auto* unknownSort = reinterpret_cast<NXSORTHDL_HDLS*>(~std::uintptr_t{0});
    EXPECT_EQ(NXSetFilterCondition(unknownSort, a), -3);
    // A refused sort handle must not cost the caller its condition; the next call relies on a
    // still being registered.
    EXPECT_TRUE(APICondition::GetAPIObject(a));

    EXPECT_EQ(NXSetFilterCondition(sort, a), 0);
    EXPECT_FALSE(APICondition::GetAPIObject(a));
    EXPECT_FALSE(APICondition::GetAPIObject(b));
    EXPECT_EQ(NXSetFilterCondition(sort, a), -3);
    EXPECT_EQ(NXSetFilterCondition(sort, nullptr), -3);
    // Both a and b are still in the text although their handles are gone, and the two refused
    // calls just above left the filter as it was.
    EXPECT_EQ(Object(sort)->BuildFilterString(), u"@@1@a@3@2@1@1@0@@@1@b@3@2@2@0@");
}

TEST_F(SortHandleTest, UnknownAndNullSortHandlesAreRefused) {
    NXCONDITION_HDLS* condition = NXMakeNewConditionFromString(u"a = 1");
    // Zero stands for the null handle and its complement for one never given out.
    for (std::uintptr_t value : {std::uintptr_t{0}, ~std::uintptr_t{0}}) {
        auto* sort = reinterpret_cast<NXSORTHDL_HDLS*>(value);
        SCOPED_TRACE(value);
        EXPECT_EQ(NXSetIndexSortDirection(sort, static_cast<NXSortDirection>(1)), -3);
        EXPECT_EQ(NXAddSortField(sort, u"a", static_cast<NXSortDirection>(0)), -3);
        EXPECT_EQ(NXSetFilterCondition(sort, condition), -3);
        EXPECT_EQ(NXAddDistinctField(sort, u"a"), -3);
        // Release returns nothing to compare, so the check is that the call comes back for a
        // handle nobody holds.
        NXReleaseSortHandle(sort);
    }
    // One condition served both rounds, so neither refused filter call may have consumed it.
    EXPECT_TRUE(APICondition::GetAPIObject(condition));
}

TEST_F(SortHandleTest, HandlesMadeOnSeveralThreadsAreDistinct) {
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::vector<std::vector<NXSORTHDL_HDLS*>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread appends only to its own made[t], and the outer vector has its full size
        // before the first thread starts, so no lock is needed. t is captured by value because the
        // loop goes on changing it.
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kEach; ++i) {
                made[t].push_back(NXGetNewSortHandle());
            }
        });
    }
    // The joins must come before made is read, as the threads write to it until they end.
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<NXSORTHDL_HDLS*> distinct;
    for (const auto& handles : made) {
        distinct.insert(handles.begin(), handles.end());
    }
    // The set drops duplicates, so 4 threads with 500 handles each give 2000 entries only if no
    // handle was given out twice.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST_F(SortHandleTest, NarrowFieldNamesAreTakenInAsUtf8) {
    glbIsWide.store(false);
    NXSORTHDL_HDLS* sort = NXGetNewSortHandle();
    // The literal is split before the e because a hex escape takes in every hex digit that
    // follows, and e is one. Its seven bytes are five characters: C3 B6 and C3 9F are one
    // character each.
    const char* field =
        "gr\xC3\xB6\xC3\x9F"
        "e";
    EXPECT_EQ(NXAddSortField(sort, reinterpret_cast<const NXChar*>(field),
                             static_cast<NXSortDirection>(0)),
              0);
    EXPECT_EQ(NXAddDistinctField(sort, reinterpret_cast<const NXChar*>(field)), 0);
    const KCSmartPtr<APICursorProperty> read = Object(sort);
    ASSERT_EQ(read->GetSortFields().size(), 1u);
    EXPECT_EQ(read->GetSortFields()[0].name, u"gr\u00f6\u00dfe");
    EXPECT_EQ(read->GetDistinctFields(), std::vector<KCString>{u"gr\u00f6\u00dfe"});
}

}  // namespace
