/*
 * Checks how an attribute of a class describes itself and how it finds the methods of a business
 * object that read and change it. The tests make attributes through their class, give them a type
 * or a reference to another class, and then ask for the properties that follow. The lookup tests
 * go on to offer a fake dispatch object with chosen method names, run GetDispatchInfo on it and
 * read the IDs back. An ID of -1 stands for an accessor not looked up.
 */
#include "D4Attribute.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "D4Adapter.h"
#include "D4Class.h"
#include "D4Manager.h"
#include "FakeDispatch.h"
#include "ZTXStatus.h"
#include "ZTXTestDoubles.h"

namespace {

// A class whose objects may not be changed.
class ReadOnlyClass : public D4Class {
  public:
    using D4Class::D4Class;
    // Fixed by the class, so that a refusal to write can be told apart from the attribute's own
    // read-only mark.
    bool vIsWritable() const override { return false; }
};

// A business object that offers the methods named, each answering nothing.
class SampleObject : public tivano::FakeDispatch {
  public:
    // The methods are declared in the order given, and their IDs follow that order from 1, which
    // the test of long names relies on.
    explicit SampleObject(const std::vector<ZTXString>& methods) : FakeDispatch(u"Sample") {
        for (const ZTXString& method : methods) {
            Declare(method, VT_VOID, {}, [](std::span<const VARIANT>) { return com::Variant(); });
        }
    }
};

com::Ptr<SampleObject> Offering(const std::vector<ZTXString>& methods) {
    return com::Ptr<SampleObject>::Attach(new SampleObject(methods));
}

class D4AttributeTest : public ::testing::Test {
  protected:
    // Makes a new attribute of the Order class on every call, even for a name already used. The
    // reference stays good while more are added, so tests may hold several at once.
    D4Attribute& Attribute(const ZTXString& name, VARENUM type) {
        D4Attribute* attribute = order_->NewAttribute(name);
        attribute->GetD4Type().SetVarType(type);
        return *attribute;
    }

