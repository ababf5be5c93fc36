// Batches through the entry points of a session logged in to the face:
// what a save writes, read back from the store; what is refused and left
// out; the handles; and the progress that a save reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "NXApi.h"
#include "ProgressLog.h"
#include "TransactionTesting.h"
#include "condition/APICondition.h"
#include "events/NotificationDispatcher.h"
#include "events/NotificationReceiver.h"
#include "object/tests/UnsendableValues.h"
#include "registry/Shared.h"

namespace {

using Texts = std::vector<std::string>;

std::uintptr_t ValueOf(const void* handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

RecordField Text(const char16_t* text) {
    RecordField field{};
    field.type = NXFT_STRING;
    field.value.text = text;
    return field;
}

RecordField Int(INT value) {
    RecordField field{};
    field.type = NXFT_INT;
    field.value.intValue = value;
    return field;
}

RecordField Condition(NXCONDITION_HDLS* condition) {
    RecordField field{};
    field.type = NXFT_CONDITION;
    field.value.condition = condition;
    return field;
}

using transactiontest::Progress;
using transactiontest::ProgressLog;

// The answers of the polls made from within the callback below.
std::mutex pollsLock;
std::vector<int> polls;

// Asks whether the transaction's commit finished at the first report, as a
// caller polling an earlier commit might.
void PollAtFirstReport(SHORT percent, const NXChar* text, INT complete, UserWord last) {
    if (ProgressLog::Reports().empty()) {
        const int finished = NXAsyncCommitIsFinished_COM(reinterpret_cast<NXTRNHDL_HDLS*>(last));
        std::lock_guard<std::mutex> hold(pollsLock);
        polls.push_back(finished);
    }
    ProgressLog::Keep(percent, text, complete, last);
}

class BatchTest : public transactiontest::TransactionTest {
  protected:
    BatchTest() {
        ProgressLog::Clear();
        {
            std::lock_guard<std::mutex> hold(pollsLock);
            polls.clear();
        }
        root_ = NewDispatchedRoot(receiver_.Get());
        // The catalogue that batches are checked against is a login's.
        com::Ptr<IKvsTransaction> loginRoot;
        catalogueLogin_ = LogIn(&loginRoot);
        dispatching_->Serve(catalogueLogin_.Get());
    }
    ~BatchTest() override {
        Shared::Instance().Clear({ComHandleKind::Batch, ComHandleKind::Condition});
    }

    NXBATCH_HDLS* PreparePeople() {
        const NXChar* fields[] = {u"name", u"age"};
        return NXBatchPrepare_COM(root_, u"Person", fields, 2);
    }
    NXBATCH_HDLS* PrepareMembers(int searchIfExists = 0) {
        return NXBatchPrepareLinks_COM(root_, u"Project", u"members", u"Person", searchIfExists);
    }
    int AddPerson(NXBATCH_HDLS* batch, const char16_t* name, INT age) {
        const RecordField row[] = {Text(name), Int(age)};
        return NXBatchNewObject_COM(batch, row, 2, 0);
    }
    // What a save answered and the count it wrote; a count the save left
    // untouched reads 77.
    struct Saved {
        int code;
        UINT count;
        friend bool operator==(const Saved&, const Saved&) = default;
    };
    static Saved SaveOf(NXBATCH_HDLS* batch,
                        int (*save)(NXBATCH_HDLS*, UINT*) = &NXBatchSaveRecords_COM) {
        Saved saved{0, 77};
        saved.code = save(batch, &saved.count);
        return saved;
    }
    static bool Registered(NXCONDITION_HDLS* condition) {
        return NXGetConditionAsString_COM(condition) != nullptr;
    }
    com::Ptr<IKvsNotification> receiver_ =
        com::Ptr<IKvsNotification>::Attach(new NotificationReceiver(dispatcher_));
    NXTRNHDL_HDLS* root_ = nullptr;
    com::Ptr<IKvsSession> catalogueLogin_;
};

TEST_F(BatchTest, HandlesFollowOneAnotherAcrossKindsAndAreNeverGivenAgain) {
    NXBATCH_HDLS* first = PreparePeople();
    NXBATCH_HDLS* links = PrepareMembers();
    ASSERT_EQ(NXReleaseBatch_COM(first), 0);
    NXBATCH_HDLS* third = PreparePeople();
    EXPECT_EQ(ValueOf(links), ValueOf(first) + 1);
    EXPECT_EQ(ValueOf(third), ValueOf(links) + 1);

    // A released handle is unknown to every row.
    EXPECT_EQ(SaveOf(first), (Saved{-3, 77}));
    EXPECT_EQ(AddPerson(first, u"Cy", 3), -3);
    EXPECT_EQ(NXReleaseBatch_COM(first), -3);
    EXPECT_EQ(NXBatchGetUserData_COM(first), UserWord{0xFFFFFFFF});

    // A batch keeps the caller's word while its handle lives.
    EXPECT_EQ(NXBatchGetUserData_COM(third), UserWord{0});
    NXBatchSetUserData_COM(third, 0x5151);
    EXPECT_EQ(NXBatchGetUserData_COM(third), UserWord{0x5151});
}

// A batch names a class and fields of it that the session's catalogue has,
// each by a name that is not empty: one that names anything else, or no
// field, would be refused at every save.
TEST_F(BatchTest, PreparingTakesOnlyTheNamesOfTheClassesFields) {
    const NXChar* fields[] = {u"name", u"age"};
    const NXChar* withEmpty[] = {u"", u"name", nullptr, u"age"};
    const NXChar* unknown[] = {u"name", u"height"};
    EXPECT_EQ(NXBatchPrepare_COM(root_, u"Person", withEmpty, 4), nullptr);
    EXPECT_EQ(NXBatchPrepare_COM(root_, u"Person", nullptr, 2), nullptr);
    EXPECT_EQ(NXBatchPrepare_COM(root_, u"Person", fields, 0), nullptr);
    EXPECT_EQ(NXBatchPrepare_COM(root_, u"Person", unknown, 2), nullptr);
    EXPECT_EQ(NXBatchPrepare_COM(root_, u"Nobody", fields, 2), nullptr);
    EXPECT_EQ(NXBatchPrepareLinks_COM(root_, u"Project", u"nosuch", u"Person", 0), nullptr);

    NXBATCH_HDLS* batch = NXBatchPrepare_COM(root_, u"Person", fields, 2);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(AddPerson(batch, u"Cy", 30), 0);
    EXPECT_EQ(SaveOf(batch), (Saved{0, 1}));
    EXPECT_EQ(Committed(u"SELECT name, age FROM Person WHERE name = 'Cy'"), Texts{"Cy|30"});
}

TEST_F(BatchTest, ObjectsReachTheStoreInOneCallAndASecondSaveSendsNoRows) {
    NXBATCH_HDLS* batch = PreparePeople();
    ASSERT_NE(batch, nullptr);
    std::u16string name = u"Cy";
    EXPECT_EQ(AddPerson(batch, name.c_str(), 30), 0);
    // The batch holds its own copy of the text.
    name = u"Zz";
    EXPECT_EQ(AddPerson(batch, u"Di", 31), 0);
    Hooks().ClearJournal();
    EXPECT_EQ(SaveOf(batch), (Saved{0, 2}));
    EXPECT_EQ(Calls("IKvsTransaction.CreateObjects"), 1u);
    EXPECT_EQ(Committed(u"SELECT name, age FROM Person ORDER BY id"),
              (Texts{"Ada|36", "Bob|41", "Cy|30", "Di|31"}));

    ULONG rowsSent = 99;
    Hooks().Script<&IKvsTransaction::CreateObjects>(
        [&](LPCOLESTR, const VS_StringVector*, const VS_RowValuesVector* rows,
            const VS_OctetVector*, LONG, ULONG* created) {
            rowsSent = rows->count;
            *created = rows->count;
            return S_OK;
        });
    EXPECT_EQ(SaveOf(batch), (Saved{0, 0}));
    EXPECT_EQ(rowsSent, 0u);

    // The field names stay for the next rows.
    EXPECT_EQ(AddPerson(batch, u"Ed", 32), 0);
    EXPECT_EQ(NXBatchSaveRecords_COM(batch, nullptr), 0);
    EXPECT_EQ(rowsSent, 1u);
}

TEST_F(BatchTest, ARowOfAnotherWidthIsRefusedAndLeftOut) {
    NXBATCH_HDLS* batch = PreparePeople();
    const RecordField three[] = {Text(u"X"), Int(1), Int(2)};
    struct Case {
        const RecordField* values;
        UINT count;
    };
    for (const Case& c : {Case{three, 0}, Case{three, 1}, Case{three, 3}, Case{nullptr, 2}}) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(NXBatchNewObject_COM(batch, c.values, c.count, 0), -2);
    }
    EXPECT_EQ(AddPerson(batch, u"Cy", 30), 0);
    EXPECT_EQ(SaveOf(batch), (Saved{0, 1}));
    EXPECT_EQ(Committed(u"SELECT COUNT(*) FROM Person"), Texts{"3"});
}

// What a save could not send is refused at the row, as over the SQL road,
// instead of a row that answers 0 and fails the whole save later: -6 for a
// value of a type without a value of its own, -3 for a condition no one
// registered.  The refused row is left out; the others are saved.
TEST_F(BatchTest, ARowTheSaveCouldNotSendIsRefusedAndLeftOut) {
    NXBATCH_HDLS* batch = PreparePeople();
    for (const comtest::UnsendableValue& c : comtest::kUnsendableValues) {
        SCOPED_TRACE(c.what);
        RecordField value{};
        value.type = c.type;
        value.value.intValue = c.word;
        const RecordField row[] = {Text(u"Zed"), value};
        EXPECT_EQ(NXBatchNewObject_COM(batch, row, 2, 0),
                  c.type == NXFT_CONDITION ? NXRC_INVALID_HANDLE : NXRC_INVALID_ARGUMENT);
    }
    EXPECT_EQ(AddPerson(batch, u"Cy", 30), 0);
    EXPECT_EQ(SaveOf(batch), (Saved{0, 1}));
    EXPECT_EQ(Committed(u"SELECT name FROM Person WHERE id > 2"), Texts{"Cy"});
}

// A batch needs a transaction to save it in: an unregistered one (null,
// released, never made) gives no batch, as over the SQL road, rather than a
// batch that takes rows and fails only when it is saved.
TEST_F(BatchTest, ABatchOfATransactionNoOneHoldsIsNotPrepared) {
    NXTRNHDL_HDLS* released = NXStartTransaction_COM(root_, 0, u"Released");
    ASSERT_NE(released, nullptr);
    ASSERT_EQ(NXReleaseTransaction_COM(released), 0);
    const NXChar* fields[] = {u"name"};
    for (NXTRNHDL_HDLS* unheld : {static_cast<NXTRNHDL_HDLS*>(nullptr), released,
                                  reinterpret_cast<NXTRNHDL_HDLS*>(std::uintptr_t{0x7FFFFFF1})}) {
        EXPECT_EQ(NXBatchPrepare_COM(unheld, u"Person", fields, 1), nullptr);
        EXPECT_EQ(NXBatchPrepareLinks_COM(unheld, u"Project", u"members", u"Person", 0), nullptr);
    }
    EXPECT_TRUE(Shared::Instance().Objects(ComHandleKind::Batch).empty());
}

TEST_F(BatchTest, BlobsAndNarrowTextsAreTheBatchsOwnCopies) {
    const NXChar* fields[] = {u"name", u"photo"};
    NXBATCH_HDLS* batch = NXBatchPrepare_COM(root_, u"Person", fields, 2);
    std::vector<BYTE> photo{1, 2, 3};
    RecordField row[2] = {Text(u"Cy"), {}};
    row[1].type = NXFT_BLOB;
    row[1].value.blob = photo.data();
    row[1].length = 3;
    ASSERT_EQ(NXBatchNewObject_COM(batch, row, 2, 0), 0);
    photo.assign({9, 9, 9});

    // In narrow mode the texts of the rows are UTF-8.
    NXUseWideStrings(0);
    const char* narrow = "Zo\xC3\xAB";
    RecordField narrowRow[2] = {{}, {}};
    narrowRow[0].type = NXFT_STRING;
    std::memcpy(&narrowRow[0].value.text, &narrow, sizeof narrow);
    narrowRow[1].type = NXFT_ANY;  // no value: the field keeps its default
    const int added = NXBatchNewObject_COM(batch, narrowRow, 2, 0);
    NXUseWideStrings(1);
    ASSERT_EQ(added, 0);

    EXPECT_EQ(SaveOf(batch), (Saved{0, 2}));
    EXPECT_EQ(Committed(u"SELECT name, photo FROM Person WHERE id > 2 ORDER BY id"),
              (Texts{"Cy|010203", "Zo\xC3\xAB|NULL"}));
}

TEST_F(BatchTest, AReferenceGivenAsAConditionIsFoundAndTheConditionConsumed) {
    const NXChar* fields[] = {u"title", u"owner"};
    NXBATCH_HDLS* batch = NXBatchPrepare_COM(root_, u"Task", fields, 2);
    NXCONDITION_HDLS* bob = NXMakeNewConditionFromString_COM(u"name = \"Bob\"");
    ASSERT_NE(bob, nullptr);
    const RecordField row[] = {Text(u"Report"), Condition(bob)};
    ASSERT_EQ(NXBatchNewObject_COM(batch, row, 2, 0), 0);
    EXPECT_TRUE(Registered(bob));
    EXPECT_EQ(SaveOf(batch), (Saved{0, 1}));
    EXPECT_EQ(Committed(u"SELECT title, owner FROM Task"), Texts{"Report|2"});
    EXPECT_FALSE(Registered(bob));
}

TEST_F(BatchTest, LinksByRecordIdsAreWrittenOnceEachAndAnIdOfMinusOneIsRefused) {
    NXBATCH_HDLS* batch = PrepareMembers(1);
    EXPECT_EQ(NXBatchNewLink_COM(batch, -1, 1), -6);
    EXPECT_EQ(NXBatchNewLink_COM(batch, 10, -1), -6);
    EXPECT_EQ(NXBatchNewLink_COM(batch, 10, 1), 0);
    EXPECT_EQ(NXBatchNewLink_COM(batch, 10, 2), 0);
    EXPECT_EQ(SaveOf(batch, &NXBatchSaveLinks_COM), (Saved{0, 2}));
    // Linked already: with search-if-exists the pair is not linked again.
    EXPECT_EQ(NXBatchNewLink_COM(batch, 10, 1), 0);
    EXPECT_EQ(SaveOf(batch, &NXBatchSaveLinks_COM).code, 0);
    EXPECT_EQ(Committed(u"SELECT project, person FROM Membership ORDER BY person"),
              (Texts{"10|1", "10|2"}));
}

TEST_F(BatchTest, LinksByConditionsAreFoundAndTheConditionsAreUnknownAfterTheSave) {
    NXBATCH_HDLS* batch = PrepareMembers();
    NXCONDITION_HDLS* apollo = NXMakeNewConditionFromString_COM(u"title = \"Apollo\"");
    NXCONDITION_HDLS* ada = NXMakeNewConditionFromString_COM(u"name = \"Ada\"");
    ASSERT_EQ(NXBatchNewLinkWFind_COM(batch, apollo, ada), 0);
    EXPECT_EQ(SaveOf(batch, &NXBatchSaveLinks_COM), (Saved{0, 1}));
    EXPECT_EQ(Committed(u"SELECT project, person FROM Membership"), Texts{"10|1"});
    EXPECT_FALSE(Registered(apollo));
    EXPECT_FALSE(Registered(ada));
    // A condition that is not known adds nothing.
    EXPECT_EQ(NXBatchNewLinkWFind_COM(batch, apollo, nullptr), -3);
    Hooks().ClearJournal();
    EXPECT_EQ(SaveOf(batch, &NXBatchSaveLinks_COM), (Saved{0, 0}));
    EXPECT_EQ(Calls("IKvsTransaction.CreateLinksByCondition"), 0u);
}

TEST_F(BatchTest, ALinkBatchRefusesAnAdditionOfTheOtherKindWhileItHoldsLinks) {
    NXBATCH_HDLS* batch = PrepareMembers();
    NXCONDITION_HDLS* apollo = NXMakeNewConditionFromString_COM(u"title = \"Apollo\"");
    NXCONDITION_HDLS* bob = NXMakeNewConditionFromString_COM(u"name = \"Bob\"");
    ASSERT_EQ(NXBatchNewLink_COM(batch, 10, 1), 0);
    EXPECT_EQ(NXBatchNewLinkWFind_COM(batch, apollo, bob), -2);
    // The refused conditions stay the caller's.
    EXPECT_TRUE(Registered(apollo));
    EXPECT_EQ(SaveOf(batch, &NXBatchSaveLinks_COM), (Saved{0, 1}));

    // Emptied by the save, the batch takes either kind again.
    ASSERT_EQ(NXBatchNewLinkWFind_COM(batch, apollo, bob), 0);
    EXPECT_EQ(NXBatchNewLink_COM(batch, 10, 2), -2);
    EXPECT_EQ(SaveOf(batch, &NXBatchSaveLinks_COM), (Saved{0, 1}));
    EXPECT_EQ(Committed(u"SELECT project, person FROM Membership ORDER BY person"),
              (Texts{"10|1", "10|2"}));
}

TEST_F(BatchTest, AnObjectBatchAnswersTheLinkRowsAsUnknownAndAddsNothing) {
    NXBATCH_HDLS* batch = PreparePeople();
    NXCONDITION_HDLS* apollo = NXMakeNewConditionFromString_COM(u"title = \"Apollo\"");
    NXCONDITION_HDLS* ada = NXMakeNewConditionFromString_COM(u"name = \"Ada\"");
    EXPECT_EQ(NXBatchNewLink_COM(batch, 10, 1), -3);
    EXPECT_EQ(NXBatchNewLinkWFind_COM(batch, apollo, ada), -3);
    EXPECT_TRUE(Registered(apollo));
    EXPECT_TRUE(Registered(ada));
    EXPECT_EQ(AddPerson(batch, u"Cy", 30), 0);
    EXPECT_EQ(SaveOf(batch), (Saved{0, 1}));
    EXPECT_EQ(Committed(u"SELECT COUNT(*) FROM Membership"), Texts{"0"});
}

TEST_F(BatchTest, EitherSaveSavesTheBatchAsItsKindRequires) {
    NXBATCH_HDLS* people = PreparePeople();
    NXBATCH_HDLS* links = PrepareMembers();
    ASSERT_EQ(AddPerson(people, u"Cy", 30), 0);
    ASSERT_EQ(NXBatchNewLink_COM(links, 10, 2), 0);
    EXPECT_EQ(SaveOf(people, &NXBatchSaveLinks_COM), (Saved{0, 1}));
    EXPECT_EQ(SaveOf(links), (Saved{0, 1}));
    EXPECT_EQ(Committed(u"SELECT name FROM Person WHERE id > 2"), Texts{"Cy"});
    EXPECT_EQ(Committed(u"SELECT person FROM Membership"), Texts{"2"});
}

TEST_F(BatchTest, ASaveWithoutLinksOrWithoutItsTransactionSendsNothing) {
    NXBATCH_HDLS* links = PrepareMembers();
    Hooks().ClearJournal();
    EXPECT_EQ(SaveOf(links, &NXBatchSaveLinks_COM), (Saved{0, 0}));

    NXTRNHDL_HDLS* work = NXStartTransaction_COM(root_, 0, u"Work");
    const NXChar* fields[] = {u"name"};
    NXBATCH_HDLS* people = NXBatchPrepare_COM(work, u"Person", fields, 1);
    NXBATCH_HDLS* found = NXBatchPrepareLinks_COM(work, u"Project", u"members", u"Person", 0);
    NXCONDITION_HDLS* apollo = NXMakeNewConditionFromString_COM(u"title = \"Apollo\"");
    NXCONDITION_HDLS* ada = NXMakeNewConditionFromString_COM(u"name = \"Ada\"");
    const RecordField cy[] = {Text(u"Cy")};
    ASSERT_EQ(NXBatchNewObject_COM(people, cy, 1, 0), 0);
    ASSERT_EQ(NXBatchNewLinkWFind_COM(found, apollo, ada), 0);
    ASSERT_EQ(NXReleaseTransaction_COM(work), 0);
    Hooks().ClearJournal();

    // The batches outlive their transaction; their saves answer -3, write a
    // count of 0, and still empty them and free their conditions.
    EXPECT_EQ(SaveOf(people), (Saved{-3, 0}));
    EXPECT_EQ(SaveOf(found, &NXBatchSaveLinks_COM), (Saved{-3, 0}));
    EXPECT_FALSE(Registered(apollo));
    EXPECT_FALSE(Registered(ada));
    EXPECT_EQ(SaveOf(found, &NXBatchSaveLinks_COM), (Saved{0, 0}));
    EXPECT_EQ(facetest::CallsMade(Hooks()), Texts{});
}

TEST_F(BatchTest, ProgressReachesTheCallbackWithTheTransactionsHandleBeforeTheSaveReturns) {
    NXBATCH_HDLS* batch = PreparePeople();
    ASSERT_EQ(NXBatchSetProgressCallback_COM(batch, &ProgressLog::Keep), 0);
    LONG reportHandle = -1;
    for (const char16_t* name : {u"Cy", u"Di", u"Ed"}) {
        ASSERT_EQ(AddPerson(batch, name, 30), 0);
    }
    EXPECT_EQ(SaveOf(batch), (Saved{0, 3}));
    transactiontest::ExpectReported(3, 30, u"Batch insert: 1 of 3 entries", ValueOf(root_));
    EXPECT_EQ(NXGetAsyncCommitReturnCode_COM(root_), 0);

    // Without a callback the server is given no transaction to report to.
    ASSERT_EQ(NXBatchSetProgressCallback_COM(batch, nullptr), 0);
    Hooks().Script<&IKvsTransaction::CreateObjects>(
        [&](LPCOLESTR, const VS_StringVector*, const VS_RowValuesVector*, const VS_OctetVector*,
            LONG handle, ULONG*) {
            reportHandle = handle;
            return S_OK;
        });
    ASSERT_EQ(SaveOf(batch).code, 0);
    EXPECT_EQ(reportHandle, 0);
    EXPECT_EQ(ProgressLog::Reports().size(), 3u);
}

TEST_F(BatchTest, AFailedSaveCompletesItsReportsWithTheServersCode) {
    NXBATCH_HDLS* batch = PreparePeople();
    ASSERT_EQ(NXBatchSetProgressCallback_COM(batch, &ProgressLog::Keep), 0);
    ASSERT_EQ(AddPerson(batch, u"Ada", 1), 0);  // the name is unique
    const Saved saved = SaveOf(batch);
    EXPECT_GT(saved.code, 0);
    EXPECT_EQ(saved.count, 0u);
    const std::vector<Progress> reports = ProgressLog::Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().complete, 1);
    EXPECT_EQ(NXGetAsyncCommitReturnCode_COM(root_), saved.code);
    EXPECT_EQ(Committed(u"SELECT COUNT(*) FROM Person"), Texts{"2"});
}

