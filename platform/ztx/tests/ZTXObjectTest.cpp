/*
 * Tests objects behind counted handles, their access to attributes and foreign keys, and the delta
 * objects that describe a change by its images before and after. The fixture sets up an adapter, a
 * connection and two classes, where Order refers to Customer by a foreign key. Objects come from a
 * class or from a delta and are used through handles; some checks go to the internal object
 * underneath. Teardown has an order: stored objects first, then the connection, then the classes
 * and the adapter.
 */
#include "ZTXObject.h"

#include <gtest/gtest.h>

#include <array>

#include "KCSmartPtr.h"
#include "ZTXDelta.h"
#include "ZTXTestDoubles.h"

namespace {

using ztxtest::TestAdapter;
using ztxtest::TestClass;
using ztxtest::TestConnection;
using ztxtest::TestObject;

// An object whose attribute 0 may point to the object itself, released the
// way an adapter releases such an object: when only its own handles are
// left, it drops them.
class SelfReferringObject : public ZTXInternalObject {
  public:
    SelfReferringObject(ZTXClass& objectClass, int* destroyed)
        : ZTXInternalObject(objectClass), destroyed_(destroyed) {}
    ~SelfReferringObject() override { ++*destroyed_; }

    // The handle kept here is counted like any other, so the object would keep itself alive for
    // good without the DeleteRef below.
    void PointToItself() { self_ = NewObject(); }

    ULONG DeleteRef() override {
        // The count still includes the reference being given up. If one would remain and self_ is
        // set, that one is self_, so no outside handle is left.
        if (!IsReleasing() && self_.IsValid() && GetRefCount() - 1 == 1) {
            // Must come before self_ is emptied: that calls DeleteRef on this same object again,
            // and the flag sends the inner call straight to the base class.
            SetReleasing(true);
            self_ = ZTXObject();
        }
        // With a count of 2, the inner call has brought it to 1 and this one brings it to 0. The
        // object may be gone afterwards, so no member is touched after this call.
        return ZTXInternalObject::DeleteRef();
    }

  private:
    ZTXObject self_;
    // Belongs to the test and must outlive the object, whose destructor writes to it.
    int* destroyed_;
};

class ZTXObjectTest : public ::testing::Test {
  protected:
    ZTXObjectTest()
        : connection_(new TestConnection(adapter_)),
          customer_(new TestClass(*connection_, u"Customer",
                                  {{u"id", ZTX::kInteger}, {u"name", ZTX::kString}})),
          order_(new TestClass(*connection_, u"Order",
                               {{u"id", ZTX::kInteger}, {u"customer", ZTX::kInteger}})) {
        // Index 1 is Order's "customer" attribute, which holds the value for key 0 of Customer.
        const unsigned customerAttribute[] = {1};
        customer_->AddKey(u"ID", std::array<ZTXString, 1>{u"id"}, true);
        order_->AddForeignKey(u"FK_customer", customer_.get(), 0, customerAttribute);
        // Drops an error left by the setup or by an earlier test, as the adapter's error is shared
        // and a test here reads it.
        ZTXAdapter::gGetError(true);
    }
    ~ZTXObjectTest() override {
        // The stored customers hold their class and the class holds them, a ring that the smart
        // pointer alone would not break.
        customer_->Forget();
        ZTXAdapter::gGetError(true);
        // Runs before the members are destroyed, so the classes are let go after this and
        // adapter_, declared first, goes last.
        connection_->Release();
    }

