/*
 * Exercises D4Class on a model of four classes made through a D4Manager by hand, without reading a
 * library. The fixture makes the classes, then their attributes, and registers them last. Each
 * test then attaches operations to a class or changes its names, and reads back what followed:
 * levels, keys, capabilities, names. The last tests turn key values into condition text and look
 * at the adapter's error state, which is static and so shared between tests.
 */
#include "D4Class.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "D4Manager.h"
#include "D4ModelDump.h"
#include "D4Operation.h"
#include "KCString.h"
#include "ZTXAdapter.h"
#include "ZTXKey.h"
#include "ZTXTestDoubles.h"

namespace {

using d4test::Narrow;

// The adapter's own answer is fixed at true, so when a class's delta support changes in a test,
// the change comes from the operations attached to the class.
class DeltaAdapter : public ztxtest::TestAdapter {
  public:
    bool vHasDeltaSupport() const override { return true; }
};

// Classes of one manager built by hand, as the metadata reader builds them:
// an order with a vector of lines, each line referring back to its order
// and to a product, and a note that nothing refers to.
class D4ClassTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The error state is static and outlives a test. The check for an error count of 0 further
        // down relies on starting from a cleared state.
        ZTXAdapter::gGetError(true);
        // All four classes exist before the first attribute is added, because order and line refer
        // to each other and Refers needs the target's pointer.
        order_ = manager_.NewClass(u"Order");
        line_ = manager_.NewClass(u"OrderLine");
        product_ = manager_.NewClass(u"Product");
        note_ = manager_.NewClass(u"Note");

        // The order of these calls fixes the attribute numbers: OrderId is 0, Customer 1 and
        // OrderLine 2, which the registration test reads by index.
        Scalar(*order_, u"OrderId", VT_I4, u"ORDERS.ORDER_ID");
        Scalar(*order_, u"Customer", VT_BSTR, u"ORDERS.CUSTOMER_NAME");
        Refers(*order_, u"OrderLine", D4Type::kZeroOrMore, line_);
        Scalar(*line_, u"LineNo", VT_I2, u"");
        Refers(*line_, u"Order", D4Type::kOptional, order_);
        Refers(*line_, u"Product", D4Type::kOne, product_);
        Scalar(*product_, u"ProductId", VT_I4, u"PRODUCTS.PRODUCT_ID");
        Scalar(*note_, u"Text", VT_BSTR, u"");
        // Registration comes after the attributes are complete, since it is what passes them on to
        // the framework's side of the class.
        for (D4Class* made : {order_, line_, product_, note_}) {
            made->Register();
        }
    }

    static D4Attribute* Scalar(D4Class& owner, const ZTXString& name, VARENUM type,
                               const ZTXString& nativeName) {
        D4Attribute* attribute = owner.NewAttribute(name);
        attribute->GetD4Type().SetVarType(type);
        attribute->SetNativeName(nativeName);
        return attribute;
    }

    static void Refers(D4Class& owner, const ZTXString& name, D4Type::D4Cardinality cardinality,
                       D4Class* referenced) {
        // The cardinality decides the framework type: kZeroOrMore shows up as a vector, kOptional
        // as a single object. No native name is set, so these attributes can be found by name
        // only.
        owner.NewAttribute(name)->GetD4Type().RefersTo(cardinality, referenced);
    }

    // An operation over `operands` (name, native name, scope), yielding
    // objects of `result`.
    D4Operation* Operation(const ZTXString& name, D4Class* result,
                           D4Type::D4Cardinality cardinality,
                           const std::vector<std::vector<ZTXString>>& operands) {
        // The operation belongs to no class yet. It affects levels and keys only once a test
        // passes it to ShowOperation, ListOperation or one of their kind.
        D4Operation* operation = manager_.NewOperation(name);
        operation->GetReturnType().RefersTo(cardinality, result);
        for (const auto& operand : operands) {
            // Each operand needs all three strings, as operand[2] is read unchecked. Exactly "Out"
            // gives kOut; anything else, the empty string included, gives kIn.
            const D4Operand::Scope scope = operand[2] == u"Out" ? D4Operand::kOut : D4Operand::kIn;
            D4Operand* made = operation->NewOperand(operand[0], scope);
            made->SetNativeName(operand[1]);
            // Every operand is an integer, even one that names the string attribute Customer. Keys
            // are still made from it, so matching goes by name and not by type.
            made->GetType().SetVarType(VT_I4);
        }
        return operation;
    }

    std::vector<ZTXString> KeyNames(const D4Class& owner, unsigned keyNo) const {
        std::vector<ZTXString> names;
        const ZTXKey* key = owner.GetKeyP(keyNo);
        // A key number without a key gives an empty list, so a missing key shows as a failed
        // comparison instead of a null access.
        for (unsigned i = 0; key != nullptr && i < key->GetNbAttribute(); ++i) {
            names.push_back(key->GetAttributeP(i)->GetName());
        }
        return names;
    }

    // The order of these members matters: the connection is built on the adapter and the manager
    // on the connection, and destruction runs in reverse.
    DeltaAdapter adapter_;
    ztxtest::TestConnection connection_{adapter_};
    D4Manager manager_{connection_, u"lib"};
    D4Class* order_ = nullptr;
    D4Class* line_ = nullptr;
    D4Class* product_ = nullptr;
    D4Class* note_ = nullptr;
};

