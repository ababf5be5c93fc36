// The host with an adapter that lives on COM: COM on the host's thread, the
// COM stand-in's registry file, and the delta steps with a delta file that
// carries a delta's position from one run of the host to the next.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "ComRegistry.h"
#include "HostTestSupport.h"
#include "ZTXAdapterLibrary.h"
#include "ZTXConnection.h"
#include "ZTXTempFolder.h"

namespace {

using hosttest::HostOutput;
using hosttest::RunWith;

const std::string kAdapter = DELTA_TEST_ADAPTER_PATH;

class DeltaFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.Path().empty());
        const std::string registry = folder_.Write(
            "test.reg",
            "ZTXREG 1\n"
            "[HKLM\\SOFTWARE\\ZTX\\DeltaTest]\n"
            "\"Changes\" = \"made 1 Ann;made 2 Bob;changed 1 Anna;deleted 2;made 3 Cy\"\n");
        // The runs of the host in this process find the changes in the
        // process's registry, which reads the variable only when first used:
        // a test before this one may have started it without the file.  The
        // variable stays for the runs in a process of their own.
        setenv(com::kRegistryFileVariable, registry.c_str(), 1);
        std::string error;
        ASSERT_TRUE(com::LoadRegistryFile(registry, &error)) << error;
    }
    void TearDown() override {
        com::ClearRegistry();
        unsetenv(com::kRegistryFileVariable);
    }

    std::string Read(const std::string& path) const {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    ztxtest::TempFolder folder_;
};

// The file keeps its comments where they were; a property it lacks comes
// after those it has.
TEST_F(DeltaFileTest, ASecondRunGoesOnWhereTheFirstStopped) {
    const std::string deltaFile = folder_.Write("delta.properties", "# where we are\nPosition=0\n");
    const std::vector<std::string> arguments = {"--delta-file", deltaFile, kAdapter, "connect",
                                                "changes Item"};
    const HostOutput first = RunWith(arguments);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.out,
              "Connected; the connection's properties:\n"
              "\n"
              "Changes of Item seen by the delta (2)\n"
              "  made     Item\n"
              "      after:  key=1 name=\"Ann\"\n"
              "  made     Item\n"
              "      after:  key=2 name=\"Bob\"\n");
    EXPECT_EQ(Read(deltaFile), "# where we are\nPosition=2\nBatch=2\n");

    const HostOutput second = RunWith(arguments);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out,
              "Connected; the connection's properties:\n"
              "\n"
              "Changes of Item seen by the delta (2)\n"
              "  changed  Item\n"
              "      before: key=1 name=\"Ann\"\n"
              "      after:  key=1 name=\"Anna\"\n"
              "  deleted  Item\n"
              "      before: key=2 name=\"Bob\"\n");
    EXPECT_EQ(Read(deltaFile), "# where we are\nPosition=4\nBatch=2\n");

    // A step's own properties come after the file's; setting a delta up
    // keeps nothing for the next run.
    const HostOutput third = RunWith(
        {"--delta-file", deltaFile, kAdapter, "connect", "delta Item", "changes Item Batch=5"});
    EXPECT_EQ(third.status, 0) << third.err;
    EXPECT_NE(third.out.find("\nThe delta is set up.\n"), std::string::npos) << third.out;
    EXPECT_NE(third.out.find("Changes of Item seen by the delta (1)\n"
                             "  made     Item\n"
                             "      after:  key=3 name=\"Cy\"\n"),
              std::string::npos)
        << third.out;
    EXPECT_EQ(Read(deltaFile), "# where we are\nPosition=5\nBatch=5\n");
}

