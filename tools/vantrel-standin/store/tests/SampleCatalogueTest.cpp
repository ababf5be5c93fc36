// The sample order book as a schema answers every catalogue procedure with
// the very columns and rows that the hand-made script gives: the two
// samples describe one catalogue.
#include <gtest/gtest.h>

#include "ObjectStore.h"
#include "SchemaFile.h"
#include "ScriptFile.h"
#include "ScriptedEngine.h"
#include "StoreTesting.h"

namespace {

using standin::BoundParam;
using standin::Column;
using standin::Reply;
using Rows = std::vector<std::string>;

// Puts name, kind and flags of each column in one text, such as "name:kind:flags ", so that a
// single comparison covers them all, their order included, and a failure prints both lists side by
// side.
std::string Describe(const std::vector<Column>& columns) {
    std::string text;
    for (const Column& column : columns) {
        text += column.name.AsUTF8() + ":" + std::to_string(column.kind) + ":" +
                std::to_string(column.flags) + " ";
    }
    return text;
}

// Writes the script's rows in the form that storetest::RowsOf gives the store's, with "|" between
// values and "NULL" for none. The two are compared as texts, so a change to either form has to be
// made in both.
Rows ScriptRows(const Reply& reply) {
    Rows rows;
    for (const standin::Row& row : reply.rows) {
        std::string text;
        for (std::size_t i = 0; i < row.size(); ++i) {
            text += (i == 0 ? "" : "|") +
                    (row[i].IsNull() ? std::string("NULL") : row[i].AsString(nullptr).AsUTF8());
        }
        rows.push_back(text);
    }
    return rows;
}

// Holds the two sides of the comparison: a store opened on the schema and an engine filled from
// the script. ExpectAlike puts the same text to both and takes the script's answer as the expected
// one.
class SampleCatalogueTest : public ::testing::Test {
  protected:
    // Loading is done here and not in a constructor, where an ASSERT cannot stand. If a sample
    // does not load, the test's body is skipped and the loader's message is shown.
    void SetUp() override {
        std::string error;
        auto schema = standin::store::LoadSchema(STANDIN_SAMPLES_DIR "/orderbook.schema", &error);
        ASSERT_NE(schema, nullptr) << error;
        store_ = standin::store::ObjectStore::Open(schema, "", &error);
        ASSERT_NE(store_, nullptr) << error;
        const auto script = standin::LoadScript(STANDIN_SAMPLES_DIR "/catalogue.standin", &error);
        ASSERT_TRUE(script) << error;
        script->RegisterWith(scripted_);
    }

    // The text with the parameter (if any) answered alike by both.
    void ExpectAlike(const std::u16string& text, std::vector<BoundParam> params = {}) {
        // The label names the text and its first parameter only. That is enough to tell the calls
        // of ForEach apart, since their second parameter never varies.
        const KCString label =
            KCString(text) + (params.empty() ? u"" : u" " + params[0].value.AsString(nullptr));
        // A text the script has no statement for fails here, so each call in the test needs its
        // counterpart in the script, parameter names included.
        const auto statement = scripted_.Find(KCString(text));
        ASSERT_NE(statement, nullptr) << label.AsUTF8();
        const Reply scripted =
            standin::ScriptedEngine::Run(*statement, standin::Call{1, KCString(text), params});
        const auto program = store_->Prepare(KCString(text));
        // The columns are compared before the rows, because the store's rows are read by these
        // very columns below. If both checks fail, the columns are the place to begin.
        EXPECT_EQ(Describe(program->columns), Describe(statement->columns)) << label.AsUTF8();
        const Reply stored = storetest::Send(*store_, 1, text, params);
        ASSERT_FALSE(stored.error.IsSet()) << label.AsUTF8() << ": " << stored.error.text.AsUTF8();
        EXPECT_EQ(storetest::RowsOf(stored, program->columns), ScriptRows(scripted))
            << label.AsUTF8();
    }

    void ForEach(const std::u16string& text, const char16_t* param,
                 const std::vector<KCString>& values) {
        for (const KCString& value : values) {
            // The varying parameter goes first, where the label looks for it. RootTrnName is sent
            // along with every text, also with those that do not mention it, such as
            // ListGlobalIndexes.
            ExpectAlike(text, {BoundParam{param, SQLValue(value)},
                               BoundParam{u"RootTrnName", SQLValue(KCString())}});
        }
    }

    std::shared_ptr<standin::store::ObjectStore> store_;
    standin::ScriptedEngine scripted_;
};

TEST_F(SampleCatalogueTest, TheSchemaAnswersAsTheScript) {
    std::vector<KCString> classes;
    for (const auto& cls : store_->GetSchema().classes) {
        // Classes that the store adds by itself are left out; the script describes the order
        // book's own.
        if (!cls->system) {
            classes.push_back(cls->name);
        }
    }
    // Guards the loops below: with an empty list ForEach would compare nothing and the test would
    // still pass. A class added to the sample changes this number.
    ASSERT_EQ(classes.size(), 11u);
    ExpectAlike(u"CALL ListTypes()");
    ExpectAlike(u"CALL ListClasses( RootTrnName: \"\" )");
    ExpectAlike(u"CALL ListClassesInHierOrder()");
    ExpectAlike(u"CALL ListServices( IncludePrivate: TRUE )");
    ExpectAlike(u"CALL ListSignals( PublicOnly: FALSE )");
    ExpectAlike(u"CALL ListDatabases()");
    ForEach(u"CALL ListFields( ClassName: :ClassName, RootTrnName: :RootTrnName )", u"ClassName",
            classes);
    ForEach(u"CALL ListGlobalIndexes( ClassName: :ClassName )", u"ClassName", classes);
    ForEach(u"CALL ListLocalIndexes( SrcClassName: :SrcClassName )", u"SrcClassName", classes);
    // The names of services and signals are written out, unlike those of the classes, so one added
    // to the samples has its arguments compared only once it is named here.
    ForEach(u"CALL ListServiceArgs( ServiceName: :ServiceName )", u"ServiceName",
            {u"CloseOrder", u"RecalcTotals", u"PurgeAudit"});
    ForEach(u"CALL ListSignalArgs( SignalName: :SignalName )", u"SignalName",
            {u"OrderOverdue", u"LowCredit", u"AuditTrail"});
    // Beyond the catalogue procedures, the number of objects in three classes has to agree as
    // well.
    for (const char16_t* counted : {u"Customer", u"Party", u"Order"}) {
        ExpectAlike(u"SELECT COUNT(*) FROM {\"Root\"}." + std::u16string(counted));
    }
}

}  // namespace
