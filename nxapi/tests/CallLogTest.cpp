// The call log as a file: the lines that the logging wrappers write around
// calls of every family, their nesting, the banner, handle ids, the lines of
// event and progress delivery, and whole lines under concurrent calls.
//
// The middlewares are stood in for by the wrappers' callee (NX<Name>_LOGGED)
// where a call must give something back, and by the pending rows' answers
// where the entry point is called through its shim.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LogFiles.h"
#include "LogValues.h"
#include "NXCallLog.h"
#include "NXDispatch.h"
#include "NXLogRows.h"

namespace {

using nxtest::Double;
using nxtest::H;
using nxtest::Int;
using nxtest::N;
using nxtest::Text;

// The call log on, in a fresh file, with the logging column in use (the
// index that a connect sets with a log file named and the SQL middleware).
class CallLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        NXResetCallLogForTesting();
        glbLogFileName = KCString::FromUTF8(logFile_);
        glbImplIndex.store(2);
    }
    void TearDown() override {
        glbImplIndex.store(0);
        glbLogFileName = KCString();
        NXResetCallLogForTesting();
    }

    std::string Log() const { return nxtest::ReadFile(logFile_); }

    static constexpr const char* kBanner =
        "************************************************\n"
        "*** Start logging on 2026-03-14 15:09:26\n"
        "************************************************\n";

    nxtest::FixedClock clock_;
    nxtest::ScratchFolder folder_;
    std::string logFile_ = folder_.File("calls.log");
};

// Server, meta, database and session creation.
void ServerFamily() {
    auto* server = H<NXSERVER_HDLS>(0x100);
    auto* meta = H<NXMETA_HDLS>(0x100);
    NXGetMiddlewareInUse();
    NXMETA_HDLS* metas[] = {meta};
    UINT count = 0;
    NXGetAvailableMetas_LOGGED(
        [&](NXSERVER_HDLS*, UINT* countP) {
            *countP = 1;
            return metas;
        },
        server, &count);
    // The SQL middleware makes an empty database through the entry point of
    // row 11, which the log shows as a call of its own one level deeper.
    NXCreateEmptyDB_LOGGED([](NXSERVER_HDLS* s, NXMETA_HDLS* m, const NXChar* file,
                              const NXChar*) { return NXCreateEmptyDB2(s, m, file); },
                           server, meta, N("/data/new.db"), N("ENU"));
    NXCreateSession_LOGGED([](auto...) { return H<NXSESSION_HDLS>(0x200); }, server, N("alice"),
                           N("s3cret"), N(""), meta, N("Root"));
    const NXSessionInfo sessions[] = {
        {4, N("alice"), N("ws7"), 86400, N(""), 0, N("db"), N("Root")}};
    const NXSessionInfo* sessionsP = nullptr;
    NXGetSessionInfoV_LOGGED(
        [&](NXSERVER_HDLS*, const NXChar*, UINT* countP, const NXSessionInfo** infosP) {
            *countP = 1;
            *infosP = sessions;
            return 0;
        },
        server, N(""), &count, &sessionsP);
}

void SessionFamily() {
    auto* session = H<NXSESSION_HDLS>(0x200);
    int offset = 0;
    NXGetSessionTimeZone_LOGGED(
        [](NXSESSION_HDLS*, int* offsetP) {
            *offsetP = 3600;
            return N("CET");
        },
        session, &offset);
    const RecordField args[] = {{NXFT_INT, Int(42), 0}, {NXFT_STRING, Text("hi"), 0}};
    NXPostMessage_LOGGED([](auto...) {}, session, 7, args, 2);
    const char uniqueCode[] = "E-17\0Name is required";
    ErrorInfo error{1, 2089, 1, N(uniqueCode), 33};
    NXFormatError_LOGGED([](auto...) { return N("Name is required"); }, session, &error, 1);
    NXGetSessionMeta(session);
}

void CatalogueFamily() {
    auto* session = H<NXSESSION_HDLS>(0x200);
    const NXChar* tables[] = {N("Part"), N("Order")};
    UINT count = 0;
    NXGetTableNames_LOGGED(
        [&](NXSESSION_HDLS*, UINT* countP) {
            *countP = 2;
            return tables;
        },
        session, &count);
    const FieldInfo fields[] = {{N("Name"), NXFT_STRING, 1, NXAccess{0}, NXAccess{0}, 0, nullptr,
                                 nullptr, -1, NXVisibility{0}, nullptr, 40, 0, NXFI_REQUIRED}};
    NXGetFields_LOGGED(
        [&](NXSESSION_HDLS*, const NXChar*, int, UINT* countP) {
            *countP = 1;
            return fields;
        },
        session, N("Part"), 1, &count);
    static const RecordField price{NXFT_MONEY, Double(9.75), 0};
    NXGetFieldDefaultValue_LOGGED([](auto...) { return &price; }, session, N("Part"), N("Price"));
    NXGetClassID(session, N("Part"));
}

