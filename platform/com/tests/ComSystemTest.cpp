/*
 * Exercises the process-level Windows calls on a POSIX system: environment lookup, debugger
 * detection, debug output and module file names. Several tests change state the whole process
 * shares, such as environment variables, the debugger claim and the debug output receiver, and
 * reset it in their last steps. Real tracing is tried in a forked child, so the test process
 * itself does not become traced.
 */
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ComLibrary.h"
#include "ComSystem.h"
#include "ComText.h"
#include "SampleManagerLibrary.h"
#include "WinServices.h"

namespace {

TEST(ComSystem, EnvironmentTextsStayValidAfterTheVariableChanges) {
    // The literal is split before the final e because a hex escape swallows all hex digits that
    // follow, so \x9F and e would merge into one escape.
    setenv("ZTX_COM_TEST_VARIABLE",
           "Gr\xC3\xBC\xC3\x9F"
           "e",
           1);
    // This pointer is kept across the next setenv and a second lookup, which therefore must not
    // reuse the storage of the first text.
    const char16_t* first = _wgetenv(u"ZTX_COM_TEST_VARIABLE");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::u16string(first), u"Gr\u00FC\u00DFe");
    setenv("ZTX_COM_TEST_VARIABLE", "other", 1);
    EXPECT_EQ(std::u16string(_wgetenv(u"ZTX_COM_TEST_VARIABLE")), u"other");
    EXPECT_EQ(std::u16string(first), u"Gr\u00FC\u00DFe");
    // A lone lead byte is not valid UTF-8, and such a value reads as if the variable were unset.
    setenv("ZTX_COM_TEST_VARIABLE", "\xC3", 1);
    EXPECT_EQ(_wgetenv(u"ZTX_COM_TEST_VARIABLE"), nullptr);
    unsetenv("ZTX_COM_TEST_VARIABLE");
    EXPECT_EQ(_wgetenv(u"ZTX_COM_TEST_VARIABLE"), nullptr);
    EXPECT_EQ(_wgetenv(nullptr), nullptr);
}

TEST(ComSystem, DebuggerIsSeenWhenTheProcessIsTraced) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit code 2 keeps a refused trace apart from the answers 1 and 0, so the parent can
        // skip. _exit avoids running the exit handlers copied from the parent.
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            _exit(2);
        }
        _exit(IsDebuggerPresent() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) {
        GTEST_SKIP() << "this system does not let a process be traced";
    }
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(ComSystem, AClaimedDebuggerIsSeenAndItsBreakIsCountedNotTrapped) {
    com::SetDebuggerPresentForTesting(com::DebuggerClaim::kPresent);
    EXPECT_TRUE(IsDebuggerPresent());
    ULONG before = com::DebugBreaks();
    DebugBreak();  // the test would end here if it trapped
    EXPECT_EQ(com::DebugBreaks(), before + 1);
    com::SetDebuggerPresentForTesting(com::DebuggerClaim::kAbsent);
    EXPECT_FALSE(IsDebuggerPresent());
    com::SetDebuggerPresentForTesting(com::DebuggerClaim::kAsTraced);
}

TEST(ComSystem, DebugOutputReachesTheOutputATestSet) {
    std::u16string seen;
    // The receiver holds a reference to seen, so it must be removed before seen goes out of scope.
    com::SetDebugOutput([&](std::u16string_view text) { seen += text; });
    OutputDebugStringW(u"Error: 80004005");
    OutputDebugStringW(nullptr);
    OutputDebugStringW(u"\n");
    com::SetDebugOutput(nullptr);
    EXPECT_EQ(seen, u"Error: 80004005\n");
}

TEST(ComSystem, ModuleFileNamesOfTheProgramALibraryAndADataFile) {
    char16_t buffer[4096];
    DWORD units = GetModuleFileNameW(nullptr, buffer, 4096);
    ASSERT_GT(units, 0u);
    EXPECT_NE(com::ToUtf8(std::u16string(buffer, units)).find("com_tests"), std::string::npos);

    units = GetModuleFileNameW(win::ModuleOf(reinterpret_cast<const void*>(&SysAllocString)),
                               buffer, 4096);
    ASSERT_GT(units, 0u);
    std::string library = com::ToUtf8(std::u16string(buffer, units));
    EXPECT_EQ(library.substr(library.rfind('/') + 1), "libztxcom.so");

    // Runs of the tests side by side on one machine each write their own.
    const std::string path = ::testing::TempDir() + "named-" + std::to_string(getpid()) + ".dll";
    ASSERT_TRUE(com::WriteManagerLibraryFile(path, com::testing::SampleLibrary()));
    std::u16string widePath = com::FromUtf8(path).value_or(u"");
    HMODULE module = LoadLibraryExW(widePath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    units = GetModuleFileNameW(module, buffer, 4096);
    EXPECT_EQ(std::u16string(buffer, units), widePath);

    char16_t small[5];
    SetLastError(ERROR_SUCCESS);
    // Five units hold four characters and the terminator, yet the call answers 5, the buffer size,
    // to signal the cut.
    EXPECT_EQ(GetModuleFileNameW(module, small, 5), 5u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(small), widePath.substr(0, 4));
    EXPECT_TRUE(FreeLibrary(module));
    std::remove(path.c_str());

    int local = 0;
    EXPECT_EQ(GetModuleFileNameW(&local, buffer, 4096), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

}  // namespace
