// The class model as a connection reads it from the stand-in: which classes
// it shows, their kinds, attributes and positions, keys, foreign keys and
// levels, the hidden classes of NN links, and conditions made from keys.
#include "VantClass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "AdapterStandin.h"
#include "KCDateTime.h"
#include "VantAdapter.h"
#include "VantAttribute.h"
#include "VantConnection.h"
#include "ZTXKey.h"

namespace {

using vanttest::ContextsOf;

// The part of the schema that every model here shares: the server, its database and the value
// types that fields name. kModel and the schemas of the level cases are appended to it, so a type
// renamed here must be renamed in all of them.
constexpr char kServer[] = R"(
server Vantrel
database Model
user Admin secret
meta Model 2.0
type 1 RecordID LONG ID
type 2 Text KCSTRING
type 3 Integer INT
type 6 Ref LONG FK
type 7 Colour INT ENUM
value 1 Red
value 2 Green
)";

// Fields of every access the server has, references to a loaded class, to
// a hidden one and to the class itself, a link and a computed link, and
// classes of every kind the adapter tells apart.
constexpr char kModel[] = R"(
class 10 Base primary BaseKey
    field code Text required length 12
    field hidden Integer rootaccess 0
    field readonly Integer rootaccess 1
    field onCreate Integer rootaccess 3
    field colour Colour
    field owner Ref ref Person
    field secret Ref ref _Hidden
    field self Ref ref Base
    index BaseKey primary unique code
    link children Derived by Derived.parent
    link computedLink Derived computed by Derived.parent
end
class 11 Derived : Base
    field parent Ref ref Base
end
class 12 Leaf : Base
end
class 20 Person
    field name Text
    index ByName name
end
class 21 Plain
    field note Text
end
class 22 _Hidden
    field x Text
end
class 23 Private private
    field y Text
end
class 24 DBLObj
    field a Ref ref Person
    field b Ref ref Plain
end
class 25 Abstract virtual
end
class 26 ReadOnly computed
end
class 27 NoRoot rootaccess 0
end
)";

class VantClassTest : public vanttest::AdapterTest {
  protected:
    static void SetUpTestSuite() {
        standin_ = vanttest::StartStandin(std::string(kServer) + kModel);
    }
    static void TearDownTestSuite() { standin_.reset(); }
    void SetUp() override {
        // The server is started once for the suite, where a failure does not stop the tests. This
        // check does, before the pointer is dereferenced below.
        ASSERT_TRUE(standin_);
        AdapterTest::SetUp();
        connection_ = Open(Properties(*standin_));
        ASSERT_NE(connection_, nullptr) << vanttest::Describe(TakeErrors());
        // GoogleTest evaluates the text streamed into an assertion only when it fails, so after a
        // successful open the reports are still on the list. They are kept here for the foreign
        // key test, and the other tests start with an empty list.
        opening_ = TakeErrors();
    }

    // The name must be one the connection shows, since the result is a reference. EXPECT is used
    // because ASSERT returns without a value and does not compile in a function that returns one.
    VantClass& Class(const char16_t* name) {
        auto* found = dynamic_cast<VantClass*>(connection_->GetClassP(name, true));
        EXPECT_NE(found, nullptr) << KCString(name).AsUTF8();
        return *found;
    }
    // Works like Class, with the same precondition for both names. The cast is needed for the
    // positions and pseudo flag, which are asked of the adapter's own attribute type.
    VantAttribute& Attribute(const char16_t* cls, const char16_t* name) {
        auto* found = dynamic_cast<VantAttribute*>(Class(cls).GetAttributeP(ZTXString(name)));
        EXPECT_NE(found, nullptr) << KCString(name).AsUTF8();
        return *found;
    }

    // Not deleted by this fixture, and set anew in SetUp for each test.
    VantConnection* connection_ = nullptr;
    // What the connection reported while it opened.
    ZTXStatus opening_;

  private:
    // Static because it outlives the single test: SetUpTestSuite fills it and TearDownTestSuite
    // resets it, which ends the server at a known point and not at program exit.
    static inline std::unique_ptr<standin::StandinServer> standin_;
};

std::vector<std::string> Names(const std::vector<ZTXString>& names) {
    std::vector<std::string> texts;
    for (const ZTXString& name : names) {
        texts.push_back(KCString(name).AsUTF8());
    }
    return texts;
}

