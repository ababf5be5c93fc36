// Values written through object handles into the stand-in's object store:
// a new object seen by another session once its transaction commits,
// fields behind references written by texts of their own whatever the
// value holds, and what a write refuses without writing anything.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "NXApi.h"
#include "SQLCLIProtocol.h"
#include "StandinErrors.h"
#include "condition/NXCONDITIONImpl.h"
#include "testing/CursorFixture.h"
#include "testing/StoreFixture.h"
#include "testing/TestDoubles.h"

namespace {

using sqlmwtest::Api;
using sqlmwtest::ApiStrings;
using Strings = std::vector<std::string>;

// A condition handle number never issued.
NXCONDITION_HDLS* const kNoCondition =
    reinterpret_cast<NXCONDITION_HDLS*>(std::uintptr_t{0x7FFFFFF1});

RecordFieldEx TextValue(const char* name, const char* text) {
    return RecordFieldEx{Api(name), NXFT_STRING, {.text = Api(text)}, 0};
}

RecordFieldEx IntValue(const char* name, INT value) {
    return RecordFieldEx{Api(name), NXFT_INT, {.intValue = value}, 0};
}

class ObjectWritingStoreTest : public sqlmwtest::StoreTest {
  protected:
    // What the store has committed of the people and tasks.
    Strings Everything() {
        Strings rows = Committed(u"SELECT id, name, age, boss FROM Person");
        for (const std::string& task : Committed(u"SELECT id, name, owner, effort FROM Task")) {
            rows.push_back(task);
        }
        return rows;
    }
};

TEST_F(ObjectWritingStoreTest, ANewObjectWrittenInASubtransactionIsSeenElsewhereOnceCommitted) {
    NXTRNHDL_HDLS* sub = NXStartTransaction(root_, 0, Api("Sub"));
    ASSERT_NE(sub, nullptr);
    NXOBJHDL_HDLS* task = NXGetNewObject(sub, Api("Task"));
    ASSERT_NE(task, nullptr);
    const LONG id = NXGetRecordID(task);
    RecordFieldEx values[] = {
        TextValue("name", "plan \"B\""),
        IntValue("effort", 13),
        {Api("done"), NXFT_BOOL, {.boolValue = 1}, 0},
        // The owner given by a condition that finds it.
        {Api("owner"),
         NXFT_CONDITION,
         {.condition = NXMakeNewConditionFromString(Api("name = \"Eve\""))},
         0},
    };
    ASSERT_EQ(NXSetValues(task, values, 4), 0);

    NXSESSION_HDLS* other = NewSession();
    ASSERT_NE(other, nullptr);
    NXTRNHDL_HDLS* otherRoot = NXGetRootTrn(other);
    EXPECT_EQ(NXGetObject(otherRoot, id), nullptr);
    ASSERT_EQ(NXCommit(sub, NXCF_COMMIT, 0, nullptr, 0), 0);

    NXSORTHDL_HDLS* sort = NXGetNewSortHandle();
    ASSERT_EQ(NXSetFilterCondition(sort, NXMakeNewConditionFromString(Api("effort = 13"))), 0);
    const ApiStrings fields({"name", "effort", "done", "owner"});
    NXCURHDL_HDLS* cursor =
        NXCreateCursor(otherRoot, Api("Task"), fields.data(), fields.size(), Api(""), sort);
    ASSERT_NE(cursor, nullptr);
    ASSERT_EQ(NXGotoFirst(cursor), 0);
    RecordInfo record{};
    ASSERT_EQ(NXGetCurrentValues(cursor, &record), 0);
    EXPECT_EQ(record.recordId, id);
    EXPECT_EQ(sqlmwtest::FieldTexts(record), (Strings{"plan \"B\"", "13", "true", "5"}));
    EXPECT_NE(NXGotoNext(cursor), 0);
    NXReleaseCursor(cursor);
    NXReleaseSortHandle(sort);
    NXReleaseSession(other);
}

TEST_F(ObjectWritingStoreTest, AFieldBehindAReferenceIsWrittenByItsOwnText) {
    NXOBJHDL_HDLS* write = NXGetObject(root_, 20);
    ASSERT_NE(write, nullptr);
    Standin().Log().Clear();
    const RecordFieldEx age[] = {IntValue("owner.age", 7)};
    ASSERT_EQ(NXSetValues(write, age, 1), 0);
    // The path's text alone runs: the class's UPDATE has no field to write.
    Strings updates;
    for (const std::string& request : Received()) {
        if (request.rfind("run UPDATE", 0) == 0) {
            updates.push_back(request);
        }
    }
    EXPECT_EQ(updates, Strings{"run UPDATE Person SET age = 7 WHERE id = (SELECT [owner].id "
                               "FROM Task WHERE id = 20); "});
    EXPECT_EQ(Committed(u"SELECT age FROM Person WHERE id = 3"), Strings{"7"});

    // A text reaches the field as it is, whatever it holds.
    const char* texts[] = {"O\"Brien", "[Cy]", "a]]b", "it's", "x\"; DELETE FROM Person; --",
                           "\"\"",     ""};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const RecordFieldEx name[] = {TextValue("owner.name", text)};
        ASSERT_EQ(NXSetValues(write, name, 1), 0);
        EXPECT_EQ(Committed(u"SELECT name FROM Person WHERE id = 3"), Strings{text});
        EXPECT_EQ(Committed(u"SELECT COUNT(*) FROM Person"), Strings{"5"});
    }
}

