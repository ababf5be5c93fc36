// The dispatch: every entry point calls the column that the implementation
// index selects, every row not yet built answers as its middleware answers
// an unknown handle, and each road answers unknown and null handles of every
// row with the failure answer of the hand-written table (FailureAnswers.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "FailureAnswers.h"
#include "NXDispatch.h"
#include "NXMiddlewareRows.h"
#include "RowCalls.h"

namespace {

// Runs a test body with the implementation index set, restoring it after.
class ImplIndexTest : public ::testing::Test {
  protected:
    void TearDown() override {
        glbImplIndex.store(0);
        NXUseWideStrings(0);
    }
};

TEST(DispatchAtLoadTest, EveryCallGoesToTheSqlMiddlewareBeforeAnyConnect) {
    EXPECT_EQ(glbImplIndex.load(), 0);
    EXPECT_EQ(NXGetMiddlewareInUse(), NXMW_SQL);
    EXPECT_FALSE(glbIsWide.load());
}

// The result a row gives the arguments of RowArgs, with every handle unknown
// or null: the row's failure answer, except where these arguments let a row
// that looks no handle up succeed (a condition of the text "unknown", a new
// sort handle), and except the null condition of a first match, which the
// SQL road takes for none, so that the null cursor is what it answers.
std::string ExpectedResult(const nxtest::FailureAnswer& failure, bool com, bool nullHandles) {
    const std::string row = failure.row;
    if (row == "NXMakeNewConditionFromString" || row == "NXGetNewSortHandle") {
        return "not null";
    }
    if (!com && nullHandles && row == "NXGotoFirstMatch") {
        return "-3";
    }
    return (com ? failure.com : failure.sql).result;
}

TEST_F(ImplIndexTest, EveryPendingRowAnswersAsItsMiddlewareAnswersAnUnknownHandle) {
    ASSERT_EQ(nxtest::AllRowCalls().size(), kNXDispatchRowCount);
    for (const nxtest::RowCall& row : nxtest::AllRowCalls()) {
        SCOPED_TRACE(row.name);
        const nxtest::FailureAnswer* failure = nxtest::FailureAnswerOf(row.name);
        ASSERT_NE(failure, nullptr);
        glbImplIndex.store(0);
        std::string sql = row.callEntryPoint();
        glbImplIndex.store(1);
        std::string com = row.callEntryPoint();

        // A placeholder answers every call as an unknown handle.
        if (row.sqlPending) {
            EXPECT_EQ(sql, failure->sql.result);
        }
        if (row.comPending) {
            EXPECT_EQ(com, failure->com.result);
        }
    }
}

TEST(FailureAnswersTest, TheTableHasOneEntryForEachRowInRowOrder) {
    const std::vector<nxtest::FailureAnswer>& answers = nxtest::FailureAnswers();
    ASSERT_EQ(answers.size(), kNXDispatchRowCount);
    for (std::size_t row = 0; row < kNXDispatchRowCount; ++row) {
        EXPECT_STREQ(answers[row].row, glbFnNamePV[row]) << "row " << row;
    }
}

struct RowAnswer {
    std::string got;
    // Each pointer argument's storage after the call (ShownOut), in
    // parameter order.
    std::vector<std::pair<std::string, std::string>> blocks;
};

constexpr unsigned char kBlockFill = 0xAB;

// Calls a row through its entry point with every handle argument `handle` and
// every other pointer argument at storage filled with kBlockFill (evaluated in
// parameter order, so the i-th block belongs to the i-th such parameter).
#define NXTEST_BLOCK_PARAM_(d, dir, type, name, ...)                                           \
    if constexpr (nxtest::kTakesBlock<type>) {                                                 \
        answer.blocks.emplace_back(#name,                                                      \
                                   nxtest::ShownOut<type>(args.BlockAt(block++), kBlockFill)); \
    }
struct RowCallWithBlocks {
    const char* name;
    RowAnswer (*call)(std::uintptr_t handle);
};
const std::vector<RowCallWithBlocks>& RowCallsWithBlocks() {
    static const std::vector<RowCallWithBlocks> rows = {
#define NX_ROW(row, Name, result, params, ...)                                 \
    {#Name, [](std::uintptr_t handle) {                                        \
         nxtest::RowArgs args(kBlockFill, handle);                             \
         std::tuple<NX_PARAM_TYPES(params)> values{NXTEST_ARGS(args, params)}; \
         RowAnswer answer;                                                     \
         answer.got = std::apply(                                              \
             [](auto... value) {                                               \
                 return nxtest::CallAndDescribe<NX_RESULT_TYPE(result)>(       \
                     [&] { return Name(value...); });                          \
             },                                                                \
             values);                                                          \
         [[maybe_unused]] std::size_t block = 0;                               \
         NX_FOR_EACH(NXTEST_BLOCK_PARAM_, ~, NX_UNPAREN params)                \
         return answer;                                                        \
     }},
#include "NXApiRows.def"
#undef NX_ROW
    };
    return rows;
}

