// The exit line of a call shows what the call wrote through its
// out-parameters and nothing else: a null pointer reads NULL, and the
// caller's variable behind a pointer that the call left alone is never read,
// whatever it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "LogFiles.h"
#include "LogValues.h"
#include "NXCallLog.h"
#include "NXDispatch.h"
#include "NXLogRows.h"
#include "NXRowAnswers.h"
#include "RowArgs.h"

namespace {

using nxtest::H;
using nxtest::N;

// What an untouched out variable holds in these tests: every byte 0xA5, an
// address that cannot be read and a number that no call writes.
constexpr unsigned char kGarbageByte = 0xA5;
constexpr const char* kGarbageNumber = "-1515870811";

// The arguments of one call: unknown handles, empty texts and no input
// arrays or records; every out-parameter null, or pointing at a variable of
// garbage.
class OutArgs {
  public:
    explicit OutArgs(bool nullOuts) : nullOuts_(nullOuts) {}

    template <typename T>
    T In() {
        if constexpr (nxtest::kIsHandle<T>) {
            return reinterpret_cast<T>(nxtest::kUnknownHandle);
        } else if constexpr (std::is_same_v<T, const NXChar*>) {
            return u"";
        } else {
            return T{};
        }
    }

    template <typename T>
    T Out() {
        if (nullOuts_) {
            return nullptr;
        }
        Variable& variable = variables_.emplace_back();
        std::memset(variable.data(), kGarbageByte, sizeof(Variable));
        return reinterpret_cast<T>(variable.data());
    }

  private:
    using Variable = std::array<std::max_align_t, 8>;
    bool nullOuts_;
    std::deque<Variable> variables_;
};

#define NXTEST_OUTS_ARG_(args, dir, type, name, ...) , NXTEST_OUTS_ARG_##dir(args, type)
#define NXTEST_OUTS_ARG_IN(args, type) args.In<type>()
#define NXTEST_OUTS_ARG_IN_PTR(args, type) args.In<type>()
#define NXTEST_OUTS_ARG_IN_ARRAY(args, type) args.In<type>()
#define NXTEST_OUTS_ARG_HIDDEN(args, type) args.In<type>()
#define NXTEST_OUTS_ARG_OUT(args, type) args.Out<type>()
#define NXTEST_OUTS_ARG_OUT_PTR(args, type) args.Out<type>()
#define NXTEST_OUTS_ARG_OUT_DEREFNOTNULL(args, type) args.Out<type>()
#define NXTEST_OUTS_ARG_OUT_ARRAY(args, type) args.Out<type>()
#define NXTEST_OUTS_ARGS(args, params) \
    NX_REST(NX_FOR_EACH(NXTEST_OUTS_ARG_, args, NX_UNPAREN params))

#define NXTEST_OUTS_ARGS_AFTER(args, params) NX_FOR_EACH(NXTEST_OUTS_ARG_, args, NX_UNPAREN params)

// Every exit item but the result's own reads through an out-parameter: an
// out record, or the count of an array.
void AddOutLabel(std::vector<std::string>& labels, const std::string& label) {
    if (label != "RET" && label != "*RET" && label != "DEREFNOTNULL(RET)") {
        labels.push_back(label);
    }
}

#define NXTEST_OUTS_LABEL(label, value) AddOutLabel(labels, label);

template <typename T>
using ResultSlot = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

struct LoggedRow {
    const char* name;
    // Calls the row's logging wrapper around the road's failure answer.
    void (*call)(bool com, bool nullOuts);
    // The labels of the exit items that read through out-parameters.
    std::vector<std::string> (*outLabels)();
};

const std::vector<LoggedRow>& LoggedRows() {
    static const std::vector<LoggedRow> rows = {
#define NX_ROW(row, Name, result, params, ...)                                      \
    {#Name,                                                                         \
     [](bool com, bool nullOuts) {                                                  \
         OutArgs args(nullOuts);                                                    \
         if (com) {                                                                 \
             Name##_LOGGED(nxcomanswer::Name NXTEST_OUTS_ARGS_AFTER(args, params)); \
         } else {                                                                   \
             Name##_LOGGED(nxsqlanswer::Name NXTEST_OUTS_ARGS_AFTER(args, params)); \
         }                                                                          \
     },                                                                             \
     [] {                                                                           \
         std::vector<std::string> labels;                                           \
         OutArgs args(true);                                                        \
         [&](NX_UNUSED_PARAM_DECLS(params)) {                                       \
             [[maybe_unused]] ResultSlot<NX_RESULT_TYPE(result)> ret{};             \
             NX_EXIT_ITEMS(NXTEST_OUTS_LABEL, ret, result, params)                  \
         }(NXTEST_OUTS_ARGS(args, params));                                         \
         return labels;                                                             \
     }},
#include "NXApiRows.def"
#undef NX_ROW
    };
    return rows;
}

// The call log on, in a file of its own, which each call starts afresh.
class CallLogOutsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        NXResetCallLogForTesting();
        glbLogFileName = KCString::FromUTF8(logFile_);
    }
    void TearDown() override {
        glbImplIndex.store(0);
        glbLogFileName = KCString();
        NXResetCallLogForTesting();
    }

    // The logging column of the road, as a connect with a log file sets it.
    static void UseRoad(bool com) { glbImplIndex.store(com ? 3 : 2); }

    // The exit line of the one call that `call` makes.
    template <typename Call>
    std::string ExitLine(Call call) {
        std::filesystem::remove(logFile_);
        call();
        std::string log = nxtest::ReadFile(logFile_);
        // The banner's three lines and the entry line come first.
        const std::size_t end = log.rfind('\n', log.size() - 2);
        return log.substr(end + 1, log.size() - end - 2);
    }

    nxtest::FixedClock clock_;
    nxtest::ScratchFolder folder_;
    std::string logFile_ = folder_.File("calls.log");
};