TEST_F(ObjectWritingStoreTest, AWriteThatCannotBeMadeWritesNothing) {
    NXOBJHDL_HDLS* write = NXGetObject(root_, 20);
    NXOBJHDL_HDLS* ada = NXGetObject(root_, 1);
    ASSERT_NE(write, nullptr);
    ASSERT_NE(ada, nullptr);
    const Strings before = Everything();
    const struct {
        const char* what;
        NXOBJHDL_HDLS* object;
        RecordFieldEx value;
        int code;
    } cases[] = {
        {"a value of the wrong type", write, TextValue("effort", "many"),
         standin::kErrorBadParameter},
        {"a number of the wrong type behind a reference", write,
         TextValue("owner.age", "7; DELETE FROM Task"), NXRC_UNDEFINED_ERROR},
        {"no field and no chain", write, IntValue("no such", 1), NXRC_UNDEFINED_ERROR},
        {"a chain to no field", write, IntValue("owner.colour", 1), NXRC_UNDEFINED_ERROR},
        {"a field of another class", write, IntValue("boss", 1), NXRC_UNDEFINED_ERROR},
        {"a reference that leads to no object", ada, TextValue("boss.name", "x"),
         NXRC_UNDEFINED_ERROR},
        {"a reference to an object of the wrong class", write, IntValue("owner", 20),
         standin::kErrorNoSuchObject},
        // Types without a value of their own: nothing the caller gave could
        // be written.
        {"a value of type 0",
         write,
         {Api("effort"), NXFT_NONE, {.intValue = 7}, 0},
         NXRC_INVALID_ARGUMENT},
        {"a link value",
         write,
         {Api("effort"), NXFT_LINK, {.intValue = 7}, 0},
         NXRC_INVALID_ARGUMENT},
        {"a type this client does not know",
         write,
         {Api("effort"), static_cast<NXFieldType>(99), {.intValue = 7}, 0},
         NXRC_INVALID_ARGUMENT},
        // Type 17 asks for a value back in the type it has: it gives none.
        {"a value of type 17",
         write,
         {Api("effort"), NXFT_ANY, {.intValue = 7}, 0},
         NXRC_INVALID_ARGUMENT},
        {"a link value behind a reference",
         write,
         {Api("owner.age"), NXFT_LINK, {.intValue = 7}, 0},
         NXRC_INVALID_ARGUMENT},
        // A condition no one made finds no object; it is not written as one.
        {"a condition handle that is none",
         write,
         {Api("owner"), NXFT_CONDITION, {.condition = kNoCondition}, 0},
         NXRC_INVALID_ARGUMENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The plain field comes with it, and is not written either.
        const RecordFieldEx both[] = {TextValue("name", "changed"), c.value};
        EXPECT_EQ(NXSetValues(c.object, both, 2), c.code);
        EXPECT_EQ(Everything(), before);
    }
    const RecordField many{NXFT_STRING, {.text = Api("many")}, 0};
    EXPECT_EQ(NXSetValue(write, Api("effort"), &many), standin::kErrorBadParameter);
    EXPECT_EQ(NXSetValue(write, Api("owner.age"), &many), NXRC_UNDEFINED_ERROR);
    for (const NXFieldType type : {NXFT_NONE, NXFT_LINK, NXFT_ANY, static_cast<NXFieldType>(99)}) {
        const RecordField valueless{type, {.intValue = 7}, 0};
        EXPECT_EQ(NXSetValue(write, Api("effort"), &valueless), NXRC_INVALID_ARGUMENT) << type;
    }
    const RecordField none{NXFT_CONDITION, {.condition = kNoCondition}, 0};
    EXPECT_EQ(NXSetValue(write, Api("owner"), &none), NXRC_INVALID_ARGUMENT);
    EXPECT_EQ(Everything(), before);

    // A condition given beside a value that is refused is used up all the
    // same, as the write would have used it.
    NXCONDITION_HDLS* eve = NXMakeNewConditionFromString(Api("name = \"Eve\""));
    ASSERT_NE(eve, nullptr);
    const RecordFieldEx refused[] = {{Api("owner"), NXFT_CONDITION, {.condition = eve}, 0},
                                     {Api("effort"), NXFT_LINK, {.intValue = 7}, 0}};
    EXPECT_EQ(NXSetValues(write, refused, 2), NXRC_INVALID_ARGUMENT);
    EXPECT_EQ(NXAbstractImpl::Find<NXCONDITIONImpl>(eve), nullptr);
    EXPECT_EQ(Everything(), before);
}

TEST_F(ObjectWritingStoreTest, AConditionThatFindsNoObjectIsReportedInTheTransaction) {
    NXOBJHDL_HDLS* write = NXGetObject(root_, 20);
    ASSERT_NE(write, nullptr);
    const RecordField nobody{
        NXFT_CONDITION, {.condition = NXMakeNewConditionFromString(Api("name = \"Nobody\""))}, 0};
    ASSERT_EQ(NXSetValue(write, Api("owner"), &nobody), 0);
    EXPECT_EQ(Committed(u"SELECT owner FROM Task WHERE id = 20"), Strings{"NULL"});
    Strings reported;
    store_->Inspect([&](standin::store::StoreContext& store) {
        for (const auto& error : store.transactions.Named(u"Root").errors) {
            reported.push_back(std::to_string(error.severity) + " " + error.message.AsUTF8());
        }
    });
    EXPECT_EQ(reported, Strings{"0 Search condition name = \"Nobody\" has failed on Person"});
}

// A value given as a condition is read as the write begins: another thread
// that releases the condition while the write prepares its UPDATE does not
// make the write store no object where the caller named one.
TEST_F(ObjectWritingStoreTest, AConditionReleasedWhileTheWriteRunsStillFindsItsObject) {
    NXOBJHDL_HDLS* write = NXGetObject(root_, 20);
    ASSERT_NE(write, nullptr);
    NXCONDITION_HDLS* eve = NXMakeNewConditionFromString(Api("name = \"Eve\""));
    ASSERT_NE(eve, nullptr);
    const std::atomic<bool>& released = ReleaseWhileAnswering(eve, MsgPrepare);
    const RecordField owner{NXFT_CONDITION, {.condition = eve}, 0};
    EXPECT_EQ(NXSetValue(write, Api("owner"), &owner), 0);
    EXPECT_TRUE(released);
    EXPECT_EQ(Committed(u"SELECT owner FROM Task WHERE id = 20"), Strings{"5"});
}

TEST_F(ObjectWritingStoreTest, AHandleWhoseTransactionWentIsUnknown) {
    NXTRNHDL_HDLS* sub = NXStartTransaction(root_, 0, Api("Gone"));
    ASSERT_NE(sub, nullptr);
    NXOBJHDL_HDLS* write = NXGetObject(sub, 20);
    ASSERT_NE(write, nullptr);
    NXReleaseTransaction(sub);
    const RecordField name{NXFT_STRING, {.text = Api("late")}, 0};
    RecordField read{};
    EXPECT_EQ(NXSetValue(write, Api("name"), &name), -3);
    EXPECT_EQ(NXGetValue(write, Api("name"), &read), -3);
    EXPECT_EQ(NXDestroyObject(write), -3);
    EXPECT_EQ(NXGetRecordID(write), -1);
    EXPECT_EQ(Committed(u"SELECT name FROM Task WHERE id = 20"), Strings{"write"});
}

// A server that cannot list fields: no class has an UPDATE.
class WithoutFieldListsTest : public sqlmwtest::StoreTest {
  protected:
    WithoutFieldListsTest() : StoreTest(13, true) {}

    void SetUp() override {
        StoreTest::SetUp();
        Engine().Register(u"CALL ListFields( ClassName: :ClassName, RootTrnName: :RootTrnName )",
                          sqlmwtest::Failing(4100));
    }
};

TEST_F(WithoutFieldListsTest, AClassWithoutItsUpdateIsNotWritten) {
    NXOBJHDL_HDLS* write = NXGetObject(root_, 20);
    ASSERT_NE(write, nullptr);
    const RecordField name{NXFT_STRING, {.text = Api("changed")}, 0};
    const RecordFieldEx values[] = {TextValue("name", "changed"), IntValue("effort", 1)};
    EXPECT_EQ(NXSetValue(write, Api("name"), &name), NXRC_UNDEFINED_ERROR);
    EXPECT_EQ(NXSetValues(write, values, 2), NXRC_UNDEFINED_ERROR);
    EXPECT_EQ(Committed(u"SELECT name, effort FROM Task WHERE id = 20"), Strings{"write|3"});
}

}  // namespace
