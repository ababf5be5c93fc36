#include "D4Operation.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "D4Manager.h"
#include "KCString.h"
#include "ZTXTestDoubles.h"

namespace {

std::string Narrow(const ZTXString& text) {
    return KCString(text).AsUTF8();
}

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
    for (const Case& c : cases) {
        EXPECT_EQ(D4Operand(0, c.name, D4Operand::kIn).GetRole(), c.role) << Narrow(c.name);
    }
}

class D4OperationTest : public ::testing::Test {
  protected:
    ztxtest::TestAdapter adapter_;
    ztxtest::TestConnection connection_{adapter_};
    D4Manager manager_{connection_, u"lib"};
};

TEST_F(D4OperationTest, OutOperandsStayLast) {
    D4Operation* operation = manager_.NewOperation(u"listOrders");
    operation->NewOperand(u"A", D4Operand::kIn);
    operation->NewOperand(u"X", D4Operand::kOut);
    operation->NewOperand(u"B", D4Operand::kInOut);
    operation->NewOperand(u"Y", D4Operand::kOut);
    operation->NewOperand(u"C", D4Operand::kIn);

    const std::vector<ZTXString> order = {u"A", u"B", u"C", u"X", u"Y"};
    ASSERT_EQ(operation->GetNbOperand(), order.size());
    EXPECT_EQ(operation->GetNbInOperand(), 3u);
    for (unsigned i = 0; i < order.size(); ++i) {
        EXPECT_EQ(operation->GetOperand(i)->GetName(), order[i]) << i;
        // Found by name, letter case aside, where it now stands.
        ZTXString lower = order[i];
        lower[0] = static_cast<char16_t>(lower[0] - u'A' + u'a');
        EXPECT_EQ(operation->GetOperand(lower), operation->GetOperand(i)) << i;
    }
    EXPECT_EQ(operation->GetOperand(0u)->GetPosition(), 0u);
    EXPECT_EQ(operation->GetOperand(1u)->GetPosition(), 1u);
    EXPECT_EQ(operation->GetOperand(2u)->GetPosition(), 2u);
    EXPECT_EQ(operation->GetOperand(u"Z"), nullptr);
}

TEST_F(D4OperationTest, NameGivenTwiceFindsTheLaterOperand) {
    D4Operation* operation = manager_.NewOperation(u"show");
    operation->NewOperand(u"Id", D4Operand::kIn);
    D4Operand* later = operation->NewOperand(u"id", D4Operand::kOut);
    EXPECT_EQ(operation->GetOperand(u"ID"), later);
    EXPECT_EQ(operation->GetNbOperand(), 2u);
}

TEST_F(D4OperationTest, DumpsShowTheSignatureOrTheCount) {
    D4Class* order = manager_.NewClass(u"Order");
    D4Operation* operation = manager_.NewOperation(u"listOrders");
    operation->GetReturnType().RefersTo(D4Type::kZeroOrMore, order);
    D4Operand* from = operation->NewOperand(u"fromId", D4Operand::kIn);
    from->GetType().SetVarType(VT_I4);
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
    operation->Dump(brief, false);
    EXPECT_EQ(brief.str(), "listOrders has 3 operand(s)\n");
}

TEST_F(D4OperationTest, ManagerReplacesAnOperationOfTheSameName) {
    D4Operation* first = manager_.NewOperation(u"list");
    first->NewOperand(u"A", D4Operand::kIn);
    D4Operation* second = manager_.NewOperation(u"LIST");
    EXPECT_EQ(manager_.GetOperation(u"list"), second);
    EXPECT_EQ(second->GetNbOperand(), 0u);
    EXPECT_EQ(manager_.GetOperations().size(), 1u);
}

}  // namespace
