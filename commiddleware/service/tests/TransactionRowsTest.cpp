// Services and deltas made through their transaction's rows: what the
// transaction's handle reaches, and what its release takes with it.
#include <gtest/gtest.h>

#include <string>

#include "NXApi.h"
#include "StandinErrors.h"
#include "TransactionTesting.h"
#include "registry/Shared.h"

namespace transactiontest {
namespace {

class TransactionRowsTest : public TransactionTest {
  protected:
    TransactionRowsTest() : TransactionTest(std::string(facetest::kSchema) + facetest::kServices) {}
    ~TransactionRowsTest() override {
        Shared::Instance().Clear({ComHandleKind::Service, ComHandleKind::Delta});
    }
};

TEST_F(TransactionRowsTest, AServiceIsMadeInItsTransactionAndGoesWithIt) {
    NXTRNHDL_HDLS* root = NewRoot();
    ASSERT_NE(root, nullptr);
    NXSERVICE_HDLS* service = nullptr;
    ASSERT_EQ(NXCreateServiceInstance(root, u"Count", &service), 0);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(NXIsServiceBlockingMode(service), 1);

    NXSERVICE_HDLS* unknown = reinterpret_cast<NXSERVICE_HDLS*>(1);
    EXPECT_EQ(NXCreateServiceInstance(root, u"Nowhere", &unknown), -2);
    EXPECT_EQ(unknown, nullptr);
    unknown = reinterpret_cast<NXSERVICE_HDLS*>(1);
    EXPECT_EQ(NXCreateServiceInstance(reinterpret_cast<NXTRNHDL_HDLS*>(3), u"Count", &unknown), -3);
    EXPECT_EQ(unknown, nullptr);

    NXReleaseTransaction(root);
    EXPECT_EQ(NXIsServiceBlockingMode(service), 0);
    EXPECT_EQ(NXReleaseService(service), -3);
}

TEST_F(TransactionRowsTest, DeltasAreMadeAndFoundThroughTheirTransaction) {
    NXTRNHDL_HDLS* root = NewRoot();
    ASSERT_NE(root, nullptr);
    NXDELTA_HDLS* made = nullptr;
    ASSERT_EQ(NXDeltaCreate(root, u"Moves", &made), 0);
    ASSERT_NE(made, nullptr);
    NXDELTA_HDLS* found = nullptr;
    ASSERT_EQ(NXDeltaFind(root, u"Moves", &found), 0);
    ASSERT_NE(found, nullptr);
    EXPECT_NE(found, made);
    EXPECT_EQ(NXDeltaStart(found), 0);

    NXDELTA_HDLS* none = reinterpret_cast<NXDELTA_HDLS*>(1);
    EXPECT_EQ(NXDeltaFind(root, u"Nowhere", &none), 0);
    EXPECT_EQ(none, nullptr);
    NXDELTA_HDLS* untouched = reinterpret_cast<NXDELTA_HDLS*>(1);
    EXPECT_EQ(NXDeltaCreate(reinterpret_cast<NXTRNHDL_HDLS*>(3), u"Other", &untouched), -3);
    EXPECT_EQ(untouched, reinterpret_cast<NXDELTA_HDLS*>(1));

    // The transaction's release leaves its deltas registered.
    NXReleaseTransaction(root);
    EXPECT_EQ(NXDeltaDelete(made), 0);
}

// Names the caller leaves null or empty make nothing: no service bears one,
// which is answered as for a name that no service bears; the delta names
// reach the server, whose refusal is the answer.
TEST_F(TransactionRowsTest, NullAndEmptyNamesAreRefused) {
    NXTRNHDL_HDLS* root = NewRoot();
    ASSERT_NE(root, nullptr);
    NXDELTA_HDLS* delta = nullptr;
    ASSERT_EQ(NXDeltaCreate(root, u"Moves", &delta), 0);
    for (const char16_t* name : {static_cast<const char16_t*>(nullptr), u""}) {
        SCOPED_TRACE(name == nullptr ? "null" : "empty");
        NXSERVICE_HDLS* service = reinterpret_cast<NXSERVICE_HDLS*>(1);
        EXPECT_EQ(NXCreateServiceInstance(root, name, &service), -2);
        EXPECT_EQ(service, nullptr);
        NXDELTA_HDLS* made = nullptr;
        EXPECT_NE(NXDeltaCreate(root, name, &made), 0);
        EXPECT_EQ(made, nullptr);
        NXDELTA_HDLS* found = reinterpret_cast<NXDELTA_HDLS*>(1);
        EXPECT_EQ(NXDeltaFind(root, name, &found), 0);
        EXPECT_EQ(found, nullptr);
        EXPECT_NE(NXDeltaAddClass(delta, name, nullptr, 0, nullptr), 0);
    }
}

}  // namespace
}  // namespace transactiontest
