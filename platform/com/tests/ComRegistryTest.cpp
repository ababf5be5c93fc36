/*
 * Checks the registry that is loaded from text and read through the Windows registry functions,
 * and the creation of objects from libraries it names. Text goes through LoadRegistryText into one
 * registry shared by the process, which the query functions then search per machine; the fixture
 * therefore clears it before and after each test. Malformed text must be refused as a whole, with
 * the line at fault. The server tests go one step further and follow a program identifier to a
 * class and its library, once in a spawned process with its own registry file and once directly.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ComClasses.h"
#include "ComRegistry.h"
#include "ComSupport.h"
#include "ComText.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace {

constexpr char kSampleRegistry[] = R"(ZTXREG 1
# the local machine
[HKEY_CLASSES_ROOT\java]
@ = "Java support"
[HKEY_LOCAL_MACHINE\SOFTWARE\Classes\VSLauncher.Vantrel\CLSID]
@ = "{6F726400-0001-0002-0102-030405060708}"
[HKLM\SOFTWARE\ZTX\Platform]
"SystemDirectory" = "/opt/system \"32\""

machine ServerOne
[HKCR\VSLauncher.Vantrel\CLSID]
@ = "{00000000-0000-0000-0000-0000000000AA}"
)";

class ComRegistry : public ::testing::Test {
  protected:
    void SetUp() override {
        com::ClearRegistry();
        std::string error;
        ASSERT_TRUE(com::LoadRegistryText(kSampleRegistry, &error)) << error;
    }
    void TearDown() override { com::ClearRegistry(); }

    // Reads a key's default value, or that of a subkey if one is given. Failure turns into a text
    // that no sample value uses, so a mismatch is readable in the test output.
    static std::u16string Query(HKEY key, const char16_t* subKey) {
        char16_t buffer[100];
        LONG bytes = sizeof buffer;
        if (RegQueryValueW(key, subKey, buffer, &bytes) != ERROR_SUCCESS) {
            return u"<none>";
        }
        return buffer;
    }
};

TEST_F(ComRegistry, LoadedFileAnswersForEachMachine) {
    HKEY java = nullptr;
    // The file spells this key "java"; key names are matched without regard to case.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"JAVA", 0, KEY_READ, &java), ERROR_SUCCESS);
    EXPECT_EQ(Query(java, nullptr), u"Java support");
    EXPECT_EQ(RegCloseKey(java), ERROR_SUCCESS);

    // The way the server's launcher is found: HKEY_LOCAL_MACHINE of the
    // machine, then SOFTWARE, Classes and the key, each opened for reading.
    const struct {
        // Null and empty text both mean the local machine. The other two reach ServerOne, once in
        // lower case and once with two leading backslashes.
        const char16_t* machine;
        const char16_t* clsid;
    } machines[] = {{nullptr, u"{6F726400-0001-0002-0102-030405060708}"},
                    {u"", u"{6F726400-0001-0002-0102-030405060708}"},
                    {u"serverone", u"{00000000-0000-0000-0000-0000000000AA}"},
                    {u"\\\\ServerOne", u"{00000000-0000-0000-0000-0000000000AA}"}};
    for (const auto& m : machines) {
        HKEY root = nullptr, software = nullptr, classes = nullptr, launcher = nullptr;
        ASSERT_EQ(RegConnectRegistryW(m.machine, HKEY_LOCAL_MACHINE, &root), ERROR_SUCCESS);
        ASSERT_EQ(RegOpenKeyExW(root, u"SOFTWARE", 0, KEY_READ, &software), ERROR_SUCCESS);
        ASSERT_EQ(RegOpenKeyExW(software, u"Classes", 0, KEY_READ, &classes), ERROR_SUCCESS);
        ASSERT_EQ(RegOpenKeyExW(classes, u"VSLauncher.Vantrel", 0, KEY_READ, &launcher),
                  ERROR_SUCCESS);
        // The file gives ServerOne's class under HKCR, yet it is found here under SOFTWARE\Classes
        // of HKEY_LOCAL_MACHINE: both paths lead to the same keys.
        EXPECT_EQ(Query(launcher, u"CLSID"), m.clsid);
        for (HKEY key : {launcher, classes, software, root}) {
            EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
        }
    }
    HKEY none = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegConnectRegistryW(u"Elsewhere", HKEY_LOCAL_MACHINE, &none), ERROR_BAD_NETPATH);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"VSLauncher.Other", 0, KEY_READ, &none),
              ERROR_FILE_NOT_FOUND);
    // The doubled backslash leaves an empty name between "java" and "x", which matches no key.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"java\\\\x", 0, KEY_READ, &none),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(ComRegistry, SmallBuffersClosedKeysAndForeignHandlesAreRefused) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"java", 0, KEY_READ, &key), ERROR_SUCCESS);
    char16_t small[4];
    LONG bytes = sizeof small;
    EXPECT_EQ(RegQueryValueW(key, nullptr, small, &bytes), ERROR_MORE_DATA);
    // "Java support" has 12 characters; with the terminator that is 13 units of two bytes. The 8
    // bytes offered are too few, and the size needed is reported instead.
    EXPECT_EQ(bytes, 26);
    bytes = 0;
    // Without a buffer the call only asks for the size, so a capacity of 0 is no error.
    EXPECT_EQ(RegQueryValueW(key, nullptr, nullptr, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, 26);
    EXPECT_EQ(RegQueryValueW(key, nullptr, small, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // The handle's value is unchanged, but it is no longer known as open, so this close and the
    // uses below are refused.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueW(key, nullptr, small, &bytes), ERROR_INVALID_HANDLE);
    HKEY opened = nullptr;
    EXPECT_EQ(RegOpenKeyExW(key, u"x", 0, KEY_READ, &opened), ERROR_INVALID_HANDLE);
    // An address that never was a key has to be recognised as foreign too.
    int notAKey = 0;
    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(&notAKey)), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"java", 0, KEY_READ, nullptr),
              ERROR_INVALID_PARAMETER);
}

TEST_F(ComRegistry, SystemFolderComesFromTheEnvironmentElseTheRegistry) {
    // The environment takes precedence over the registry, so a variable set on the test machine
    // would hide the value from the file.
    unsetenv(com::kSystemDirectoryVariable);
    char16_t buffer[260];
    UINT units = GetSystemDirectoryW(buffer, 260);
    EXPECT_EQ(std::u16string(buffer, units), u"/opt/system \"32\"");
    // Success returns the length without the terminator, here 16. A capacity of 16 is thus one
    // short, and the call returns the 17 units it needs.
    EXPECT_EQ(GetSystemDirectoryW(buffer, units), units + 1);
    setenv(com::kSystemDirectoryVariable, "/env/system", 1);
    units = GetSystemDirectoryW(buffer, 260);
    EXPECT_EQ(std::u16string(buffer, units), u"/env/system");
    unsetenv(com::kSystemDirectoryVariable);
    com::ClearRegistry();
    // Cleared first, so that the error read below must come from this call.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetSystemDirectoryW(buffer, 260), 0u);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

struct MalformedCase {
    const char* text;
    // How the error message must begin, not the whole message.
    const char* line;
};

class MalformedRegistryFiles : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedRegistryFiles, AreRefusedWithTheirLineAndChangeNothing) {
    com::ClearRegistry();
    std::string error;
    EXPECT_FALSE(com::LoadRegistryText(GetParam().text, &error));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(error.rfind(GetParam().line, 0), 0u) << error;
    // Matters most for the last case below, where a valid value for this key comes before the bad
    // line: it must not be stored either. The cases write the key under HKCR, which is the same as
    // SOFTWARE\Classes.
    EXPECT_FALSE(com::ReadRegistryValue(u"", u"SOFTWARE\\Classes\\a", u"").has_value());
}

// Lines are counted from 1 with the header as the first, and empty text counts as a bad header.
// The cases with raw bytes are not valid UTF-8, once in a key name and once in a value.
INSTANTIATE_TEST_SUITE_P(
    Files, MalformedRegistryFiles,
    ::testing::Values(MalformedCase{"", "line 1:"}, MalformedCase{"ZTXREG 2\n", "line 1:"},
                      MalformedCase{"ZTXREG 1\n@ = \"x\"\n", "line 2:"},
                      MalformedCase{"ZTXREG 1\n[HKCR\\a]\n@ = x\n", "line 3:"},
                      MalformedCase{"ZTXREG 1\n[HKCR\\a]\n@ = \"x\n", "line 3:"},
                      MalformedCase{"ZTXREG 1\n[HKCR\\a]\n@ = \"x\" y\n", "line 3:"},
                      MalformedCase{"ZTXREG 1\n[HKCR\\a]\n@ = \"\\n\"\n", "line 3:"},
                      MalformedCase{"ZTXREG 1\n[HKCR\\a]\n\"name\" \"x\"\n", "line 3:"},
                      MalformedCase{"ZTXREG 1\n[HKCR\\a]\n\"name = \"x\"\n", "line 3:"},
                      MalformedCase{"ZTXREG 1\n[HKEY_USERS\\a]\n", "line 2:"},
                      MalformedCase{"ZTXREG 1\n[HKCR\\a\\\\b]\n", "line 2:"},
                      MalformedCase{"ZTXREG 1\n[HKCR\\a\n", "line 2:"},
                      MalformedCase{"ZTXREG 1\n[HKCR\\\xC3\x28]\n", "line 2:"},
                      MalformedCase{"ZTXREG 1\n[HKCR\\a]\n@ = \"\xED\xA0\x80\"\n", "line 3:"},
                      MalformedCase{"ZTXREG 1\nmachine \n", "line 2:"},
                      MalformedCase{"ZTXREG 1\nmachine a\\b\n", "line 2:"},
                      MalformedCase{"ZTXREG 1\n[HKCR\\a]\n@ = \"ok\"\nrubbish\n", "line 4:"}));

TEST(ComRegistryFile, DeepKeysAreRefused) {
    // Builds a single key 100 levels deep, beyond what the parser accepts.
    std::string text = "ZTXREG 1\n[HKLM";
    for (int i = 0; i < 100; ++i) {
        text += "\\k";
    }
    text += "]\n";
    com::RegistryImage image;
    std::string error;
    EXPECT_FALSE(com::ParseRegistryText(text, &image, &error));
    EXPECT_TRUE(image.machines.empty());
}

// ---- In-process servers named by the registry, in a process of their own.

std::string RunServerProcess(const std::string& registryFile, std::vector<std::string> progIds) {
    // Starts the server program with its own registry file and the program identifiers as
    // arguments, and returns what it prints. Output from a run that did not exit with 0 is marked,
    // so it cannot equal an expected text.
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return "<no pipe>";
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<std::string> environment{std::string(com::kRegistryFileVariable) + "=" +
                                         registryFile};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // Drops an inherited setting, which would otherwise stand beside the one put in first.
        if (std::string(*entry).rfind(com::kRegistryFileVariable, 0) != 0) {
            environment.push_back(*entry);
        }
    }
    // These pointers lead into the strings of the vector above, which must not change from here
    // until the spawn.
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string program = ZTX_COM_SERVER_PROCESS;
    std::vector<char*> argv{program.data()};
    for (std::string& progId : progIds) {
        argv.push_back(progId.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go before reading starts, or the pipe would stay
    // open and the last read would never see its end.
    close(pipeEnds[1]);
    std::string output;
    char buffer[256];
    ssize_t got = 0;
    // Output is drained before waiting for the child, since a child blocked on a full pipe would
    // never exit.
    while (spawned == 0 && (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return "<failed> " + output;
    }
    return output;
}

TEST(ComServers, ClassNamedByTheRegistryFileIsCreatedFromItsLibraryInAnotherProcess) {
    // Runs of the tests side by side on one machine each write their own.
    const std::string path =
        ::testing::TempDir() + "com_servers-" + std::to_string(getpid()) + ".reg";
    std::ofstream file(path);
    // Each program identifier leads to a class, and the class to the library path under
    // InprocServer32. The paths are string literals supplied by the build and joined to their
    // neighbours. "Test.Unknown" has no entry at all.
    file << "ZTXREG 1\n"
            "[HKCR\\Test.Server\\CLSID]\n"
            "@ = \"{5E7E0001-0001-0001-0101-010101010101}\"\n"
            "[HKCR\\CLSID\\{5E7E0001-0001-0001-0101-010101010101}\\InprocServer32]\n"
            "@ = \"" ZTX_COM_TEST_SERVER
            "\"\n"
            "[HKCR\\Test.NoFactory\\CLSID]\n"
            "@ = \"{5E7E0002-0001-0001-0101-010101010101}\"\n"
            "[HKCR\\CLSID\\{5E7E0002-0001-0001-0101-010101010101}\\InprocServer32]\n"
            "@ = \"" ZTX_COM_NO_FACTORY
            "\"\n"
            "[HKCR\\Test.Missing\\CLSID]\n"
            "@ = \"{5E7E0003-0001-0001-0101-010101010101}\"\n"
            "[HKCR\\CLSID\\{5E7E0003-0001-0001-0101-010101010101}\\InprocServer32]\n"
            "@ = \"/nonexistent/libnothing.so\"\n";
    // Closing writes out the buffered text, which the child process has to find in the file.
    file.close();
    const std::string output =
        RunServerProcess(path, {"Test.Server", "Test.NoFactory", "Test.Missing", "Test.Unknown"});
    std::remove(path.c_str());
    // One line per argument, in the order given. The library without a factory, the missing
    // library and the unknown name each have a code of their own.
    EXPECT_EQ(output,
              "Test.Server: served 5\n"
              "Test.NoFactory: 0x800401F9\n"
              "Test.Missing: 0x800401F8\n"
              "Test.Unknown: 0x80040154\n");
}

TEST(ComServers, LibraryWithoutTheFactoryExportGivesErrorInDll) {
    constexpr CLSID kClass{0x5E7E0002, 0x0001, 0x0001, {1, 1, 1, 1, 1, 1, 1, 1}};
    // Non-null at first, so that null afterwards shows the failed call cleared it.
    IUnknown* object = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(com::CreateFromServerLibrary(ZTX_COM_NO_FACTORY, kClass, nullptr, IID_IUnknown,
                                           reinterpret_cast<void**>(&object)),
              CO_E_ERRORINDLL);
    EXPECT_EQ(object, nullptr);
    // The server library serves its own class only.
    EXPECT_EQ(com::CreateFromServerLibrary(ZTX_COM_TEST_SERVER, kClass, nullptr, IID_IUnknown,
                                           reinterpret_cast<void**>(&object)),
              CLASS_E_CLASSNOTAVAILABLE);
}

}  // namespace
