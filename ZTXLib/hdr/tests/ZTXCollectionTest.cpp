/*
 * Checks the named collection with properties and parameters: lookup without regard to case,
 * refusal of duplicate or new names, and the independence of copies. Failures come back as
 * statuses, so the tests compare codes and then read the contents to see that a refused change
 * left the rest as it was. Most of them compare the whole contents through Values, which also
 * fixes the order and the spelling of the names.
 */
#include "ZTXCollection.h"

#include <gtest/gtest.h>

#include "ZTXParameter.h"

namespace {

ZTXProperty Property(const char16_t* name, const char16_t* value) {
    return ZTXProperty(name, ZTXData(value), 3, u"");
}

std::vector<ZTXString> Values(const ZTXCollection<ZTXProperty>& properties) {
    std::vector<ZTXString> values;
    for (const ZTXProperty& property : properties) {
        values.push_back(property.Name() + u"=" + property.Value().AsString());
    }
    return values;
}

TEST(ZTXCollection, NamesAreUniqueWithoutRegardToCase) {
    ZTXCollection<ZTXProperty> properties;
    EXPECT_TRUE(properties.Add(Property(u"Host", u"a")).IsSuccess());
    const ZTXStatus twin = properties.Add(Property(u"HOST", u"b"));
    EXPECT_EQ(twin.GetCode(), 3048);
    // The file name in the status shows that the collection raised it.
    EXPECT_EQ(twin.GetVal(0).file, u"ZTXCollection");
    EXPECT_EQ(properties.GetNbElement(), 1u);
    // The refused Add cleared the index; lookups rebuild it.
    ASSERT_NE(properties.GetP(u"host"), nullptr);
    EXPECT_EQ(properties.GetP(u"host")->Value().AsString(), u"a");
    EXPECT_EQ(properties.GetP(u"Port"), nullptr);
    EXPECT_FALSE(properties.Get(u"Port").IsValid());
}

// A delta hands back a property it has no value for yet as the undefined
// value; the property then holds that value, whatever it held before.
TEST(ZTXCollection, SettingTheUndefinedValueLeavesThePropertyUndefined) {
    ZTXCollection<ZTXProperty> properties;
    properties.Add(ZTXProperty(u"From", ZTXData(KCDateTime(86400)), 3, u""));
    EXPECT_TRUE(properties.Set(u"From", ZTXData()).IsSuccess());
    // "Gap" is not in the collection yet, so this Set adds it, which makes two elements at the
    // end. "From" held a date, so a Set that skipped undefined values would leave the old date in
    // place.
    EXPECT_TRUE(properties.Set(u"Gap", ZTXData()).IsSuccess());
    for (const char16_t* name : {u"From", u"Gap"}) {
        ASSERT_NE(properties.GetP(name), nullptr);
        EXPECT_TRUE(properties.GetP(name)->Value().IsEmpty());
        EXPECT_EQ(properties.GetP(name)->Value().AsDateTime(KCDateTime::minimum),
                  KCDateTime::minimum);
    }
    EXPECT_EQ(properties.GetNbElement(), 2u);
}

TEST(ZTXCollection, UnmodifiableCollectionsAndTheirCopiesTakeNoNewNames) {
    ZTXCollection<ZTXProperty> declared;
    declared.Add(Property(u"Host", u""));
    declared.Add(Property(u"User", u"guest"));
    // Comes after the two Adds, because from here on a new name is refused with 3057.
    declared.SetModifiable(false);
    EXPECT_EQ(declared.Add(Property(u"Port", u"1")).GetCode(), 3057);

    ZTXCollection<ZTXProperty> copy = declared;
    EXPECT_FALSE(copy.IsModifiable());
    ZTXCollection<ZTXProperty> given;
    given.Add(Property(u"host", u"db1"));
    given.Add(Property(u"Meta", u"Sales"));
    given.Add(Property(u"USER", u"Admin"));
    // "host" and "USER" match existing names and are set; "Meta" is new and refused. One refusal
    // gives one status and does not stop the entry after it.
    const ZTXStatus status = copy.Set(given);
    EXPECT_EQ(status.GetNbStatus(), 1u);
    EXPECT_EQ(status.GetCode(), 3057);
    // The values change, but the names keep the spelling they were declared with.
    EXPECT_EQ(Values(copy), (std::vector<ZTXString>{u"Host=db1", u"User=Admin"}));
    // The original is unchanged, so the copy has properties of its own.
    EXPECT_EQ(Values(declared), (std::vector<ZTXString>{u"Host=", u"User=guest"}));

    // A modifiable collection takes the new name.
    ZTXCollection<ZTXProperty> open;
    EXPECT_TRUE(open.Set(given).IsSuccess());
    // "meta" finds the existing "Meta" and replaces its value instead of adding a fourth property.
    EXPECT_TRUE(open.Set(u"meta", ZTXData(u"Stock")).IsSuccess());
    EXPECT_EQ(Values(open), (std::vector<ZTXString>{u"host=db1", u"Meta=Stock", u"USER=Admin"}));
}

TEST(ZTXCollection, ParametersAndTheSharedEmptyCollection) {
    ZTXCollection<ZTXParameter> parameters;
    parameters.Add(ZTXParameter(u"count", ZTXParameter::kInput, ZTX::kInteger, ZTXData(1)));
    parameters.Add(
        ZTXParameter(u"ReturnValue", ZTXParameter::kReturnValue, ZTX::kInteger, ZTXData()));
    EXPECT_EQ(parameters.Get(u"returnvalue").GetFlags(), ZTXParameter::kReturnValue);
    // A missing name gives an invalid element, so callers test IsValid before using the result.
    EXPECT_FALSE(parameters.Get(u"missing").IsValid());
    // Equal addresses show that both calls return the same object and not a fresh empty one.
    EXPECT_EQ(&ZTXCollection<ZTXProperty>::GetEmpty(), &ZTXCollection<ZTXProperty>::GetEmpty());
    EXPECT_EQ(ZTXCollection<ZTXProperty>::GetEmpty().GetNbElement(), 0u);
}

}  // namespace
