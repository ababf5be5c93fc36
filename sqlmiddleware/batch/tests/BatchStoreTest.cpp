// Batches through the client API against the stand-in's object store: many
// new objects with references among them saved in one call and read back
// after the commit, the progress of the save, links between record ids and
// between the objects conditions find, updates of objects that exist, the
// transaction's cursors after a save, and what a refused save leaves.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "BatchValues.h"
#include "NXApi.h"
#include "StandinErrors.h"
#include "testing/StoreFixture.h"
#include "testing/TestDoubles.h"
#include "testing/TransactionFixture.h"

namespace {

using batchtest::Any;
using batchtest::Int;
using sqlmwtest::Api;
using sqlmwtest::ProgressRecorder;
using sqlmwtest::Text;
using Strings = std::vector<std::string>;

// `keep` holds the text as long as the value is used.
RecordField String(const std::string& text, std::deque<std::string>& keep) {
    // A deque leaves its elements where they are when more are added at the end, so pointers taken
    // from earlier texts stay good. A vector could move them.
    keep.push_back(text);
    RecordField field{};
    field.type = NXFT_STRING;
    field.value.text = Api(keep.back().c_str());
    return field;
}
// Makes a new condition handle for each call. A batch that accepts the field takes the handle
// over, so the tests do not release it.
RecordField Found(const std::string& condition) {
    return batchtest::Found(NXMakeNewConditionFromString(Api(condition.c_str())));
}

std::string Code(int i) {
    return "N" + std::to_string(i);
}

// Runs each test in one transaction on a store filled from parts.schema, which starts with three
// parts, P1 to P3. Committed reads what has been committed, so a test can tell a save from a
// commit.
class BatchStoreTest : public sqlmwtest::StoreTest {
  protected:
    BatchStoreTest() : StoreTest(13, false, BATCH_TESTS_DIR "/parts.schema") {}

    void SetUp() override {
        StoreTest::SetUp();
        ProgressRecorder::Clear();
        trn_ = NXStartTransaction(root_, 0, Api("T"));
        ASSERT_NE(trn_, nullptr);
    }
    void TearDown() override { ProgressRecorder::Clear(); }

    NXBATCH_HDLS* Parts(std::vector<const char*> fields) {
        std::vector<const NXChar*> names;
        for (const char* field : fields) {
            names.push_back(Api(field));
        }
        // The array of names lives only for this call, so the batch cannot rely on it afterwards.
        return NXBatchPrepare(trn_, Api("Part"), names.data(), static_cast<UINT>(names.size()));
    }
    // Ends the transaction, and with it the handles made in it: a test can use neither its batches
    // nor its cursors after this.
    int Commit() { return NXCommit(trn_, static_cast<NXCommitFlags>(0), 0, nullptr, 0); }

