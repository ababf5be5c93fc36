// The files of the call log and the profiling report as the system creates
// them: owner-only, whatever the umask, and appended to.
#include "NXAppendFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "LogFiles.h"

namespace {

namespace fs = std::filesystem;

// The process's umask, set for the length of a test.
class Umask {
  public:
    // umask returns the mask it replaces, so one call both sets the new mask and saves the old one
    // for the destructor.
    explicit Umask(mode_t mask) : previous_(umask(mask)) {}
    ~Umask() { umask(previous_); }

  private:
    mode_t previous_;
};

fs::perms Permissions(const std::string& path) {
    // perms::all is 0777, so set-uid, set-gid and sticky bits stay out of the comparison.
    return fs::status(path).permissions() & fs::perms::all;
}

TEST(AppendFileTest, ANewFileIsTheOwnersAloneWhateverTheUmask) {
    nxtest::ScratchFolder folder;
    // Mask 0 removes nothing, so the file is private only if its creation asks for no group or
    // other bits; 077 would hide such a request.
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        const Umask umask(mask);
        // Each mask needs a new file, since an existing one keeps its permissions. The number is
        // decimal: 022 gives "log-18.txt".
        const std::string path = folder.File("log-" + std::to_string(mask) + ".txt");
        {
            NXAppendFile file(KCString::FromUTF8(path));
            ASSERT_TRUE(file.IsOpen());
            file.Write("password=secret\n");
        }
        EXPECT_EQ(Permissions(path), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(nxtest::ReadFile(path), "password=secret\n");
    }
}

TEST(AppendFileTest, AnExistingFileIsAppendedToAndKeepsItsPermissions) {
    nxtest::ScratchFolder folder;
    const std::string path = folder.File("shared.txt");
    // The temporary stream closes at the end of this statement, so the first line is written
    // before the append.
    std::ofstream(path) << "first\n";
    // 0640 differs from the 0600 of a new file, so a reset of the permissions would show.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    {
        NXAppendFile file(KCString::FromUTF8(path));
        ASSERT_TRUE(file.IsOpen());
        file.Write("second\n");
    }
    EXPECT_EQ(nxtest::ReadFile(path), "first\nsecond\n");
    EXPECT_EQ(Permissions(path),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(AppendFileTest, AFileInAMissingFolderIsNotOpen) {
    nxtest::ScratchFolder folder;
    NXAppendFile file(KCString::FromUTF8(folder.File("missing/log.txt")));
    EXPECT_FALSE(file.IsOpen());
}

}  // namespace
