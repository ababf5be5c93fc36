// The dispatch: every entry point calls the column that the implementation
// index selects, and every row not yet built answers as its middleware
// answers an unknown handle.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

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

struct Expected {
    const char* sql;
    const char* com;
};

// What each middleware answers for unknown handles, written down from the
// families' tables.  Rows that follow the general rule are not listed: a code
// -3, a handle or an array null, a string empty on the SQL road and null on the
// COM road, nothing for rows without a result.
const std::map<std::string, Expected> kExceptions = {
    {"NXGetMiddlewareInUse", {"0", "1"}},
    {"NXGetLastConnectError", {"0", "0"}},
    {"NXCreateDBFromRDBMS", {"-1", "-3"}},
    {"NXEnableJournal", {"-1", "-3"}},
    {"NXDisableJournal", {"-1", "-3"}},
    {"NXGetDBMemoryUsage", {"-1", "-1"}},
    {"NXCheckDatabaseIntegrity", {"\"\"", "\"\""}},
    {"NXGetDBLanguage", {"\"ENU\"", "\"\""}},
    {"NXGetLastSessionError", {"0", "0"}},
    {"NXConvertNativeFieldType", {"0", "0"}},
    {"NXChangeSessionLanguage", {"0", "0"}},
    // Without a session the COM road gives the process-wide text of the
    // code (0 here).
    {"NXFormatMessage", {"\"\"", "\"Successful completion.\""}},
    {"NXGetBaseClass", {"\"\"", "\"\""}},
    {"NXGetClassID", {"-1", "-1"}},
    {"NXGetClassFlags", {"0", "0"}},
    {"NXGetClassVisibility", {"3", "2"}},
    {"NXGetClassRootAccess", {"3", "1"}},
    {"NXGetClassVersionAccess", {"3", "1"}},
    {"NXIsIndexUnique", {"0", "0"}},
    {"NXIsVirtualFieldValid", {"0", "0"}},
    {"NXGetVirtualFieldType", {"0", "0"}},
    {"NXIsDescendentOf", {"0", "0"}},
    {"NXGetRecordCount", {"-1", "-1"}},
    {"NXGetStartTransactionError", {"0", "-3"}},
    {"NXAsyncCommitIsFinished", {"1", "1"}},
    {"NXExecuteScript", {"null", "null"}},
    {"NXHasWarnings", {"0", "0"}},
    {"NXHasErrors", {"0", "0"}},
    {"NXGetFlags", {"0", "0"}},
    {"NXGetLastCursorError", {"0", "0"}},
    {"NXGetCount", {"-1", "-1"}},
    {"NXCursorIDCompare", {"0", "0"}},
    {"NXGotoFirstMatch", {"-3", "-6"}},
    {"NXGetCurrentRecordID", {"-1", "-1"}},
    {"NXGetCurrentRecordPos", {"-1", "-1"}},
    {"NXGetObjectTable", {"\"\"", "\"\""}},
    {"NXGetRecordID", {"-1", "-1"}},
    {"NXIsServiceBlockingMode", {"0", "0"}},
    {"NXIsServiceHasReturns", {"0", "0"}},
    {"NXIsServicePrivate", {"0", "0"}},
    {"NXCanExecuteService", {"0", "0"}},
    {"NXGetServiceStatus", {"3", "3"}},
    {"NXGetCompletionPercentage", {"0", "0"}},
    {"NXGetLastCompletionText", {"\"\"", "\"\""}},
    {"NXGetServiceReturnType", {"0", "0"}},
    {"NXGetLockStatusInfo", {"\"\"", "\"\""}},
    {"NXIsSignalSuspended", {"0", "0"}},
    {"NXDoesSignalSendEvent", {"0", "0"}},
    {"NXIsSignalRaised", {"0", "0"}},
    {"NXGetLastSignalInstanciateError", {"0", "0"}},
    {"NXGetSignalID", {"-1", "-1"}},
    {"NXGetSignalCheckInterval", {"-1", "-1"}},
    {"NXServerGetUserData", {"0", "4294967295"}},
    {"NXSessionGetUserData", {"0", "4294967295"}},
    {"NXServiceGetUserData", {"0", "4294967295"}},
    {"NXTransactionGetUserData", {"0", "4294967295"}},
    {"NXCursorGetUserData", {"0", "4294967295"}},
    {"NXObjectGetUserData", {"0", "4294967295"}},
    {"NXBatchGetUserData", {"0", "4294967295"}},
    {"NXSignalGetUserData", {"0", "4294967295"}},
    {"NXMetaGetUserData", {"0", "4294967295"}},
    {"NXSQLGetResultInfo", {"-1", "-1"}},
    // Rows without a handle: both roads make a condition of a text and a
    // sort handle; a value of no type makes no condition, as the general
    // rule says.
    {"NXMakeNewConditionFromString", {"pointer", "pointer"}},
    {"NXGetNewSortHandle", {"pointer", "pointer"}},
};

// The general rule, by the kind of result a row has.
Expected GeneralRule(const std::string& sqlAnswer) {
    if (sqlAnswer == "void") {
        return {"void", "void"};
    }
    if (sqlAnswer.front() == '"') {
        return {"\"\"", "null"};
    }
    if (sqlAnswer == "null" || sqlAnswer == "pointer") {
        return {"null", "null"};
    }
    return {"-3", "-3"};
}

