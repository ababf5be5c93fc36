// What the call-log and profiling tests share: a fixed clock, a scratch
// folder for the files, and reading files back.
#ifndef NXAPI_TESTS_LOGFILES_H_
#define NXAPI_TESTS_LOGFILES_H_

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "NXClock.h"
#include "WinServices.h"

namespace nxtest {

// A clock that moves only when a test moves it: a million ticks a second, and
// always the same local date and time.
class FixedClock {
  public:
    static constexpr LONGLONG kTicksPerSecond = 1'000'000;

    FixedClock() {
        now_.store(0);
        NXSetClockForTesting(&kClock);
    }
    ~FixedClock() { NXSetClockForTesting(nullptr); }

    static void Advance(LONGLONG ticks) { now_.fetch_add(ticks); }

  private:
    static LONGLONG Ticks() { return now_.load(); }
    static LONGLONG TicksPerSecond() { return kTicksPerSecond; }
    static KCString LocalDateTime() { return u"2026-03-14 15:09:26"; }

    static constexpr NXClock kClock{&Ticks, &TicksPerSecond, &LocalDateTime};
    static inline std::atomic<LONGLONG> now_{0};
};

// A folder of its own for each test, removed afterwards.
class ScratchFolder {
  public:
    ScratchFolder() {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("nxapi-" + std::to_string(GetCurrentProcessId()) + "-" + test->test_suite_name() +
                 "-" + test->name());
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path_); }

    std::string File(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The expected text kept in nxapi/tests/golden.
inline std::string Golden(const std::string& name) {
    std::string path = std::string(NXTEST_GOLDEN_DIR) + "/" + name;
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
    return ReadFile(path);
}

}  // namespace nxtest

#endif  // NXAPI_TESTS_LOGFILES_H_
