/*
 * Checks how a class manages attributes, keys, foreign keys and stored objects, and how a
 * connection holds its classes. The fixture builds a Customer class with the attributes id, code
 * and region, at orders 0, 1 and 2, and the tests add the keys they need. Orders and key numbers
 * in the expectations follow from the sequence of those calls. Refused additions must leave the
 * class as it was, which the tests check by counting afterwards.
 */
#include "ZTXClass.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>

#include "KCSmartPtr.h"
#include "ZTXTestDoubles.h"

namespace {

using ztxtest::TestAdapter;
using ztxtest::TestClass;
using ztxtest::TestConnection;

// The adapter is declared first because the connection is built on it, and the class on the
// connection; members are initialized in the order of their declaration.
class ZTXClassTest : public ::testing::Test {
  protected:
    ZTXClassTest()
        : connection_(new TestConnection(adapter_)),
          class_(new TestClass(
              *connection_, u"Customer",
              {{u"id", ZTX::kInteger}, {u"code", ZTX::kString}, {u"region", ZTX::kString}})) {}
    // Members are destroyed after this body, so class_ gives up its reference when the connection
    // has already been released, and adapter_ goes last. Emptying the error list keeps failures
    // provoked here out of the next test.
    ~ZTXClassTest() override {
        class_->Forget();
        ZTXAdapter::gGetError(true);
        connection_->Release();
    }

    // Makes a stored customer with id at order 0 and code at order 1; region stays unset. Without
    // Store the iterator test would not find it by its key.
    ZTXObject Customer(LONG id, const char16_t* code) {
        ZTXObject object = class_->NewObject();
        object.SetData(0u, ZTXData(id));
        object.SetData(1u, ZTXData(code));
        class_->Store(object);
        return object;
    }