TEST_F(D4ClassTest, RegisteringGivesTheFrameworkTheAttributesWithTheirTypes) {
    // The qualified call asks the framework's base class for its count, which proves that
    // registration reached it.
    ASSERT_EQ(order_->ZTXClass::GetNbAttribute(), 3u);
    EXPECT_EQ(order_->GetAttributeP(0u)->GetType(), ZTX::kInteger);
    EXPECT_EQ(order_->GetAttributeP(1u)->GetType(), ZTX::kString);
    EXPECT_EQ(order_->GetAttributeP(2u)->GetType(), ZTX::kVector);
    EXPECT_EQ(line_->GetAttributeP(u"Order")->GetType(), ZTX::kObject);
    // A single reference reports its class through vGetVectorClassP too, although its type is
    // kObject and not kVector.
    EXPECT_EQ(line_->GetAttributeP(u"Order")->vGetVectorClassP(), order_);

    // The lookup ignores case: the lower-case text finds ORDERS.CUSTOMER_NAME. A native name that
    // no attribute has gives null.
    EXPECT_EQ(order_->GetAttributeByNativeName(u"orders.customer_name"), order_->GetAttribute(1u));
    EXPECT_EQ(order_->GetAttributeByNativeName(u"ORDERS.NOTE"), nullptr);
}

TEST_F(D4ClassTest, LevelsAreTheDistanceFromAClassThatAnOperationReaches) {
    for (D4Class* made : {order_, line_, product_, note_}) {
        // References alone give no level. Until an operation is attached, even the connected
        // classes count as unreached and not iterable.
        EXPECT_EQ(made->vGetLevel(), D4Class::kNoLevel) << Narrow(made->GetName());
        EXPECT_EQ(made->vGetType(), D4Class::kNotIterable) << Narrow(made->GetName());
    }
    // The line is reached first, then the order by a shorter road: the
    // line's level drops with it, and the cycle between them ends the walk.
    line_->ShowOperation(Operation(u"showLine", line_, D4Type::kOne, {}));
    EXPECT_EQ(line_->vGetLevel(), 0u);
    EXPECT_EQ(order_->vGetLevel(), 1u);
    EXPECT_EQ(product_->vGetLevel(), 1u);
    // This takes the order from level 1 to 0. By way of the order the line would be at 1, but it
    // keeps its 0 because the smaller distance wins, and the product stays one step from the line.
    order_->ListOperation(Operation(u"listOrders", order_, D4Type::kZeroOrMore, {}));

    struct Case {
        D4Class* reached;
        unsigned level;
        ZTX::ClassType type;
    };
    const std::vector<Case> cases = {
        {order_, 0, ZTX::kRegularClass},
        {line_, 0, ZTX::kRegularClass},
        {product_, 1, ZTX::kRegularClass},  // reached only as the type of an attribute
        {note_, D4Class::kNoLevel, D4Class::kNotIterable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.reached->vGetLevel(), c.level) << Narrow(c.reached->GetName());
        EXPECT_EQ(c.reached->vGetType(), c.type) << Narrow(c.reached->GetName());
    }
}