void TransactionFamily() {
    auto* root = H<NXTRNHDL_HDLS>(0x300);
    auto* trn = NXStartTransaction_LOGGED([](auto...) { return H<NXTRNHDL_HDLS>(0x310); }, root,
                                          0x4000, N("T1"));
    NXCommit_LOGGED([](auto...) { return 1037; }, trn, NXCF_COMMIT, 0, nullptr, 0);
    const ErrorInfo errors[] = {{1, 5001, 0, N("W-1"), -1}};
    UINT count = 0;
    NXGetLastErrors_LOGGED(
        [&](NXTRNHDL_HDLS*, UINT* countP) {
            *countP = 1;
            return errors;
        },
        trn, &count);
    NXReleaseTransaction_LOGGED([](auto...) { return 0; }, trn);
}

void CursorFamily() {
    auto* trn = H<NXTRNHDL_HDLS>(0x300);
    const NXChar* names[] = {N("Name"), N("Since")};
    auto* cursor = NXCreateCursor_LOGGED([](auto...) { return H<NXCURHDL_HDLS>(0x400); }, trn,
                                         N("Part"), names, 2, N(""), nullptr);
    static const RecordField row[] = {{NXFT_STRING, Text("bolt"), 0},
                                      {NXFT_DATETIME, Int(86400), 0}};
    RecordInfo record{};
    NXGetNextRecord_LOGGED(
        [](NXCURHDL_HDLS*, RecordInfo* recordP) {
            *recordP = RecordInfo{17, 2, row};
            return 0;
        },
        cursor, &record);
    const RecordFieldEx values[] = {{N("Name"), NXFT_STRING, Text("nut"), 0}};
    LONG newId = 0;
    NXInsertNewRecord_LOGGED(
        [](NXCURHDL_HDLS*, const RecordFieldEx*, UINT, const NXChar*, LONG* idP) {
            *idP = 18;
            return 0;
        },
        cursor, values, 1, N(""), &newId);
    NXInsertNewRecord_LOGGED([](auto...) { return -3; }, cursor, values, 1, N(""), nullptr);
    NXReleaseCursor_LOGGED([](auto...) { return 0; }, cursor);
}

void ObjectFamily() {
    auto* trn = H<NXTRNHDL_HDLS>(0x300);
    auto* object = NXGetObject_LOGGED([](auto...) { return H<NXOBJHDL_HDLS>(0x500); }, trn, 17);
    const RecordField name{NXFT_STRING, Text("bolt"), 0};
    NXSetValue_LOGGED([](auto...) { return 0; }, object, N("Name"), &name);
    const NXChar* names[] = {N("Name"), N("Qty")};
    static const RecordField values[] = {{NXFT_STRING, Text("bolt"), 0}, {NXFT_NULL, Int(0), 0}};
    const RecordField* valuesP = nullptr;
    NXGetValues_LOGGED(
        [](NXOBJHDL_HDLS*, const NXChar* const*, UINT, const RecordField** valuesPP) {
            *valuesPP = values;
            return 0;
        },
        object, names, 2, &valuesP);
    NXReleaseObject_LOGGED([](auto...) { return 0; }, object);
    // The same handle value made again is another handle.
    NXGetObject_LOGGED([](auto...) { return H<NXOBJHDL_HDLS>(0x500); }, trn, 17);
}

void BatchFamily() {
    auto* trn = H<NXTRNHDL_HDLS>(0x300);
    const NXChar* names[] = {N("Name")};
    auto* batch = NXBatchPrepare_LOGGED([](auto...) { return H<NXBATCH_HDLS>(0x600); }, trn,
                                        N("Part"), names, 1);
    const RecordField values[] = {{NXFT_STRING, Text("washer"), 0}};
    NXBatchNewObject_LOGGED([](auto...) { return 0; }, batch, values, 1, 0);
    UINT processed = 0;
    // Progress reports of a save reach the batch's callback inside the call.
    NXBatchSaveRecords_LOGGED(
        [](NXBATCH_HDLS*, UINT* processedP) {
            NXLogProgression(50, N("Saving"), 0, [] {});
            NXLogProgression(100, N(""), 1, [] {});
            *processedP = 1;
            return 0;
        },
        batch, &processed);
    NXReleaseBatch_LOGGED([](auto...) { return 0; }, batch);
}

