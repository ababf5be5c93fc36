// The native texts of conditions made through the COM column, read by the
// object store with its own reader and run there: each selects the objects
// its comparison names.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "FaceContext.h"
#include "KCDateTime.h"
#include "NXApi.h"
#include "NXDispatch.h"
#include "NativeCondition.h"
#include "ObjectStore.h"
#include "SchemaFile.h"
#include "StoreFailure.h"

namespace {

// The two items differ in every field, so that a comparison can tell them apart, and each is the
// owner of the other. The values of big need more than 32 bits. The objects line leaves out due,
// which the fixture fills in afterwards.
const char kSchema[] = R"(
server Vantrel
user clerk secret
database Depot
meta Stock 1.0
type 1 Key   LONG ID
type 2 Text  KCSTRING
type 3 Int   INT
type 4 Real  DOUBLE
type 5 When  KCDATETIME
type 6 Ref   LONG FK
type 7 Big   INT64
type 8 Flag  BOOL
class 1 Item
    field name  Text
    field qty   Int
    field price Real
    field due   When
    field owner Ref ref Item
    field big   Big
    field flag  Flag
end
objects Item name qty price owner big flag
1 Ada 3 2.5 2 5000000000 1
2 Bob 7 -0.25 1 -5000000000 0
end
)";

// The conditions are made by the middleware while the store is reached directly, so the native
// text is the only thing that passes between the two. Each test gets a store of its own, opened
// from the schema text.
class ConditionStoreTest : public ::testing::Test {
  protected:
    ConditionStoreTest() {
        glbIsWide.store(true);
        glbImplIndex.store(1);
        std::istringstream in(kSchema);
        std::string error;
        auto schema = standin::store::ParseSchema(in, &error);
        EXPECT_NE(schema, nullptr) << error;
        store_ = standin::store::ObjectStore::Open(schema, "", &error);
        EXPECT_NE(store_, nullptr) << error;
        // Date-times are written as they are kept, apart from any zone.
        for (LONG id : {1, 2}) {
            // Ada, with id 1, gets 86400 and Bob, with id 2, gets 172800. The cases on due rely on
            // this: equal to 172800 finds Bob, and less than 100000 finds Ada.
            const auto written = Run(u"UPDATE Item SET due = :Due WHERE id = :Id",
                                     {{u"Due", SQLValue(KCDateTime::FromRaw(86400 * id))},
                                      {u"Id", SQLValue::Of<SQLValueI::LONG>(id)}});
            EXPECT_EQ(written.rowsAffected, 1u);
        }
    }
    ~ConditionStoreTest() override { glbImplIndex.store(0); }

    // The condition as the store reads it from its native text.
    standin::store::DialectCondition Read(NXCONDITION_HDLS* condition) {
        // Copied at once, since the pointer lasts only until the entry point's next call on this
        // thread.
        const KCString native(NXGetConditionAsNativeString(condition));
        const standin::store::Schema& schema = store_->GetSchema();
        return standin::store::ReadNativeCondition(native, *schema.FindClass(u"Item"), schema);
    }

    // The names of the items that the condition selects, in id order.
    std::vector<std::string> Selected(NXCONDITION_HDLS* condition) {
        // The reader returns the text and the values to bind separately. Both have to go into the
        // same query, as the text alone lacks the constants.
        standin::store::DialectCondition where = Read(condition);
        standin::dcom::FaceContext reader(store_);
        const standin::dcom::StoreResult result = reader.Run(
            7, u"SELECT name FROM Item WHERE " + where.text + u" ORDER BY id", where.params);
        std::vector<std::string> names;
        for (const auto& row : result.rows) {
            names.push_back(row[0].AsString(nullptr).AsUTF8());
        }
        return names;
    }

    // A text that the store runs for a session of its own, apart from the
    // middleware.
    standin::dcom::StoreResult Run(const KCString& text,
                                   std::vector<standin::BoundParam> params = {}) {
        // A new context for each call, but over the same store, which is how the dates written in
        // the constructor are seen by the later queries.
        standin::dcom::FaceContext reader(store_);
        standin::dcom::StoreResult result = reader.Run(7, text, std::move(params));
        EXPECT_FALSE(result.Failed()) << result.error.text.AsUTF8();
        return result;
    }

    std::shared_ptr<standin::store::ObjectStore> store_;
};

using Names = std::vector<std::string>;

RecordField Value(NXFieldType type, FieldValue value) {
    return RecordField{type, value, 0};
}