// Of the eleven classes in kModel, _Hidden goes by its name and Private by its flag. NoRoot stays
// although its root access is 0, and the list comes sorted by name, not by class number.
TEST_F(VantClassTest, ClassesHiddenByNameOrFlagAreLeftOut) {
    std::vector<ZTXString> names;
    ASSERT_TRUE(connection_->vGetClassList(names).IsSuccess());
    EXPECT_EQ(Names(names),
              (std::vector<std::string>{"Abstract", "Base", "DBLObj", "Derived", "Leaf", "NoRoot",
                                        "Person", "Plain", "ReadOnly"}));
}

TEST_F(VantClassTest, KindAndAccessComeFromTheServersCatalogue) {
    struct Case {
        const char16_t* name;
        ZTX::ClassType type;
        bool readable;
        bool writable;
        bool abstract;
    };
    // Base is regular through its primary index, and Plain without one is unindexed. A computed
    // class and one with root access 0 can both still be read but not written, and being abstract
    // takes away neither.
    const Case cases[] = {
        {u"Base", ZTX::kRegularClass, true, true, false},
        {u"Plain", ZTX::kUnindexedClass, true, true, false},
        {u"DBLObj", ZTX::kLinkClass, true, true, false},
        {u"Abstract", ZTX::kUnindexedClass, true, true, true},
        {u"ReadOnly", ZTX::kUnindexedClass, true, false, false},
        {u"NoRoot", ZTX::kUnindexedClass, true, false, false},
    };
    for (const Case& c : cases) {
        VantClass& cls = Class(c.name);
        const std::string name = KCString(c.name).AsUTF8();
        EXPECT_EQ(cls.vGetType(), c.type) << name;
        EXPECT_EQ(cls.vIsReadable(), c.readable) << name;
        EXPECT_EQ(cls.vIsWritable(), c.writable) << name;
        EXPECT_EQ(cls.vIsAbstract(), c.abstract) << name;
        EXPECT_TRUE(cls.vIsValid()) << name;
        EXPECT_EQ(cls.vGetScope(), ZTX::ClassScope(3));
        // Only the objects of a link class are not read one by one.
        const bool reads = c.type != ZTX::kLinkClass;
        EXPECT_EQ(cls.vHasIteratorSupport(), reads) << name;
        EXPECT_EQ(cls.vHasPerformantCustomIteratorSupport(), reads) << name;
        EXPECT_EQ(cls.vHasOrderBySupport(), reads) << name;
        EXPECT_EQ(cls.vHasFilterSupport(), reads) << name;
        EXPECT_EQ(cls.vHasFastCountSupport(), reads) << name;
        // As the adapter and the connection say, each class follows changes.
        EXPECT_EQ(cls.vHasDeltaSupport(), reads) << name;
    }
    // Table name and class id are those of the schema, where Derived is declared as class 11.
    EXPECT_EQ(Class(u"Derived").GetTableName(), u"Derived");
    EXPECT_EQ(Class(u"Derived").GetClassID(), 11);
}