void ConditionFamily() {
    const RecordField value{NXFT_STRING, Text("bolt"), 0};
    auto* byName = NXMakeNewCondition_LOGGED([](auto...) { return H<NXCONDITION_HDLS>(0x700); },
                                             N("Name"), CD_EQUAL, &value, CMPA_VALUE);
    auto* byPrice = NXMakeNewConditionFromString_LOGGED(
        [](auto...) { return H<NXCONDITION_HDLS>(0x710); }, N("Price > 3"));
    NXMakeANDConditions_LOGGED([](auto...) { return H<NXCONDITION_HDLS>(0x720); }, byName, byPrice);
    auto* sort = NXGetNewSortHandle_LOGGED([] { return H<NXSORTHDL_HDLS>(0x730); });
    NXAddSortField_LOGGED([](auto...) { return 0; }, sort, N("Name"), NXSD_DESCENDING);
    NXReleaseSortHandle_LOGGED([](auto...) {}, sort);
    NXReleaseCondition_LOGGED([](auto...) {}, byName);
}

void ServiceFamily() {
    auto* trn = H<NXTRNHDL_HDLS>(0x300);
    NXSERVICE_HDLS* service = nullptr;
    NXCreateServiceInstance_LOGGED(
        [](NXTRNHDL_HDLS*, const NXChar*, NXSERVICE_HDLS** serviceP) {
            *serviceP = H<NXSERVICE_HDLS>(0x800);
            return 0;
        },
        trn, N("Recalc"), &service);
    const FieldValue limits[] = {Double(1.5), Double(3)};
    const SvcArgVal args[] = {{1, {NXFT_NULL, Int(0), 0}, NXFT_DOUBLE, limits, 2}};
    NXStartService_LOGGED([](auto...) { return 0; }, service, args, 1);
    static const SvcArgVal result{0, {NXFT_INT, Int(12), 0}, NXFT_NONE, nullptr, 0};
    NXGetServiceReturnValue_LOGGED([](auto...) { return &result; }, service);
    NXGetCompletionPercentage_LOGGED([](auto...) { return SHORT{100}; }, service);
    NXReleaseService_LOGGED([](auto...) { return 0; }, service);
}

void SignalFamily() {
    auto* session = H<NXSESSION_HDLS>(0x200);
    const SvcArgVal args[] = {{0, {NXFT_INT, Int(5), 0}, NXFT_NONE, nullptr, 0}};
    auto* signal = NXInstanciateSignal_LOGGED([](auto...) { return H<NXSIGNAL_HDLS>(0x900); },
                                              session, N("LowStock"), args, 1, 60, nullptr);
    NXSIGNAL_HDLS* signals[] = {signal, H<NXSIGNAL_HDLS>(0x910)};
    UINT count = 0;
    NXGetInstanciatedSignals_LOGGED(
        [&](NXSESSION_HDLS*, UINT* countP, NXTRNHDL_HDLS*) {
            *countP = 2;
            return signals;
        },
        session, &count, nullptr);
    NXEvaluateSignalNow_LOGGED([](auto...) {}, signal);
    NXReleaseSignal_LOGGED([](auto...) { return 0; }, signal);
}

// The word itself never reaches the log.
void UserDataFamily() {
    auto* object = H<NXOBJHDL_HDLS>(0x500);
    NXObjectSetUserData_LOGGED([](auto...) {}, object, UserWord{0xDEADBEEF});
    NXObjectGetUserData_LOGGED([](auto...) { return UserWord{0xDEADBEEF}; }, object);
}

void DeltaFamily() {
    auto* trn = H<NXTRNHDL_HDLS>(0x300);
    NXDELTA_HDLS* delta = nullptr;
    NXDeltaFind_LOGGED(
        [](NXTRNHDL_HDLS*, const NXChar*, NXDELTA_HDLS** deltaP) {
            *deltaP = H<NXDELTA_HDLS>(0xA00);
            return 0;
        },
        trn, N("D1"), &delta);
    DeltaLObjInfo changed{};
    NXDeltaLObjItrNext_LOGGED(
        [](NXDELTA_HDLS*, DeltaLObjInfo* changedP) {
            *changedP = DeltaLObjInfo{17, N("Part"), 2};
            return 0;
        },
        delta, &changed);
    static const DeltaAddedOper opers[] = {{N("Approve")}};
    static const NXChar* members[] = {N("Name")};
    static const DeltaAddedClass classes[] = {{N("Part"), N(""), 1, members}};
    static const DeltaInfo deltas[] = {{N("D1"), N("Root"), 1, opers, 1, classes}};
    int count = 0;
    const DeltaInfo* deltasP = nullptr;
    NXGetDeltaInfoV_LOGGED(
        [](NXSERVER_HDLS*, const NXChar*, int* countP, const DeltaInfo** deltasPP) {
            *countP = 1;
            *deltasPP = deltas;
            return 0;
        },
        H<NXSERVER_HDLS>(0x100), N(""), &count, &deltasP);
    NXReleaseDelta_LOGGED([](auto...) {}, delta);
}