// What the road's failure leaves in each of the blocks: the table's value
// for the out-parameters it names, the fill everywhere else.
std::vector<std::pair<std::string, std::string>> ExpectedBlocks(
    const nxtest::RoadAnswer& answer,
    const std::vector<std::pair<std::string, std::string>>& blocks) {
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& [param, shown] : blocks) {
        expected.emplace_back(param, nxtest::OutAfter(answer, param));
    }
    return expected;
}

TEST_F(ImplIndexTest, EachRoadAnswersUnknownAndNullHandlesOfEveryRowWithItsFailureAnswer) {
    ASSERT_EQ(RowCallsWithBlocks().size(), kNXDispatchRowCount);
    for (int column : {0, 1, 2, 3}) {
        const bool com = column % 2 == 1;
        glbImplIndex.store(column);
        for (std::uintptr_t handle : {nxtest::kUnknownHandle, std::uintptr_t{0}}) {
            for (const RowCallWithBlocks& row : RowCallsWithBlocks()) {
                SCOPED_TRACE(std::string(row.name) + " column " + std::to_string(column) +
                             (handle == 0 ? " null handle" : " unknown handle"));
                const nxtest::FailureAnswer* failure = nxtest::FailureAnswerOf(row.name);
                ASSERT_NE(failure, nullptr);
                const RowAnswer answer = row.call(handle);
                EXPECT_EQ(answer.got, ExpectedResult(*failure, com, handle == 0));
                EXPECT_EQ(answer.blocks,
                          ExpectedBlocks(com ? failure->com : failure->sql, answer.blocks));
                // An out-parameter of the table that the row does not have
                // would be checked nowhere.
                for (const nxtest::RoadAnswer* road : {&failure->sql, &failure->com}) {
                    for (const nxtest::OutAnswer& out : road->outs) {
                        EXPECT_TRUE(
                            std::any_of(answer.blocks.begin(), answer.blocks.end(),
                                        [&](const auto& b) { return b.first == out.param; }))
                            << out.param;
                    }
                }
            }
        }
    }
}

// Without a session each road gives the text of the code: the SQL road its
// own texts of the client's codes (it looks no session up), the COM road its
// fixed texts; a code that a road does not know gives the empty text.
TEST_F(ImplIndexTest, WithoutASessionEachRoadFormatsACodeWithItsOwnTexts) {
    struct Text {
        int code;
        const char* sql;
        const char* com;
    };
    const Text texts[] = {
        {0, "Successful completion.", "Successful completion."},
        {-3, "Invalid handle.", "Invalid handle."},
        {1011, "Cursor EOF.", ""},
        {-8, "", "Invalid Host or COM server name."},
        {2089, "", "Unknown user."},
        {424242, "", ""},
    };
    for (std::uintptr_t handle : {nxtest::kUnknownHandle, std::uintptr_t{0}}) {
        auto* session = reinterpret_cast<NXSESSION_HDLS*>(handle);
        for (const Text& text : texts) {
            SCOPED_TRACE(text.code);
            glbImplIndex.store(0);
            EXPECT_STREQ(reinterpret_cast<const char*>(NXFormatMessage(session, text.code, 1)),
                         text.sql);
            glbImplIndex.store(1);
            EXPECT_STREQ(reinterpret_cast<const char*>(NXFormatMessage(session, text.code, 1)),
                         text.com);
        }
    }
}