    TestAdapter adapter_;
    TestConnection* connection_;
    KCSmartPtr<TestClass> customer_;
    KCSmartPtr<TestClass> order_;
};

TEST_F(ZTXObjectTest, HandlesCountAndTheLastDeletes) {
    int destroyed = 0;
    ZTXObject first = (new TestObject(*order_, &destroyed))->NewObject();
    ZTXInternalObject* object = first.GetInternalP();
    EXPECT_EQ(object->GetRefCount(), 1u);
    ZTXObject second = first;
    // A move hands the reference over: two handles remain counted and the source is empty.
    ZTXObject third = std::move(second);
    EXPECT_FALSE(second.IsValid());
    EXPECT_EQ(object->GetRefCount(), 2u);
    // AddRef makes the count 3. DeleteRef gives one back and empties the handle, so the count is 2
    // again but one of these references has no handle.
    third.AddRef();
    third.DeleteRef();
    EXPECT_FALSE(third.IsValid());
    EXPECT_EQ(object->GetRefCount(), 2u);
    first.DeleteRef();
    EXPECT_EQ(destroyed, 0);
    // The extra reference is given back through another handle on the object.
    ZTXObject last = object->NewObject();
    // With last the count was 2; this returns the reference without a handle and leaves last as
    // the sole owner.
    object->DeleteRef();
    // Assigning through a reference makes it a self-assignment, which must not release the object
    // before taking it again.
    ZTXObject& alias = last;
    last = alias;
    last = ZTXObject();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(ZTXObjectTest, AnObjectPointingToItselfGoesWithItsLastOutsideHandle) {
    int destroyed = 0;
    auto* object = new SelfReferringObject(*order_, &destroyed);
    ZTXObject outside = object->NewObject();
    object->PointToItself();
    ZTXObject copy = outside;
    // Three references exist: outside, copy and the object's own. Dropping copy leaves two, so the
    // object must stay; dropping outside then leaves just its own, and it goes.
    copy = ZTXObject();
    EXPECT_EQ(destroyed, 0);
    outside = ZTXObject();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(ZTXObjectTest, NamesTheClassLacksGiveStatusesNotReads) {
    ZTXObject order = order_->NewObject();
    // The attribute was declared as "customer", so names are matched without regard to case.
    EXPECT_TRUE(order.SetData(u"CUSTOMER", ZTXData(7)).IsSuccess());
    EXPECT_EQ(order.GetData(1u).AsInteger(0), 7);
    EXPECT_EQ(order.SetData(u"price", ZTXData(1)).GetCode(), 3071);
    EXPECT_TRUE(order.GetData(u"price").IsEmpty());
    // A read returns data and has no room for a status, so the failure is left as the adapter's
    // error, while a write returns its code directly.
    EXPECT_TRUE(ZTXAdapter::gGetError(true).Is(3071));
    EXPECT_EQ(order.GetInternalP()->vDelVectorData(u"lines", 0).GetCode(), 3071);
    // Order has two attributes, so index 5 is out of range and counts as no values.
    EXPECT_EQ(order.GetCount(5), 0u);

    // An empty handle answers without an object.
    ZTXObject none;
    // Each call goes through a handle that has no object; it must answer with a status, empty data
    // or an empty handle instead of following a null pointer.
    EXPECT_EQ(none.Save().GetCode(), 3011);
    EXPECT_TRUE(none.GetData(0u).IsEmpty());
    EXPECT_FALSE(none.GetForeignObject(0).IsValid());
}

TEST_F(ZTXObjectTest, ForeignKeyByKeyValuesFindsItsTarget) {
    ZTXObject customer = customer_->NewObject();
    // The id is set before Store, which files the object under the value its first attribute has
    // at that moment.
    customer.SetData(0u, ZTXData(10));
    customer_->Store(customer);
    ZTXObject order = order_->NewObject();

    // The arguments are the foreign key, the key of the target class and the key values. The
    // target found must be the stored object itself, not a copy.
    EXPECT_TRUE(order.SetForeignKey(0, 0, {ZTXData(10)}).IsSuccess());
    EXPECT_EQ(order.GetForeignObject(0).GetInternalP(), customer.GetInternalP());
    // An unknown target (3021) is told apart from a foreign key that the class does not have
    // (3071).
    EXPECT_EQ(order.SetForeignKey(0, 0, {ZTXData(11)}).GetCode(), 3021);
    EXPECT_EQ(order.SetForeignKey(3, 0, {ZTXData(10)}).GetCode(), 3071);

    // The test object keeps a foreign target apart from its values, so the attribute is set here
    // for GetForeignKey to read.
    order.SetData(1u, ZTXData(10));
    // Two stale values go in and a single one must come out: the result replaces the vector's
    // content and is not appended.
    std::vector<ZTXData> values = {ZTXData(99), ZTXData(98)};
    EXPECT_TRUE(order.GetInternalP()->GetForeignKey(0, values).IsSuccess());
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].AsInteger(0), 10);
}

TEST_F(ZTXObjectTest, DeltaObjectsReadTheImageThatExists) {
    ZTXObject before = order_->NewObject();
    before.SetData(0u, ZTXData(1));
    ZTXObject after = order_->NewObject();
    after.SetData(0u, ZTXData(2));
    ZTXDelta delta(*connection_, ZTXCollection<ZTXProperty>());

    struct Case {
        ZTXDeltaObject::ZTXDeltaType type;
        ZTXObject before;
        ZTXObject after;
        LONG id;
    };
    // The ids differ, 1 before and 2 after, so the value read shows which image was used: the
    // later one where it exists, else the earlier.
    const Case cases[] = {
        {ZTXDeltaObject::kInserted, ZTXObject(), after, 2},
        {ZTXDeltaObject::kUpdated, before, after, 2},
        {ZTXDeltaObject::kDeleted, before, ZTXObject(), 1},
    };
    for (const Case& c : cases) {
        const ZTXObject change = delta.NewObject(c.type, c.before, c.after);
        const auto* object = static_cast<const ZTXDeltaObject*>(change.GetInternalP());
        EXPECT_EQ(object->GetDeltaType(), c.type);
        EXPECT_EQ(change.GetData(u"id").AsInteger(0), c.id);
        // A delta object reports the class of the changed object, not the class that describes
        // deltas.
        EXPECT_EQ(change.GetClassP(), order_.get());
    }
}

TEST_F(ZTXObjectTest, ClassOfDeltaObjectsDescribesTheChange) {
    ZTXDelta delta(*connection_, ZTXCollection<ZTXProperty>());
    ZTXClass* deltaClass = delta.GetDeltaClassP();
    ASSERT_NE(deltaClass, nullptr);
    // The static function and the delta give the same class for a connection, but a lookup by name
    // on the connection does not find it.
    EXPECT_EQ(ZTXDelta::GetDeltaClassP(*connection_), deltaClass);
    EXPECT_EQ(connection_->GetClassP(deltaClass->GetName(), true), nullptr);
    const std::pair<ZTXString, ZTX::DataType> attributes[] = {
        {u"DeltaType", ZTX::kInteger},
        {u"ChangedAttributes", ZTX::kString},
        {u"Before", ZTX::kObject},
        {u"After", ZTX::kObject},
    };
    // Fatal on a mismatch, since the loop below follows the expected count and dereferences the
    // attribute pointers.
    ASSERT_EQ(deltaClass->GetNbAttribute(), std::size(attributes));
    for (unsigned i = 0; i < std::size(attributes); ++i) {
        EXPECT_EQ(deltaClass->GetAttributeP(i)->GetName(), attributes[i].first);
        EXPECT_EQ(deltaClass->GetAttributeP(i)->GetType(), attributes[i].second);
    }

    ZTXObject before = customer_->NewObject();
    before.SetData(0u, ZTXData(7));
    before.SetData(1u, ZTXData(u"old"));
    ZTXObject renamed = customer_->NewObject();
    renamed.SetData(0u, ZTXData(7));
    renamed.SetData(1u, ZTXData(u"new"));
    // A separate object with equal values, so that "saved unchanged" shows a comparison by value
    // and not by identity.
    ZTXObject same = customer_->NewObject();
    same.SetData(0u, ZTXData(7));
    same.SetData(1u, ZTXData(u"old"));
    ZTXObject idOnly = customer_->NewObject();
    idOnly.SetData(0u, ZTXData(8));
    struct Case {
        const char* what;
        ZTXDeltaObject::ZTXDeltaType type;
        ZTXObject before;
        ZTXObject after;
        ZTXString changed;
    };
    // An insertion lists the attributes that were set, here id without name. An update from (7,
    // old) to (7, new) lists name alone, and a deletion lists what the old image held, joined by
    // semicolons. kNoChange lists nothing although its two images differ.
    const Case cases[] = {
        {"made", ZTXDeltaObject::kInserted, ZTXObject(), idOnly, u"id"},
        {"renamed", ZTXDeltaObject::kUpdated, before, renamed, u"name"},
        {"saved unchanged", ZTXDeltaObject::kUpdated, before, same, u""},
        {"deleted", ZTXDeltaObject::kDeleted, before, ZTXObject(), u"id;name"},
        {"no change", ZTXDeltaObject::kNoChange, before, renamed, u""},
    };
    for (const Case& c : cases) {
        const ZTXObject change = delta.NewObject(c.type, c.before, c.after);
        const auto& object = static_cast<const ZTXDeltaObject&>(*change.GetInternalP());
        using Attribute = ZTXDeltaObject::DeltaAttribute;
        EXPECT_TRUE(object.GetDeltaData(Attribute::kTypeAttribute) ==
                    ZTXData(static_cast<LONG>(c.type), ZTX::kInteger))
            << c.what;
        EXPECT_EQ(object.GetDeltaData(Attribute::kChangedAttribute).AsString(), c.changed)
            << c.what;
        EXPECT_EQ(object.GetDeltaData(Attribute::kBeforeAttribute).AsObject().GetInternalP(),
                  c.before.GetInternalP())
            << c.what;
        // A missing image must be null data, which the comparison of object pointers above does
        // not show.
        EXPECT_EQ(object.GetDeltaData(Attribute::kBeforeAttribute).IsNull(), !c.before.IsValid())
            << c.what;
        EXPECT_EQ(object.GetDeltaData(Attribute::kAfterAttribute).AsObject().GetInternalP(),
                  c.after.GetInternalP())
            << c.what;
        // The indexes run from 0 to 3, so 4 is the first one out of range.
        EXPECT_TRUE(object.GetDeltaData(4).IsEmpty()) << c.what;
    }
}

TEST(ZTXDelta, ClassOfDeltaObjectsOutlivesItsConnectionWithoutReachingIt) {
    TestAdapter adapter;
    auto* connection = new TestConnection(adapter);
    // This reference keeps the class alive after the connection is released; the class must then
    // answer null for its connection and not a dangling pointer.
    const KCSmartPtr<ZTXClass> held(ZTXDelta::GetDeltaClassP(*connection));
    EXPECT_EQ(held->GetConnection(), connection);
    connection->Release();
    EXPECT_EQ(held->GetConnection(), nullptr);
    EXPECT_EQ(held->GetNbAttribute(), 4u);
}

TEST(ZTXDelta, BaseFlushLeavesThePropertiesAsTheyAre) {
    TestAdapter adapter;
    auto* connection = new TestConnection(adapter);
    ZTXCollection<ZTXProperty> given;
    given.Add(ZTXProperty(u"DeltaName", ZTXData(u"d1"), 3, u""));
    ZTXCollection<ZTXProperty> kept;
    kept.Add(ZTXProperty(u"Position", ZTXData(4), 3, u""));
    {
        // The delta refers to the connection, so its scope ends before the connection is released.
        ZTXDelta delta(*connection, given);
        // The base class has no position to save, so the caller's property must come back with the
        // value 4.
        EXPECT_TRUE(delta.vFlush(kept).IsSuccess());
    }
    ASSERT_EQ(kept.GetNbElement(), 1u);
    EXPECT_EQ(kept.GetP(u"Position")->Value().AsInteger(0), 4);
    connection->Release();
}

}  // namespace