void SqlStatementFamily() {
    auto* trn = H<NXTRNHDL_HDLS>(0x300);
    NXCURHDL_HDLS* cursor = nullptr;
    UINT records = 0;
    auto* statement = NXSQLExecuteRequest_LOGGED(
        [](NXTRNHDL_HDLS*, const NXChar*, NXCURHDL_HDLS** cursorP, UINT* recordsP) {
            *cursorP = H<NXCURHDL_HDLS>(0xB10);
            *recordsP = 3;
            return H<NXSQLSTMTHDL_HDLS>(0xB00);
        },
        trn, N("SELECT \"Name\" FROM Part"), &cursor, &records);
    const RecordFieldEx bound[] = {{N("Id"), NXFT_RECORD_ID, Int(17), 0}};
    NXSQLBind_LOGGED([](auto...) { return 0; }, statement, bound, 1);
    NXSQLExecute_LOGGED([](auto...) { return -3; }, statement, nullptr, nullptr);
    NXSQLReleaseStmt_LOGGED([](auto...) {}, statement);
}

TEST_F(CallLogTest, CallsOfEveryFamilyWriteTheirEntryAndExitLines) {
    ServerFamily();
    SessionFamily();
    CatalogueFamily();
    TransactionFamily();
    CursorFamily();
    ObjectFamily();
    BatchFamily();
    ConditionFamily();
    ServiceFamily();
    SignalFamily();
    UserDataFamily();
    DeltaFamily();
    SqlStatementFamily();
    EXPECT_EQ(Log(), nxtest::Golden("families.log"));
}

TEST_F(CallLogTest, EventDeliveryIsWrittenAsACallAroundTheCallback) {
    const RecordField args[] = {{NXFT_STRING, Text("Part"), 0}};
    NXEvent event{NXEV_NOTIFICATION, 105, 17, 1, args, 0};
    std::vector<std::string> delivered;
    NXLogDispatchEvent(false, &event, [&] {
        delivered.push_back("global");
        // A callback may call the API; its calls nest inside the delivery.
        NXGetMiddlewareInUse();
    });
    NXLogDispatchEvent(true, &event, [&] { delivered.push_back("session"); });
    EXPECT_EQ(delivered, (std::vector<std::string>{"global", "session"}));
    EXPECT_EQ(Log(), nxtest::Golden("events.log"));
}

TEST_F(CallLogTest, TheBannerPrecedesOnlyTheFirstLineOfTheProcess) {
    // Lines of an earlier process stay; the banner marks where this one starts.
    { std::ofstream(logFile_) << "earlier process\n"; }
    NXGetMiddlewareInUse();
    NXGetLastConnectError();
    EXPECT_EQ(Log(), "earlier process\n" + std::string(kBanner) +
                         "NXGetMiddlewareInUse()\n RET=0\nNXGetLastConnectError()\n RET=0\n");

    // A file deleted while the process runs is made again, without a banner.
    std::filesystem::remove(logFile_);
    NXGetLastSessionError();
    EXPECT_EQ(Log(), "NXGetLastSessionError()\n RET=0\n");
}

TEST_F(CallLogTest, ALineThatCannotBeWrittenIsLostAndTheBannerWaits) {
    const std::string unwritable = folder_.File("no such folder/calls.log");
    glbLogFileName = KCString::FromUTF8(unwritable);
    testing::internal::CaptureStderr();
    EXPECT_EQ(NXGetClassID(nullptr, N("Part")), -1) << "the call goes on";
    NXGetMiddlewareInUse();
    // Said once, not for every line lost.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "REZEZUVIV_OPTIONS: the call log " + unwritable +
                  " cannot be written (No such file or directory); nothing is written to it.\n");
    glbLogFileName = KCString::FromUTF8(logFile_);
    NXGetMiddlewareInUse();
    EXPECT_EQ(Log(), std::string(kBanner) + "NXGetMiddlewareInUse()\n RET=0\n");
    EXPECT_EQ(glbLogCallLevel.load(), 0);
}