    NXTRNHDL_HDLS* trn_ = nullptr;
};

TEST_F(BatchStoreTest, TenThousandObjectsWithReferencesAmongThemInOneSave) {
    constexpr int kCount = 10000;
    NXBATCH_HDLS* batch = Parts({"code", "label", "parent", "weight"});
    ASSERT_NE(batch, nullptr);
    ASSERT_EQ(NXBatchSetProgressCallback(batch, &ProgressRecorder::Callback), 0);
    Strings expected;
    for (int i = 1; i <= kCount; ++i) {
        // The texts live for one turn of the loop, so the batch must have taken them in by the
        // time NXBatchNewObject returns.
        std::deque<std::string> keep;
        // Each refers to one made before it in the same batch, the first to
        // a part that exists.
        const std::string parent = i == 1 ? "P3" : Code(i / 2);
        // For i = 5 the object is N5 with parent N2 (5 / 2 = 2) and weight 5, and the row expected
        // back is "N5|NULL|N2|5". The label is given without a value and reads back as NULL.
        const RecordField values[] = {String(Code(i), keep), Any(),
                                      Found("code = \"" + parent + "\""), Int(i)};
        ASSERT_EQ(NXBatchNewObject(batch, values, 4, 0), 0) << i;
        expected.push_back(Code(i) + "|NULL|" + parent + "|" + std::to_string(i));
    }
    UINT processed = 0;
    ASSERT_EQ(NXBatchSaveRecords(batch, &processed), 0);
    EXPECT_EQ(processed, static_cast<UINT>(kCount));
    ASSERT_EQ(NXReleaseBatch(batch), 0);
    EXPECT_EQ(Committed(u"SELECT COUNT(*) FROM Part"), Strings{"3"}) << "not committed yet";
    ASSERT_EQ(Commit(), 0);

    // The condition on id leaves out the parts that were there before, and the order by id is the
    // order in which the objects were added. The rows can thus be compared one by one with the
    // list built in the loop.
    EXPECT_EQ(Committed(u"SELECT code, label, parent.code, weight FROM Part WHERE id > 10 "
                        u"ORDER BY id"),
              expected);

    const auto calls = ProgressRecorder::Calls();
    ASSERT_GE(calls.size(), 2u);
    // Starts at 1 because each report is compared with the one before it. The comparison is
    // strict, so the same percentage reported twice fails the test.
    for (std::size_t i = 1; i < calls.size(); ++i) {
        EXPECT_GT(calls[i].percent, calls[i - 1].percent) << "the progress advances";
    }
    EXPECT_LT(calls.front().percent, 100);
    EXPECT_EQ(calls.back().percent, 100);
    EXPECT_EQ(calls.back().complete, 1);
    // The callback is given the handle of the transaction, not that of the batch on which it was
    // set.
    EXPECT_EQ(calls.back().handle, reinterpret_cast<UserWord>(trn_));
}

TEST_F(BatchStoreTest, LinksBetweenRecordIdsAndBetweenFoundObjects) {
    NXBATCH_HDLS* byId = NXBatchPrepareLinks(trn_, Api("Part"), Api("uses"), Api("Part"), 1);
    ASSERT_EQ(NXBatchNewLink(byId, 3, 2), 0);
    ASSERT_EQ(NXBatchNewLink(byId, 3, 1), 0) << "linked already: searched and kept once";
    UINT processed = 0;
    ASSERT_EQ(NXBatchSaveLinks(byId, &processed), 0);
    // The count is of entries processed, not of links created: the pair 3 and 1 existed before and
    // still counts.
    EXPECT_EQ(processed, 2u);

    NXBATCH_HDLS* found = NXBatchPrepareLinks(trn_, Api("Part"), Api("uses"), Api("Part"), 0);
    // The ends are named by different fields, one by code and one by label. The row "P2|P1" below
    // shows that the label "bolt" finds P1.
    ASSERT_EQ(NXBatchNewLinkWFind(found, NXMakeNewConditionFromString(Api("code = \"P2\"")),
                                  NXMakeNewConditionFromString(Api("label = \"bolt\""))),
              0);
    ASSERT_EQ(NXBatchSaveLinks(found, &processed), 0);
    EXPECT_EQ(processed, 1u);
    ASSERT_EQ(Commit(), 0);
    // "P2|P1" comes from the second batch and "P3|P2" from the first. "P3|P1" appears once
    // although it was added again, since the first batch was prepared with the search flag set.
    EXPECT_EQ(Committed(u"SELECT user.code, used.code FROM Usage ORDER BY user.code, used.code"),
              (Strings{"P2|P1", "P3|P1", "P3|P2"}));
}

TEST_F(BatchStoreTest, UpdateIfExistsWritesTheGivenFieldsOfTheObjectOfTheSameKey) {
    NXBATCH_HDLS* batch = Parts({"code", "label", "weight"});
    std::deque<std::string> keep;
    // P2 exists, so this entry updates it. The label given without a value is left alone, and P2
    // keeps "nut" while its weight becomes 7.
    const RecordField existing[] = {String("P2", keep), Any(), Int(7)};
    const RecordField fresh[] = {String("P4", keep), String("washer", keep), Any()};
    ASSERT_EQ(NXBatchNewObject(batch, existing, 3, 1), 0);
    ASSERT_EQ(NXBatchNewObject(batch, fresh, 3, 1), 0);
    // A null pointer for the count is allowed when the caller does not want it.
    ASSERT_EQ(NXBatchSaveRecords(batch, nullptr), 0);
    ASSERT_EQ(Commit(), 0);
    // P3 is read as well, to show that an object the batch does not name is unchanged. P4 did not
    // exist and is created; its weight was not given and reads as 1.
    EXPECT_EQ(Committed(u"SELECT code, label, weight FROM Part WHERE code > 'P1' ORDER BY code"),
              (Strings{"P2|nut|7", "P3|bracket|9", "P4|washer|1"}));
}

TEST_F(BatchStoreTest, TheTransactionsOpenCursorsShowWhatASaveWrote) {
    const NXChar* fields[] = {Api("code")};
    NXCURHDL_HDLS* cursor = NXCreateCursor(trn_, Api("Part"), fields, 1, Api(""), nullptr);
    ASSERT_NE(cursor, nullptr);
    ASSERT_EQ(NXGotoFirst(cursor), 0);
    EXPECT_EQ(NXGetCount(cursor), 3);
    NXBATCH_HDLS* batch = Parts({"code"});
    std::deque<std::string> keep;
    const RecordField values[] = {String("P9", keep)};
    ASSERT_EQ(NXBatchNewObject(batch, values, 1, 0), 0);
    // Adding an object only writes to the stream in the client, so the cursor still counts three.
    EXPECT_EQ(NXGetCount(cursor), 3) << "nothing sent before the save";
    ASSERT_EQ(NXBatchSaveRecords(batch, nullptr), 0);
    // The cursor was opened before the save and nothing is committed, yet it counts the new
    // object, because both belong to the same transaction.
    EXPECT_EQ(NXGetCount(cursor), 4);
}

TEST_F(BatchStoreTest, ARefusedSaveWritesNothingAndABatchOfAnEndedTransactionIsGone) {
    NXBATCH_HDLS* batch = Parts({"code", "parent"});
    std::deque<std::string> keep;
    const RecordField good[] = {String("P5", keep), Any()};
    // Nothing has the code "nowhere". Adding the object succeeds all the same, since the condition
    // is first looked up on the server at the save.
    const RecordField lost[] = {String("P6", keep), Found("code = \"nowhere\"")};
    ASSERT_EQ(NXBatchNewObject(batch, good, 2, 0), 0);
    ASSERT_EQ(NXBatchNewObject(batch, lost, 2, 0), 0);
    // Set to a value that no save here gives, so that the 0 below is known to have been written by
    // the refused call.
    UINT processed = 99;
    EXPECT_EQ(NXBatchSaveRecords(batch, &processed), standin::kErrorNoSuchObject);
    EXPECT_EQ(processed, 0u);

    ASSERT_EQ(Commit(), 0);
    EXPECT_EQ(Committed(u"SELECT COUNT(*) FROM Part"), Strings{"3"});
    // The commit ended the transaction and everything made in it.
    EXPECT_EQ(NXBatchSaveRecords(batch, &processed), -3);
    EXPECT_EQ(NXBatchNewObject(batch, good, 2, 0), -3);
}

// A value of a type without a value of its own would be saved as a null the
// caller never gave: the object is refused with -6 and adds nothing, while
// the batch's other objects are saved; a condition given beside it is the
// batch's all the same.
TEST_F(BatchStoreTest, AnObjectWithAValueOfNoTypeIsRefusedAndNotSaved) {
    NXBATCH_HDLS* batch = Parts({"code", "weight"});
    std::deque<std::string> keep;
    for (const NXFieldType type : {NXFT_NONE, NXFT_LINK, static_cast<NXFieldType>(99)}) {
        SCOPED_TRACE(type);
        // Starts as a valid integer and changes only its type, so the refusal can come from
        // nothing but the type.
        RecordField valueless = Int(7);
        valueless.type = type;
        const RecordField refused[] = {String("P7", keep), valueless};
        EXPECT_EQ(NXBatchNewObject(batch, refused, 2, 0), NXRC_INVALID_ARGUMENT);
    }
    NXCONDITION_HDLS* parent = NXMakeNewConditionFromString(Api("code = \"P1\""));
    RecordField valueless = Int(7);
    valueless.type = static_cast<NXFieldType>(99);
    // The condition stands before the value that is refused, so the batch has already met it when
    // the object fails. This is what the last check of the test depends on.
    const RecordField withCondition[] = {batchtest::Found(parent), valueless};
    EXPECT_EQ(NXBatchNewObject(batch, withCondition, 2, 0), NXRC_INVALID_ARGUMENT);
    const RecordField kept[] = {String("P8", keep), Int(4)};
    ASSERT_EQ(NXBatchNewObject(batch, kept, 2, 0), 0);
    UINT processed = 0;
    ASSERT_EQ(NXBatchSaveRecords(batch, &processed), 0);
    EXPECT_EQ(processed, 1u);
    ASSERT_EQ(Commit(), 0);
    // P7 would also match this condition, so a refused object that slipped into the save would
    // show up here.
    EXPECT_EQ(Committed(u"SELECT code, weight FROM Part WHERE code > 'P3' ORDER BY code"),
              Strings{"P8|4"});
    EXPECT_EQ(Text(NXGetConditionAsString(parent)), "") << "used up with the batch";
}

}  // namespace