// Checks three separate numberings of the same attributes: the place among the values, the place
// among the written values, and the place in the short list read with every object. In each of
// them -1 means that the attribute has no place.
TEST_F(VantClassTest, AttributesTakeTheirPositionsFromTheirAccess) {
    struct Case {
        const char16_t* name;
        ZTX::DataType type;
        int valueOrdinal;
        int writeOrdinal;
        int fetchIndex;
        bool key;
        bool readable;
        bool writable;
    };
    // Inherited fields first, by name, then the links, then the pseudo
    // attributes.  The server's access 0 is none, 1 read, 2 read and write,
    // 3 written when the object is made.
    const Case cases[] = {
        {u"cls", ZTX::kInteger, 0, -1, 0, false, true, false},
        {u"code", ZTX::kString, 1, 0, 1, true, true, true},
        {u"colour", ZTX::kEnumeration, 2, 1, -1, false, true, true},
        {u"hidden", ZTX::kInteger, -1, -1, -1, false, false, false},
        {u"id", ZTX::kInteger, 3, -1, 2, false, true, false},
        {u"onCreate", ZTX::kInteger, 4, 2, -1, false, true, true},
        {u"owner", ZTX::kInteger, 5, 3, -1, false, true, true},
        {u"readonly", ZTX::kInteger, 6, -1, -1, false, true, false},
        {u"secret", ZTX::kInteger, 7, 4, -1, false, true, true},
        {u"self", ZTX::kInteger, 8, 5, -1, false, true, true},
        {u"children", ZTX::kVector, -1, -1, -1, false, true, true},
        {u"computedLink", ZTX::kVector, -1, -1, -1, false, true, false},
        {u"batchUpdateIfExists", ZTX::kBoolean, -1, -1, -1, false, true, true},
        {u"loadAll_", ZTX::kBoolean, -1, -1, -1, false, true, true},
    };
    VantClass& base = Class(u"Base");
    // Has to hold before the loop, which uses one index for both the expected rows and the
    // attributes.
    ASSERT_EQ(base.GetNbVantAttribute(), std::size(cases));
    for (unsigned i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const VantAttribute& attribute = *base.GetVantAttribute(i);
        const std::string name = KCString(c.name).AsUTF8();
        EXPECT_EQ(attribute.GetName(), c.name) << i;
        // The order counts every attribute, while the ordinals skip those without access. The
        // field hidden has order 3 but no value ordinal, so id, with order 4, takes value ordinal
        // 3.
        EXPECT_EQ(attribute.GetOrder(), static_cast<int>(i)) << name;
        EXPECT_EQ(attribute.GetType(), c.type) << name;
        EXPECT_EQ(attribute.GetValueOrdinal(), c.valueOrdinal) << name;
        // Only fields that can be written are counted: cls, hidden, id and readonly are passed
        // over, so owner is sixth by value ordinal 5 but has write ordinal 3. The links and pseudo
        // attributes are writable in part, yet have no place here.
        EXPECT_EQ(attribute.GetWriteOrdinal(), c.writeOrdinal) << name;
        EXPECT_EQ(attribute.GetFetchIndex(), c.fetchIndex) << name;
        EXPECT_EQ(attribute.IsKeyField(), c.key) << name;
        EXPECT_EQ(attribute.vIsReadable(), c.readable) << name;
        EXPECT_EQ(attribute.vIsWritable(), c.writable) << name;
        EXPECT_EQ(attribute.vIsAggregate(), c.type != ZTX::kVector) << name;
    }
    // The fields read with every object: "cls", the keys, the record id.
    ASSERT_EQ(base.GetFetchCount(), 3u);
    // The positions in this list must agree with the fetch indexes above: cls 0, code 1 and id 2.
    // A value read from the wrong place would otherwise end up in another attribute.
    EXPECT_EQ(ZTXString(base.GetFetchList()[0]), u"cls");
    EXPECT_EQ(ZTXString(base.GetFetchList()[1]), u"code");
    EXPECT_EQ(ZTXString(base.GetFetchList()[2]), u"id");
    ASSERT_EQ(base.GetKeyAttributes().size(), 1u);
    EXPECT_EQ(base.GetKeyAttributes()[0]->GetName(), u"code");
    EXPECT_EQ(Attribute(u"Base", u"code").GetLength(), 12);
    EXPECT_TRUE(Attribute(u"Base", u"loadAll_").IsPseudo());
}

// A reference leads to the class it names and a link to the class of its elements. Attributes that
// lead nowhere give a null pointer, and those without a value list an empty one.
TEST_F(VantClassTest, AttributesLeadToTheirClassesAndValueLists) {
    EXPECT_EQ(Attribute(u"Base", u"owner").vGetVectorClassP(), &Class(u"Person"));
    EXPECT_EQ(Attribute(u"Base", u"children").vGetVectorClassP(), &Class(u"Derived"));
    // The field is still an attribute of Base that can be read and written. Its target _Hidden is
    // not loaded, so there is no class to return.
    EXPECT_EQ(Attribute(u"Base", u"secret").vGetVectorClassP(), nullptr);
    EXPECT_EQ(Attribute(u"Base", u"code").vGetVectorClassP(), nullptr);
    EXPECT_EQ(Attribute(u"Base", u"colour").vGetValueList(),
              (ZTXValueList{{u"Red", 1}, {u"Green", 2}}));
    EXPECT_TRUE(Attribute(u"Base", u"code").vGetValueList().empty());
    EXPECT_TRUE(Attribute(u"Base", u"loadAll_").vGetValueList().empty());
}