    // The order of these members matters: each is built from the one before it, and destruction
    // runs the other way, so the manager goes before its connection and the connection before its
    // adapter.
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
    // Found although the case differs from "Note".
    EXPECT_EQ(order_->GetAttribute(u"NOTE"), &note);
    EXPECT_EQ(order_->GetAttribute(0u), &id);
    EXPECT_EQ(order_->GetAttribute(u"Missing"), nullptr);
    // Adding more leaves the earlier attributes where they are.
    for (int i = 0; i < 100; ++i) {
        // The names run from A0 to A9 and then repeat, so i = 23 gives A3 again: a repeated name
        // is accepted as a further attribute. A hundred of them make it likely that a container
        // which moves its elements would be caught.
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
    // The attribute itself is not marked, so the refusal in the next check comes from its class.
    EXPECT_FALSE(attribute->IsReadOnly());
    EXPECT_FALSE(attribute->vIsWritable());
}

TEST_F(D4AttributeTest, OnlyTextsChooseWhetherTheyAreStripped) {
    D4Attribute& note = Attribute(u"Note", VT_BSTR);
    D4Attribute& count = Attribute(u"Count", VT_I4);
    D4Attribute& date = Attribute(u"Due", VT_BSTR);
    // Still a VT_BSTR, but one that holds a date, and so it no longer counts as a text that may
    // choose.
    date.GetD4Type().SetStringType(D4Type::kDateString);
    D4Attribute& when = Attribute(u"When", VT_DATE);
    for (D4Attribute* attribute : {&note, &count, &date, &when}) {
        // For the types without a choice the call is ignored, not refused: they go on answering
        // true.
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
    // The multiplicity alone makes the difference here: kZeroOrMore gives a vector and kOne does
    // not, while both give Line as their class.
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
    // The native name is padded to 13 characters and a space follows: the 8 of ORD.NOTE take 5 of
    // padding and that space. The 16 of ORDERS.LONG_NOTE below exceed the field and keep the space
    // alone.
    EXPECT_EQ(out.str(), "ORD.NOTE      Note (type 0)");
    // A name wider than its field is written whole.
    note.SetNativeName(u"ORDERS.LONG_NOTE");
    std::ostringstream wide;
    note.vDump(wide);
    EXPECT_EQ(wide.str(), "ORDERS.LONG_NOTE Note (type 0)");
}

struct LookupCase {
    const char* what;
    bool vector;
    bool readOnly;
    std::vector<D4Attribute::Accessor> rows;  // looked up; the others stay -1
};

// Runs every case twice over: first against an object with all the accessors, to see which are
// looked up, then against objects that lack one of those needed.
TEST_F(D4AttributeTest, LooksUpTheAccessorsItUses) {
    D4Class* line = manager_.NewClass(u"Line");
    const std::vector<LookupCase> cases = {
        {"writable scalar", false, false, {D4Attribute::kGet, D4Attribute::kSet}},
        {"read-only scalar", false, true, {D4Attribute::kGet}},
        {"writable vector",
         true,
         false,
         {D4Attribute::kSize, D4Attribute::kGetAt, D4Attribute::kAdd, D4Attribute::kSetAt,
          D4Attribute::kInsertAt, D4Attribute::kRemoveAll, D4Attribute::kRemoveAt,
          D4Attribute::kRemove}},
        {"read-only vector", true, true, {D4Attribute::kSize, D4Attribute::kGetAt}},
    };
    for (const LookupCase& c : cases) {
        // Each case adds another attribute of the same name, so no IDs are left from the case
        // before.
        D4Attribute& attribute = *order_->NewAttribute(u"Amount");
        if (c.vector) {
            attribute.GetD4Type().RefersTo(D4Type::kZeroOrMore, line);
        } else {
            attribute.GetD4Type().SetVarType(VT_R8);
        }
        attribute.SetReadOnly(c.readOnly);
        std::vector<ZTXString> all;
        for (int row = 0; row < D4Attribute::kAccessorCount; ++row) {
            all.push_back(attribute.AccessorName(static_cast<D4Attribute::Accessor>(row)));
        }
        // Offers every accessor, so an ID that stays -1 shows that the attribute did not ask, not
        // that the method was absent.
        com::Ptr<SampleObject> sample = Offering(all);
        attribute.GetDispatchInfo(sample.Get());
        for (int row = 0; row < D4Attribute::kAccessorCount; ++row) {
            auto accessor = static_cast<D4Attribute::Accessor>(row);
            bool used = std::find(c.rows.begin(), c.rows.end(), accessor) != c.rows.end();
            EXPECT_EQ(attribute.GetDispID(accessor) != -1, used) << c.what << " row " << row;
            // The lookup asks for IDs and must not call a method of the object.
            EXPECT_EQ(sample->CallCount(all[row]), 0) << c.what;
        }

        // Each accessor it uses is required: without it the lookup fails
        // and names the method.
        for (D4Attribute::Accessor missing : c.rows) {
            std::vector<ZTXString> fewer = all;
            // The names were collected in the order of the accessors' values, so the value serves
            // as the index of the one to drop.
            fewer.erase(fewer.begin() + missing);
            com::Ptr<SampleObject> lacking = Offering(fewer);
            try {
                // The attribute still has the IDs of the full object from above; they must not
                // stand in for the method that is missing now.
                attribute.GetDispatchInfo(lacking.Get());
                ADD_FAILURE() << c.what << ": no failure without row " << missing;
            } catch (const ZTXStatus& status) {
                const ZTXData* name = status.GetContext(D4Adapter::GetMessage(12068));
                ASSERT_NE(name, nullptr) << c.what;
                EXPECT_EQ(name->AsString(), all[missing]) << c.what;
            }
        }
    }
}

TEST_F(D4AttributeTest, LongNamesAreLookedUpWhole) {
    // The object also offers the name cut at 128 characters, which a cut
    // lookup would find instead.
    ZTXString name(200, u'n');
    D4Attribute& attribute = Attribute(name, VT_I4);
    // 203 characters, so the cut name offered first is "get" and 125 times n. It gets ID 1, the
    // setter 2 and the whole getter 3, and an ID of 3 therefore proves that the whole name was
    // asked for.
    ZTXString getter = u"get" + name;
    com::Ptr<SampleObject> sample = Offering({getter.substr(0, 128), u"set" + name, getter});
    attribute.GetDispatchInfo(sample.Get());
    EXPECT_EQ(attribute.GetDispID(D4Attribute::kGet), 3);
    EXPECT_EQ(attribute.GetDispID(D4Attribute::kSet), 2);
}

}  // namespace