    TestAdapter adapter_;
    TestConnection* connection_;
    KCSmartPtr<TestClass> class_;
};

TEST_F(ZTXClassTest, AttributesAreOrderedAndNamedWithoutRegardToCase) {
    EXPECT_EQ(class_->GetNbAttribute(), 3u);
    EXPECT_EQ(class_->GetAttributeOrder(u"CODE"), 1);
    EXPECT_EQ(class_->GetAttributeOrder(u"name"), -1);
    EXPECT_EQ(class_->GetAttributeP(2u)->GetOrder(), 2);
    EXPECT_EQ(class_->GetAttributeP(3u), nullptr);
    // The twin lives on the stack, so the class must not keep a pointer to it after refusing it.
    // Its order stays -1, the value of an attribute that belongs to no class.
    ZTXAttribute twin(*class_, u"Code", ZTXDatatype(ZTX::kString), 0, 0);
    EXPECT_EQ(class_->AddAttribute(&twin).GetCode(), 3048);
    EXPECT_EQ(class_->GetNbAttribute(), 3u);
    EXPECT_EQ(twin.GetOrder(), -1);
}

TEST_F(ZTXClassTest, KeysNameAttributesTheClassHas) {
    const std::array<ZTXString, 1> id = {u"id"};
    const std::array<ZTXString, 2> primary = {u"code", u"region"};
    const std::array<ZTXString, 1> unknown = {u"name"};
    // Orders count from 0, so 2 and 1 name region and code in that sequence, while 3 is one past
    // the last attribute.
    const unsigned byOrder[] = {2, 1};
    const unsigned beyond[] = {3};
    EXPECT_TRUE(class_->AddKey(u"ID", id, true).IsSuccess());
    EXPECT_TRUE(class_->AddKey(u"Primary", primary, false).IsSuccess());
    EXPECT_EQ(class_->AddKey(u"primary", primary, false).GetCode(), 3048);
    EXPECT_EQ(class_->AddKey(u"ByName", unknown, false).GetCode(), 3071);
    EXPECT_EQ(class_->AddKey(u"Beyond", beyond, false).GetCode(), 3071);
    EXPECT_TRUE(class_->AddKey(u"ByOrder", byOrder, false).IsSuccess());

    // Three of the six additions succeeded, and refused ones take no number: ID is 0, Primary 1
    // and ByOrder 2.
    ASSERT_EQ(class_->GetNbKey(), 3u);
    const ZTXKey* key = class_->GetKeyP(1u);
    EXPECT_EQ(key->GetName(), u"Primary");
    EXPECT_FALSE(key->IsInternal());
    // Within a key the order is the position in the key: region is 1 here, although it is 2 in the
    // class.
    EXPECT_EQ(key->GetAttributeOrder(u"REGION"), 1);
    EXPECT_EQ(key->GetAttributeP(0u)->GetName(), u"code");
    EXPECT_EQ(class_->GetKeyP(u"byorder")->GetAttributeP(0u)->GetName(), u"region");
    EXPECT_TRUE(class_->GetKeyP(0u)->IsInternal());
}

TEST_F(ZTXClassTest, ForeignKeysLeadToAKeyOfTheirTarget) {
    const std::array<ZTXString, 1> id = {u"id"};
    // Key 0 of the target has one attribute, so a foreign key leading to it must name exactly one
    // as well. The class serves as its own target, like a parent reference.
    class_->AddKey(u"ID", id, true);
    const unsigned one[] = {0};
    const unsigned two[] = {0, 1};
    EXPECT_TRUE(class_->AddForeignKey(u"FK_parent", class_.get(), 0, one).IsSuccess());
    EXPECT_EQ(class_->AddForeignKey(u"fk_PARENT", class_.get(), 0, one).GetCode(), 3048);
    EXPECT_EQ(class_->AddForeignKey(u"FK_none", nullptr, 0, one).GetCode(), 3071);
    // A null target, a key number the target lacks and a differing number of attributes all give
    // 3071.
    EXPECT_EQ(class_->AddForeignKey(u"FK_nokey", class_.get(), 4, one).GetCode(), 3071);
    EXPECT_EQ(class_->AddForeignKey(u"FK_wide", class_.get(), 0, two).GetCode(), 3071);
    ASSERT_EQ(class_->GetNbForeignKey(), 1u);
    const ZTXForeignKey* key = class_->GetForeignKeyP(0u);
    EXPECT_EQ(key->GetTargetClassP(), class_.get());
    EXPECT_EQ(key->GetTargetKeyNo(), 0u);
    EXPECT_EQ(key->GetAttributeP(0u)->GetName(), u"id");
}

TEST_F(ZTXClassTest, IteratorOverKeysGivesTheObjectsFoundInOrder) {
    const ZTXObject first = Customer(1, u"A");
    const ZTXObject third = Customer(3, u"C");
    // Key values without a stored object, here 2, and the empty entry are skipped, so the four
    // entries give two objects, in the order of the entries and not of their storing.
    ZTXIterator iterator =
        class_->vGetIterator(0, {{ZTXData(3)}, {ZTXData(2)}, {ZTXData(1)}, {}}, 0);
    // The second pass shows that Reset starts over completely; the end answers 3051 however often
    // it is asked.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(iterator.GetNext().IsSuccess());
        EXPECT_EQ(iterator.GetObject().GetInternalP(), third.GetInternalP());
        EXPECT_EQ(iterator.GetData(u"code").AsString(), u"C");
        ASSERT_TRUE(iterator.GetNext().IsSuccess());
        EXPECT_EQ(iterator.GetData(1u).AsString(), u"A");
        EXPECT_EQ(iterator.GetNext().GetCode(), 3051);
        EXPECT_EQ(iterator.GetNext().GetCode(), 3051);
        EXPECT_TRUE(iterator.Reset().IsSuccess());
    }
    // Reading a value has no status to return, so an unknown name gives an empty value and leaves
    // 3071 on the global list.
    EXPECT_TRUE(iterator.GetData(u"nothing").IsEmpty());
    EXPECT_TRUE(ZTXAdapter::gGetError(true).Is(3071));
    EXPECT_EQ(ZTXIterator().GetNext().GetCode(), 3051);
}

