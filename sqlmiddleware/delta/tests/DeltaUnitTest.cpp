// A delta handle over connections that answer from a script: an iteration
// whose rows cannot all be read, and the one begun again after it.
#include <gtest/gtest.h>

#include <memory>

#include "delta/NXDELTAImpl.h"
#include "server/NXSERVERImpl.h"
#include "session/NXSESSIONImpl.h"
#include "testing/FakeConnection.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

using sqlmwtest::FakeConnection;
using sqlmwtest::FakeResult;

// The 5 comes from the scripted DeltaMergerBegin, and the empty class name and FALSE from the
// arguments that the test passes to NXDeltaLObjItrBegin.
constexpr char16_t kMergerObjects[] =
    u"CALL DeltaMergerListObjs( MergerID: 5, ClassName: \"\", All: FALSE )";

// The key type -1 means no key value, so the row can end after four columns and needs no listed
// type.
std::vector<SQLValue> MergerObjectRow(LONG id) {
    return {SQLValue::Of<SQLValueI::LONG>(id), SQLValue(KCString(u"Person")),
            SQLValue::Of<SQLValueI::LONG>(2), SQLValue::Of<SQLValueI::LONG>(-1)};
}

FakeResult Answer(std::vector<KCString> columns, std::vector<std::vector<SQLValue>> rows) {
    FakeResult result;
    result.columns = std::move(columns);
    result.rows = std::move(rows);
    return result;
}

// With a number, moving to that row fails, so the reading breaks off before the list is complete.
// Without one all three rows can be read.
FakeResult Objects(std::optional<ULONG> failingMoveTo) {
    FakeResult result = Answer({u"objID", u"className", u"status", u"pk_OldTypeUniqueNo"},
                               {MergerObjectRow(1), MergerObjectRow(2), MergerObjectRow(3)});
    result.failingMoveTo = failingMoveTo;
    return result;
}

class DeltaUnitTest : public ::testing::Test {
  protected:
    DeltaUnitTest() {
        auto* serverConnection = new FakeConnection;
        // An empty type list is enough, because the object rows here carry no typed values.
        serverConnection->Answer(KCString(u"CALL ListTypes()"),
                                 Answer({u"uniqueNo", u"typeName", u"type", u"isID", u"isEnum",
                                         u"isMoney", u"isFK", u"enum_Value", u"enum_Text"},
                                        {}));
        server_ =
            std::make_unique<NXSERVERImpl>(KCSmartPtr<SQLSessionI>(serverConnection),
                                           KCString(u"pc1"), KCString(u"Vantrel"), KCString());
        // The smart pointer handed to the session below owns the connection. The plain pointer is
        // kept so that the tests can script more answers, and it must not be deleted.
        connection_ = new FakeConnection;
        connection_->Answer(
            KCString(u"CALL ListDeltas( DatabaseName: \"Demo\", DeltaName: \"D\" )"),
            Answer({u"deltaName"}, {{SQLValue(KCString(u"D"))}}));
        connection_->Answer(KCString(u"CALL DeltaMergerBegin( TrnName: \"T\", DeltaName: \"D\" )"),
                            Answer({u"MergerID", u"ReadTrnName"},
                                   {{SQLValue::Of<SQLValueI::LONG>(5), SQLValue(KCString(u"T"))}}));
        // The server deletes the session with it, and the session its
        // transaction and delta.
        auto* session = new NXSESSIONImpl(*server_, KCSmartPtr<SQLSessionI>(connection_),
                                          KCString(u"Ann"), KCString(u"Demo"), KCString());
        transaction_ = new NXTRNHDLImpl(*session, session, KCString(u"T"), true, false);
    }

    std::unique_ptr<NXSERVERImpl> server_;
    FakeConnection* connection_;
    NXTRNHDLImpl* transaction_;
};

// Rows already read by a failed Begin must not stay behind, or the next one would list their
// objects twice.
TEST_F(DeltaUnitTest, AnIterationBegunAgainAfterAFailedOneListsEachObjectOnce) {
    NXDELTA_HDLS* handle = nullptr;
    ASSERT_EQ(NXDELTAImpl::NXDeltaFind(*transaction_, KCString(u"D"), &handle), 0);
    NXDELTAImpl* delta = NXAbstractImpl::Find<NXDELTAImpl>(handle).get();
    ASSERT_NE(delta, nullptr);
    NXMemPool pool;
    ASSERT_EQ(delta->NXDeltaMergerBegin(pool, nullptr), 0);

    connection_->Answer(KCString(kMergerObjects), Objects(2));
    int count = -1;
    // The failure comes back as its code, and the count isn't touched.
    EXPECT_EQ(delta->NXDeltaLObjItrBegin(KCString(), false, &count), 6201);
    EXPECT_EQ(count, -1);
    DeltaLObjInfo info{};
    EXPECT_EQ(delta->NXDeltaLObjItrNext(pool, info), -2) << "no iteration opened";

    connection_->Answer(KCString(kMergerObjects), Objects(std::nullopt));
    // The merger is still open after the failure, so only the iteration is begun again.
    ASSERT_EQ(delta->NXDeltaLObjItrBegin(KCString(), false, &count), 0);
    // With leftovers from the first attempt the count would be above 3 and some ids would appear
    // twice.
    EXPECT_EQ(count, 3);
    std::vector<LONG> ids;
    while (delta->NXDeltaLObjItrNext(pool, info) == 0) {
        ids.push_back(info.objId);
    }
    EXPECT_EQ(ids, (std::vector<LONG>{1, 2, 3}));
}

}  // namespace
