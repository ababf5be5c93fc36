// A call-log file of a test's own: named while the object lives, removed
// with it, the call log's state reset on both ends.
#ifndef NXAPI_NXCALLLOGTESTING_H_
#define NXAPI_NXCALLLOGTESTING_H_

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "NXCallLog.h"

class NXCallLogFileForTesting {
  public:
    explicit NXCallLogFileForTesting(const std::string& stem)
        : file_(std::filesystem::temp_directory_path() /
                (stem + "-" + std::to_string(::getpid()) + ".log")) {
        NXResetCallLogForTesting();
        std::filesystem::remove(file_);
        glbLogFileName = KCString::FromUTF8(file_.string());
    }
    ~NXCallLogFileForTesting() {
        glbLogFileName = KCString();
        NXResetCallLogForTesting();
        std::filesystem::remove(file_);
    }
    NXCallLogFileForTesting(const NXCallLogFileForTesting&) = delete;
    NXCallLogFileForTesting& operator=(const NXCallLogFileForTesting&) = delete;

    // The lines after the banner.
    std::vector<std::string> Lines() const {
        std::ifstream in(file_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines.size() > 3 ? std::vector<std::string>(lines.begin() + 3, lines.end())
                                : std::vector<std::string>{};
    }

  private:
    std::filesystem::path file_;
};

#endif  // NXAPI_NXCALLLOGTESTING_H_
