/*
 * Checks how operations are described and how their arguments are worked out, without calling a
 * real manager. An operand's name gives its role, the attribute it stands for and, with its type,
 * its default value. An operation's return type and operands together decide its kind and target
 * class; keys and conditions are then turned into one value for each In or InOut operand. Most
 * tests build classes and operations by hand on one manager. Errors go to a list shared by the
 * whole process, which has to be emptied between tests and between cases.
 */
#include "D4Operation.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "D4Adapter.h"
#include "D4Manager.h"
#include "D4ModelDump.h"
#include "KCString.h"
#include "ZTXAdapter.h"
#include "ZTXCollection.h"
#include "ZTXDelta.h"
#include "ZTXKey.h"
#include "ZTXTestDoubles.h"

// Values read in failure messages as their type and text.
static void PrintTo(const ZTXData& value, std::ostream* out) {
    *out << "type " << value.GetType() << " \"" << KCString(value.AsString()).AsUTF8() << "\"";
}

namespace {

using d4test::Narrow;

// A name is a range's end when "from" or "to" stands at its start or its end, in any letter case,
// with something besides it. Names with a role of their own go first: CommitTimeFrom is not a
// plain kFrom. Where both words fit, as in "tofrom", "from" wins.
TEST(D4OperandTest, NameGivesTheRole) {
    struct Case {
        ZTXString name;
        D4Operand::Role role;
    };
    const std::vector<Case> cases = {
        {u"DateFrom", D4Operand::kFrom},
        {u"fromDate", D4Operand::kFrom},
        {u"FROMID", D4Operand::kFrom},
        {u"From", D4Operand::kOther},  // not longer than "from"
        {u"from", D4Operand::kOther},
        {u"toDate", D4Operand::kTo},
        {u"DateTo", D4Operand::kTo},
        {u"To", D4Operand::kOther},
        {u"Photo", D4Operand::kTo},  // ends with "to"
        {u"tofrom", D4Operand::kFrom},
        {u"CommitTimeFrom", D4Operand::kCommitTimeFrom},
        {u"commitTimeTo", D4Operand::kCommitTimeTo},
        {u"company", D4Operand::kCompany},
        {u"SetSize", D4Operand::kSetSize},
        {u"CallID", D4Operand::kCallID},
        {u"SetComplete", D4Operand::kSetComplete},
        {u"SubscriptionID", D4Operand::kSubscriptionID},
        {u"RequestNumber", D4Operand::kRequestNumber},
        {u"storeid", D4Operand::kStoreID},
        {u"ChangeMode", D4Operand::kChangeMode},
        {u"ActionType", D4Operand::kActionType},
        {u"SelectionCriteria", D4Operand::kSelectionCriteria},
        {u"Amount", D4Operand::kOther},
        {u"", D4Operand::kOther},
    };
    // The position and the scope are the same for each case, so only the name can make the
    // difference.
    for (const Case& c : cases) {
        EXPECT_EQ(D4Operand(0, c.name, D4Operand::kIn).GetRole(), c.role) << Narrow(c.name);
    }
}

// One operand name and type, with the attribute name and the default value expected from them.
struct OperandCase {
    ZTXString name;
    VARENUM type;
    ZTXString attribute;
    ZTXData defaultValue;
};

// The attribute name keeps the letter case of what remains after the range word is taken off:
// "FROMID" gives "ID" and "toId" gives "Id". Names that have a role of their own, such as
// "commitTimeTo", stay whole.
TEST(D4OperandTest, NameGivesTheAttributeAndTheDefault) {
    // A null that carries the type kNull. It is not the same as the empty ZTXData() expected for
    // VT_EMPTY.
    const ZTXData null(LONG{0}, ZTX::kNull);
    const std::vector<OperandCase> cases = {
        // A range's ends stand for the attribute without "from" or "to",
        // wherever it stands, and open the range as wide as the type goes.
        {u"fromDate", VT_I4, u"Date", ZTXData(0)},
        {u"OrderDateFrom", VT_I4, u"OrderDate", ZTXData(0)},
        {u"FROMID", VT_I2, u"ID", ZTXData(0)},
        {u"toId", VT_I4, u"Id", ZTXData(2147483647)},
        {u"IdTO", VT_I2, u"Id", ZTXData(32767)},
        {u"Photo", VT_UI1, u"Pho", ZTXData(255)},
        {u"CommitTimeFrom", VT_DATE, u"CommitTimeFrom", null},
        {u"commitTimeTo", VT_DATE, u"commitTimeTo", null},
        {u"SetComplete", VT_BSTR, u"SetComplete", ZTXData(u"N")},
        {u"ChangeMode", VT_I4, u"ChangeMode", ZTXData(2)},
        {u"ActionType", VT_I4, u"ActionType", ZTXData(1)},
        {u"Company", VT_I4, u"Company", ZTXData(0)},
        {u"Amount", VT_R8, u"Amount", ZTXData(0.0)},
        {u"Note", VT_BSTR, u"Note", ZTXData(u"")},
        {u"Unknown", VT_EMPTY, u"Unknown", ZTXData()},
    };
    for (const OperandCase& c : cases) {
        D4Operand operand(0, c.name, D4Operand::kIn);
        // The type has to be set before the default is asked for, as the upper end of a range
        // depends on it: 2147483647 for VT_I4, 32767 for VT_I2 and 255 for VT_UI1.
        operand.GetType().SetVarType(c.type);
        EXPECT_EQ(operand.GetAttributeName(), c.attribute) << Narrow(c.name);
        const ZTXData value = operand.DefaultValue();
        // The type is compared apart from the value, so that a default of another type is reported
        // as such, for example an integer 0 where a VT_R8 operand should give 0.0.
        EXPECT_EQ(value.GetType(), c.defaultValue.GetType()) << Narrow(c.name);
        EXPECT_EQ(value, c.defaultValue) << Narrow(c.name);
    }
}

// Gives each test a manager of its own on a test connection, with helpers to add classes and
// operands. Nothing is loaded from a library: the model is built by the calls in each test.
class D4OperationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The message file is held in a static member, so it is set up once and then shared by the
        // tests. The expected error texts are read from it.
        if (D4Adapter::messageFileP_ == nullptr) {
            D4Adapter::InitMessageFile();
        }
        // Asking with true takes the errors off the global list, so a test does not see what an
        // earlier one left there.
        ZTXAdapter::gGetError(true);
    }
    void TearDown() override { ZTXAdapter::gGetError(true); }

    // Each attribute made here is a VT_I4. Attributes of another type, or ones that refer to a
    // class, have to be added by the test itself.
    D4Class* NewClass(const ZTXString& name, std::vector<ZTXString> attributes = {}) {
        D4Class* made = manager_.NewClass(name);
        for (const ZTXString& attribute : attributes) {
            made->NewAttribute(attribute)->GetD4Type().SetVarType(VT_I4);
        }
        return made;
    }
    // The operand is typed after it has been added. NewOperand decides its place by the scope
    // alone, so a later change of type moves nothing.
    static D4Operand* AddOperand(D4Operation* operation, const ZTXString& name, VARENUM type,
                                 D4Operand::Scope scope = D4Operand::kIn) {
        D4Operand* operand = operation->NewOperand(name, scope);
        operand->GetType().SetVarType(type);
        return operand;
    }

    // The order of these three members matters: the connection is built on the adapter and the
    // manager on the connection, and they are destroyed the other way round.
    ztxtest::TestAdapter adapter_;
    ztxtest::TestConnection connection_{adapter_};
    D4Manager manager_{connection_, u"lib"};
};

