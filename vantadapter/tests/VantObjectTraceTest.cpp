// The object trace file, and objects that hold references on themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "ObjectStandin.h"
#include "VantTraceFile.h"
#include "ZTXTempFolder.h"
#include "ZTXTransaction.h"

namespace {

// Takes lowercase digits only, so an address written with capitals would be cut at its first
// capital letter.
bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The lines of a trace with each address replaced by <n>, n counting the
// objects in the order they first appear; an object's address that is
// used again after it was removed from memory counts as a new one.
std::vector<std::string> Normalised(const std::string& text) {
    // Maps an address as it stands in the text to its placeholder. Entries are erased on removal
    // while the object counter only grows, so a number is not given twice within one call.
    std::map<std::string, std::string> names;
    int objects = 0;
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::string out;
        std::vector<std::string> seen;
        // The loop head does not advance i. An address moves it past its last digit, any other
        // character moves it by one.
        for (std::size_t i = 0; i < line.size();) {
            if (line.compare(i, 2, "0x") == 0) {
                std::size_t end = i + 2;
                while (end < line.size() && IsHexDigit(line[end])) {
                    ++end;
                }
                const std::string address = line.substr(i, end - i);
                // emplace leaves a known address alone, so only a new one takes the next number.
                // Two addresses in the order a, b, a come out as <1>, <2>, <1>.
                auto [entry, added] = names.emplace(address, "");
                if (added) {
                    entry->second = "<" + std::to_string(++objects) + ">";
                }
                out += entry->second;
                seen.push_back(address);
                i = end;
            } else {
                out += line[i++];
            }
        }
        // The names are dropped only after the whole line is rewritten, so the removal line still
        // carries the object's old number and a later use of the address gets a new one.
        if (out.ends_with(" is removed from memory.")) {
            for (const std::string& address : seen) {
                names.erase(address);
            }
        }
        lines.push_back(out);
    }
    return lines;
}

class VantObjectTraceTest : public vanttest::ObjectTest {
  protected:
    void SetUp() override {
        // A failure here returns before the base class is set up and gtest skips the test body,
        // but TearDown still runs.
        ASSERT_FALSE(folder_.Path().empty());
        ObjectTest::SetUp();
        glbDebugObjectFile.ResetForTesting(KCString::FromUTF8(folder_.Path()).str());
    }
    void TearDown() override {
        // The trace file object is global and outlives the fixture, so it must not keep pointing
        // at this test's folder.
        glbDebugObjectFile.ResetForTesting(u"");
        ObjectTest::TearDown();
    }

    std::string Path() const { return folder_.Path() + "/ZTXVantAdapterDebugObject.txt"; }
    // Reads the file afresh on each call, with numbering starting at <1> again. A file that does
    // not exist gives an empty list. The file is read while the adapter may still be writing it,
    // so the tests rely on lines reaching it as they are traced.
    std::vector<std::string> Lines() const {
        std::ifstream file(Path());
        std::stringstream text;
        text << file.rdbuf();
        return Normalised(text.str());
    }

    ztxtest::TempFolder folder_;
};

TEST_F(VantObjectTraceTest, WithoutLoggingNoTraceIsMade) {
    SetMode(u"ByRecord");
    ZTXObject holder = Found(u"Holder", 10);
    ASSERT_TRUE(holder.SetData(u"number", ZTXData(1)).IsSuccess());
    // Dropping the handle before the check covers the removal of the object too, which would be
    // traced if logging were on.
    holder = ZTXObject();
    EXPECT_FALSE(std::ifstream(Path()).good());
}

