#include "KCFile.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

bool IsKind(const std::string& path, mode_t kind) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == kind;
}

void List(const std::string& folder, const std::string& pattern, bool recursive,
          std::vector<std::string>& found) {
    // Closed however the listing ends, also when it runs out of memory.
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), &::closedir);
    if (directory == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(directory.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string path = folder + "/" + name;
        if (IsKind(path, S_IFDIR)) {
            if (recursive) {
                List(path, pattern, recursive, found);
            }
        } else if (::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0) {
            found.push_back(path);
        }
    }
}

}  // namespace

bool KCFile::Exists(const KCString& path) {
    return !path.empty() && IsKind(path.AsUTF8(), S_IFREG);
}

bool KCDirectory::Exists(const KCString& path) {
    return !path.empty() && IsKind(path.AsUTF8(), S_IFDIR);
}

KCDirectory::KCDirectory(const KCString& folder, bool recursive)
    : folder_(folder), recursive_(recursive) {}

std::vector<KCString> KCDirectory::GetFileNames(const KCString& pattern) const {
    std::string folder = folder_.AsUTF8();
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    std::vector<std::string> found;
    List(folder, pattern.AsUTF8(), recursive_, found);
    std::sort(found.begin(), found.end());
    std::vector<KCString> paths;
    paths.reserve(found.size());
    for (const std::string& path : found) {
        paths.push_back(KCString::FromUTF8(path));
    }
    return paths;
}