// Operands are added as A, X, B, Y, C but kept as A, B, C, X, Y. Each In or InOut operand is
// inserted before the first Out operand, and each group keeps its own order. B, for example, takes
// place 1 and pushes X to place 2.
TEST_F(D4OperationTest, OutOperandsStayLast) {
    D4Operation* operation = manager_.NewOperation(u"listOrders");
    operation->NewOperand(u"A", D4Operand::kIn);
    operation->NewOperand(u"X", D4Operand::kOut);
    operation->NewOperand(u"B", D4Operand::kInOut);
    operation->NewOperand(u"Y", D4Operand::kOut);
    operation->NewOperand(u"C", D4Operand::kIn);

    const std::vector<ZTXString> order = {u"A", u"B", u"C", u"X", u"Y"};
    // Stops the test on a wrong count, since the loops below index up to the expected size.
    ASSERT_EQ(operation->GetNbOperand(), order.size());
    // B is InOut and counts as an In operand, because it needs an argument value too.
    EXPECT_EQ(operation->GetNbInOperand(), 3u);
    for (unsigned i = 0; i < order.size(); ++i) {
        EXPECT_EQ(operation->GetOperand(i)->GetName(), order[i]) << i;
        // Found by name, letter case aside, where it now stands.
        ZTXString lower = order[i];
        // Turns the single capital letter into its small one, as in "A" to "a". This is enough
        // only because the names here are one letter long.
        lower[0] = static_cast<char16_t>(lower[0] - u'A' + u'a');
        EXPECT_EQ(operation->GetOperand(lower), operation->GetOperand(i)) << i;
    }
    // Every operand knows where it stands, the Out operands too, after In
    // operands were inserted before them; an In or InOut operand stands
    // where its argument value does.
    for (unsigned i = 0; i < order.size(); ++i) {
        EXPECT_EQ(operation->GetOperand(i)->GetPosition(), i) << i;
        // X and Y are found by GetOperand but not by GetInOperand. The latter answers null for an
        // Out operand just as it does for a name that does not exist.
        EXPECT_EQ(operation->GetInOperand(order[i]),
                  i < operation->GetNbInOperand() ? operation->GetOperand(i) : nullptr)
            << i;
    }
    EXPECT_EQ(operation->GetOperand(u"Z"), nullptr);
    EXPECT_EQ(operation->GetInOperand(u"Z"), nullptr);
}