TEST_F(VantObjectTraceTest, ObjectsSayWhatTheyDo) {
    SetMode(u"ByRecord");
    SetLogging(u"All");
    {
        // Declared before holder and so destroyed after it, which is why the expected trace
        // removes Holder before Owner.
        ZTXObject owner = New(u"Owner");
        ASSERT_TRUE(owner.SetData(u"code", ZTXData(u"O-9")).IsSuccess());
        ZTXObject holder = Found(u"Holder", 11);
        EXPECT_EQ(holder.GetData(u"number"), ZTXData(8));
        ASSERT_TRUE(holder.SetForeignKey(ForeignKey(u"Holder", u"owner"), owner).IsSuccess());
        ASSERT_TRUE(holder.SetData(u"number", ZTXData(9)).IsSuccess());
        ASSERT_TRUE(holder.SetData(u"text", ZTXData(u"t")).IsSuccess());
    }
    SetMode(u"Direct");
    {
        ZTXObject direct = Found(u"Holder", 10);
        EXPECT_EQ(direct.GetData(u"code"), ZTXData(u"H-1"));
    }
    // The comparison is exact in order and number. Blank lines of the trace are kept as empty
    // strings, so they have to be listed as well.
    const std::vector<std::string> expected = {
        "Owner.NewObject: <1>",
        "Set Owner(<1>).code = O-9",
        "",
        "Holder.FindObject: <2>",
        "Holder(<2>).cls: 10",
        "Holder(<2>).code: H-2",
        "Holder(<2>).id: 11",
        "",
        "Get Holder(<2>).number --> 8",
        "Set Holder(<2>).FK_owner = Owner(<1>) : code = \"O-9\"",
        "Set Holder(<2>).number = 9",
        // The second change reads the writable values not read yet.
        "Holder(<2>).Synchronize",
        "Holder(<2>).bytes: ",
        "Holder(<2>).clock: ",
        "Holder(<2>).count: ",
        "Holder(<2>).day: ",
        "Holder(<2>).flag: ",
        "Holder(<2>).level: ",
        "Holder(<2>).moment: ",
        "Holder(<2>).momentEx: ",
        "Holder(<2>).money: ",
        "Holder(<2>).real: ",
        "Holder(<2>).serial: ",
        "Holder(<2>).span: ",
        "Holder(<2>).text: ",
        "Get Holder(<2>).text --> ",
        "Set Holder(<2>).text = t",
        "Holder(<2>) is removed from memory.",
        "Owner(<1>) is removed from memory.",
        // Direct mode caches nothing, and reads at once.
        "Get Holder(<3>).code --> H-1",
        "Holder(<3>) is removed from memory.",
    };
    const std::vector<std::string> lines = Lines();
    EXPECT_EQ(lines, expected);
}

TEST_F(VantObjectTraceTest, TheTraceFileLiesBesideTheLibrary) {
    glbDebugObjectFile.ResetForTesting(u"");
    const std::string beside =
        KCString(VantAdapter::GetAdapterPath() + u"ZTXVantAdapterDebugObject.txt").AsUTF8();
    // Only the first line is checked below, so a file left by an earlier run must not supply it.
    std::remove(beside.c_str());
    SetLogging(u"All");
    New(u"Owner");
    std::ifstream file(beside);
    std::string first;
    // An EXPECT and not an ASSERT, so that the file is still deleted at the end when the read
    // fails.
    EXPECT_TRUE(std::getline(file, first));
    EXPECT_EQ(Normalised(first), std::vector<std::string>{"Owner.NewObject: <1>"});
    std::remove(beside.c_str());
}

TEST_F(VantObjectTraceTest, ATraceFileThatCannotBeOpenedIsSaidOnceAndObjectsWorkOn) {
    glbDebugObjectFile.ResetForTesting(u"/nonexistent-ztx-folder/");
    SetMode(u"ByRecord");
    SetLogging(u"All");
    ZTXObject first = New(u"Owner");
    // Takes the warning out, so that the second TakeErrors below shows that later traced actions
    // do not report it again.
    const ZTXStatus said = TakeErrors();
    ASSERT_EQ(said.GetNbStatus(), 1u);
    EXPECT_EQ(said.GetSeverity(), ZTX::kWarning);
    EXPECT_NE(said.GetVal(0).text.find(u"/nonexistent-ztx-folder/ZTXVantAdapterDebugObject.txt"),
              ZTXString::npos);
    ZTXObject second = Found(u"Holder", 10);
    EXPECT_TRUE(second.SetData(u"number", ZTXData(3)).IsSuccess());
    EXPECT_TRUE(Vant(second).SaveNow().IsSuccess());
    EXPECT_TRUE(TakeErrors().IsSuccess());
    // Finding the holder again and reading 3 shows that the change was kept although nothing could
    // be traced.
    EXPECT_EQ(Found(u"Holder", 10).GetData(u"number"), ZTXData(3));
}