TEST_F(ConditionStoreTest, TheStoreSelectsWhatEachComparisonNames) {
    struct Case {
        const char16_t* field;
        NXConditionOperators op;
        RecordField value;
        NXCompareAgainst against;
        Names selected;
    };
    // The less obvious ones: a pattern with CD_GREATER compares plain text, so "Bob" comes after
    // "B" and "Ada" doesn't. Comparing qty with big gives 7 > -5000000000 for Bob, but not 3 >
    // 5000000000 for Ada. Comparing qty with owner selects nobody, since neither 3 < 2 nor 7 < 1
    // holds.
    const Case cases[] = {
        {u"qty", CD_LESS, Value(NXFT_INT, {.intValue = 5}), CMPA_VALUE, {"Ada"}},
        {u"qty", CD_LESS_OR_EQUAL, Value(NXFT_INT, {.intValue = 7}), CMPA_VALUE, {"Ada", "Bob"}},
        {u"qty",
         CD_GREATER_OR_EQUAL,
         Value(NXFT_UNSIGNED, {.unsignedValue = 7}),
         CMPA_VALUE,
         {"Bob"}},
        {u"qty", CD_NOT_EQUAL, Value(NXFT_ULONG, {.unsignedValue = 3}), CMPA_VALUE, {"Bob"}},
        {u"price", CD_GREATER, Value(NXFT_DOUBLE, {.doubleValue = 0.0}), CMPA_VALUE, {"Ada"}},
        {u"price", CD_EQUAL, Value(NXFT_MONEY, {.doubleValue = -0.25}), CMPA_VALUE, {"Bob"}},
        {u"due", CD_EQUAL, Value(NXFT_DATETIME, {.dateTime = 172800}), CMPA_VALUE, {"Bob"}},
        {u"due", CD_LESS, Value(NXFT_DATETIME, {.dateTime = 100000}), CMPA_VALUE, {"Ada"}},
        {u"big", CD_EQUAL, Value(NXFT_INT64, {.int64Value = 5000000000LL}), CMPA_VALUE, {"Ada"}},
        {u"big", CD_LESS, Value(NXFT_UINT64, {.uint64Value = 0}), CMPA_VALUE, {"Bob"}},
        {u"flag", CD_EQUAL, Value(NXFT_BOOL, {.boolValue = 1}), CMPA_VALUE, {"Ada"}},
        {u"owner", CD_EQUAL, Value(NXFT_OBJECT_REF, {.recordId = 1}), CMPA_VALUE, {"Bob"}},
        {u"owner", CD_GREATER, Value(NXFT_RECORD_ID, {.recordId = 1}), CMPA_VALUE, {"Ada"}},
        {u"name", CD_EQUAL, Value(NXFT_STRING, {.text = u"Ada"}), CMPA_VALUE, {"Ada"}},
        {u"name", CD_GREATER, Value(NXFT_STRING, {.text = u"B"}), CMPA_REGEXP, {"Bob"}},
        {u"qty", CD_GREATER, Value(NXFT_STRING, {.text = u"big"}), CMPA_FIELD, {"Bob"}},
        {u"qty", CD_LESS, Value(NXFT_STRING, {.text = u"owner"}), CMPA_FIELD, {}},
    };
    for (const Case& c : cases) {
        // The cases have no names, so the field with the numbers of the operator and the type
        // tells which one failed.
        const std::string what = KCString(c.field).AsUTF8() + " op " + std::to_string(c.op) +
                                 " type " + std::to_string(c.value.type);
        NXCONDITION_HDLS* made = NXMakeNewCondition(c.field, c.op, &c.value, c.against);
        EXPECT_EQ(Selected(made), c.selected) << what;
        NXReleaseCondition(made);
    }
}

TEST_F(ConditionStoreTest, PatternsAndLinkedConditionsAreReadByTheStore) {
    RecordField pattern = Value(NXFT_STRING, {.text = u"B%"});
    NXCONDITION_HDLS* matches = NXMakeNewCondition(u"name", CD_EQUAL, &pattern, CMPA_REGEXP);
    // The % stands for any rest of the name, so the pattern matches "Bob", and the mismatch below
    // must give exactly the other item.
    EXPECT_EQ(Selected(matches), Names{"Bob"});
    NXCONDITION_HDLS* mismatches = NXMakeNewCondition(u"name", CD_NOT_EQUAL, &pattern, CMPA_REGEXP);
    EXPECT_EQ(Selected(mismatches), Names{"Ada"});

    NXCONDITION_HDLS* few = NXMakeNewConditionFromString(u"qty < 5");
    NXCONDITION_HDLS* bob = NXMakeNewConditionFromString(u"name = \"Bob\"");
    NXCONDITION_HDLS* flagged = NXMakeNewConditionFromString(u"flag = 0");
    // Ada has qty 3 and Bob matches by name, so the OR selects both. The AND with flag = 0 then
    // leaves only Bob, which would fail if the store lost the grouping of the OR.
    NXCONDITION_HDLS* either = NXMakeORConditions(few, bob);
    EXPECT_EQ(Selected(either), (Names{"Ada", "Bob"}));
    NXCONDITION_HDLS* both = NXMakeANDConditions(either, flagged);
    EXPECT_EQ(Selected(both), Names{"Bob"});
}

// The empty reference and date-time reach the store as the text "NULL",
// which the store binds as a value like any other.
TEST_F(ConditionStoreTest, EmptyValuesReachTheStoreAsTheTextNull) {
    const RecordField empties[] = {Value(NXFT_OBJECT_REF, {.recordId = 0xFFFFFFFFu}),
                                   Value(NXFT_DATETIME, {.dateTime = 0})};
    for (const RecordField& empty : empties) {
        // Both empty values are compared with owner, the date-time too, because only the constant
        // they turn into matters here.
        NXCONDITION_HDLS* made = NXMakeNewCondition(u"owner", CD_EQUAL, &empty, CMPA_VALUE);
        const standin::store::DialectCondition where = Read(made);
        // Fatal, because the next line reads the first parameter.
        ASSERT_EQ(where.params.size(), 1u) << empty.type;
        EXPECT_EQ(where.params[0].value.AsString(nullptr).AsUTF8(), "NULL");
        // No owner equals the text "NULL", so the condition selects nothing.
        EXPECT_EQ(Selected(made), Names{});
    }
}

}  // namespace