TEST_F(D4ClassTest, ServiceOperationsAndLibraryCallsReachTheirClassesAtLevelOne) {
    D4Operation* service = Operation(u"printOrder", order_, D4Type::kOne, {});
    // An operand that refers to a class reaches it just as the return type does. The note has no
    // other link to the model, so its level 1 can come only from here.
    D4Operand* object = service->NewOperand(u"Note", D4Operand::kIn);
    object->GetType().RefersTo(D4Type::kOne, note_);
    order_->ServiceOperation(service);
    EXPECT_EQ(order_->vGetLevel(), 1u);
    EXPECT_EQ(note_->vGetLevel(), 1u);
    // One step beyond the order at level 1, through its vector of lines.
    EXPECT_EQ(line_->vGetLevel(), 2u);

    // A library list yields the lines; its result object, the order here,
    // is a class of its own one level further.
    D4Operation* libraryList = Operation(u"listLines", order_, D4Type::kOne, {});
    libraryList->SetLibraryCall(true);
    // The operation is attached to the product although it returns an order. The product, as the
    // listed class, gets level 0, and the returned order counts as one step away, at 1.
    product_->ListOperation(libraryList);
    EXPECT_EQ(product_->vGetLevel(), 0u);
    EXPECT_EQ(order_->vGetLevel(), 1u);
    EXPECT_EQ(product_->GetListOperation(), libraryList);
}

TEST_F(D4ClassTest, ShowOperationsMakeKeysOfTheAttributesTheirOperandsName) {
    // Found by native name before name, in operand order; Out operands and
    // operands that name a vector or nothing add no attribute.
    D4Operation* byCustomer = Operation(u"showByCustomer", order_, D4Type::kOne,
                                        {{u"Who", u"ORDERS.CUSTOMER_NAME", u""},
                                         {u"Total", u"", u"Out"},
                                         {u"OrderLine", u"", u""},
                                         {u"Unknown", u"", u""},
                                         {u"orderid", u"", u""}});
    // No operand matches an attribute, so this operation makes no key at all. It therefore takes
    // no key number, and byId, attached third, becomes key 1 and not 2.
    D4Operation* byNothing = Operation(u"showAny", order_, D4Type::kOne, {{u"Unknown", u"", u""}});
    D4Operation* byId =
        Operation(u"showOrder", order_, D4Type::kOne, {{u"Id", u"ORDERS.ORDER_ID", u""}});
    order_->ShowOperation(byCustomer);
    order_->ShowOperation(byNothing);
    order_->ShowOperation(byId);

    ASSERT_EQ(order_->GetNbKey(), 2u);
    EXPECT_EQ(order_->GetKeyP(0u)->GetName(), u"showByCustomer");
    // Who matches Customer through its native name, and orderid matches OrderId by name whatever
    // the case. Total is an Out operand, OrderLine is a vector and Unknown matches nothing, so two
    // attributes remain.
    EXPECT_EQ(KeyNames(*order_, 0), (std::vector<ZTXString>{u"Customer", u"OrderId"}));
    EXPECT_EQ(KeyNames(*order_, 1), (std::vector<ZTXString>{u"OrderId"}));
    EXPECT_EQ(order_->GetKeyOperation(0), byCustomer);
    EXPECT_EQ(order_->GetKeyOperation(1), byId);
    EXPECT_EQ(order_->GetKeyOperation(2), nullptr);
    // The first show operation attached stays the class's show operation; later ones only add
    // keys.
    EXPECT_EQ(order_->GetShowOperation(), byCustomer);
    EXPECT_EQ(order_->vGetLevel(), 0u);
}