// NetChangeOperandOut names an operand that has to go in for a net change request but is declared
// Out, or gives null if there is none. InOut is good enough, as the first case shows with its
// request number.
TEST_F(D4OperationTest, ANetChangeOperationNeedsItsRequestOperandsIn) {
    D4Class* order = NewClass(u"Order", {u"Id"});
    struct Case {
        const char* what;
        // With kOne the operation yields a single object and is no net change operation, so the
        // scopes of its operands do not matter.
        D4Type::D4Cardinality cardinality;
        std::vector<std::pair<ZTXString, D4Operand::Scope>> operands;
        const char16_t* out;  // null: none
    };
    // When two operands are at fault, a fixed order decides which one is told, not the order of
    // adding: StoreID comes first in the third case, yet SubscriptionID is given.
    const std::vector<Case> cases = {
        {"all In",
         D4Type::kZeroOrMore,
         {{u"SubscriptionID", D4Operand::kIn},
          {u"RequestNumber", D4Operand::kInOut},
          {u"StoreID", D4Operand::kIn},
          {u"SelectionCriteria", D4Operand::kIn}},
         nullptr},
        {"request number Out",
         D4Type::kZeroOrMore,
         {{u"SubscriptionID", D4Operand::kIn},
          {u"RequestNumber", D4Operand::kOut},
          {u"StoreID", D4Operand::kIn},
          {u"SelectionCriteria", D4Operand::kIn}},
         u"RequestNumber"},
        {"store and subscription Out: the subscription is told",
         D4Type::kZeroOrMore,
         {{u"StoreID", D4Operand::kOut},
          {u"SubscriptionID", D4Operand::kOut},
          {u"RequestNumber", D4Operand::kIn},
          {u"SelectionCriteria", D4Operand::kIn}},
         u"SubscriptionID"},
        {"the selection is no argument the walk writes",
         D4Type::kZeroOrMore,
         {{u"SubscriptionID", D4Operand::kIn},
          {u"RequestNumber", D4Operand::kIn},
          {u"StoreID", D4Operand::kIn},
          {u"SelectionCriteria", D4Operand::kOut}},
         nullptr},
        {"one object follows no net changes",
         D4Type::kOne,
         {{u"SubscriptionID", D4Operand::kOut},
          {u"RequestNumber", D4Operand::kIn},
          {u"StoreID", D4Operand::kIn},
          {u"SelectionCriteria", D4Operand::kIn}},
         nullptr},
    };
    // Numbers the operations, because the manager replaces one whose name is used again.
    int made = 0;
    for (const Case& c : cases) {
        D4Operation* operation =
            manager_.NewOperation(KCString::FromUTF8("changes" + std::to_string(++made)).c_str());
        operation->GetReturnType().RefersTo(c.cardinality, order);
        for (const auto& [name, scope] : c.operands) {
            AddOperand(operation, name, VT_BSTR, scope);
        }
        const D4Operand* out = operation->NetChangeOperandOut();
        // The operand is compared by identity with the one found under the expected name.
        EXPECT_EQ(out, c.out == nullptr ? nullptr : operation->GetOperand(c.out)) << c.what;
    }
}

// Names are compared without regard to letter case, so "id" hides "Id" in a lookup. Both operands
// stay in the list, and the earlier one can still be reached by its position.
TEST_F(D4OperationTest, NameGivenTwiceFindsTheLaterOperand) {
    D4Operation* operation = manager_.NewOperation(u"show");
    operation->NewOperand(u"Id", D4Operand::kIn);
    D4Operand* later = operation->NewOperand(u"id", D4Operand::kOut);
    EXPECT_EQ(operation->GetOperand(u"ID"), later);
    EXPECT_EQ(operation->GetNbOperand(), 2u);
}

