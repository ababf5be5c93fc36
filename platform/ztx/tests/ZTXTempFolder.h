// A folder of a test's own, removed with all it holds when the test ends.
#ifndef PLATFORM_ZTX_TESTS_ZTXTEMPFOLDER_H_
#define PLATFORM_ZTX_TESTS_ZTXTEMPFOLDER_H_

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace ztxtest {

class TempFolder {
  public:
    TempFolder() {
        char pattern[] = "/tmp/ztx-test-XXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            path_ = pattern;
        }
    }
    ~TempFolder() {
        if (!path_.empty()) {
            std::filesystem::remove_all(path_);
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Empty when no folder could be made.
    const std::string& Path() const { return path_; }
    // Writes a file of the folder; gives its path.
    std::string Write(const std::string& name, std::string_view bytes) const {
        const std::string path = path_ + "/" + name;
        std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
        return path;
    }

  private:
    std::string path_;
};

}  // namespace ztxtest

#endif  // PLATFORM_ZTX_TESTS_ZTXTEMPFOLDER_H_