TEST_F(ImplIndexTest, EveryPendingRowAnswersAsItsMiddlewareAnswersAnUnknownHandle) {
    ASSERT_EQ(nxtest::AllRowCalls().size(), kNXDispatchRowCount);
    for (const nxtest::RowCall& row : nxtest::AllRowCalls()) {
        SCOPED_TRACE(row.name);
        glbImplIndex.store(0);
        std::string sql = row.callEntryPoint();
        glbImplIndex.store(1);
        std::string com = row.callEntryPoint();

        auto exception = kExceptions.find(row.name);
        Expected expected = exception != kExceptions.end() ? exception->second : GeneralRule(sql);
        if (row.sqlPending) {
            EXPECT_EQ(sql, expected.sql);
        }
        if (row.comPending) {
            EXPECT_EQ(com, expected.com);
        }
    }
}

// What the COM road answers when the handle is unknown or null, and the
// out-parameters it writes then: the general rule by result type, the
// exceptions above, and the few rows that reset an out-parameter.
template <typename Result>
std::string ComGeneralRule() {
    if constexpr (std::is_void_v<Result>) {
        return "void";
    } else if constexpr (std::is_pointer_v<Result>) {
        return "null";
    } else {
        return "-3";
    }
}

const std::map<std::string, std::vector<std::string>> kComPresets = {
    {"NXGetCurrentValues", {"prmRetValP"}},       {"NXGetNextRecord", {"prmRetValP"}},
    {"NXGetPreviousRecord", {"prmRetValP"}},      {"NXDestroyAll", {"prmRetCountP"}},
    {"NXGetAvailableServices", {"prmRetCountP"}}, {"NXCreateServiceInstance", {"prmRetServiceHP"}},
    {"NXGetLockStatusInfo", {"prmRetStatusP"}},   {"NXGetSignalArguments", {"prmRetCountP"}},
};

struct ComAnswer {
    std::string got;
    std::string expected;
    std::vector<std::string> written;  // parameters whose storage the call changed
};

// Calls a row through its entry point with every handle argument `handle` and
// every other pointer argument at storage filled with 0xAB (evaluated in
// parameter order, so the i-th block belongs to the i-th such parameter).
#define NXTEST_BLOCK_PARAM_(d, dir, type, name, ...) \
    if (nxtest::kTakesBlock<type>) {                 \
        if (!args.BlockUntouched(block++)) {         \
            answer.written.push_back(#name);         \
        }                                            \
    }
struct ComRowCall {
    const char* name;
    ComAnswer (*call)(std::uintptr_t handle);
};
const std::vector<ComRowCall>& ComRowCalls() {
    static const std::vector<ComRowCall> rows = {
#define NX_ROW(row, Name, result, params, ...)                                 \
    {#Name, [](std::uintptr_t handle) {                                        \
         nxtest::RowArgs args(0xAB, handle);                                   \
         std::tuple<NX_PARAM_TYPES(params)> values{NXTEST_ARGS(args, params)}; \
         ComAnswer answer;                                                     \
         answer.got = std::apply(                                              \
             [](auto... value) {                                               \
                 return nxtest::CallAndDescribe<NX_RESULT_TYPE(result)>(       \
                     [&] { return Name(value...); });                          \
             },                                                                \
             values);                                                          \
         answer.expected = ComGeneralRule<NX_RESULT_TYPE(result)>();           \
         [[maybe_unused]] std::size_t block = 0;                               \
         NX_FOR_EACH(NXTEST_BLOCK_PARAM_, ~, NX_UNPAREN params)                \
         return answer;                                                        \
     }},
#include "NXApiRows.def"
#undef NX_ROW
    };
    return rows;
}

TEST_F(ImplIndexTest, TheComRoadAnswersUnknownAndNullHandlesOfEveryRowWithItsFailureAnswer) {
    ASSERT_EQ(ComRowCalls().size(), kNXDispatchRowCount);
    for (int column : {1, 3}) {
        glbImplIndex.store(column);
        for (std::uintptr_t handle : {nxtest::kUnknownHandle, std::uintptr_t{0}}) {
            for (const ComRowCall& row : ComRowCalls()) {
                SCOPED_TRACE(std::string(row.name) + " column " + std::to_string(column) +
                             (handle == 0 ? " null handle" : " unknown handle"));
                ComAnswer answer = row.call(handle);
                auto exception = kExceptions.find(row.name);
                EXPECT_EQ(answer.got,
                          exception != kExceptions.end() ? exception->second.com : answer.expected);
                auto presets = kComPresets.find(row.name);
                EXPECT_EQ(answer.written, presets != kComPresets.end()
                                              ? presets->second
                                              : std::vector<std::string>{});
            }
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
            EXPECT_EQ(*count, index == 0 ? 0u : 0xABABABABu)
                << "row 51 (the COM road leaves an array row's count)";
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
            if (index == 0) {
                EXPECT_EQ(objectInfo->objId, -1);
                EXPECT_EQ(objectInfo->className, nullptr);
                EXPECT_EQ(objectInfo->status, -1);
            } else {
                EXPECT_EQ(objectInfo->objId, filled32);
            }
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