// The long form prints the operands in their kept order, not in the order of adding: Note is InOut
// and moves ahead of the Out operand Count.
TEST_F(D4OperationTest, DumpsShowTheSignatureOrTheCount) {
    D4Class* order = manager_.NewClass(u"Order");
    D4Operation* operation = manager_.NewOperation(u"listOrders");
    operation->GetReturnType().RefersTo(D4Type::kZeroOrMore, order);
    D4Operand* from = operation->NewOperand(u"fromId", D4Operand::kIn);
    from->GetType().SetVarType(VT_I4);
    // The native name is optional. Only this operand has one, and only its line ends with it after
    // the scope.
    from->SetNativeName(u"ORDERS.ID");
    operation->NewOperand(u"Count", D4Operand::kOut)->GetType().SetVarType(VT_I2);
    operation->NewOperand(u"Note", D4Operand::kInOut)->GetType().SetVarType(VT_BSTR);

    std::ostringstream verbose;
    operation->Dump(verbose, true);
    EXPECT_EQ(verbose.str(),
              "vector(Order) listOrders(\n"
              "      i4 fromId // In ORDERS.ID\n"
              "    , string Note // InOut\n"
              "    , i2 Count // Out\n"
              ")\n");
    std::ostringstream brief;
    // The short form gives the number of all operands, the Out operand included.
    operation->Dump(brief, false);
    EXPECT_EQ(brief.str(), "listOrders has 3 operand(s)\n");
}

// The names "list" and "LIST" count as the same. The new operation starts without operands and
// takes nothing over from the first one, which the test does not touch again.
TEST_F(D4OperationTest, ManagerReplacesAnOperationOfTheSameName) {
    D4Operation* first = manager_.NewOperation(u"list");
    first->NewOperand(u"A", D4Operand::kIn);
    D4Operation* second = manager_.NewOperation(u"LIST");
    EXPECT_EQ(manager_.GetOperation(u"list"), second);
    EXPECT_EQ(second->GetNbOperand(), 0u);
    EXPECT_EQ(manager_.GetOperations().size(), 1u);
}

// What a library call's result class looks like, and what the library list
// operation has among its operands.
struct LibraryShape {
    // The defaults below make up a complete library list. Each case therefore names only the one
    // thing that it changes.
    const char* what;
    ZTXString callIdName = u"CallID";
    VARENUM callIdType = VT_I4;
    // One character is the length accepted for the completion flag; the case with 2 is turned
    // down.
    USHORT setCompleteLength = 1;
    bool fourthAttribute = false;
    bool setSizeOperand = true;
    // The expected kind has no default, so each case states it.
    D4Operation::OperationType type;
};

// A library call is a list only if its result class has three attributes, a call id, a completion
// flag and a batch, and if the operation has the matching request operands. A single departure
// makes it a kOtherLibrary, whose target is the result class itself.
TEST_F(D4OperationTest, LibraryResultsOfTheirShapeMakeLibraryLists) {
    const LibraryShape shapes[] = {
        {.what = "complete", .type = D4Operation::kLibraryList},
        {.what = "call id in other case",
         .callIdName = u"callid",
         .type = D4Operation::kLibraryList},
        {.what = "fourth attribute", .fourthAttribute = true, .type = D4Operation::kOtherLibrary},
        {.what = "no SetSize operand", .setSizeOperand = false, .type = D4Operation::kOtherLibrary},
        {.what = "call id as text", .callIdType = VT_BSTR, .type = D4Operation::kOtherLibrary},
        {.what = "long completion flag",
         .setCompleteLength = 2,
         .type = D4Operation::kOtherLibrary},
    };
    D4Class* order = NewClass(u"Order", {u"Id"});
    D4Class* batch = NewClass(u"Batch");
    // The orders sit two levels below the result: its Batch attribute leads to this class, and
    // Orders leads on to the class that a library list gives as its target.
    batch->NewAttribute(u"Orders")->GetD4Type().RefersTo(D4Type::kZeroOrMore, order);
    int made = 0;
    for (const LibraryShape& shape : shapes) {
        // The suffix gives each case a result class and an operation of its own, so that no case
        // works on what another one built.
        const ZTXString suffix = KCString::FromUTF8(std::to_string(++made)).c_str();
        D4Class* result = NewClass(u"Result" + suffix);
        // The batch comes first: each attribute goes to the first slot it
        // may fill.
        result->NewAttribute(u"Batch")->GetD4Type().RefersTo(D4Type::kOne, batch);
        // Both the name and the type of this attribute count: "callid" is accepted, but a call id
        // of type VT_BSTR is not.
        result->NewAttribute(shape.callIdName)->GetD4Type().SetVarType(shape.callIdType);
        D4Attribute* complete = result->NewAttribute(u"SetComplete");
        complete->GetD4Type().SetVarType(VT_BSTR);
        complete->SetFrameworkLength(shape.setCompleteLength);
        if (shape.fourthAttribute) {
            result->NewAttribute(u"Extra")->GetD4Type().SetVarType(VT_I4);
        }
        D4Operation* operation = manager_.NewOperation(u"callList" + suffix);
        // Without this flag the operation would not be taken for a library call, whatever the
        // shape of its result.
        operation->SetLibraryCall(true);
        operation->GetReturnType().RefersTo(D4Type::kOne, result);
        // These operands are not the attributes of the same names above: the operands are sent
        // with the request, while the attributes are read from its result.
        AddOperand(operation, u"CallID", VT_I4);
        AddOperand(operation, u"SetComplete", VT_BSTR);
        if (shape.setSizeOperand) {
            AddOperand(operation, u"SetSize", VT_I4);
        }
        EXPECT_EQ(operation->GetOpType(), shape.type) << shape.what;
        EXPECT_EQ(operation->GetTargetClass(),
                  shape.type == D4Operation::kLibraryList ? order : result)
            << shape.what;
    }
}