TEST_F(BatchTest, ASaveIsRefusedWhileAReportedCommitRunsAndStillEmptiesTheBatch) {
    Hooks().Script<&IKvsTransaction::CommitWithReports>([](LONG, ULONG_PTR, LONG) { return S_OK; });
    NXTRNHDL_HDLS* work = NXStartTransaction_COM(root_, 0, u"Work");
    const NXChar* fields[] = {u"name"};
    NXBATCH_HDLS* batch = NXBatchPrepare_COM(work, u"Person", fields, 1);
    const RecordField cy[] = {Text(u"Cy")};
    ASSERT_EQ(NXBatchNewObject_COM(batch, cy, 1, 0), 0);
    ASSERT_EQ(NXCommit_COM(work, NXCF_COMMIT, 1, &ProgressLog::Keep, 0), 0);
    Hooks().ClearJournal();
    EXPECT_EQ(SaveOf(batch), (Saved{-10, 0}));
    EXPECT_EQ(Calls("IKvsTransaction.CreateObjects"), 0u);
    // A batch creation without a callback is refused too.
    ASSERT_EQ(NXBatchNewObject_COM(batch, cy, 1, 0), 0);
    EXPECT_EQ(SaveOf(batch, &NXBatchSaveLinks_COM), (Saved{-10, 0}));
    EXPECT_EQ(Committed(u"SELECT COUNT(*) FROM Person"), Texts{"2"});
}