// Lists each key as its name followed by its attributes. The position is the key number callers
// pass to lookups, so the record id has to stay at 0 and the primary index at 1.
TEST_F(VantClassTest, KeysAreTheRecordIdThenThePrimaryIndex) {
    struct Case {
        const char16_t* cls;
        std::vector<std::vector<ZTXString>> keys;
    };
    const Case cases[] = {
        {u"Base", {{u"ID", u"id"}, {u"Primary", u"code"}}},
        // The primary index of the base.
        {u"Derived", {{u"ID", u"id"}, {u"Primary", u"code"}}},
        // A global index that is not primary makes no key.
        {u"Person", {{u"ID", u"id"}}},
        {u"Plain", {{u"ID", u"id"}}},
    };
    for (const Case& c : cases) {
        VantClass& cls = Class(c.cls);
        std::vector<std::vector<ZTXString>> keys;
        for (unsigned i = 0; i < cls.GetNbKey(); ++i) {
            const ZTXKey& key = *cls.GetKeyP(i);
            std::vector<ZTXString> entry = {key.GetName()};
            for (unsigned a = 0; a < key.GetNbAttribute(); ++a) {
                entry.push_back(key.GetAttributeP(a)->GetName());
            }
            keys.push_back(entry);
            // The record id key is the one marked internal. A key made from an index of the schema
            // is not.
            EXPECT_EQ(key.IsInternal(), i == 0);
        }
        EXPECT_EQ(keys, c.keys) << KCString(c.cls).AsUTF8();
    }
}

// Each foreign key is named FK_ plus its field and has that field as its single attribute. Derived
// lists the inherited ones first and its own FK_parent last.
TEST_F(VantClassTest, ReferencesToLoadedClassesBecomeForeignKeys) {
    struct Case {
        const char16_t* cls;
        std::vector<std::pair<ZTXString, ZTXString>> foreignKeys;  // name, target
    };
    const Case cases[] = {
        {u"Base", {{u"FK_owner", u"Person"}, {u"FK_self", u"Base"}}},
        {u"Derived", {{u"FK_owner", u"Person"}, {u"FK_self", u"Base"}, {u"FK_parent", u"Base"}}},
        {u"DBLObj", {{u"FK_a", u"Person"}, {u"FK_b", u"Plain"}}},
        {u"Plain", {}},
    };
    for (const Case& c : cases) {
        VantClass& cls = Class(c.cls);
        std::vector<std::pair<ZTXString, ZTXString>> foreignKeys;
        for (unsigned i = 0; i < cls.GetNbForeignKey(); ++i) {
            const ZTXForeignKey& key = *cls.GetForeignKeyP(i);
            foreignKeys.emplace_back(key.GetName(), key.GetTargetClassP()->GetName());
            // Key number 0 is the record id, which is the value a reference holds, even where the
            // target class also has a primary index.
            EXPECT_EQ(key.GetTargetKeyNo(), 0u);
            ASSERT_EQ(key.GetNbAttribute(), 1u);
            EXPECT_EQ(u"FK_" + key.GetAttributeP(0)->GetName(), key.GetName());
        }
        EXPECT_EQ(foreignKeys, c.foreignKeys) << KCString(c.cls).AsUTF8();
    }
    // A reference to a class the connection did not load gets none, and the
    // class that defines it says so once: its descendents inherit the field
    // and the silence.
    ASSERT_EQ(opening_.GetNbStatus(), 1u);
    EXPECT_EQ(opening_.GetSeverity(), ZTX::kWarning);
    EXPECT_EQ(opening_.GetVal(0).text,
              VantAdapter::GetMessage(7026, u"secret", u"Base", u"_Hidden"));
}

