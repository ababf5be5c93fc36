#include "D4Attribute.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "D4Class.h"
#include "D4Manager.h"
#include "ZTXTestDoubles.h"

namespace {

// A class whose objects may not be changed.
class ReadOnlyClass : public D4Class {
  public:
    using D4Class::D4Class;
    bool vIsWritable() const override { return false; }
};

class D4AttributeTest : public ::testing::Test {
  protected:
    D4Attribute& Attribute(const ZTXString& name, VARENUM type) {
        D4Attribute* attribute = order_->NewAttribute(name);
        attribute->GetD4Type().SetVarType(type);
        return *attribute;
    }

    ztxtest::TestAdapter adapter_;
    ztxtest::TestConnection connection_{adapter_};
    D4Manager manager_{connection_, u"lib"};
    D4Class* order_ = manager_.NewClass(u"Order");
};

TEST_F(D4AttributeTest, NewAttributesTakeTheirIndexAndAreFoundByName) {
    D4Attribute& id = Attribute(u"Id", VT_I4);
    D4Attribute& note = Attribute(u"Note", VT_BSTR);
    EXPECT_EQ(id.GetIndex(), 0u);
    EXPECT_EQ(note.GetIndex(), 1u);
    EXPECT_EQ(order_->GetNbAttribute(), 2u);
    EXPECT_EQ(order_->GetAttribute(u"NOTE"), &note);
    EXPECT_EQ(order_->GetAttribute(0u), &id);
    EXPECT_EQ(order_->GetAttribute(u"Missing"), nullptr);
    // Adding more leaves the earlier attributes where they are.
    for (int i = 0; i < 100; ++i) {
        order_->NewAttribute(u"A" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)));
    }
    EXPECT_EQ(order_->GetAttribute(u"Id"), &id);
    EXPECT_EQ(id.GetName(), u"Id");
}

TEST_F(D4AttributeTest, FreshAttributeIsReadableWritableAndStripped) {
    D4Attribute& amount = Attribute(u"Amount", VT_R8);
    EXPECT_TRUE(amount.vIsReadable());
    EXPECT_TRUE(amount.vIsWritable());
    EXPECT_TRUE(amount.vIsStripped());
    EXPECT_FALSE(amount.IsReference());
    EXPECT_EQ(amount.GetType(), ZTX::kEmpty);  // the framework's type comes with registration
    for (int accessor = 0; accessor < D4Attribute::kAccessorCount; ++accessor) {
        EXPECT_EQ(amount.GetDispID(static_cast<D4Attribute::Accessor>(accessor)), -1);
    }
    amount.SetReadOnly(true);
    EXPECT_FALSE(amount.vIsWritable());
}

TEST_F(D4AttributeTest, AttributeOfAReadOnlyClassIsNotWritable) {
    ReadOnlyClass fixed(connection_, manager_, u"Fixed");
    D4Attribute* attribute = fixed.NewAttribute(u"Id");
    EXPECT_FALSE(attribute->IsReadOnly());
    EXPECT_FALSE(attribute->vIsWritable());
}

TEST_F(D4AttributeTest, OnlyTextsChooseWhetherTheyAreStripped) {
    D4Attribute& note = Attribute(u"Note", VT_BSTR);
    D4Attribute& count = Attribute(u"Count", VT_I4);
    D4Attribute& date = Attribute(u"Due", VT_BSTR);
    date.GetD4Type().SetStringType(D4Type::kDateString);
    D4Attribute& when = Attribute(u"When", VT_DATE);
    for (D4Attribute* attribute : {&note, &count, &date, &when}) {
        attribute->vSetIsStripped(false);
    }
    EXPECT_FALSE(note.vIsStripped());
    EXPECT_TRUE(count.vIsStripped());
    EXPECT_TRUE(date.vIsStripped());
    EXPECT_TRUE(when.vIsStripped());
    note.vSetIsStripped(true);
    EXPECT_TRUE(note.vIsStripped());
}

TEST_F(D4AttributeTest, ReferenceGivesItsClassAndVectorness) {
    D4Class* line = manager_.NewClass(u"Line");
    D4Attribute& lines = *order_->NewAttribute(u"Line");
    lines.GetD4Type().RefersTo(D4Type::kZeroOrMore, line);
    D4Attribute& customer = *order_->NewAttribute(u"Customer");
    customer.GetD4Type().RefersTo(D4Type::kOne, line);
    D4Attribute& id = Attribute(u"Id", VT_I4);
    EXPECT_EQ(lines.vGetVectorClassP(), line);
    EXPECT_TRUE(lines.IsVector());
    EXPECT_EQ(customer.vGetVectorClassP(), line);
    EXPECT_FALSE(customer.IsVector());
    EXPECT_EQ(id.vGetVectorClassP(), nullptr);
    EXPECT_TRUE(id.vGetValueList().empty());
}

TEST_F(D4AttributeTest, AccessorNamesOfAnyLength) {
    D4Attribute& line = Attribute(u"Line", VT_I4);
    const std::vector<std::pair<D4Attribute::Accessor, ZTXString>> names = {
        {D4Attribute::kGet, u"getLine"},           {D4Attribute::kSet, u"setLine"},
        {D4Attribute::kSize, u"sizeLine"},         {D4Attribute::kGetAt, u"getLineAt"},
        {D4Attribute::kAdd, u"addLine"},           {D4Attribute::kSetAt, u"setLineAt"},
        {D4Attribute::kInsertAt, u"insertLineAt"}, {D4Attribute::kRemoveAll, u"removeAllLine"},
        {D4Attribute::kRemoveAt, u"removeLineAt"}, {D4Attribute::kRemove, u"removeLine"},
    };
    for (const auto& [accessor, name] : names) {
        EXPECT_EQ(line.AccessorName(accessor), name);
    }
    // Far beyond any fixed buffer: the whole name, never a cut one.
    ZTXString longName(300, u'x');
    D4Attribute& wide = Attribute(longName, VT_I4);
    EXPECT_EQ(wide.AccessorName(D4Attribute::kInsertAt), u"insert" + longName + u"At");
}

TEST_F(D4AttributeTest, FrameworkLengthAndDump) {
    D4Attribute& note = Attribute(u"Note", VT_BSTR);
    note.SetFrameworkLength(40);
    EXPECT_EQ(note.GetLength(), 40);
    EXPECT_EQ(note.GetName(), u"Note");
    EXPECT_EQ(note.GetClassP(), order_);

    note.SetNativeName(u"ORD.NOTE");
    std::ostringstream out;
    note.vDump(out);
    EXPECT_EQ(out.str(), "ORD.NOTE      Note (type 0)");
    // A name wider than its field is written whole.
    note.SetNativeName(u"ORDERS.LONG_NOTE");
    std::ostringstream wide;
    note.vDump(wide);
    EXPECT_EQ(wide.str(), "ORDERS.LONG_NOTE Note (type 0)");
}

}  // namespace