// An earlier reported call completed; a poll made while a batch creation
// reports must not take that completion for the batch's, which would end
// the batch's registration and lose its later reports.
TEST_F(BatchTest, APollDuringABatchCreationDoesNotTakeAnEarlierCompletionForItsOwn) {
    NXBATCH_HDLS* earlier = PreparePeople();
    ASSERT_EQ(NXBatchSetProgressCallback_COM(earlier, &ProgressLog::Keep), 0);
    ASSERT_EQ(AddPerson(earlier, u"Cy", 30), 0);
    ASSERT_EQ(NXBatchSaveRecords_COM(earlier, nullptr), 0);
    ASSERT_EQ(ProgressLog::Reports().back().complete, 1);
    ProgressLog::Clear();

    NXBATCH_HDLS* batch = PreparePeople();
    ASSERT_EQ(NXBatchSetProgressCallback_COM(batch, &PollAtFirstReport), 0);
    for (const char16_t* name : {u"Di", u"Ed", u"Fy"}) {
        ASSERT_EQ(AddPerson(batch, name, 30), 0);
    }
    ASSERT_EQ(NXBatchSaveRecords_COM(batch, nullptr), 0);
    EXPECT_EQ(polls, std::vector<int>{0});
    const std::vector<Progress> reports = ProgressLog::Reports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports.back().complete, 1);
}