TEST_F(ImplIndexTest, TheComLockStatusRowAnswersNullWithoutAStatusPointer) {
    glbImplIndex.store(1);
    auto* service = reinterpret_cast<NXSERVICE_HDLS*>(nxtest::kUnknownHandle);
    EXPECT_EQ(NXGetLockStatusInfo(service, nullptr), nullptr);
    NXSvcLockStatus status = static_cast<NXSvcLockStatus>(7);
    const NXChar* text = NXGetLockStatusInfo(service, &status);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(status, 0);
}

TEST_F(ImplIndexTest, TheLoggingColumnsForwardToTheMiddlewareInUse) {
    glbImplIndex.store(2);
    EXPECT_EQ(NXGetMiddlewareInUse(), NXMW_SQL);
    EXPECT_EQ(NXGetClassVisibility(nullptr, u"Part"), 3);
    glbImplIndex.store(3);
    EXPECT_EQ(NXGetMiddlewareInUse(), NXMW_COM);
    EXPECT_EQ(NXGetClassVisibility(nullptr, u"Part"), 2);
}

TEST(DispatchTableTest, OnlyColumnsTwoAndThreeHoldTheLoggingWrapper) {
#define NX_ROW(row, Name, ...)                      \
    EXPECT_NE(glb##Name[0], glb##Name[2]) << #Name; \
    EXPECT_NE(glb##Name[1], glb##Name[2]) << #Name; \
    EXPECT_NE(glb##Name[0], glb##Name[1]) << #Name; \
    EXPECT_EQ(glb##Name[2], glb##Name[3]) << #Name;
#include "NXApiRows.def"
#undef NX_ROW
}

TEST(DispatchTableTest, NameTableHoldsTheEntryPointsInRowOrder) {
    EXPECT_STREQ(glbFnNamePV[0], "NXGetMiddlewareInUse");
    EXPECT_STREQ(glbFnNamePV[113], "NXGetNextRecord");
    EXPECT_STREQ(glbFnNamePV[212], "NXMetaGetUserData");
    EXPECT_STREQ(glbFnNamePV[kNXDispatchRowCount - 1], "NXSQLExecuteRequest");
    EXPECT_EQ(static_cast<int>(NXRow::NXSQLBind), 232);
}

// Out-parameters that a middleware fills before it looks at the handle: the
// caller's storage is filled with 0xAB first.
TEST_F(ImplIndexTest, OutParametersArePresetAsEachMiddlewareDoes) {
    auto* cursor = reinterpret_cast<NXCURHDL_HDLS*>(nxtest::kUnknownHandle);
    auto* session = reinterpret_cast<NXSESSION_HDLS*>(nxtest::kUnknownHandle);
    auto* delta = reinterpret_cast<NXDELTA_HDLS*>(nxtest::kUnknownHandle);
    auto* service = reinterpret_cast<NXSERVICE_HDLS*>(nxtest::kUnknownHandle);
    auto* object = reinterpret_cast<NXOBJHDL_HDLS*>(nxtest::kUnknownHandle);
    const unsigned char kFill = 0xAB;
    const long long filled32 = static_cast<std::int32_t>(0xABABABABu);

    struct Storage {
        alignas(16) unsigned char bytes[2][64];
    };
    auto fresh = [&] {
        Storage s;
        std::memset(&s, kFill, sizeof s);
        return s;
    };

    for (int index : {0, 1}) {
        glbImplIndex.store(index);
        SCOPED_TRACE(index == 0 ? "SQL" : "COM");
        {
            Storage s = fresh();
            auto* record = reinterpret_cast<RecordInfo*>(s.bytes[0]);
            NXGetNextRecord(cursor, record);
            EXPECT_EQ(record->recordId, -1);
            EXPECT_EQ(record->fieldCount, 0u);
            EXPECT_EQ(record->fields, nullptr);
        }
        {
            Storage s = fresh();
            auto* count = reinterpret_cast<UINT*>(s.bytes[0]);
            NXGetTableNames(session, count);
            EXPECT_EQ(*count, 0u) << "row 51 (a session's list clears its count on both roads)";
        }
        {
            Storage s = fresh();
            auto* count = reinterpret_cast<UINT*>(s.bytes[0]);
            NXGetAvailableSignals(session, count);
            EXPECT_EQ(*count, index == 0 ? 0u : 0xABABABABu)
                << "row 174 (the COM road leaves the count of later rows)";
        }
        {
            Storage s = fresh();
            auto* status = reinterpret_cast<NXSvcLockStatus*>(s.bytes[0]);
            NXGetLockStatusInfo(service, status);
            EXPECT_EQ(*status, 0);
        }
        {
            Storage s = fresh();
            auto* offset = reinterpret_cast<int*>(s.bytes[0]);
            NXGetSessionTimeZone(session, offset);
            EXPECT_EQ(*offset, index == 0 ? 0 : filled32);
        }
        {
            Storage s = fresh();
            auto* value = reinterpret_cast<RecordField*>(s.bytes[0]);
            NXGetValue(object, u"Name", value);
            EXPECT_EQ(static_cast<long long>(value->type), index == 0 ? 0 : filled32);
            EXPECT_EQ(value->length, 0xABABABABu) << "only the type word is cleared";
        }
        {
            Storage s = fresh();
            auto* root = reinterpret_cast<NXServiceAccess*>(s.bytes[0]);
            auto* version = reinterpret_cast<NXServiceAccess*>(s.bytes[1]);
            NXGetServiceAccess(session, u"Svc", root, version);
            EXPECT_EQ(*root, index == 0 ? 1 : filled32);
            EXPECT_EQ(*version, index == 0 ? 1 : filled32);
        }
        {
            Storage s = fresh();
            auto* objectInfo = reinterpret_cast<DeltaLObjInfo*>(s.bytes[0]);
            NXDeltaLObjItrNext(delta, objectInfo);
            EXPECT_EQ(objectInfo->objId, -1) << "row 225 (the delta walk clears on both roads)";
            EXPECT_EQ(objectInfo->className, nullptr);
            EXPECT_EQ(objectInfo->status, -1);
        }
        {
            Storage s = fresh();
            auto* cursorOut = reinterpret_cast<NXCURHDL_HDLS**>(s.bytes[0]);
            auto* records = reinterpret_cast<UINT*>(s.bytes[1]);
            NXSQLExecute(reinterpret_cast<NXSQLSTMTHDL_HDLS*>(nxtest::kUnknownHandle), cursorOut,
                         records);
            if (index == 0) {
                EXPECT_EQ(*cursorOut, nullptr);
                EXPECT_EQ(*records, 0u);
            } else {
                EXPECT_EQ(*records, 0xABABABABu);
            }
        }
        // Null out-parameters that may be null are skipped, not written.
        EXPECT_EQ(NXInsertNewRecord(cursor, nullptr, 0, u"", nullptr), -3);
        EXPECT_EQ(
            NXBatchSaveRecords(reinterpret_cast<NXBATCH_HDLS*>(nxtest::kUnknownHandle), nullptr),
            -3);
    }
}

TEST_F(ImplIndexTest, TheSqlRoadAnswersTheDatabaseLanguageInTheCurrentStringForm) {
    const NXChar* narrow = NXGetDBLanguage(nullptr, reinterpret_cast<const NXChar*>("db"));
    EXPECT_STREQ(reinterpret_cast<const char*>(narrow), "ENU");
    NXUseWideStrings(1);
    EXPECT_TRUE(glbIsWide.load());
    EXPECT_EQ(std::u16string(NXGetDBLanguage(nullptr, u"db")), u"ENU");
    NXUseWideStrings(0);
    EXPECT_FALSE(glbIsWide.load());
}

TEST(UndispatchedEntryPointsTest, SchemaOnDemandFlagFollowsItsArgument) {
    NXLoadSchemaOnDemandOnly(7);
    EXPECT_TRUE(glbLoadSchemaOnDemandOnly.load());
    NXLoadSchemaOnDemandOnly(0);
    EXPECT_FALSE(glbLoadSchemaOnDemandOnly.load());
}

}  // namespace
