// Links and the mass deletion through the client API against the
// stand-in's object store: which end of a link each object fills, what a
// link operation refuses, and deletions with and without a condition.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "NXApi.h"
#include "StandinErrors.h"
#include "errors/NXErrors.h"
#include "testing/StoreFixture.h"
#include "testing/TestDoubles.h"

namespace {

using sqlmwtest::Api;
using sqlmwtest::Text;
using Strings = std::vector<std::string>;

class LinkTest : public sqlmwtest::StoreTest {
  protected:
    // The links of the class ProjectMembers, as "project|person".
    Strings Members() {
        return Committed(u"SELECT project, person FROM Membership ORDER BY project, person");
    }
};

// Projects Apollo 10 and Borealis 11; Ada 1, Bob 2, Cy 3, Dee 4, Eve 5.
// Cy works on both, Eve on Apollo.  The link class's fields in their order
// are person and project, bound as Person_id and Project_id.
TEST_F(LinkTest, EachObjectFillsTheEndItsIndexNames) {
    const struct {
        const char* what;
        LONG first;
        const char* index;
        LONG second;
        std::string link;
    } cases[] = {
        {"the first object fills the first field", 1, "projects", 10, "10|1"},
        {"an index named in other letter case", 2, "PROJECTS", 11, "11|2"},
        // Project_id ends with "_id": the first object fills the second
        // field.
        {"through an index named like the second field's end", 11, "ID", 4, "11|4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Strings before = Members();
        ASSERT_EQ(NXCreateNewLink(root_, c.first, Api(c.index), c.second), 0);
        Strings after = before;
        after.push_back(c.link);
        std::sort(after.begin(), after.end());
        EXPECT_EQ(Members(), after);
        ASSERT_EQ(NXDestroyLink(root_, c.first, Api(c.index), c.second), 0);
        EXPECT_EQ(Members(), before);
        // Gone already: no link is deleted.
        EXPECT_EQ(NXDestroyLink(root_, c.first, Api(c.index), c.second), NXRC_UNDEFINED_ERROR);
    }
}

TEST_F(LinkTest, ALinkThatCannotBeMadeChangesNoLink) {
    const Strings before = Members();
    const struct {
        const char* what;
        LONG first;
        const char* index;
        LONG second;
        int code;
    } cases[] = {
        {"an index that is no NN link", 1, "tasks", 20, NXRC_UNDEFINED_ERROR},
        {"no such index", 10, "sponsors", 1, NXRC_UNDEFINED_ERROR},
        {"a link class with three references", 10, "crew", 1, NXRC_UNDEFINED_ERROR},
        {"no such first object", 99, "members", 1, standin::kErrorNoSuchObject},
        {"a second object of the wrong class", 1, "projects", 20, standin::kErrorNoSuchObject},
        // Through "members" the project fills the person's end.
        {"an index that puts the first object at the wrong end", 10, "members", 1,
         standin::kErrorNoSuchObject},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NXCreateNewLink(root_, c.first, Api(c.index), c.second), c.code);
        EXPECT_EQ(Members(), before);
    }
}

TEST_F(LinkTest, AllLinksOfAClassGoWhateverObjectsTheyJoin) {
    EXPECT_EQ(NXDestroyAllLinks(root_, Api("Person"), Api("tasks")), NXRC_UNDEFINED_ERROR);
    EXPECT_EQ(NXDestroyAllLinks(root_, Api("Planet"), Api("members")), NXRC_UNDEFINED_ERROR);
    EXPECT_EQ(NXDestroyAllLinks(root_, Api("Project"), Api("sponsors")), NXRC_UNDEFINED_ERROR);
    EXPECT_EQ(Members().size(), 3u);
    // From either side's index.
    ASSERT_EQ(NXDestroyAllLinks(root_, Api("Person"), Api("projects")), 0);
    EXPECT_TRUE(Members().empty());
    ASSERT_EQ(NXCreateNewLink(root_, 1, Api("projects"), 10), 0);
    ASSERT_EQ(NXDestroyAllLinks(root_, Api("Project"), Api("members")), 0);
    EXPECT_TRUE(Members().empty());
}

TEST_F(LinkTest, AMassDeletionCountsWhatItDeleted) {
    const struct {
        const char* what;
        const char* className;
        const char* condition;
        bool counted;
        int code;
        UINT count;
        Strings people;
    } cases[] = {
        {"no class of that name",
         "Planet",
         "age > 1",
         true,
         NXRC_UNDEFINED_ERROR,
         0,
         {"Ada", "Bob", "Cy", "Dee", "Eve"}},
        {"a name that is more than a class",
         "Person WHERE age > 40",
         nullptr,
         true,
         NXRC_UNDEFINED_ERROR,
         0,
         {"Ada", "Bob", "Cy", "Dee", "Eve"}},
        {"a field the class lacks",
         "Person",
         "NOT colour",
         true,
         standin::kErrorUnknownName,
         0,
         {"Ada", "Bob", "Cy", "Dee", "Eve"}},
        {"a condition", "Person", "age < 30 OR name = \"Eve\"", true, 0, 2, {"Ada", "Bob", "Dee"}},
        {"a condition that nothing meets",
         "Person",
         "age > 99",
         false,
         0,
         0,
         {"Ada", "Bob", "Dee"}},
        {"a class and its subclasses", "Manager", nullptr, true, 0, 2, {"Ada"}},
        {"without a count", "Person", nullptr, false, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NXCONDITION_HDLS* condition =
            c.condition != nullptr ? NXMakeNewConditionFromString(Api(c.condition)) : nullptr;
        UINT count = 77;
        EXPECT_EQ(NXDestroyAll(root_, Api(c.className), condition, c.counted ? &count : nullptr),
                  c.code);
        EXPECT_EQ(count, c.counted ? c.count : 77u);
        // The condition went with the call, whatever came of it.
        EXPECT_EQ(Text(NXGetConditionAsString(condition)), "");
        EXPECT_EQ(Committed(u"SELECT name FROM Person ORDER BY name"), c.people);
    }
}

TEST_F(LinkTest, AManagedTransactionIsRefusedEveryOperationUnasked) {
    NXTRNHDL_HDLS* managed = NXStartTransaction(root_, 0x40000000, Api("Elsewhere"));
    ASSERT_NE(managed, nullptr);
    NXCONDITION_HDLS* condition = NXMakeNewConditionFromString(Api("age > 1"));
    UINT count = 77;
    Standin().Log().Clear();
    EXPECT_EQ(NXCreateNewLink(managed, 1, Api("projects"), 10), NXRC_UNDEFINED_ERROR);
    EXPECT_EQ(NXDestroyLink(managed, 3, Api("projects"), 10), NXRC_UNDEFINED_ERROR);
    EXPECT_EQ(NXDestroyAllLinks(managed, Api("Project"), Api("members")), NXRC_UNDEFINED_ERROR);
    EXPECT_EQ(NXDestroyAll(managed, Api("Person"), condition, &count), NXRC_UNDEFINED_ERROR);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(Received().empty());
    // The condition is still the caller's.
    EXPECT_EQ(Text(NXGetConditionAsString(condition)), "age > 1");

    // So for a transaction that is none.
    NXTRNHDL_HDLS* unknown = sqlmwtest::Unknown<NXTRNHDL_HDLS>();
    count = 77;
    EXPECT_EQ(NXDestroyAll(unknown, Api("Person"), condition, &count), -3);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(NXCreateNewLink(unknown, 1, Api("projects"), 10), -3);
    EXPECT_EQ(NXDestroyLink(unknown, 3, Api("projects"), 10), -3);
    EXPECT_EQ(NXDestroyAllLinks(unknown, Api("Project"), Api("members")), -3);
    EXPECT_EQ(Text(NXGetConditionAsString(condition)), "age > 1");
    NXReleaseCondition(condition);
    EXPECT_EQ(Members().size(), 3u);
}

}  // namespace