TEST_F(ZTXClassTest, ConditionFromKeyQuotesTextsAndNamesNulls) {
    const std::array<ZTXString, 3> attributes = {u"id", u"code", u"region"};
    class_->AddKey(u"All", attributes, false);
    // The quote inside a"b is doubled, the null becomes "is Null" instead of a comparison, and the
    // number stays bare.
    const ZTXKey& key = *class_->GetKeyP(0u);
    EXPECT_EQ(
        class_->vConditionFromKey(key, {ZTXData(5), ZTXData(u"a\"b"), ZTXData(0, ZTX::kNull)}),
        u"id = 5 AND code = \"a\"\"b\" AND region is Null");
    // With fewer values than key attributes, the condition covers only the leading ones.
    EXPECT_EQ(class_->vConditionFromKey(key, {ZTXData(5)}), u"id = 5");
    EXPECT_EQ(class_->vMergeConditions(u"a = 1", u""), u"a = 1");
    // The parentheses matter: without them AND would bind before OR, and rows with c = 3 would
    // match whatever a is. An empty side adds neither.
    EXPECT_EQ(class_->vMergeConditions(u"a = 1", u"b = 2 OR c = 3"),
              u"(a = 1) AND (b = 2 OR c = 3)");
}

TEST_F(ZTXClassTest, DuplicateTakesWhatCanBeReadAndWritten) {
    const ZTXObject original = Customer(7, u"G");
    const ZTXObject copy = class_->vDuplicateObject(original);
    ASSERT_TRUE(copy.IsValid());
    // The copy is an object of its own with the same values, not a second handle to the original.
    EXPECT_NE(copy.GetInternalP(), original.GetInternalP());
    EXPECT_EQ(copy.GetData(u"code").AsString(), u"G");
    EXPECT_EQ(copy.GetData(0u).AsInteger(0), 7);
}

TEST_F(ZTXClassTest, ConnectionHoldsItsClassesUntilItLetsThemGo) {
    // The counter goes up when a class is destroyed, which makes the references visible. After
    // AddClass the list holds the only one, so neither pointer may be used once the list has let
    // its class go.
    int destroyed = 0;
    auto* listed = new TestClass(*connection_, u"Region", {{u"id", ZTX::kInteger}}, &destroyed);
    auto* other = new TestClass(*connection_, u"Other", {}, &destroyed);
    ASSERT_TRUE(connection_->AddClass(listed).IsSuccess());
    ASSERT_TRUE(connection_->AddClass(other).IsSuccess());
    EXPECT_EQ(connection_->AddClass(listed).GetCode(), 3048);
    // With true the name is found without regard to case, with false it must match exactly.
    EXPECT_EQ(connection_->GetClassP(u"REGION", true), listed);
    EXPECT_EQ(connection_->GetClassP(u"REGION", false), nullptr);
    EXPECT_EQ(connection_->GetClassP(u"Region", false), listed);

    // The list is appended to, so what the caller had in it stays in front.
    std::vector<ZTXString> names = {u"earlier"};
    connection_->vGetClassList(names);
    EXPECT_EQ(names, (std::vector<ZTXString>{u"earlier", u"Region", u"Other"}));

    // Disconnecting a class nobody else holds lets it go.
    EXPECT_TRUE(listed->Disconnect().IsSuccess());
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(connection_->GetClassP(u"Region", true), nullptr);

    // A class held elsewhere outlives the list, without its connection.
    other->AddRef();
    connection_->ClearClasses();
    EXPECT_EQ(destroyed, 1);
    // The class must forget its connection here, because it may live longer than the connection
    // does.
    EXPECT_EQ(other->GetConnection(), nullptr);
    other->Release();
    EXPECT_EQ(destroyed, 2);
}

}  // namespace
