/*
 * Tests the rebuilt Windows services against the running process itself: its clocks, its own path
 * and a string table registered under its own module. FixedTicks serves both as a fake tick source
 * and as an address known to lie in this program.
 */
#include <gtest/gtest.h>

#include "WinServices.h"

namespace {

DWORD FixedTicks() { return 0xFFFFFFF0u; }

TEST(WinServices, TickSourceCanBeReplacedAndRestored) {
    win::SetTickSourceForTesting(&FixedTicks);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
    // The real clock has to be back before the next readings, since the source is shared by the
    // whole process.
    win::SetTickSourceForTesting(nullptr);
    DWORD first = GetTickCount();
    Sleep(5);
    // Unsigned subtraction gives the elapsed time even if the counter wraps between the readings.
    EXPECT_GE(static_cast<DWORD>(GetTickCount() - first), 4u);
}

TEST(WinServices, PerformanceCounterAdvancesAtItsFrequency) {
    LARGE_INTEGER frequency{}, before{}, after{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    ASSERT_TRUE(QueryPerformanceCounter(&before));
    Sleep(2);
    ASSERT_TRUE(QueryPerformanceCounter(&after));
    // A thousandth of the frequency is 1 ms of counts, half of the time slept.
    EXPECT_GE(after.QuadPart - before.QuadPart, frequency.QuadPart / 1000);
}

TEST(WinServices, ExecutableAndModulePathsNameThisProgram) {
    std::string exe = win::ExecutablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_NE(exe.find("win_tests"), std::string::npos);
    // FixedTicks is linked into the test program, so its module is the executable, and both
    // lookups must give the same resolved path.
    EXPECT_EQ(win::ModulePath(reinterpret_cast<const void*>(&FixedTicks)), exe);
}

const win::StringResource kTable[] = {
    {6201, u"first"},
    {6202, u"second message"},
};

TEST(WinServices, LoadStringFindsTruncatesAndMisses) {
    HMODULE self = win::ModuleOf(reinterpret_cast<const void*>(&FixedTicks));
    win::RegisterStringTable(self, kTable);

    WCHAR buffer[64];
    EXPECT_EQ(LoadStringW(self, 6202, buffer, 64), 14);
    EXPECT_EQ(std::u16string(buffer), u"second message");

    WCHAR small[4];
    // Four units hold three of text and the terminator.
    EXPECT_EQ(LoadStringW(self, 6202, small, 4), 3);
    EXPECT_EQ(std::u16string(small), u"sec");

    EXPECT_EQ(LoadStringW(self, 9999, buffer, 64), 0);
    EXPECT_EQ(buffer[0], 0);
    // No table was registered for a null module, so even an id that exists elsewhere finds
    // nothing.
    EXPECT_EQ(LoadStringW(nullptr, 6201, buffer, 64), 0);
}

TEST(WinServices, HostNameIsNotEmpty) { EXPECT_FALSE(win::HostName().empty()); }

}  // namespace