TEST_F(CallLogOutsTest, EveryRowShowsANullOutParameterAsNull) {
    for (const LoggedRow& row : LoggedRows()) {
        const std::vector<std::string> labels = row.outLabels();
        for (bool com : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (com ? " over COM" : " over SQL"));
            UseRoad(com);
            const std::string line = ExitLine([&] { row.call(com, true); });
            for (const std::string& label : labels) {
                const std::string item = label + "=NULL";
                const std::size_t at = line.find(item);
                EXPECT_TRUE(at != std::string::npos &&
                            (at + item.size() == line.size() || line[at + item.size()] == ','))
                    << line;
            }
        }
    }
}

TEST_F(CallLogOutsTest, NoRowReadsWhatItsFailureLeftAlone) {
    for (const LoggedRow& row : LoggedRows()) {
        for (bool com : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (com ? " over COM" : " over SQL"));
            UseRoad(com);
            // A read of the garbage would crash, or show its number.
            const std::string line = ExitLine([&] { row.call(com, false); });
            EXPECT_EQ(line.find(kGarbageNumber), std::string::npos) << line;
        }
    }
}

template <typename T>
T Garbage() {
    T value;
    std::memset(static_cast<void*>(&value), kGarbageByte, sizeof value);
    return value;
}

TEST_F(CallLogOutsTest, AFailedCallShowsOnlyTheOutParametersItsRoadClearsFirst) {
    struct FailureCase {
        const char* row;
        bool com;
        const char* exitLine;
    };
    const FailureCase cases[] = {
        {"NXDeltaMergerBegin", false, " RET=-3"},
        {"NXDeltaMergerBegin", true, " RET=-3"},
        {"NXGetSessionInfoV", false, " RET=-3, ARRAY(*prmRetSessionInfoPP, *prmRetCountP)=[]"},
        {"NXGetSessionInfoV", true, " RET=-3"},
        {"NXGetValues", false, " RET=-3, ARRAY(*prmRetValPP, prmFieldCount)=[]"},
        {"NXGetValues", true, " RET=-3"},
        {"NXGetCurrentValues", true, " RET=-3, *prmRetValP={-1, []}"},
        {"NXGetTableNames", true, " ARRAY(RET, *prmRetCountP)=[]"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(std::string(c.row) + (c.com ? " over COM" : " over SQL"));
        const auto row =
            std::find_if(LoggedRows().begin(), LoggedRows().end(),
                         [&](const LoggedRow& r) { return r.name == std::string(c.row); });
        ASSERT_NE(row, LoggedRows().end());
        UseRoad(c.com);
        EXPECT_EQ(ExitLine([&] { row->call(c.com, false); }), c.exitLine);
    }
}

// A callee that answers the end of an iteration (1011) after it stored
// `cleared` in the caller's record.
template <typename Record>
auto EndAfterStoring(Record cleared) {
    return [cleared](auto*, Record* record) {
        *record = cleared;
        return 1011;
    };
}

struct ExitCase {
    const char* what;
    bool com;
    // Makes the call through the row's logging wrapper.
    void (*call)();
    const char* exitLine;
};

TEST_F(CallLogOutsTest, ACallThatLeavesAnOutParameterAloneIsNotShownWithIt) {
    const ExitCase cases[] = {
        {"a table list without a place for its count", false,
         [] {
             static const NXChar* tables[] = {u"Part"};
             NXGetTableNames_LOGGED([](NXSESSION_HDLS*, UINT*) { return tables; },
                                    H<NXSESSION_HDLS>(0x200), nullptr);
         },
         " ARRAY(RET, *prmRetCountP)=NULL"},
        {"a refused delta, whose handle the SQL road clears first", false,
         [] {
             NXDELTA_HDLS* made = Garbage<NXDELTA_HDLS*>();
             NXDeltaCreate_LOGGED(
                 [](NXTRNHDL_HDLS*, const NXChar*, NXDELTA_HDLS** handle) {
                     *handle = nullptr;
                     return -2;
                 },
                 H<NXTRNHDL_HDLS>(0x300), u"D", &made);
         },
         " RET=-2, *prmRetDeltaHP=0"},
        {"a refused delta, whose handle the COM road leaves alone", true,
         [] {
             NXDELTA_HDLS* made = Garbage<NXDELTA_HDLS*>();
             NXDeltaCreate_LOGGED([](NXTRNHDL_HDLS*, const NXChar*, NXDELTA_HDLS**) { return -2; },
                                  H<NXTRNHDL_HDLS>(0x300), u"D", &made);
         },
         " RET=-2"},
        {"the end of a cursor, whose record both roads clear first", true,
         [] {
             RecordInfo record = Garbage<RecordInfo>();
             NXGetNextRecord_LOGGED(EndAfterStoring(kNXNoRecord), H<NXCURHDL_HDLS>(0x400), &record);
         },
         " RET=1011, *prmRetValP={-1, []}"},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.com ? " over COM" : " over SQL"));
        UseRoad(c.com);
        EXPECT_EQ(ExitLine(c.call), c.exitLine);
    }
}