// The cardinality separates lists from shows, the operands separate a net change from a plain
// list, and the library flag leads to the library kinds. A library show needs a class that holds a
// class that holds the target.
TEST_F(D4OperationTest, ReturnTypeGivesTheKindAndTheTarget) {
    D4Class* order = NewClass(u"Order", {u"Id"});
    D4Class* inner = NewClass(u"Inner", {u"Id"});
    D4Class* middle = NewClass(u"Middle");
    middle->NewAttribute(u"Inner")->GetD4Type().RefersTo(D4Type::kOne, inner);
    D4Class* outer = NewClass(u"Outer");
    // The way down is open to an optional member as well as to a kOne member, as the library show
    // case through Outer proves.
    outer->NewAttribute(u"Middle")->GetD4Type().RefersTo(D4Type::kOptional, middle);

    struct Case {
        const char* what;
        D4Type::D4Cardinality cardinality;
        D4Class* returned;  // null: an integer
        bool library;
        std::vector<ZTXString> operands;
        D4Operation::OperationType type;
        D4Class* target;
    };
    // A net change needs all four request operands, found in any letter case. With StoreID left
    // out, the same kind of operation is an ordinary list. Middle is one level short: it leads to
    // Inner, but Inner holds only an integer, so the call stays a kOtherLibrary.
    const std::vector<Case> cases = {
        {"list",
         D4Type::kZeroOrMore,
         order,
         false,
         {u"fromId", u"toId"},
         D4Operation::kList,
         order},
        {"net change",
         D4Type::kOneOrMore,
         order,
         false,
         {u"SubscriptionID", u"requestnumber", u"StoreID", u"SelectionCriteria"},
         D4Operation::kNetChange,
         order},
        {"net change without a store",
         D4Type::kZeroOrMore,
         order,
         false,
         {u"SubscriptionID", u"RequestNumber", u"SelectionCriteria"},
         D4Operation::kList,
         order},
        {"show", D4Type::kOne, order, false, {u"Id"}, D4Operation::kShow, order},
        {"library show", D4Type::kOne, outer, true, {u"Id"}, D4Operation::kLibraryShow, inner},
        {"library show one level short",
         D4Type::kOne,
         middle,
         true,
         {},
         D4Operation::kOtherLibrary,
         middle},
        {"library call of a plain class",
         D4Type::kOne,
         order,
         true,
         {},
         D4Operation::kOtherLibrary,
         order},
        {"integer", D4Type::kOne, nullptr, false, {}, D4Operation::kOther, nullptr},
    };
    int made = 0;
    for (const Case& c : cases) {
        D4Operation* operation =
            manager_.NewOperation(KCString::FromUTF8("op" + std::to_string(++made)).c_str());
        operation->SetLibraryCall(c.library);
        // A null class stands for an operation that returns an integer; it has no target class
        // either.
        if (c.returned != nullptr) {
            operation->GetReturnType().RefersTo(c.cardinality, c.returned);
        } else {
            operation->GetReturnType().SetVarType(VT_I4);
        }
        for (const ZTXString& name : c.operands) {
            AddOperand(operation, name, VT_I4);
        }
        EXPECT_EQ(operation->GetOpType(), c.type) << c.what;
        // For a library show the target is the innermost class, and for the other kinds that
        // return objects it is the returned class itself.
        EXPECT_EQ(operation->GetTargetClass(), c.target) << c.what;
    }
}