TEST_F(VantObjectTraceTest, AnObjectThatRefersToItselfGoesWithTheLastOutsideHandle) {
    SetMode(u"ByRecord");
    SetLogging(u"All");
    ZTXObject line = New(u"Line");
    ASSERT_TRUE(line.SetForeignKey(ForeignKey(u"Line", u"holder"), line).IsSuccess());
    // A second outside handle. With the object's reference on itself, three references now hold
    // it.
    ZTXObject other = line;
    const std::string removed = "Line(<1>) is removed from memory.";
    line = ZTXObject();
    std::vector<std::string> lines = Lines();
    // Emptying one handle must not remove the object, since other still holds it.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), removed), 0);
    other = ZTXObject();
    lines = Lines();
    // Only the object's own reference is left by now. A plain count would stay at one and keep the
    // object for good, so the removal line shows that this reference is discounted.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), removed), 1);
}

TEST_F(VantObjectTraceTest, SavesAndDeletionsAreTraced) {
    SetMode(u"Batch");
    SetLogging(u"All");
    {
        // Declared before the objects, so it outlives them within the block.
        ZTXTransaction transaction(*connection_, u"");
        ASSERT_TRUE(transaction.Begin().IsSuccess());
        ZTXObject owner = New(u"Owner");
        ASSERT_TRUE(owner.SetData(u"code", ZTXData(u"O-8")).IsSuccess());
        ASSERT_TRUE(owner.Save().IsSuccess());
        ZTXObject holder = Class(u"Holder").GetObject(0, {ZTXData(11)}, ZTX::SearchScope(3));
        ASSERT_TRUE(holder.Delete().IsSuccess());
        ASSERT_TRUE(transaction.Rollback().IsSuccess());
    }
    const std::vector<std::string> lines = Lines();
    // The rollback takes back no trace lines: the save and the deletion stay listed, followed by
    // the removals in reverse order of declaration.
    const std::vector<std::string> expected = {
        "Owner.NewObject: <1>",
        "Set Owner(<1>).code = O-8",
        "Owner(<1>).SaveObject()",
        "",
        "",
        "Holder.FindObject: <2>",
        "Holder(<2>).cls: 10",
        "Holder(<2>).code: H-2",
        "Holder(<2>).id: 11",
        "",
        "Holder(<2>).Delete()",
        "",
        "Holder(<2>) is removed from memory.",
        "Owner(<1>) is removed from memory.",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(VantObjectTraceTest, ConnectionsOnTwoThreadsShareTheFileLineByLine) {
    SetMode(u"ByRecord");
    SetLogging(u"All");
    VantConnection& other = Other();
    other.SetConnectionProperty(u"BufferingMode", ZTXData(u"ByRecord"));
    other.SetConnectionProperty(u"Logging", ZTXData(u"All"));
    other.UpdateProperties();
    constexpr int kObjects = 25;
    // Both threads are ready before either opens the file.
    std::barrier start(2);
    auto work = [&start](VantConnection& connection, const char16_t* code) {
        ZTXClass* owners = connection.GetClassP(u"Owner", true);
        // Reached even when the class was not found. The null check sits in the loop condition
        // because returning early would leave the other thread waiting at the barrier for ever.
        start.arrive_and_wait();
        for (int i = 0; owners != nullptr && i < kObjects; ++i) {
            // The handle ends with each round, so a round writes three lines: creation, change and
            // removal.
            ZTXObject owner = owners->NewObject();
            owner.SetData(u"code", ZTXData(code));
        }
    };
    // std::thread copies its arguments, so the connection has to be wrapped to arrive as a
    // reference.
    std::thread first(work, std::ref(*connection_), u"A");
    std::thread second(work, std::ref(other), u"B");
    first.join();
    second.join();
    // Each line whole, whichever object it names.
    std::map<std::string, int> kinds;
    for (std::string line : Lines()) {
        const std::size_t open = line.find('<');
        if (open != std::string::npos) {
            // Object numbers depend on how the threads interleave, so they are cut out: "Set
            // Owner(<7>).code = A" becomes "Set Owner().code = A".
            line.erase(open, line.find('>', open) - open + 1);
        }
        ++kinds[line];
    }
    // With 25 objects on each thread this makes 50 creations, 25 changes of each code and 50
    // removals, 150 lines in all. A torn or mixed line would show up as an extra key, a lost one
    // as a lower count.
    EXPECT_EQ(kinds,
              (std::map<std::string, int>{{"Owner.NewObject: ", 2 * kObjects},
                                          {"Set Owner().code = A", kObjects},
                                          {"Set Owner().code = B", kObjects},
                                          {"Owner() is removed from memory.", 2 * kObjects}}));
}

}  // namespace
