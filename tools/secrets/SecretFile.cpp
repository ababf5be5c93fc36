/*
 * Reads a file's first line as a password: a folder, a file that cannot be opened and an empty
 * file each end with a reason of their own.
 */
#include "SecretFile.h"

#include <filesystem>
#include <fstream>

namespace toolsecrets {

bool ReadSecretFile(const std::string& path, std::string* secret, std::string* error) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        *error = path + ": is a folder, not a file holding a password";
        return false;
    }
    std::ifstream file(path);
    std::string line;
    if (!file) {
        *error = path + ": cannot be read";
        return false;
    }
    if (!std::getline(file, line)) {
        *error = path + ": holds no password";
        return false;
    }
    // getline takes off only the newline, so a line ended by CRLF arrives as "abc\r" and becomes
    // "abc" here.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    *secret = line;
    return true;
}

}  // namespace toolsecrets