// Order matches each operand to a key attribute by its attribute name and puts that key value in
// the operand's place. Operands over no key attribute keep their defaults.
TEST_F(D4OperationTest, KeyValuesGoToTheOperandsOverTheirAttributes) {
    D4Class* order = NewClass(u"Order", {u"OrderDate", u"Id"});
    // The key names Id before OrderDate, the reverse of the class's own order. The places asked
    // for below are those in the key: 0 for Id and 1 for OrderDate.
    ZTXKey key(u"ByIdAndDate", {order->GetAttribute(u"Id"), order->GetAttribute(u"OrderDate")},
               false);
    D4Operation* operation = manager_.NewOperation(u"listOrders");
    operation->GetReturnType().RefersTo(D4Type::kZeroOrMore, order);
    AddOperand(operation, u"Company", VT_I4);
    // An Out operand takes no argument, so six operands give five values.
    AddOperand(operation, u"Total", VT_I4, D4Operand::kOut);
    AddOperand(operation, u"fromOrderDate", VT_I4);
    AddOperand(operation, u"OrderDateTo", VT_I4);
    AddOperand(operation, u"ID", VT_I4);
    AddOperand(operation, u"Note", VT_BSTR);

    // Both ends of the range stand for OrderDate, so they share one place in the key and receive
    // the same value.
    EXPECT_EQ(operation->GetOperand(u"fromOrderDate")->GetKeyOrder(key), 1u);
    EXPECT_EQ(operation->GetOperand(u"OrderDateTo")->GetKeyOrder(key), 1u);
    EXPECT_EQ(operation->GetOperand(u"id")->GetKeyOrder(key), 0u);
    // The largest unsigned value says that the operand belongs to no attribute of the key.
    EXPECT_EQ(operation->GetOperand(u"Note")->GetKeyOrder(key), ~0u);

    struct Case {
        const char* what;
        std::vector<ZTXData> keyValues;
        std::vector<ZTXData> values;
    };
    const ZTXData largest(2147483647);
    // In the whole key 7 is the Id and 20240101 the OrderDate. The date fills both range operands,
    // which narrows the range to one day, while Company and Note stay at 0 and an empty text.
    const std::vector<Case> cases = {
        {"whole key",
         {ZTXData(7), ZTXData(20240101)},
         {ZTXData(0), ZTXData(20240101), ZTXData(20240101), ZTXData(7), ZTXData(u"")}},
        // A key value the caller left out leaves its operands at their
        // defaults rather than reading past the values.
        {"key cut short",
         {ZTXData(7)},
         {ZTXData(0), ZTXData(0), largest, ZTXData(7), ZTXData(u"")}},
        {"no key values", {}, {ZTXData(0), ZTXData(0), largest, ZTXData(0), ZTXData(u"")}},
    };
    for (const Case& c : cases) {
        // The vector goes in with a value already in it, to show that Order replaces the content
        // and does not append to it.
        std::vector<ZTXData> values = {ZTXData(u"stale")};
        operation->Order(key, c.keyValues, values);
        EXPECT_EQ(values, c.values) << c.what;
    }
}

// The codes and texts of the global error list, taken off it.
std::vector<std::pair<LONG, ZTXString>> TakeErrors() {
    const ZTXStatus errors = ZTXAdapter::gGetError(true);
    std::vector<std::pair<LONG, ZTXString>> taken;
    // The list is copied entry by entry in its own order, so that tests can compare the errors one
    // to one with what they expect.
    for (unsigned i = 0; i < errors.GetNbStatus(); ++i) {
        taken.emplace_back(errors.GetVal(i).code, errors.GetVal(i).text);
    }
    return taken;
}