TEST_F(D4ClassTest, KeyOperationsStayInStepWithTheKeysWhenTheFrameworkRefusesOne) {
    D4Operation* byId = Operation(u"showOrder", order_, D4Type::kOne, {{u"OrderId", u"", u""}});
    // Attached again, its key name is taken: the framework refuses the key.
    for (D4Operation* shown :
         {byId, byId,
          Operation(u"showByCustomer", order_, D4Type::kOne, {{u"Customer", u"", u""}})}) {
        order_->ShowOperation(shown);
    }
    // Three attachments leave two keys. Had the refused one still recorded its operation, index 1
    // would hold byId while key 1 is showByCustomer.
    ASSERT_EQ(order_->GetNbKey(), 2u);
    for (unsigned keyNo = 0; keyNo < order_->GetNbKey(); ++keyNo) {
        ASSERT_NE(order_->GetKeyOperation(keyNo), nullptr) << keyNo;
        // A key carries the name of its operation, so comparing names at each index reveals lists
        // that have shifted against each other.
        EXPECT_EQ(order_->GetKeyOperation(keyNo)->GetName(), order_->GetKeyP(keyNo)->GetName());
    }
    EXPECT_EQ(order_->GetKeyOperation(2), nullptr);
}

TEST_F(D4ClassTest, CapabilitiesFollowTheAttachedOperations) {
    EXPECT_FALSE(order_->vHasIteratorSupport());
    EXPECT_FALSE(order_->vHasDeltaSupport());
    // Filter support and writability hold without any operation, unlike iterator and delta
    // support.
    EXPECT_TRUE(order_->vHasFilterSupport());
    EXPECT_TRUE(order_->vIsWritable());

    D4Operation* changes = Operation(u"getOrderChanges", order_, D4Type::kZeroOrMore, {});
    D4Operation* moreChanges = Operation(u"getMoreChanges", order_, D4Type::kZeroOrMore, {});
    order_->NetChangeOperation(changes);
    order_->NetChangeOperation(moreChanges);
    EXPECT_TRUE(order_->vHasDeltaSupport());
    // The first operation of a kind is kept and a second does not replace it. The same holds for
    // the list operation below.
    EXPECT_EQ(order_->GetNetChangeOperation(), changes);
    // Returning many objects is not enough for iterator support: a net change operation leaves it
    // off until a list operation is attached.
    EXPECT_FALSE(order_->vHasIteratorSupport());

    D4Operation* list = Operation(u"listOrders", order_, D4Type::kZeroOrMore, {});
    order_->ListOperation(list);
    order_->ListOperation(Operation(u"listMore", order_, D4Type::kZeroOrMore, {}));
    EXPECT_TRUE(order_->vHasIteratorSupport());
    EXPECT_EQ(order_->GetListOperation(), list);
}

TEST_F(D4ClassTest, NamesDeriveFromTheFrameworkName) {
    struct Case {
        ZTXString package;
        ZTXString name;
        ZTXString formal;
        ZTXString base;
    };
    // The formal name is package, dot, name. The common prefix of the first row's package is
    // dropped, leaving sales, while a foreign package stays whole and an empty one becomes
    // unknown. The base name is what follows the last dot of the name, so "a.b." gives an empty
    // one.
    const std::vector<Case> cases = {
        {u"com.vorlan.dqx.sales", u"Order", u"sales.Order", u"Order"},
        {u"org.other", u"Order", u"org.other.Order", u"Order"},
        {u"", u"Order", u"unknown.Order", u"Order"},
        {u"", u"sales.Order", u"unknown.sales.Order", u"Order"},
        {u"", u"a.b.", u"unknown.a.b.", u""},
    };
    for (const Case& c : cases) {
        // One class, already registered, is renamed for every row, so both derived names must
        // follow later changes of package and name.
        note_->SetPackageName(c.package);
        note_->SetName(c.name);
        EXPECT_EQ(note_->GetFormalName(), c.formal) << Narrow(c.name);
        EXPECT_EQ(note_->GetBaseName(), c.base) << Narrow(c.name);
    }
}