// A connect on another thread may switch the roads while a call runs: the
// exit line reads the call's out-parameters as the road it went to wrote
// them.  Over SQL a refused delta's creation clears the handle first, and
// over COM it leaves the handle alone, which must then not be read.
TEST_F(CallLogOutsTest, TheExitLineReadsTheOutsAsTheRoadTheCallWentToWroteThem) {
    const ExitCase cases[] = {
        {"a handle cleared over SQL, the roads switched to COM meanwhile", false,
         [] {
             NXDELTA_HDLS* made = Garbage<NXDELTA_HDLS*>();
             NXDeltaCreate_LOGGED(
                 [](NXTRNHDL_HDLS*, const NXChar*, NXDELTA_HDLS** handle) {
                     *handle = nullptr;
                     UseRoad(true);
                     return -2;
                 },
                 H<NXTRNHDL_HDLS>(0x300), u"D", &made);
         },
         " RET=-2, *prmRetDeltaHP=0"},
        {"a handle left alone over COM, the roads switched to SQL meanwhile", true,
         [] {
             NXDELTA_HDLS* made = Garbage<NXDELTA_HDLS*>();
             NXDeltaCreate_LOGGED(
                 [](NXTRNHDL_HDLS*, const NXChar*, NXDELTA_HDLS**) {
                     UseRoad(false);
                     return -2;
                 },
                 H<NXTRNHDL_HDLS>(0x300), u"D", &made);
         },
         " RET=-2"},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.what);
        UseRoad(c.com);
        EXPECT_EQ(ExitLine(c.call), c.exitLine);
    }
}

}  // namespace