// Each condition is checked in two ways. MatchCondition tells whether its names are operands that
// can take a value, and the operation's ParseCondition gives the values and puts errors on the
// global list.
TEST_F(D4OperationTest, ConditionsGiveTheArgumentValues) {
    D4Class* order = NewClass(u"Order", {u"Date", u"Customer"});
    D4Operation* list = manager_.NewOperation(u"listOrders");
    list->GetReturnType().RefersTo(D4Type::kZeroOrMore, order);
    AddOperand(list, u"Company", VT_I4);
    AddOperand(list, u"fromDate", VT_I4);
    // Total is Out and has no place among the values, which therefore stand in the order Company,
    // fromDate, toDate, Customer.
    AddOperand(list, u"Total", VT_I4, D4Operand::kOut);
    AddOperand(list, u"toDate", VT_I4);
    AddOperand(list, u"Customer", VT_BSTR);
    // This operation has no operand named Date, only the two ends of a range over that attribute,
    // plus one operand for which there is no default.
    D4Operation* show = manager_.NewOperation(u"showOrder");
    show->GetReturnType().RefersTo(D4Type::kOne, order);
    AddOperand(show, u"fromDate", VT_I4);
    AddOperand(show, u"toDate", VT_I4);
    // A type the adapter has no value for: only a condition can give one.
    AddOperand(show, u"Key", VT_EMPTY);

    const ZTXData largest(2147483647);
    const ZTXData null(LONG{0}, ZTX::kNull);
    // What the list is called with when the condition gives nothing: company 0, the widest range
    // of dates and an empty customer.
    const std::vector<ZTXData> listDefaults = {ZTXData(0), ZTXData(0), largest, ZTXData(u"")};
    const ZTXString unknownTotal = D4Adapter::GetMessage(12036, ZTXString(u"Total"));
    struct Case {
        const char* what;
        D4Operation* operation;
        ZTXString condition;
        // Says whether a name that cannot be used is an error. When it is false, such a name is
        // passed over and the arguments stay valid.
        bool report;
        bool matches;
        // Not the same as matches: "Date=20240101" names no operand and so does not match, but it
        // still gives valid arguments through the two ends of its range.
        bool valid;
        std::vector<ZTXData> values;
        // An empty text means that only the code is compared.
        std::vector<std::pair<LONG, ZTXString>> errors;
    };
    // A condition with an error still gives a full set of values: "Nobody=1, Customer=x" reports
    // the first name and uses the second. The show has its own failure: Key has neither a value
    // nor a default, and this is told even though report is false.
    const std::vector<Case> cases = {
        {"nothing", list, u"", true, true, true, listDefaults, {}},
        {"one value",
         list,
         u"customer='Smith & Co'",
         true,
         true,
         true,
         {ZTXData(0), ZTXData(0), largest, ZTXData(u"Smith & Co")},
         {}},
        {"a range by its attribute",
         list,
         u"Date=20240101",
         true,
         false,
         true,
         {ZTXData(0), ZTXData(20240101), ZTXData(20240101), ZTXData(u"")},
         {}},
        {"a range's end",
         list,
         u"toDate=5, Company=3",
         true,
         true,
         true,
         {ZTXData(3), ZTXData(0), ZTXData(5), ZTXData(u"")},
         {}},
        {"an Out operand, reported",
         list,
         u"Total=3",
         true,
         false,
         false,
         listDefaults,
         {{3028, unknownTotal}}},
        {"an Out operand, not reported", list, u"Total=3", false, false, true, listDefaults, {}},
        {"an unknown name, reported",
         list,
         u"Nobody=1, Customer=x",
         true,
         false,
         false,
         {ZTXData(0), ZTXData(0), largest, ZTXData(u"x")},
         {{3028, D4Adapter::GetMessage(12036, ZTXString(u"Nobody"))}}},
        {"an unknown name, not reported", list, u"Nobody=1", false, false, true, listDefaults, {}},
        {"a value that does not convert",
         list,
         u"Company=abc",
         true,
         true,
         false,
         {null, ZTXData(0), largest, ZTXData(u"")},
         {{3030, u""}}},
        // Both ends of the range take the value: one that does not convert
        // is said once.
        {"a range by its attribute that does not convert",
         list,
         u"Date=abc",
         true,
         false,
         false,
         {ZTXData(0), null, null, ZTXData(u"")},
         {{3030, u""}}},
        {"a malformed condition", list, u"Customer", true, true, false, listDefaults, {}},
        {"a range by its attribute on a show",
         show,
         u"Date=1",
         false,
         false,
         false,
         {ZTXData(0), largest, ZTXData()},
         {{3028, D4Adapter::GetMessage(12037, ZTXString(u"Key"))}}},
    };
    for (const Case& c : cases) {
        // The free function only splits the text. Its result is then handed to both methods of the
        // operation, so they judge the same names and values.
        const D4ParsedCondition parsed = ParseCondition(c.condition);
        EXPECT_EQ(c.operation->MatchCondition(parsed), c.matches) << c.what;
        const D4Operation::Arguments arguments = c.operation->ParseCondition(parsed, c.report);
        EXPECT_EQ(arguments.valid, c.valid) << c.what;
        EXPECT_EQ(arguments.values, c.values) << c.what;
        // Taking the errors off the list also clears it for the next case.
        auto errors = TakeErrors();
        // Stops the test on a difference in number, because the loop below reads both lists with
        // one index.
        ASSERT_EQ(errors.size(), c.errors.size()) << c.what;
        for (std::size_t i = 0; i < errors.size(); ++i) {
            EXPECT_EQ(errors[i].first, c.errors[i].first) << c.what;
            if (!c.errors[i].second.empty()) {
                EXPECT_EQ(errors[i].second, c.errors[i].second) << c.what;
            }
        }
    }
}