TEST_F(BatchTest, TheTransactionRefusesRowsAndSidesThatDoNotMatchUnsent) {
    KCSmartPtr<APITransaction> transaction = APITransaction::GetAPIObject(root_);
    ASSERT_TRUE(transaction);
    Hooks().ClearJournal();
    const std::vector<KCString> fields{KCString(u"name"), KCString(u"age")};
    ULONG created = 5;
    struct Case {
        std::vector<std::vector<RecordField>> rows;
        std::vector<bool> flags;
    };
    const Case cases[] = {
        {{{Text(u"Cy")}}, {false}},
        {{{Text(u"Cy"), Int(1), Int(2)}}, {false}},
        {{{Text(u"Cy"), Int(1)}}, {}},
        {{{Text(u"Cy"), Int(1)}}, {false, true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(transaction->CreateNewObjects(KCString(u"Person"), fields, c.rows, c.flags,
                                                nullptr, created),
                  -2);
    }
    EXPECT_EQ(
        transaction->CreateNewLinks(created, KCString(u"members"), {10, 10}, {1}, false, nullptr),
        -2);
    EXPECT_EQ(created, 0u);
    EXPECT_EQ(transaction->CreateNewLinks(created, KCString(u"Project"), KCString(u"members"),
                                          KCString(u"Person"), {nullptr}, {}, false, nullptr),
              -2);
    EXPECT_EQ(facetest::CallsMade(Hooks()), Texts{});
}

// A value that cannot be sent, in any row, refuses the whole creation
// before the server sees a row of it.
TEST_F(BatchTest, TheTransactionRefusesACreationWithAValueThatCannotBeSentUnsent) {
    KCSmartPtr<APITransaction> transaction = APITransaction::GetAPIObject(root_);
    ASSERT_TRUE(transaction);
    const std::vector<KCString> fields{KCString(u"name"), KCString(u"age")};
    for (const comtest::UnsendableValue& c : comtest::kUnsendableValues) {
        SCOPED_TRACE(c.what);
        RecordField bad{};
        bad.type = c.type;
        bad.value.intValue = c.word;
        const std::vector<std::vector<RecordField>> rows{{Text(u"Cy"), Int(1)},
                                                         {Text(u"Dee"), bad}};
        Hooks().ClearJournal();
        ULONG created = 0;
        EXPECT_EQ(transaction->CreateNewObjects(KCString(u"Person"), fields, rows, {false, false},
                                                nullptr, created),
                  NXRC_INVALID_ARGUMENT);
        EXPECT_EQ(created, 0u);
        EXPECT_EQ(facetest::CallsMade(Hooks()), Texts{});
    }
}

}  // namespace