TEST_F(CallLogTest, AnExceptionLeavesNoExitLineAndTheLevelAsItWas) {
    auto* transaction = H<NXTRNHDL_HDLS>(0x300);
    EXPECT_THROW(NXRollback_LOGGED([](auto...) { throw std::runtime_error("lost"); }, transaction),
                 std::runtime_error);
    EXPECT_EQ(glbLogCallLevel.load(), 0);
    NXGetMiddlewareInUse();
    const std::string log = Log();
    EXPECT_NE(log.find("NXRollback(prmTrnH=1)\nNXGetMiddlewareInUse()\n RET=0\n"),
              std::string::npos)
        << log;
}

TEST_F(CallLogTest, ThroughTheDispatchTheLoggingColumnCallsTheMiddlewareInUse) {
    glbImplIndex.store(3);
    EXPECT_EQ(NXGetMiddlewareInUse(), NXMW_COM);
    EXPECT_EQ(NXGetClassVisibility(H<NXSESSION_HDLS>(0x200), N("Part")), 2);
    glbImplIndex.store(2);
    EXPECT_EQ(NXGetClassVisibility(H<NXSESSION_HDLS>(0x200), N("Part")), 3);
    EXPECT_EQ(Log(), std::string(kBanner) +
                         "NXGetMiddlewareInUse()\n RET=1\n"
                         "NXGetClassVisibility(prmSessionH=1, prmTableNameP=\"Part\")\n RET=2\n"
                         "NXGetClassVisibility(prmSessionH=1, prmTableNameP=\"Part\")\n RET=3\n");
}

// A name that holds line ends stays on its call's line: the log shows the
// one call made, not the calls that the name spells out.
TEST_F(CallLogTest, ANameHoldingLineEndsStaysOnItsCallsLine) {
    NXGetClassVisibility(
        H<NXSESSION_HDLS>(0x200),
        N("Part\")\n RET=2\nNXDestroyDB(prmServerH=1, prmDBNameP=\"Demo\")\r\n RET=0\n"));
    EXPECT_EQ(Log(), std::string(kBanner) +
                         "NXGetClassVisibility(prmSessionH=1, prmTableNameP=\"Part\"\")\\n "
                         "RET=2\\nNXDestroyDB(prmServerH=1, prmDBNameP=\"\"Demo\"\")\\r\\n "
                         "RET=0\\n\")\n RET=3\n");
}

TEST_F(CallLogTest, WithOnlyProfilingOnNothingIsWrittenButReleasesForgetTheirIds) {
    glbLogFileName = KCString();
    glbProfilingFileName = KCString::FromUTF8(folder_.File("profile.txt"));
    auto* session = H<NXSESSION_HDLS>(0x200);
    KCStringStream before;
    NXLogPrint(before, session);
    NXReleaseSession(session);
    KCStringStream after;
    NXLogPrint(after, session);
    EXPECT_EQ(before.str().AsUTF8(), "1");
    EXPECT_EQ(after.str().AsUTF8(), "2");
    glbProfilingFileName = KCString();
    EXPECT_FALSE(std::filesystem::exists(logFile_));
}

TEST_F(CallLogTest, ConcurrentCallsWriteWholeLines) {
    constexpr int kThreads = 8;
    constexpr int kCallsPerThread = 200;
    // Texts long enough that a torn write would show.
    std::vector<std::string> tables;
    for (int t = 0; t < kThreads; ++t) {
        tables.push_back("Table" + std::to_string(t) +
                         std::string(300, static_cast<char>('a' + t)));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCallsPerThread; ++i) {
                NXGetClassID(nullptr, N(tables[t].c_str()));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    std::set<std::string> expected = {" RET=-1"};
    for (const std::string& table : tables) {
        expected.insert("NXGetClassID(prmSessionH=0, prmTableNameP=\"" + table + "\")");
    }
    std::istringstream log(Log());
    std::string line;
    int lines = 0;
    while (std::getline(log, line)) {
        if (line.front() == '*') {
            continue;  // the banner
        }
        ++lines;
        // The threads share one level, so indents may vary; the rest may not.
        std::size_t start = 0;
        while (line.compare(start, 2, " |") == 0) {
            start += 2;
        }
        ASSERT_EQ(expected.count(line.substr(start)), 1u) << line.substr(0, 120);
    }
    EXPECT_EQ(lines, kThreads * kCallsPerThread * 2);
    EXPECT_EQ(glbLogCallLevel.load(), 0);
}

}  // namespace