// The operands keep their order in the parameters, with the Out operand last, and the return value
// is added after them.
TEST_F(D4OperationTest, OperandsBecomeServiceParameters) {
    D4Class* order = NewClass(u"Order", {u"Id"});
    D4Operation* operation = manager_.NewOperation(u"showOrder");
    operation->GetReturnType().RefersTo(D4Type::kOne, order);
    AddOperand(operation, u"Id", VT_I4);
    AddOperand(operation, u"Count", VT_I4, D4Operand::kOut);
    AddOperand(operation, u"Note", VT_BSTR, D4Operand::kInOut);
    AddOperand(operation, u"SetComplete", VT_BSTR);

    ZTXCollection<ZTXParameter> parameters;
    operation->AsParameters(parameters);
    struct Expected {
        ZTXString name;
        // The flags add up: 1 for a value that goes in, 2 for one that comes out and 4 for the
        // return value. An InOut operand has 1 + 2 = 3, and SetComplete has 1 + 8 = 9, where the 8
        // marks an input that may be left out.
        ULONG flags;
        ZTX::DataType type;
        ZTXData value;
    };
    // Only the caller can give the inputs a value; the flag of a request
    // is the adapter's to give, so it may be left out.
    const std::vector<Expected> expected = {
        {u"Id", 1, ZTX::kInteger, ZTXData()},
        {u"Note", 3, ZTX::kString, ZTXData()},
        {u"SetComplete", 9, ZTX::kString, ZTXData(u"N")},
        {u"Count", 2, ZTX::kInteger, ZTXData(0)},
        {u"ReturnValue", 4, ZTX::kObject, ZTXData(LONG{0}, ZTX::kNull)},
    };
    // The count has to be right before the elements are read by their index.
    ASSERT_EQ(parameters.GetNbElement(), expected.size());
    for (unsigned i = 0; i < expected.size(); ++i) {
        const ZTXParameter& parameter = parameters.GetAt(i);
        EXPECT_EQ(parameter.Name(), expected[i].name) << i;
        EXPECT_EQ(parameter.GetFlags(), expected[i].flags) << i;
        EXPECT_EQ(parameter.GetType(), expected[i].type) << i;
        // Id and Note have no value yet, so a caller who forgets them can be told apart from one
        // who gave a 0 or an empty text. Count starts at its default instead.
        EXPECT_EQ(parameter.Value(), expected[i].value) << i;
    }

    // Without a return type there is no return value.
    D4Operation* plain = manager_.NewOperation(u"touch");
    AddOperand(plain, u"Id", VT_I4);
    ZTXCollection<ZTXParameter> plainParameters;
    plain->AsParameters(plainParameters);
    // Id is the only parameter left, so no ReturnValue was added.
    EXPECT_EQ(plainParameters.GetNbElement(), 1u);
}

// An iterator can be had from an operation whose return type refers to a class. Getting one makes
// no call, which is why this works on a test connection with no manager behind it.
TEST_F(D4OperationTest, OnlyOperationsThatYieldObjectsGiveIteratorsAndTheyCallNothingYet) {
    D4Class* order = NewClass(u"Order", {u"Id"});
    D4Operation* other = manager_.NewOperation(u"count");
    other->GetReturnType().SetVarType(VT_I4);
    // An operation that returns an integer gives an iterator that is not valid, and puts no error
    // on the list.
    EXPECT_FALSE(other->GetIterator({}, 10).IsValid());
    EXPECT_TRUE(TakeErrors().empty());

    D4Operation* list = manager_.NewOperation(u"listOrders");
    list->GetReturnType().RefersTo(D4Type::kZeroOrMore, order);
    // The manager owns the class, which no connection holds here: the
    // iterator's reference must not be its last.
    order->AddRef();
    EXPECT_TRUE(list->GetIterator({}, 10).IsValid());
    EXPECT_TRUE(TakeErrors().empty());

    // A delta that cannot walk its requests gets no iterator, and is told.
    ZTXDelta delta(connection_, ZTXCollection<ZTXProperty>());
    // The same operation gave an iterator without a delta just above, so it is the delta that
    // makes the difference here.
    EXPECT_FALSE(list->GetIterator(delta, {}, 10).IsValid());
    const ZTXStatus errors = ZTXAdapter::gGetError(true);
    EXPECT_EQ(errors.GetCode(), 3011);
    // The status names the operation in its context, which lets a caller with several operations
    // see which one was refused.
    const ZTXData* named = errors.GetContext(u"Operation");
    // Has to stop the test on a null pointer, since the next line reads through it.
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->AsString(), u"listOrders");
}
}  // namespace