TEST_F(D4ClassTest, MergedConditions) {
    struct Case {
        ZTXString first;
        ZTXString second;
        ZTXString merged;
    };
    // Two parts that are not blank are joined by a bare comma and keep their own spaces: " A=1 "
    // and " B=2" give " A=1 , B=2". A blank part is dropped together with the comma, and two blank
    // parts give an empty text.
    const std::vector<Case> cases = {
        {u"A=1", u" \t\r\n", u"A=1"}, {u"A=1", u"", u"A=1"},
        {u"A=1", u"B=2", u"A=1,B=2"}, {u" A=1 ", u" B=2", u" A=1 , B=2"},
        {u"", u"B=2", u"B=2"},        {u"\t", u" B=2", u" B=2"},
        {u" ", u"\n", u""},           {u"", u"", u""},
        {u"A=1", u"\v", u"A=1,\v"},  // only space, tab, CR and LF are blank
    };
    for (const Case& c : cases) {
        EXPECT_EQ(order_->vMergeConditions(c.first, c.second), c.merged)
            << Narrow(c.first) << " | " << Narrow(c.second);
    }
}

TEST_F(D4ClassTest, ConditionFromKeyGivesARangeOfOneValuePerAttribute) {
    order_->ShowOperation(Operation(u"showOrder", order_, D4Type::kOne, {{u"OrderId", u"", u""}}));
    order_->ShowOperation(Operation(u"showByBoth", order_, D4Type::kOne,
                                    {{u"Customer", u"", u""}, {u"OrderId", u"", u""}}));
    // Key numbers follow the order of attachment: 0 has OrderId alone, 1 has Customer and then
    // OrderId. The values of each row must come in that same order.
    const ZTXKey& byId = *order_->GetKeyP(0u);
    const ZTXKey& byBoth = *order_->GetKeyP(1u);
    struct Case {
        const ZTXKey* key;
        std::vector<ZTXData> values;
        ZTXString condition;
    };
    // Each attribute yields a From and a To with the same value. The value's type, not the
    // attribute's, decides the quoting: the text 7 is quoted even for the integer OrderId. Quotes
    // inside a text are doubled, and an empty value leaves nothing after the equals sign.
    const std::vector<Case> cases = {
        {&byId, {ZTXData(7)}, u"FromOrderId=7, ToOrderId=7"},
        {&byId, {ZTXData(u"7")}, u"FromOrderId=\"7\", ToOrderId=\"7\""},
        {&byBoth,
         {ZTXData(u"Say \"hi\""), ZTXData(-3)},
         u"FromCustomer=\"Say \"\"hi\"\"\", ToCustomer=\"Say \"\"hi\"\"\", "
         u"FromOrderId=-3, ToOrderId=-3"},
        {&byId, {ZTXData()}, u"FromOrderId=, ToOrderId="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(order_->vConditionFromKey(*c.key, c.values), c.condition) << Narrow(c.condition);
    }
    // None of the rows may raise an error, not even the empty value or the text given for an
    // integer attribute.
    EXPECT_EQ(ZTXAdapter::gGetErrorCount(), 0u);
}

TEST_F(D4ClassTest, ConditionFromKeyRefusesAValueCountThatDiffersFromTheKey) {
    order_->ShowOperation(Operation(u"showByBoth", order_, D4Type::kOne,
                                    {{u"Customer", u"", u""}, {u"OrderId", u"", u""}}));
    const ZTXKey& key = *order_->GetKeyP(0u);
    // The key has two attributes, so no value, one value and three values cover both too few and
    // too many.
    for (const std::vector<ZTXData>& values :
         {std::vector<ZTXData>{}, std::vector<ZTXData>{ZTXData(1)},
          std::vector<ZTXData>{ZTXData(1), ZTXData(2), ZTXData(3)}}) {
        EXPECT_EQ(order_->vConditionFromKey(key, values), u"") << values.size();
        // The error is taken with true in each round, so that a row cannot pass on the error left
        // by the row before.
        EXPECT_TRUE(ZTXAdapter::gGetError(true).Is(3024)) << values.size();
    }
}

}  // namespace
