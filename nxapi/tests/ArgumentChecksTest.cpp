// A call given no place for what it hands out is refused by its row before
// either middleware sees it: a code of -2 where the row answers codes, the
// road's answer to an unknown handle otherwise.  The handles here are
// unknown to both middlewares, which answer -3 for them: a -2 is the
// refusal's, and a -3 tells that the call reached the middleware.
#include <gtest/gtest.h>

#include <string>

#include "NXApi.h"
#include "NXDispatch.h"
#include "RowArgs.h"

namespace {

template <typename Handle>
Handle* Unknown() {
    return reinterpret_cast<Handle*>(nxtest::kUnknownHandle);
}

struct CheckCase {
    const char* what;
    int (*call)();
    int answer;
};

class ArgumentChecksTest : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        glbIsWide.store(true);
        glbImplIndex.store(GetParam());
    }
    void TearDown() override {
        glbImplIndex.store(0);
        glbIsWide.store(false);
    }
};

TEST_P(ArgumentChecksTest, NoPlaceForAResultIsRefusedBeforeTheMiddleware) {
    const CheckCase cases[] = {
        {"no place for the count of sessions",
         [] {
             const NXSessionInfo* infos = nullptr;
             return NXGetSessionInfoV(Unknown<NXSERVER_HDLS>(), u"", nullptr, &infos);
         },
         -2},
        {"no place for the sessions",
         [] {
             UINT count = 7;
             return NXGetSessionInfoV(Unknown<NXSERVER_HDLS>(), u"", &count, nullptr);
         },
         -2},
        {"no place for a root access, which the call is for",
         [] {
             NXServiceAccess version{};
             return NXGetServiceAccess(Unknown<NXSESSION_HDLS>(), u"S", nullptr, &version);
         },
         -2},
        {"no place for the name a merger reads in, which may be left out",
         [] { return NXDeltaMergerBegin(Unknown<NXDELTA_HDLS>(), nullptr); }, -3},
        {"no place for a delta, which the call is for",
         [] { return NXDeltaCreate(Unknown<NXTRNHDL_HDLS>(), u"D", nullptr); }, -2},
        {"no place for a new record's id, which may be left out",
         [] {
             const RecordFieldEx value{u"name", NXFT_NULL, {}, 0};
             return NXInsertNewRecord(Unknown<NXCURHDL_HDLS>(), &value, 1, u"", nullptr);
         },
         -3},
    };
    for (const CheckCase& c : cases) {
        EXPECT_EQ(c.call(), c.answer) << c.what;
    }
}

TEST_P(ArgumentChecksTest, ARefusedCallStillClearsWhatItIsGivenAPlaceFor) {
    UINT count = 7;
    EXPECT_EQ(NXGetSessionInfoV(Unknown<NXSERVER_HDLS>(), u"", &count, nullptr), -2);
    // The SQL road clears the count before it looks at anything; the COM
    // road leaves it.
    EXPECT_EQ(count, GetParam() == 0 ? 0u : 7u);
}

INSTANTIATE_TEST_SUITE_P(Roads, ArgumentChecksTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 0 ? "Sql" : "Com");
                         });

}  // namespace
