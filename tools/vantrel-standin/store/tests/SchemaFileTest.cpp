// Schema files: what a schema holds once read, and the mistakes a file can
// make, each reported with its line.
#include "SchemaFile.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using standin::store::Schema;

// Reads a schema from a text as if it were a file. The result is null when the text has a mistake,
// and `error` then says which.
std::shared_ptr<const Schema> Parse(const std::string& text, std::string* error) {
    std::istringstream in(text);
    return standin::store::ParseSchema(in, error);
}

constexpr char kTypes[] = "type 1 Text KCSTRING\ntype 2 Ref LONG FK\n";

TEST(SchemaFile, ClassesTakeWhatTheirParentsGive) {
    std::string error;
    // Base links to Item, which is declared only further down, so names are resolved once the
    // whole text has been read. The objects are of Derived, yet give a value for `code`, a field
    // it has from Base.
    const auto schema = Parse(std::string(kTypes) + R"(
class 1 Base primary Key from Base
    field code Text required
    index Key primary unique code
    link items Item by Item.owner code:desc
end
class 2 Derived : Base versionaccess 0
    link items Item extends Base
end
class 3 Item
    field owner Ref ref Base
end
class 4 Sub : Item
end
objects Derived code
7 "a b"
end
)",
                              &error);
    ASSERT_NE(schema, nullptr) << error;
    // Asked for in small letters: class names are found with letter case aside.
    const auto* derived = schema->FindClass(KCString(u"derived"));
    ASSERT_NE(derived, nullptr);
    EXPECT_EQ(derived->parent, schema->FindClass(KCString(u"Base")));
    // Derived states no key of its own. It takes the name of its parent's, and primarySource goes
    // on naming Base, where the index is declared.
    EXPECT_EQ(derived->primaryIndex, u"Key");
    EXPECT_EQ(derived->primarySource, u"Base");
    EXPECT_EQ(derived->versionAccess, 0);
    // Read and write when not given.
    EXPECT_EQ(derived->rootAccess, 2);
    // A list that extends another carries the link's description.
    ASSERT_EQ(derived->links.size(), 1u);
    EXPECT_EQ(derived->links[0].refClass, u"Item");
    EXPECT_EQ(derived->links[0].refField, u"owner");
    // From "code:desc" in the link's field list; the suffix turns the order around.
    EXPECT_FALSE(schema->FindClass(KCString(u"Base"))->links[0].fields[0].ascending);
    // "ref Base" names no field, and such a reference points to the id.
    EXPECT_EQ(schema->FindClass(KCString(u"Item"))->fields[0].refField, u"id");
    // The store's own classes come along, unlisted.
    ASSERT_NE(schema->FindClass(KCString(u"SIGInstance")), nullptr);
    // Base, Derived, Item and Sub. SIGInstance can be found by name, as just shown, but is not
    // counted here.
    EXPECT_EQ(schema->HierarchyOrder().size(), 4u);
    ASSERT_EQ(schema->objects.size(), 1u);
    // The quotes hold the two words together as one value and are not part of it.
    EXPECT_EQ(schema->objects[0].rows[0].values[0].AsString(nullptr), u"a b");
}

TEST(SchemaFile, MistakesAreReportedWithTheirLine) {
    struct Case {
        std::string text;
        // A part of the message and not the whole of it. Where a line is named, it is the line of
        // the mistake, counted from 1 over the entire text.
        const char* error;
    };
    // The cases go from the form of single lines to what classes need of each other, and on to
    // rows of objects. A row is held to its field's limits: -1 is none of the values of L, and
    // "abc" has 3 characters where 2 are allowed. An unknown parent or a circle of parents makes
    // the file fail as a whole, even though each line reads well by itself.
    const Case cases[] = {
        {"type 1 A NUMBER\n", "line 1: unknown kind \"NUMBER\""},
        {"type 1 A INT ENUM\nvalue x One\n", "line 2: \"value\" wants a number"},
        {"type 1 A INT\nvalue 1 One\n", "line 2: \"value\" follows an ENUM type"},
        {"class 1 A\n", "the last block has no \"end\""},
        {"class 1 A\nend\nclass 1 B\nend\n", "line 3: a second class B or id 1"},
        {"class 1 A : B\nend\n", "class A has an unknown parent B"},
        {"class 1 A : B\nend\nclass 2 B : A\nend\n", "descends from itself"},
        {"class 1 A fancy\nend\n", "line 1: unknown class setting \"fancy\""},
        {"class 1 A\n  field x Nothing\nend\n", "line 2: unknown type \"Nothing\""},
        {std::string(kTypes) + "class 1 A\n  field x Text length\nend\n",
         "line 4: \"length\" wants a number"},
        {std::string(kTypes) + "class 1 A\n  field id Text\nend\n",
         "line 4: id and cls are every object's own"},
        {"type 1 N INT\nclass 1 A\n  field x N default ten\nend\n",
         "line 3: the default ten of field x is no value of its type"},
        {std::string(kTypes) + "class 1 A\n  link l A by A\nend\n", "\"by\" wants CLASS.FIELD"},
        {std::string(kTypes) + "class 1 A\n  link l A nn Nowhere\nend\n",
         "names no NN link class Nowhere"},
        {std::string(kTypes) + "class 1 A\n  link l A by A.nothing\nend\n",
         "names the field nothing, which A does not have"},
        {std::string(kTypes) + "class 1 A\n  link l A extends A x\nend\n", "extends no full link"},
        {std::string(kTypes) + "class 1 A\n  index i x:skip\nend\n",
         "an index field is NAME or NAME:desc"},
        // A row's value that its field cannot hold, as a write's is refused.
        {"type 1 L INT ENUM\nvalue 1 Low\nvalue 2 High\nclass 1 A\n  field x L\nend\n"
         "objects A x\n1 -1\nend\n",
         "line 8: The value -1 is none of the values of L (1 Low, 2 High)"},
        {"type 1 L INT ENUM\nvalue 1 Low\nclass 1 A\n  field x L\nend\nobjects A x\n1 7\nend\n",
         "line 7: The value 7 is none of the values of L (1 Low)"},
        {std::string(kTypes) + "class 1 A\n  field x Text length 2\nend\nobjects A x\n1 abc\nend\n",
         "line 7: A text of 3 characters does not fit the field x of A (at most 2)"},
        {std::string(kTypes) + "class 1 A\n  field x Text\nend\nobjects A x\n0 y\nend\n",
         "line 7: a row begins with a new record id above 0"},
        {std::string(kTypes) + "class 1 A\n  field x Text\nend\nobjects A x\n1\nend\n",
         "line 7: a row wants its id and one value for each of its 1 fields"},
        {std::string(kTypes) + "class 1 A\n  field x Ref\nend\nobjects A x\n1 y\nend\n",
         "line 7: \"y\" is not a value of kind LONG"},
        {std::string(kTypes) + "class 1 A\nend\nobjects A y\nend\n", "class A has no field y"},
        {"class 1 SIGInstance\nend\n", "SIGInstance and SIGInstanceParam are the store's own"},
        {"service S\n  arg a Nothing\nend\n", "line 2: unknown type \"Nothing\""},
        {"end\n", "line 1: \"end\" outside a block"},
        {"frobnicate\n", "line 1: unknown directive \"frobnicate\""},
    };
    for (const Case& c : cases) {
        // A new string for each case, so that a message left from the case before cannot pass for
        // this one's.
        std::string error;
        // A mistake gives no schema at all, not one with the good parts kept.
        EXPECT_EQ(Parse(c.text, &error), nullptr) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave " << error;
    }
}

}  // namespace