// Covers the links between classes in both directions, which attributes count as inherited, and
// which member of a family has the highest level.
TEST_F(VantClassTest, ClassesKnowTheirBasesAndDescendents) {
    VantClass& base = Class(u"Base");
    VantClass& derived = Class(u"Derived");
    VantClass& leaf = Class(u"Leaf");
    EXPECT_EQ(derived.GetBaseClass(), &base);
    EXPECT_EQ(base.GetBaseClass(), nullptr);
    EXPECT_EQ(base.GetDescendents(), (std::vector<VantClass*>{&derived, &leaf}));
    EXPECT_TRUE(derived.vIsDescendentOf(&base, false));
    // The second argument decides whether a class counts as its own descendent. It makes no
    // difference between unrelated classes: Leaf and Derived share a base, and neither descends
    // from the other.
    EXPECT_TRUE(derived.vIsDescendentOf(&derived, true));
    EXPECT_FALSE(derived.vIsDescendentOf(&derived, false));
    EXPECT_FALSE(base.vIsDescendentOf(&derived, true));
    EXPECT_FALSE(leaf.vIsDescendentOf(&derived, true));
    // A null pointer asks whether the attribute is inherited at all, a class whether it comes from
    // that class. Pseudo attributes such as loadAll_ occur in each class and do not count as
    // inherited.
    EXPECT_TRUE(Attribute(u"Derived", u"owner").IsInherited(nullptr));
    EXPECT_TRUE(Attribute(u"Derived", u"owner").IsInherited(&base));
    EXPECT_FALSE(Attribute(u"Derived", u"parent").IsInherited(nullptr));
    EXPECT_FALSE(Attribute(u"Base", u"owner").IsInherited(nullptr));
    EXPECT_FALSE(Attribute(u"Derived", u"loadAll_").IsInherited(nullptr));
    // Derived stands above its base, whose field it refers to.
    EXPECT_EQ(base.GetMaxLevelDescendent(), &derived);
    EXPECT_EQ(leaf.GetMaxLevelDescendent(), &leaf);
}

// Makes a second copy of a class outside the connection's own set. The copy knows its base, but
// the base must not list it, or its descendents would hold a pointer to a class that its owner may
// delete at any time.
TEST_F(VantClassTest, AClassReadOnItsOwnLeavesTheConnectionsHierarchyAsItWas) {
    VantClass& base = Class(u"Base");
    VantClass& derived = Class(u"Derived");
    VantClass& leaf = Class(u"Leaf");
    for (const char16_t* name : {u"Derived", u"Leaf"}) {
        // The caller owns the class that vNewClass returns, unlike those from GetClassP, which are
        // used here as plain pointers and not deleted.
        std::unique_ptr<ZTXClass> alone(connection_->vNewClass(name));
        ASSERT_NE(alone, nullptr);
        EXPECT_TRUE(alone->vIsDescendentOf(&base, false));
        EXPECT_EQ(base.GetDescendents(), (std::vector<VantClass*>{&derived, &leaf}));
        alone.reset();
        // Walked after the class is gone.
        EXPECT_EQ(base.GetDescendents(), (std::vector<VantClass*>{&derived, &leaf}));
        EXPECT_EQ(base.GetMaxLevelDescendent(), &derived);
    }
}

