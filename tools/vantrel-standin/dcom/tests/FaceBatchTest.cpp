// The face's batch creations: requests that cannot be read are refused
// before the store is asked, and a pull-mode login keeps the reports of its
// calls with its events, in the order they were told.
#include <string>
#include <vector>

#include "FaceNotifications.h"
#include "FaceTesting.h"

namespace facetest {
namespace {

// Calls the batch creations of a root transaction with counted vectors that are missing, hold less
// than they claim or differ in length, and checks that each call is refused and that the committed
// tables stay as they were. A second test needs no server call: it sends reports and events
// straight into a SessionEvents object and takes them back as one batch. The fixture is built anew
// for each test, so its constructor gives every test a login and a root transaction of its own.
class FaceBatchTest : public FaceTest {
  protected:
    FaceBatchTest() { LogIn(&root_); }

    com::Ptr<IKvsTransaction> root_;
};

TEST_F(FaceBatchTest, RequestsThatCannotBeReadAreRefusedAndWriteNothing) {
    OLECHAR* names[] = {const_cast<OLECHAR*>(u"name")};
    _VS_FieldValue value{};
    value.type = VS_FT_STRING;
    value.value.strVal = const_cast<OLECHAR*>(u"Cy");
    VS_FieldValueVector row{1, &value};
    // The count promises one value but the data pointer is null, so trusting the count alone would
    // mean reading through null.
    VS_FieldValueVector lyingRow{1, nullptr};
    // Claims two values, while there is one name to put them under and a single value behind the
    // pointer.
    VS_FieldValueVector wideRow{2, &value};
    BYTE flag = 0;
    const VS_StringVector oneName{1, names};
    const VS_StringVector lyingNames{2, nullptr};
    const VS_RowValuesVector oneRow{1, &row};
    const VS_RowValuesVector rowWithoutData{1, &lyingRow};
    const VS_RowValuesVector rowTooWide{1, &wideRow};
    const VS_OctetVector oneFlag{1, &flag};
    const VS_OctetVector noFlags{0, nullptr};
    struct Case {
        const char* what;
        const VS_StringVector* names;
        const VS_RowValuesVector* rows;
        const VS_OctetVector* flags;
    };
    const Case cases[] = {
        {"no names", nullptr, &oneRow, &oneFlag},
        {"names without data", &lyingNames, &oneRow, &oneFlag},
        {"no rows", &oneName, nullptr, &oneFlag},
        {"a row without data", &oneName, &rowWithoutData, &oneFlag},
        {"a row wider than the names", &oneName, &rowTooWide, &oneFlag},
        {"flags not one per row", &oneName, &oneRow, &noFlags},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts at a number that a refused call must not leave behind, so the 0 below shows that
        // the output is written on failure too.
        ULONG created = 9;
        EXPECT_EQ(root_->CreateObjects(u"Person", c.names, c.rows, c.flags, 0, &created),
                  E_INVALIDARG);
        EXPECT_EQ(created, 0u);
    }
    // With nowhere to put the count the answer is E_POINTER, which keeps this case apart from
    // vectors that cannot be read.
    EXPECT_EQ(root_->CreateObjects(u"Person", &oneName, &oneRow, &oneFlag, 0, nullptr), E_POINTER);
    ULONG none = 9;
    // These vectors are readable, so it is the class name that fails the call. The test asks for
    // failure only, not for a particular code.
    EXPECT_TRUE(FAILED(root_->CreateObjects(u"Nowhere", &oneName, &oneRow, &oneFlag, 0, &none)));
    EXPECT_EQ(none, 0u);

    LONG ids[] = {10, 10};
    const VS_LongVector two{2, ids};
    const VS_LongVector one{1, ids};
    const VS_LongVector lyingIds{2, nullptr};
    ULONG created = 9;
    // Two ids against one: lists of unequal length are refused, although both can be read.
    EXPECT_EQ(root_->CreateLinksById(&two, u"members", &one, 0, 0, &created), E_INVALIDARG);
    EXPECT_EQ(root_->CreateLinksById(&lyingIds, u"members", &lyingIds, 0, 0, &created),
              E_INVALIDARG);
    EXPECT_EQ(root_->CreateLinksById(&one, nullptr, &one, 0, 0, &created), E_POINTER);
    const VS_StringVector noTexts{0, nullptr};
    EXPECT_EQ(root_->CreateLinksByCondition(&oneName, u"Project", u"members", u"Person", &noTexts,
                                            0, 0, &created),
              E_INVALIDARG);
    EXPECT_EQ(root_->CreateLinksByCondition(&lyingNames, u"Project", u"members", u"Person",
                                            &lyingNames, 0, 0, &created),
              E_INVALIDARG);
    // One check serves the five link calls: created was 9 before the first, so 0 shows that it was
    // cleared, but not by which call.
    EXPECT_EQ(created, 0u);
    EXPECT_EQ(Committed(u"SELECT COUNT(*) FROM Person"), std::vector<std::string>{"2"});
    EXPECT_EQ(Committed(u"SELECT COUNT(*) FROM Membership"), std::vector<std::string>{"0"});
}

TEST_F(FaceBatchTest, APullModeLoginKeepsReportsWithItsEventsInTheirOrder) {
    standin::dcom::SessionEvents events(nullptr, 7, true);
    standin::dcom::FaceReport report;
    report.transaction = 44;
    report.percent = 60;
    report.text = KCString(u"Batch insert: 6 of 10 entries");
    events.Send(std::vector<standin::dcom::FaceReport>{report});
    events.Send({standin::dcom::FaceEvent{108, {KCString(u"T"), KCString(u"5")}}});
    // The same report object is changed and sent again. The first entry of the batch must still
    // have complete at 0, so the earlier Send must have kept the values of that moment.
    report.complete = true;
    report.code = 9016;
    events.Send(std::vector<standin::dcom::FaceReport>{report});

    VS_NotificationBatch batch{};
    events.Wait(batch);
    // The entries are indexed up to 2 from here on, so another count has to end the test.
    ASSERT_EQ(batch.count, 3u);
    EXPECT_EQ(batch.data[0].kind, VS_NOTIFY_TRANSACTION_REPORT);
    EXPECT_EQ(batch.data[1].kind, VS_NOTIFY_SESSION_EVENT);
    EXPECT_EQ(batch.data[1].payload.session.session, 7);
    const VS_TransactionNotification& last = batch.data[2].payload.transaction;
    EXPECT_EQ(batch.data[2].kind, VS_NOTIFY_TRANSACTION_REPORT);
    EXPECT_EQ(last.transaction, 44);
    EXPECT_EQ(last.report.percent, 60);
    EXPECT_EQ(KCString(last.report.text), KCString(u"Batch insert: 6 of 10 entries"));
    EXPECT_EQ(last.report.complete, 1);
    EXPECT_EQ(last.report.result1, 9016);
    EXPECT_EQ(batch.data[0].payload.transaction.report.complete, 0);
    // Freed last, because the reference named last and the texts compared above lie in the batch's
    // own memory.
    ComFree(batch);
}

}  // namespace
}  // namespace facetest
