/*
 * Reads the version entries that a library file carries in a note and loads such a library to make
 * its adapter. The fixture gives a test its own folder, where damaged copies of the test adapter's
 * bytes are written and then read back by path. Parsing is also tested on bare byte strings,
 * without a file. Loading follows a fixed order: load, make the adapter, destroy the adapter,
 * unload.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "ZTXAdapter.h"
#include "ZTXAdapterLibrary.h"
#include "ZTXTempFolder.h"
#include "ZTXVersionInfo.h"

namespace {

std::vector<char> FileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, not an error, so callers check the size.
    return std::vector<char>(std::istreambuf_iterator<char>(file), {});
}

class ZTXLoaderTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so no test writes to a path that
    // starts at the root.
    void SetUp() override { ASSERT_FALSE(folder_.Path().empty()); }

    std::string Write(const std::string& name, const std::vector<char>& bytes) {
        // The length is passed along because the bytes may hold NULs, and a C string would end at
        // the first.
        return folder_.Write(name, std::string_view(bytes.data(), bytes.size()));
    }

    ztxtest::TempFolder folder_;
};

TEST_F(ZTXLoaderTest, VersionInfoIsReadFromTheFile) {
    ZTXVersionInfo info;
    std::string error;
    ASSERT_TRUE(info.Read(ZTX_TEST_ADAPTER_PATH, &error)) << error;
    ASSERT_EQ(info.GetEntries().size(), 2u);
    EXPECT_EQ(info.GetEntries()[0].first, "ZTXAdapterName");
    ASSERT_NE(info.Find("ZTXAdapterName"), nullptr);
    EXPECT_EQ(*info.Find("ZTXAdapterName"), "TestModule");
    EXPECT_EQ(*info.Find("DllDependencies"), "libother.so");
    EXPECT_EQ(info.Find("FileVersion"), nullptr);

    // A library without the note has no entries.
    ASSERT_TRUE(info.Read(ZTX_LIBRARY_PATH, &error)) << error;
    // The same object is read a second time, so the two entries of the first library must be gone
    // as well.
    EXPECT_TRUE(info.GetEntries().empty());
}

TEST_F(ZTXLoaderTest, FilesThatAreNoSoundElfAreRefused) {
    const std::vector<char> library = FileBytes(ZTX_TEST_ADAPTER_PATH);
    // The slices below take 64 bytes and half of the file by iterator arithmetic, which needs a
    // file at least that long.
    ASSERT_GT(library.size(), 4096u);
    struct Case {
        std::string name;
        std::vector<char> bytes;
        const char* error;  // a part of the message; null: read without entries
    };
    // 64 bytes are exactly an ELF64 header, so that copy passes as ELF and fails where the header
    // points to a section table beyond the end.
    std::vector<Case> cases = {
        {"text", {'h', 'e', 'l', 'l', 'o'}, "no ELF file"},
        {"empty", {}, "no ELF file"},
        {"header only", {library.begin(), library.begin() + 64}, "section table"},
        {"first half", {library.begin(), library.begin() + library.size() / 2}, "section table"},
    };
    // A note whose description runs past its section.
    std::vector<char> badNote = library;
    // An ELF note starts with three 4-byte fields, name size, description size and type, and then
    // the name. The pattern is a name size of 4 in little-endian order, which counts "ZTX" with
    // its NUL.
    const char pattern[] = {4, 0, 0, 0};
    for (std::size_t at = 0; at + 16 <= badNote.size(); ++at) {
        // The size at offset 0 and the name at offset 12 must both match, as four bytes of 4, 0,
        // 0, 0 alone can occur anywhere. If no note matched, the copy would stay readable and the
        // "bad note" case would fail.
        if (std::memcmp(&badNote[at], pattern, 4) == 0 &&
            std::memcmp(&badNote[at + 12], "ZTX", 4) == 0) {
            // The value is near the top of 32 bits, so a bounds check that added 256 or more to it
            // in 32 bits would wrap round to a small number.
            const std::uint32_t huge = 0xFFFFFF00u;
            std::memcpy(&badNote[at + 4], &huge, 4);
            break;
        }
    }
    cases.push_back({"bad note", badNote, "malformed"});
    std::vector<char> wrongClass = library;
    // Byte 4 of an ELF file is its class. The rest of the copy is unchanged, so the refusal can
    // come from this byte alone.
    wrongClass[4] = 1;  // ELFCLASS32
    cases.push_back({"32-bit", wrongClass, "64-bit"});

    for (const Case& c : cases) {
        ZTXVersionInfo info;
        std::string error;
        EXPECT_FALSE(info.Read(Write(c.name, c.bytes), &error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
    ZTXVersionInfo info;
    std::string error;
    EXPECT_FALSE(info.Read(folder_.Path() + "/missing.so", &error));
    EXPECT_NE(error.find("no such file"), std::string::npos) << error;
}

TEST(ZTXVersionInfo, EntriesAreKeyValueTextsEndedByNul) {
    struct Case {
        std::string bytes;
        bool ok;
        std::size_t entries;
    };
    // The lengths are given because the texts hold NULs. "a=b\0c=\0" is 7 bytes and two entries,
    // the second with an empty value; empty texts are skipped. A last text without its NUL is an
    // error, and so is a text without "=", but entries read before the error stay, hence the count
    // of 1 in the last case.
    const Case cases[] = {
        {std::string("a=b\0c=\0", 7), true, 2},
        {std::string("\0\0", 2), true, 0},
        {std::string(), true, 0},
        {std::string("a=b", 3), false, 0},
        {std::string("a=b\0novalue\0", 12), false, 1},
    };
    for (const Case& c : cases) {
        ZTXVersionInfo info;
        EXPECT_EQ(info.ParseEntries(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                    c.bytes.size()),
                  c.ok);
        EXPECT_EQ(info.GetEntries().size(), c.entries);
    }
}

TEST_F(ZTXLoaderTest, LoadsALibraryAndMakesItsAdapter) {
    ZTXAdapterLibrary library;
    std::string error;
    ASSERT_TRUE(library.Load(ZTX_TEST_ADAPTER_PATH, &error)) << error;
    // A second load is refused and must leave the first in place, since the adapter below is made
    // from it.
    EXPECT_FALSE(library.Load(ZTX_TEST_ADAPTER_PATH, &error));
    EXPECT_NE(error.find("loaded already"), std::string::npos);
    {
        // The inner scope destroys the adapter before Unload, because code of the library must not
        // be needed after it is gone.
        std::unique_ptr<ZTXAdapter> adapter(library.NewAdapter());
        ASSERT_NE(adapter, nullptr);
        EXPECT_EQ(adapter->GetName(), u"TestModule");
        EXPECT_EQ(ZTXAdapter::gGetInstance(u"TestModule"), adapter.get());
    }
    // The destroyed adapter must have left the lookup by name, or callers would get a dangling
    // pointer.
    EXPECT_EQ(ZTXAdapter::gGetInstance(u"TestModule"), nullptr);
    library.Unload();
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(library.NewAdapter(), nullptr);
}

TEST_F(ZTXLoaderTest, LibrariesThatAreNoAdaptersAreRefused) {
    struct Case {
        std::string path;
        const char* error;
    };
    // The cases fail at successive steps: no file, a file that the system's loader rejects, and a
    // real library that lacks the function to make an adapter.
    const Case cases[] = {
        {folder_.Path() + "/missing.so", "no such file"},
        {Write("text.so", {'n', 'o'}), "cannot be loaded"},
        {ZTX_LIBRARY_PATH, "exports no DllNewAdapter"},
    };
    for (const Case& c : cases) {
        ZTXAdapterLibrary library;
        std::string error;
        EXPECT_FALSE(library.Load(c.path, &error)) << c.path;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // This matters most for the last case, where the library itself is sound and yet must not
        // count as loaded.
        EXPECT_FALSE(library.IsLoaded());
    }
}

}  // namespace