// Builds a link class by hand from the description of a link field, then feeds the same call with
// descriptions that cannot work. The two linked classes are the one named in refTable and the one
// its field refField leads to.
TEST_F(VantClassTest, ALinkClassStandsAboveBothClassesItLinks) {
    // A link whose far end is Base's field owner, which leads to Person.
    FieldInfo link{};
    link.name = u"pairs";
    link.type = NXFT_LINK;
    // Of the accesses the server knows, 1 is read only.
    link.rootAccess = static_cast<NXAccess>(1);
    link.nnLink = 1;
    link.refTable = u"Base";
    link.refField = u"owner";
    link.linkName = u"Pairs";
    VantClass pairs(*connection_, u"Pairs");
    ASSERT_TRUE(pairs.InitNNClass(link).IsSuccess());
    EXPECT_EQ(pairs.vGetType(), ZTX::kLinkClass);
    EXPECT_EQ(pairs.GetTableName(), u"Pairs");
    EXPECT_FALSE(pairs.vIsReadable());
    // With no keys and nothing to fetch, objects of this class cannot be looked up one by one,
    // which fits with its not being readable.
    EXPECT_EQ(pairs.GetNbKey(), 0u);
    EXPECT_EQ(pairs.GetFetchCount(), 0u);
    // Above the highest of Base's family (Derived, level 2) and Person.
    EXPECT_EQ(pairs.vGetLevel(), Class(u"Derived").vGetLevel() + 1);
    ASSERT_EQ(pairs.GetNbVantAttribute(), 2u);
    // The first attribute takes its name from the link field, the second from the field at the far
    // end. Both are values and both are written, so their ordinals are simply 0 and 1.
    EXPECT_EQ(pairs.GetVantAttribute(0)->GetName(), u"pairs");
    EXPECT_EQ(pairs.GetVantAttribute(1)->GetName(), u"owner");
    for (unsigned i = 0; i < 2; ++i) {
        EXPECT_EQ(pairs.GetVantAttribute(i)->GetValueOrdinal(), static_cast<int>(i));
        EXPECT_EQ(pairs.GetVantAttribute(i)->GetWriteOrdinal(), static_cast<int>(i));
        EXPECT_EQ(pairs.GetVantAttribute(i)->GetFetchIndex(), -1);
    }

    struct Case {
        const char16_t* refTable;
        const char16_t* refField;
        ZTXString message;
    };
    // The rows fail at successive steps: the class is unknown, the field is unknown, no field is
    // given, or the field leads to a class that is not loaded. In the last row the message names
    // _Hidden and not Base.
    const Case failures[] = {
        {u"Nowhere", u"owner", VantAdapter::GetMessage(7028, u"Pairs", u"Nowhere")},
        {u"Base", u"nothing", VantAdapter::GetMessage(7032, u"Pairs", u"Base", u"nothing")},
        {u"Base", nullptr, VantAdapter::GetMessage(7062, u"Pairs", u"Base")},
        {u"Base", u"secret", VantAdapter::GetMessage(7028, u"Pairs", u"_Hidden")},
    };
    for (const Case& c : failures) {
        // The other members of link stay as set above, so each failure is due to these two alone.
        link.refTable = c.refTable;
        link.refField = c.refField;
        // A new object for each row, so that nothing from an earlier attempt can be mistaken for
        // the work of this one.
        VantClass unmade(*connection_, u"Pairs");
        const ZTXStatus status = unmade.InitNNClass(link);
        // A link that cannot be made is reported as a warning, not an error, and the class is left
        // without any attributes, not with the first of two.
        EXPECT_EQ(status.GetSeverity(), ZTX::kWarning);
        EXPECT_EQ(status.GetVal(0).text, c.message);
        EXPECT_EQ(unmade.GetNbAttribute(), 0u);
    }
}

// Pairs the attributes of a key with values in order and joins the comparisons with AND. The
// result must stay pure comparison whatever the values contain, so texts and dates are quoted and
// a null is asked for with "is Null".
TEST_F(VantClassTest, AKeyAndItsValuesMakeAConditionThatOnlyCompares) {
    VantClass& base = Class(u"Base");
    // Made here and not taken from the model, because the keys of Base have one attribute each and
    // the joining of several has to be tested.
    const ZTXKey pair(u"Pair", {base.GetAttributeP(u"code"), base.GetAttributeP(u"owner")}, false);
    const KCDateTime noon = KCDateTime::FromRaw(1706702400);  // 2024-01-31 12:00 UTC
    KCDateEx day;
    ASSERT_TRUE(KCDateEx::FromCivil(2024, 1, 31, &day));
    struct Case {
        std::vector<ZTXData> values;
        ZTXString condition;
    };
    // In the third row the value contains x, a quote, and an OR. Each inner quote is written
    // twice, so the whole stays one text that code is compared with. Undoubled, the text would end
    // after x and the OR would become part of the condition.
    const Case cases[] = {
        {{ZTXData(u"C1"), ZTXData(7)}, u"code = \"C1\" AND owner = 7"},
        {{ZTXData(u"C1"), ZTXData(0, ZTX::kNull)}, u"code = \"C1\" AND owner is Null"},
        // A quote in a value is doubled: the value cannot end the text.
        {{ZTXData(u"x\" OR code = \"y"), ZTXData(1)},
         u"code = \"x\"\" OR code = \"\"y\" AND owner = 1"},
        // Values beyond the key's attributes are not used.
        {{ZTXData(u"a"), ZTXData(2), ZTXData(u"b")}, u"code = \"a\" AND owner = 2"},
        {{ZTXData(noon), ZTXData(2.5)},
         u"code = \"" + ZTXData(noon).AsString() + u"\" AND owner = 2.5"},
        // Dates are quoted like date-times, not left to read as arithmetic.
        {{ZTXData(day), ZTXData(true)},
         u"code = \"" + ZTXData(day).AsString() + u"\" AND owner = TRUE"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base.vConditionFromKey(pair, c.values), c.condition)
            << KCString(c.condition).AsUTF8();
    }
    // Extra values and nulls are accepted without a word on the error list, unlike missing values
    // below.
    EXPECT_TRUE(TakeErrors().IsSuccess());

    // Too few values: no condition, and the reason.
    EXPECT_EQ(base.vConditionFromKey(pair, {ZTXData(u"C1")}), u"");
    const ZTXStatus tooFew = TakeErrors();
    EXPECT_EQ(tooFew.GetCode(), 3024);
    EXPECT_EQ(tooFew.GetVal(0).file, u"VantClass");
    // Starts with some text to show that the static form clears its output on failure, so that a
    // caller who ignores the status does not go on with an old condition.
    ZTXString condition = u"kept?";
    EXPECT_EQ(VantClass::ConditionFromKey(pair, {}, condition).GetCode(), 3024);
    EXPECT_EQ(condition, u"");
}

