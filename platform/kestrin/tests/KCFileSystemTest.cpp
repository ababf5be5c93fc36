/*
 * Checks splitting text at separators, taking paths apart and putting them together, and reading
 * and listing files. The tokenizer and path tests need no files of their own, while the directory
 * tests build a fresh folder for each test and remove it afterwards. That folder holds names
 * chosen to mislead, such as a folder called sub.dll and a hidden file, so that matching by name
 * alone would give wrong lists.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KCFile.h"
#include "KCPath.h"
#include "KCTokenizer.h"

namespace {

// Plain strings let a whole list be compared with literals in one check.
std::vector<std::u16string> Texts(const std::vector<KCString>& strings) {
    std::vector<std::u16string> texts;
    for (const KCString& s : strings) {
        texts.push_back(s.str());
    }
    return texts;
}

TEST(KCTokenizer, PiecesBetweenSeparators) {
    struct Case {
        const char16_t* text;
        std::vector<std::u16string> pieces;
    };
    // Each character of the second argument separates by itself. Empty pieces are dropped, so a
    // text of separators alone gives no pieces, but blanks around a piece are kept.
    const Case cases[] = {
        {u"", {}},
        {u";,;", {}},
        {u"a", {u"a"}},
        {u"/a/b;c,d", {u"/a/b", u"c", u"d"}},
        {u";;a,,b;", {u"a", u"b"}},
        {u" a ; b ", {u" a ", u" b "}},
        {u"x\u00e9y;\u4e2d", {u"x\u00e9y", u"\u4e2d"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Texts(KCTokenizer(KCString(c.text), KCString(u";,")).Tokenize()), c.pieces)
            << KCString(c.text).AsUTF8();
    }
}

TEST(KCPath, PartsOfAPath) {
    struct Case {
        const char16_t* path;
        bool absolute;
        const char16_t* directory;
        const char16_t* fileName;
        const char16_t* extension;
    };
    // The extension is what follows the last dot of the file name, so the dot in the folder a.b
    // doesn't count and archive.tar.gz gives gz. Backslash and drive letter have no meaning here:
    // C:\\DQX is one relative file name.
    const Case cases[] = {
        {u"/opt/ztx/lib/Orders.dll", true, u"/opt/ztx/lib/", u"Orders.dll", u"dll"},
        {u"lib/Orders.DLL", false, u"lib/", u"Orders.DLL", u"DLL"},
        {u"Orders", false, u"", u"Orders", u""},
        {u"/opt/a.b/Orders", true, u"/opt/a.b/", u"Orders", u""},
        {u"/opt/DQX/", true, u"/opt/DQX/", u"", u""},
        {u"archive.tar.gz", false, u"", u"archive.tar.gz", u"gz"},
        {u"C:\\DQX", false, u"", u"C:\\DQX", u""},
        {u"", false, u"", u"", u""},
    };
    for (const Case& c : cases) {
        const KCPath path{KCString(c.path)};
        SCOPED_TRACE(KCString(c.path).AsUTF8());
        EXPECT_FALSE(path.HasDrive());
        EXPECT_TRUE(path.GetDrive().empty());
        EXPECT_EQ(path.IsAbsolute(), c.absolute);
        EXPECT_EQ(path.GetDirectory(), c.directory);
        EXPECT_EQ(path.GetFileName(), c.fileName);
        EXPECT_EQ(path.GetExtension(), c.extension);
    }
}

TEST(KCPath, PutTogether) {
    // A slash is put in only where one is missing, and an empty folder adds none, since that would
    // turn a relative name into an absolute path.
    EXPECT_EQ(KCPath(KCString(u"/opt/ztx"), KCString(u"dqx.lst")).GetPath(), u"/opt/ztx/dqx.lst");
    EXPECT_EQ(KCPath(KCString(u"/opt/ztx/"), KCString(u"DQX")).GetPath(), u"/opt/ztx/DQX");
    EXPECT_EQ(KCPath(KCString(), KCString(u"DQX")).GetPath(), u"DQX");

    KCPath library(KCString(u"/opt/ztx/libZTXA10-Tivano.so"));
    library.SetFileName(KCString(u"dqx.lst"));
    EXPECT_EQ(library.GetPath(), u"/opt/ztx/dqx.lst");
    // Drives don't exist on this platform, so setting one leaves the path unchanged.
    library.SetDrive(KCString(u"C:"));
    EXPECT_EQ(library.GetPath(), u"/opt/ztx/dqx.lst");

    KCPath relative(KCString(u"managers/../DQX"));
    // Changing the directory only puts the folder in front of a relative path; the dots stay in
    // the text until GetCompletePath resolves them. An absolute path, as tested next, is left as
    // it is.
    relative.ChangeDirectory(KCString(u"/opt/ztx/"));
    EXPECT_EQ(relative.GetPath(), u"/opt/ztx/managers/../DQX");
    EXPECT_EQ(relative.GetCompletePath(), u"/opt/ztx/DQX");

    KCPath absolute(KCString(u"/srv/DQX"));
    absolute.ChangeDirectory(KCString(u"/opt/ztx"));
    EXPECT_EQ(absolute.GetPath(), u"/srv/DQX");
}

TEST(KCPath, CompletePathResolvesDotsAndTheCurrentFolder) {
    struct Case {
        const char16_t* path;
        const char16_t* complete;
    };
    // Going up from the root stays at the root: /opt/ztx is two folders deep, so the third step up
    // has no effect and /DQX remains.
    const Case cases[] = {
        {u"/opt//ztx/./DQX/", u"/opt/ztx/DQX"},
        {u"/opt/ztx/../../../DQX", u"/DQX"},
        {u"/", u"/"},
        {u"/..", u"/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KCPath(KCString(c.path)).GetCompletePath(), c.complete)
            << KCString(c.path).AsUTF8();
    }
    const KCString current = KCString::FromUTF8(std::filesystem::current_path().string());
    EXPECT_EQ(KCPath(KCString(u"DQX/./Orders.dll")).GetCompletePath(),
              KCPath(current, KCString(u"DQX/Orders.dll")).GetCompletePath());
}

class KCDirectoryTest : public testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep runs that happen at the same time apart, and
        // whatever an earlier run left under the same name is removed first.
        root_ = std::filesystem::temp_directory_path() /
                ("kcdir-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "sub.dll");
        for (const char* name :
             {"b.dll", "a.DLL", "c.txt", ".hidden.dll", "sub.dll/d.dll", "\xc3\xa9t\xc3\xa9.dll"}) {
            std::ofstream(root_ / name) << "x";
        }
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    KCString Root() const { return KCString::FromUTF8(root_.string()); }
    KCString At(const char* name) const { return KCString::FromUTF8((root_ / name).string()); }

    std::filesystem::path root_;
};

TEST_F(KCDirectoryTest, ExistsTellsFilesFromFolders) {
    EXPECT_TRUE(KCFile::Exists(At("b.dll")));
    EXPECT_FALSE(KCFile::Exists(At("sub.dll")));
    EXPECT_FALSE(KCFile::Exists(At("missing.dll")));
    EXPECT_FALSE(KCFile::Exists(KCString()));
    EXPECT_TRUE(KCDirectory::Exists(Root()));
    EXPECT_TRUE(KCDirectory::Exists(At("sub.dll")));
    EXPECT_FALSE(KCDirectory::Exists(At("b.dll")));
    EXPECT_FALSE(KCDirectory::Exists(At("missing")));
}

// Only a regular file within the bound is read; anything else is told by
// its kind, and none of it waits or reads without end.
TEST_F(KCDirectoryTest, ReadTakesOnlyRegularFilesWithinTheBound) {
    std::ofstream(root_ / "ten") << "0123456789";
    std::ofstream(root_ / "empty").flush();
    // Nobody writes to this pipe, so a plain open for reading would block and the test would hang.
    ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
    // Reading /dev/zero has no end, so it must be told apart by its kind before any reading
    // starts.
    std::filesystem::create_symlink("/dev/zero", root_ / "zero");
    std::filesystem::create_symlink(root_ / "gone", root_ / "dangling");
    std::filesystem::create_symlink(root_ / "ten", root_ / "link");
    // A socket's path must fit its address, so it lies near the root.
    const std::string socketPath = "/tmp/kcfile-" + std::to_string(::getpid()) + ".sock";
    ::unlink(socketPath.c_str());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying one byte less than the array holds keeps the closing zero that the empty initializer
    // put there.
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    using Contents = KCFile::Contents;
    struct Case {
        const char* what;
        KCString path;
        std::size_t limit;
        Contents::Outcome outcome;
        KCFileKind kind;
        std::string bytes;
    };
    // The bound is inclusive: ten bytes pass with a limit of 10 and fail with 9, and a file that
    // is too large yields no bytes at all. Files under /proc report a size of 0 although they have
    // content, so the limit has to be applied to the bytes read and not only to the reported size.
    const Case cases[] = {
        {"a file as large as the bound", At("ten"), 10, Contents::kRead, KCFileKind::kFile,
         "0123456789"},
        {"a link to a file", At("link"), 100, Contents::kRead, KCFileKind::kFile, "0123456789"},
        {"an empty file", At("empty"), 0, Contents::kRead, KCFileKind::kFile, ""},
        {"a byte beyond the bound", At("ten"), 9, Contents::kTooLarge, KCFileKind::kFile, ""},
        {"a file whose size is not told", KCString(u"/proc/self/status"), 16, Contents::kTooLarge,
         KCFileKind::kFile, ""},
        {"a folder", At("sub.dll"), 100, Contents::kNotAFile, KCFileKind::kFolder, ""},
        {"a pipe", At("pipe"), 100, Contents::kNotAFile, KCFileKind::kPipe, ""},
        {"a link to /dev/zero", At("zero"), 100, Contents::kNotAFile, KCFileKind::kDevice, ""},
        {"a socket", KCString::FromUTF8(socketPath), 100, Contents::kNotAFile, KCFileKind::kSocket,
         ""},
        {"a link that leads nowhere", At("dangling"), 100, Contents::kNotAFile,
         KCFileKind::kBrokenLink, ""},
        {"nothing", At("missing"), 100, Contents::kMissing, KCFileKind::kNothing, ""},
        {"no path", KCString(), 100, Contents::kMissing, KCFileKind::kNothing, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Contents contents = KCFile::Read(c.path, c.limit);
        EXPECT_EQ(contents.outcome, c.outcome);
        EXPECT_EQ(contents.kind, c.kind);
        // KindOf must agree with Read on each path, links included: a link is told by what it
        // leads to, or as broken.
        EXPECT_EQ(KCFile::KindOf(c.path), c.kind);
        EXPECT_EQ(contents.bytes, c.bytes);
    }
    ::close(listener);
    ::unlink(socketPath.c_str());
}

TEST_F(KCDirectoryTest, ListsMatchingFilesInOrder) {
    const std::vector<std::u16string> all = Texts(KCDirectory(Root(), false).GetFileNames(u"*"));
    // Hidden files and the folder sub.dll are left out even for the pattern *, and d.dll is
    // missing because subfolders weren't asked for.
    const std::vector<std::u16string> expected = {
        At("a.DLL").str(), At("b.dll").str(), At("c.txt").str(), At("\xc3\xa9t\xc3\xa9.dll").str()};
    EXPECT_EQ(all, expected);
    // Patterns are case-sensitive, so a.DLL doesn't match.
    EXPECT_EQ(Texts(KCDirectory(Root(), false).GetFileNames(u"*.dll")),
              (std::vector<std::u16string>{At("b.dll").str(), At("\xc3\xa9t\xc3\xa9.dll").str()}));
    // With subfolders included, the pattern is applied to the file name alone, which is how
    // sub.dll/d.dll matches ?.dll.
    EXPECT_EQ(Texts(KCDirectory(Root(), true).GetFileNames(u"?.dll")),
              (std::vector<std::u16string>{At("b.dll").str(), At("sub.dll/d.dll").str()}));
    // A missing folder gives an empty list and not an error.
    EXPECT_TRUE(KCDirectory(At("missing"), false).GetFileNames(u"*").empty());
    EXPECT_EQ(KCDirectory(Root() + u"/", false).GetFileNames(u"b*").size(), 1u);
}

}  // namespace