// A delta may keep more than its adapter declares: the file keeps it after
// the marked line, where an undeclared name is no mistake.
TEST_F(DeltaFileTest, WhatADeltaKeepsBeyondItsAdaptersPropertiesGoesRoundAfterTheMarker) {
    const std::string deltaFile =
        folder_.Write("delta.properties", "Position=0\n# Kept by the delta:\nSeen=Ann\n");
    const HostOutput run =
        RunWith({"--delta-file", deltaFile, kAdapter, "connect", "changes Item"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Read(deltaFile), "Position=2\nBatch=2\n# Kept by the delta:\nSeen=Ann\n");
    // A step may set it again, as a declared one.
    const HostOutput again =
        RunWith({"--delta-file", deltaFile, kAdapter, "connect", "changes Item Seen=Bob"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(Read(deltaFile), "Position=4\nBatch=2\n# Kept by the delta:\nSeen=Bob\n");
}

// Two runs of the host at once on one delta file: the second finds the
// first in the midst of its listing and is refused, leaving the file to
// it, so that no change is listed by both; once the first has ended, the
// next run goes on where it stopped.
TEST_F(DeltaFileTest, ARunWhileAnotherListsTheDeltaFileIsRefused) {
    const std::string deltaFile = folder_.Write("delta.properties", "Position=0\n");
    const std::string pause = folder_.Path() + "/pause";
    ASSERT_EQ(::mkfifo(pause.c_str(), 0600), 0);
    const std::string firstOut = folder_.Path() + "/first.out";
    std::atomic<bool> firstEnded{false};
    int firstStatus = -1;
    std::thread first([&] {
        const std::string command = "DELTA_TEST_PAUSE='" + pause + "' '" + ZTXHOST_PROGRAM_PATH +
                                    "' --delta-file '" + deltaFile + "' '" + kAdapter +
                                    "' connect 'changes Item' >'" + firstOut + "' 2>&1";
        firstStatus = std::system(command.c_str());
        firstEnded = true;
    });
    // The first run waits in its listing once it has opened the pipe.
    int writer = -1;
    for (int tries = 0; writer < 0 && !firstEnded && tries < 30000; ++tries) {
        writer = ::open(pause.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    HostOutput second{-1, "", ""};
    if (writer >= 0) {
        second = RunWith({"--delta-file", deltaFile, kAdapter, "connect", "changes Item"});
        ::close(writer);
    }
    first.join();
    ASSERT_GE(writer, 0) << "the first run never listed: " << Read(firstOut);

    EXPECT_EQ(second.status, 1) << second.out;
    EXPECT_NE(
        second.err.find("the delta file " + deltaFile + " is in use by another run of the host"),
        std::string::npos)
        << second.err;
    EXPECT_EQ(second.out.find("Changes of Item"), std::string::npos) << second.out;

    ASSERT_TRUE(WIFEXITED(firstStatus));
    EXPECT_EQ(WEXITSTATUS(firstStatus), 0) << Read(firstOut);
    EXPECT_NE(Read(firstOut).find("Changes of Item seen by the delta (2)\n"
                                  "  made     Item\n"
                                  "      after:  key=1 name=\"Ann\"\n"
                                  "  made     Item\n"
                                  "      after:  key=2 name=\"Bob\"\n"),
              std::string::npos)
        << Read(firstOut);
    EXPECT_EQ(Read(deltaFile), "Position=2\nBatch=2\n");

    const HostOutput next =
        RunWith({"--delta-file", deltaFile, kAdapter, "connect", "changes Item"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_NE(next.out.find("Changes of Item seen by the delta (2)\n"
                            "  changed  Item\n"),
              std::string::npos)
        << next.out;
    EXPECT_EQ(Read(deltaFile), "Position=4\nBatch=2\n");
}

// The delta file is written back through a file of the run's own: what
// stands at a name beside it is neither opened nor removed, however it
// came there, and the delta file becomes a file, never a link to another.
TEST_F(DeltaFileTest, WhatStandsBesideTheDeltaFileIsLeftAsItWas) {
    const std::string deltaFile = folder_.Path() + "/delta.properties";
    const std::string beside = deltaFile + ".new";
    const std::string other = folder_.Path() + "/other.txt";
    struct Case {
        const char* what;
        std::function<void()> arrange;
        // Whether what stands beside is as the case made it.
        std::function<bool()> unchanged;
    };
    // A reader keeps the run from waiting for one when the pipe is opened
    // to be written: it then shows what was written into it.
    int reader = -1;
    const Case cases[] = {
        {"a named pipe",
         [&] {
             ASSERT_EQ(::mkfifo(beside.c_str(), 0600), 0);
             reader = ::open(beside.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             ASSERT_GE(reader, 0);
         },
         [&] {
             char byte;
             const bool unread = ::read(reader, &byte, 1) <= 0;
             ::close(reader);
             return std::filesystem::is_fifo(std::filesystem::symlink_status(beside)) && unread;
         }},
        {"a link to another file",
         [&] {
             folder_.Write("other.txt", "mine\n");
             std::filesystem::create_symlink(other, beside);
         },
         [&] { return std::filesystem::is_symlink(beside) && Read(other) == "mine\n"; }},
        {"a link that leads nowhere", [&] { std::filesystem::create_symlink(other, beside); },
         [&] { return std::filesystem::is_symlink(beside) && !std::filesystem::exists(other); }},
        {"a folder",
         [&] {
             std::filesystem::create_directory(beside);
             folder_.Write("delta.properties.new/kept", "kept\n");
         },
         [&] { return Read(beside + "/kept") == "kept\n"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& path : {beside, other, deltaFile}) {
            std::filesystem::remove_all(path);
        }
        folder_.Write("delta.properties", "Position=0\n");
        c.arrange();
        const HostOutput run =
            RunWith({"--delta-file", deltaFile, kAdapter, "connect", "changes Item"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(c.unchanged());
        // Only a file is read: a pipe in its place would hold the test.
        const bool file =
            std::filesystem::is_regular_file(std::filesystem::symlink_status(deltaFile));
        EXPECT_TRUE(file);
        if (file) {
            EXPECT_EQ(Read(deltaFile), "Position=2\nBatch=2\n");
        }
        // Nothing of the run's own is left behind.
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
            names.insert(entry.path().filename().string());
        }
        names.erase("other.txt");
        EXPECT_EQ(names,
                  (std::set<std::string>{"delta.properties", "delta.properties.new", "test.reg"}));
    }
}

// The delta file keeps the permissions its user gave it.
TEST_F(DeltaFileTest, AWrittenDeltaFileKeepsItsPermissions) {
    const std::string deltaFile = folder_.Write("delta.properties", "Position=0\n");
    for (const std::filesystem::perms given :
         {std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
          std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
              std::filesystem::perms::group_read | std::filesystem::perms::others_read}) {
        std::filesystem::permissions(deltaFile, given);
        const HostOutput run =
            RunWith({"--delta-file", deltaFile, kAdapter, "connect", "changes Item"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(std::filesystem::status(deltaFile).permissions(), given);
    }
}

// The adapter refuses a connection on a thread without COM; under the host
// it connects, since the host initialises COM on its thread.
TEST_F(DeltaFileTest, TheHostInitialisesComForTheAdapter) {
    std::thread withoutCom([] {
        ZTXAdapterLibrary library;
        std::string error;
        ASSERT_TRUE(library.Load(kAdapter, &error)) << error;
        std::unique_ptr<ZTXAdapter> adapter(library.NewAdapter());
        ASSERT_NE(adapter, nullptr);
        ZTXAdapter::gGetError(true);
        EXPECT_EQ(adapter->vNewConnection(u"c", ZTXCollection<ZTXProperty>()), nullptr);
        EXPECT_EQ(ZTXAdapter::gGetError(true).GetVal(0).text,
                  u"COM is not initialised on the host's thread.");
    });
    withoutCom.join();
    const HostOutput run = RunWith({kAdapter, "connect"});
    EXPECT_EQ(run.status, 0) << run.err;
}

TEST_F(DeltaFileTest, BadInputGivesAMessageAndAnExitStatus) {
    struct Case {
        const char* what;
        std::string fileText;  // "-": no file
        std::vector<std::string> steps;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"missing", "-", {"changes Item"}, 1, "delta.properties cannot be read"},
        {"empty", "", {"changes Item"}, 1, "delta.properties holds no delta property"},
        {"comments only", "# nothing\n\n", {"delta Item"}, 1, "holds no delta property"},
        {"no equals sign",
         "Position\n",
         {"changes Item"},
         1,
         "line 1: \"Position\" is not written NAME=VALUE"},
        {"no name",
         "Position=1\n =3\n",
         {"changes Item"},
         1,
         "line 2: \" =3\" is not written NAME=VALUE"},
        {"undeclared",
         "Colour=red\n",
         {"changes Item"},
         1,
         "line 1: the adapter has no delta property \"Colour\"; it has Position, Batch"},
        {"a value that is no UTF-8",
         "Position=caf\xE9\n",
         {"changes Item"},
         1,
         "line 1: the value of \"Position\" is not UTF-8 text: its byte 4 (0xE9) begins a "
         "character of 3 bytes, but the text ends after 1 of them"},
        {"a name that is no UTF-8",
         "Posit\xFFion=1\n",
         {"changes Item"},
         1,
         "line 1: the name of a delta property is not UTF-8 text: its byte 6 (0xFF) begins no "
         "character"},
        {"a value holding a NUL byte",
         std::string("Batch=2\nPosition=1\0junk\n", 24),
         {"changes Item"},
         1,
         "line 2: the value of \"Position\" holds a NUL byte (its byte 2), which no text holds"},
        {"a name holding a NUL byte",
         std::string("Posi\0tion=1\n", 12),
         {"changes Item"},
         1,
         "line 1: the name of a delta property holds a NUL byte (its byte 5), which no text "
         "holds"},
        {"given twice",
         "Position=1\nposition=2\n",
         {"changes Item"},
         1,
         "line 2: the delta property \"position\" is given twice"},
        {"a step's stray separator",
         "Position=0\n",
         {"changes Item =2"},
         2,
         "\"=2\" is not written NAME=VALUE"},
        {"a step's undeclared property",
         "Position=0\n",
         {"changes Item Colour=red"},
         1,
         "the adapter has no delta property \"Colour\"; it has Position, Batch"},
        // Refused with the walk of the changes rather than with the delta.
        {"a position past the change log",
         "Position=99\n",
         {"changes Item"},
         1,
         "delta.properties, line 1: Position=99 is refused; the file is left as it was"},
        {"a delta that fails without a reason",
         "Position=0\n",
         {"changes Item Batch=-1"},
         1,
         "the adapter gave no delta and said not why"},
        {"no class",
         "Position=0\n",
         {"changes Batch=1"},
         1,
         "name the class whose changes to list"},
        {"a word that is no class",
         "Position=0\n",
         {"changes Items"},
         2,
         "\"Items\" is not written NAME=VALUE, nor does it name a class of the connection"},
    };
    for (const Case& c : cases) {
        const std::string deltaFile = folder_.Path() + "/delta.properties";
        std::filesystem::remove(deltaFile);
        if (c.fileText != "-") {
            folder_.Write("delta.properties", c.fileText);
        }
        std::vector<std::string> arguments = {"--delta-file", deltaFile, kAdapter, "connect"};
        arguments.insert(arguments.end(), c.steps.begin(), c.steps.end());
        const HostOutput run = RunWith(arguments);
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << "\n" << run.err;
        if (c.fileText != "-") {
            EXPECT_EQ(Read(deltaFile), c.fileText) << c.what << ": a refused file stays";
        }
    }
}

TEST_F(DeltaFileTest, CommandLinesAndRegistryFilesTheHostCannotUse) {
    // None of these may hold the host: a pipe would wait for a writer, and
    // /dev/zero would be read until memory runs out.
    const std::string pipe = folder_.Path() + "/pipe.delta";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string zero = folder_.Path() + "/zero.delta";
    std::filesystem::create_symlink("/dev/zero", zero);
    const std::string large =
        folder_.Write("large.delta", "Position=0\n# " + std::string(64 << 10, 'x') + "\n");
    struct Case {
        const char* what;
        std::string registry;  // "-": the one named before
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"no delta file named", "-", {"--delta-file"}, 2, "--delta-file wants a file"},
        {"an empty delta file name",
         "-",
         {"--delta-file", "", kAdapter},
         2,
         "--delta-file wants a file"},
        {"a folder for a delta file",
         "-",
         {"--delta-file", folder_.Path(), kAdapter, "connect", "changes Item"},
         1,
         ": is a folder, not a delta file"},
        {"a named pipe for a delta file",
         "-",
         {"--delta-file", pipe, kAdapter, "connect", "changes Item"},
         1,
         "pipe.delta: is a named pipe, not a delta file"},
        {"a link to /dev/zero for a delta file",
         "-",
         {"--delta-file", zero, kAdapter, "connect", "changes Item"},
         1,
         "zero.delta: is a device, not a delta file"},
        {"a delta file too large to be one",
         "-",
         {"--delta-file", large, kAdapter, "connect", "changes Item"},
         1,
         "large.delta holds more than 65536 bytes: it is no delta file"},
        {"an option text with stray separators",
         "-",
         {kAdapter, "connect-text \"/Position:1 // ;; /\""},
         1,
         "The connection was not opened"},
        {"a registry file that is not there",
         folder_.Path() + "/none.reg",
         {kAdapter},
         1,
         "none.reg (ZTX_REGISTRY_FILE) cannot be read"},
        {"a folder for a registry file",
         folder_.Path(),
         {kAdapter},
         1,
         "(ZTX_REGISTRY_FILE) cannot be read"},
        {"a malformed registry file",
         folder_.Write("bad.reg", "REGEDIT4\n"),
         {kAdapter},
         1,
         "bad.reg (ZTX_REGISTRY_FILE): "},
    };
    for (const Case& c : cases) {
        if (c.registry != "-") {
            setenv(com::kRegistryFileVariable, c.registry.c_str(), 1);
        }
        const HostOutput run = RunWith(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << "\n" << run.err;
        EXPECT_EQ(run.out.find("Changes"), std::string::npos) << c.what;
    }
}

TEST(DeltaFileHelp, TellsTheDeltaFileAndTheStepForms) {
    const HostOutput run = RunWith({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* told : {"[--delta-file FILE]", "--delta-file FILE holds delta properties",
                             "  delta [CLASS] [NAME=VALUE]...", "  changes [CLASS] [NAME=VALUE]...",
                             "ZTX_REGISTRY_FILE"}) {
        EXPECT_NE(run.out.find(told), std::string::npos) << told;
    }
}

}  // namespace