// Compares the dumps literally, so a change of wording, order or line ends in them has to be
// repeated here.
TEST_F(VantClassTest, DumpsNameTheClassAndEachFieldsDescription) {
    std::ostringstream shallow;
    Class(u"Person").vDump(shallow, false);
    // The five are the declared field name, plus cls, id and the two pseudo attributes
    // batchUpdateIfExists and loadAll_, which the schema text does not mention.
    EXPECT_EQ(shallow.str(), "Person has 5 field(s)\n");

    std::ostringstream field;
    Attribute(u"Base", u"colour").vDump(field);
    // The value list id is the number of the type Colour in kServer. Changing that type's number
    // changes this text.
    EXPECT_EQ(field.str(),
              "Name: colour\nType: 10\nRequired: 0\nRoot access: 1\nOther version access: 1\n"
              "NN Link: 0\nValue list ID: 7\nVisibility: 2\n");
    std::ostringstream reference;
    Attribute(u"Base", u"owner").vDump(reference);
    // Searches for the two lines on the reference instead of comparing the whole, as the rest of
    // the format is covered by the field above.
    EXPECT_NE(reference.str().find("Referenced table: Person\nReferenced field: id\n"),
              std::string::npos);

    // Constructed directly with a name the server does not have, and not initialised. Such a class
    // is invalid, and even a deep dump gives just its name and that fact.
    VantClass unknown(*connection_, u"Nothing");
    EXPECT_FALSE(unknown.vIsValid());
    std::ostringstream invalid;
    unknown.vDump(invalid, true);
    EXPECT_EQ(invalid.str(), "Nothing Invalid object\n");
}

// Levels: each case a schema of its own.
struct LevelCase {
    // Also becomes part of the test's name, where its spaces turn into underscores.
    const char* name;
    // The classes only: the test puts kServer in front of them.
    const char* classes;
    // Classes left out are not checked. The cycle lists none, as its levels have no settled value
    // to compare with.
    std::vector<std::pair<const char16_t*, unsigned>> levels;
    // The warnings the connection gives while it opens, asked once the
    // adapter's message file is open.
    std::vector<ZTXString> (*warnings)();
};

// For the schemas that open without a report. It is a function because the member is a function
// pointer, which also takes the lambdas without captures used below.
std::vector<ZTXString> NoWarnings() {
    return {};
}

// Starts from AdapterTest and not from VantClassTest, because each case needs a server with its
// own schema and the other fixture shares a single one.
class VantClassLevelTest : public vanttest::AdapterTest,
                           public ::testing::WithParamInterface<LevelCase> {};

// Opens a connection on the case's schema, compares the levels it worked out, and then requires
// exactly the expected warnings in their order.
TEST_P(VantClassLevelTest, AClassStandsAboveTheClassesItRefersTo) {
    const LevelCase& c = GetParam();
    const auto standin = vanttest::StartStandin(std::string(kServer) + c.classes);
    ASSERT_TRUE(standin);
    VantConnection* connection = Open(Properties(*standin));
    ASSERT_NE(connection, nullptr) << vanttest::Describe(TakeErrors());
    for (const auto& [name, level] : c.levels) {
        const ZTXClass* cls = connection->GetClassP(name, true);
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(cls->vGetLevel(), level) << KCString(name).AsUTF8();
    }
    // Taken once the levels have been read, so it covers both the opening and the class lookups.
    // An unexpected warning fails the test just as a missing one does.
    const ZTXStatus reported = TakeErrors();
    std::vector<ZTXString> warnings;
    for (unsigned i = 0; i < reported.GetNbStatus(); ++i) {
        EXPECT_EQ(reported.GetVal(i).type, ZTX::kWarning);
        warnings.push_back(reported.GetVal(i).text);
    }
    // The expected texts are made here, at the time of comparison, and not when the cases are set
    // up.
    EXPECT_EQ(warnings, c.warnings()) << vanttest::Describe(reported);
}

// A level is one more than the highest class referred to, or 0 without references. In the chain A
// is 0, B is 1, and C refers to both and gets 2, not 1. In the case with descendents User refers
// to Top, which is 0, but Mid below it is 1, so User gets 2.
INSTANTIATE_TEST_SUITE_P(
    Schemas, VantClassLevelTest,
    ::testing::Values(LevelCase{"chain",
                                R"(
class 1 A
end
class 2 B
    field a Ref ref A
end
class 3 C
    field b Ref ref B
    field a Ref ref A
end
)",
                                {{u"A", 0}, {u"B", 1}, {u"C", 2}},
                                NoWarnings},
                      LevelCase{"self reference",
                                R"(
class 1 A
    field me Ref ref A
end
)",
                                {{u"A", 0}},
                                NoWarnings},
                      // Inherited references raise the base, and the descendent with it,
                      // not twice.
                      LevelCase{"inherited reference",
                                R"(
class 1 T
end
class 2 Base
    field t Ref ref T
end
class 3 Sub : Base
end
)",
                                {{u"T", 0}, {u"Base", 1}, {u"Sub", 1}},
                                NoWarnings},
                      // A reference to a class with descendents stands above the
                      // highest of them.
                      LevelCase{"descendents",
                                R"(
class 1 Top
end
class 2 Mid : Top
    field x Ref ref X
end
class 3 X
end
class 4 User
    field top Ref ref Top
end
)",
                                {{u"X", 0}, {u"Top", 0}, {u"Mid", 1}, {u"User", 2}},
                                NoWarnings},
                      // Neither a reference to a class the connection does not load, nor
                      // a computed or read-only one, nor one of a link class, moves a
                      // level.
                      LevelCase{"references that do not count",
                                R"(
class 1 A
    field hidden Ref ref _H
    field sum Ref computed ref B
    field fixed Ref rootaccess 1 ref B
end
class 2 B
end
class 3 _H
end
class 4 DBLObj
    field a Ref ref A
end
)",
                                {{u"A", 0}, {u"B", 0}, {u"DBLObj", 0}},
                                [] {
                                    // The field hidden is the one that gives a warning. The
                                    // computed and the read-only reference to B are silently left
                                    // out of the levels, which is why A stays at 0 beside B.
                                    return std::vector<ZTXString>{
                                        VantAdapter::GetMessage(7026, u"hidden", u"A", u"_H")};
                                }},
                      // Two classes that refer to each other never settle: the passes
                      // stop and say so.
                      LevelCase{"cycle",
                                R"(
class 1 A
    field b Ref ref B
end
class 2 B
    field a Ref ref A
end
)",
                                {},
                                [] {
                                    // The message names the classes still changing when the passes
                                    // stop. A would have to stand above B and B above A, so each
                                    // pass would raise one of them again. The connection opens all
                                    // the same, as the test asserts before it looks at the
                                    // warnings.
                                    return std::vector<ZTXString>{
                                        VantAdapter::GetMessage(7029, u"A, B", 19)};
                                }}),
    [](const ::testing::TestParamInfo<LevelCase>& info) {
        // GoogleTest does not accept spaces in the names of parameterised tests, so "self
        // reference" becomes "self_reference". Two cases must not end up with the same name.
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

}  // namespace
