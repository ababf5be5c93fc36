/*
 * Answers what a path names, reads regular files whole within a size limit, and lists folders.
 * Paths are turned into UTF-8 for the system calls, and listed names are turned back at the end.
 * KCFile::Read judges the kind from the opened descriptor and falls back on KindOf, which looks at
 * the path, only when opening or fstat fails. KCDirectory::GetFileNames leaves the walk to the
 * recursive List and sorts the result afterwards.
 */
#include "KCFile.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "FileDescriptor.h"

namespace {

bool IsKind(const std::string& path, mode_t kind) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == kind;
}

KCFileKind KindOfMode(mode_t mode) {
    switch (mode & S_IFMT) {
        case S_IFREG:
            return KCFileKind::kFile;
        case S_IFDIR:
            return KCFileKind::kFolder;
        case S_IFIFO:
            return KCFileKind::kPipe;
        case S_IFCHR:
        case S_IFBLK:
            return KCFileKind::kDevice;
        case S_IFSOCK:
            return KCFileKind::kSocket;
        default:
            return KCFileKind::kOther;
    }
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
        // The pattern is not applied to folders: with "*.txt" a recursive listing still enters a
        // subfolder named "data". stat follows links, so a link to a folder counts as one, while a
        // broken link fails the test and is matched by name like a file.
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

KCFileKind KCFile::KindOf(const KCString& path) {
    if (path.empty()) {
        return KCFileKind::kNothing;
    }
    const std::string name = path.AsUTF8();
    struct stat info {};
    if (::stat(name.c_str(), &info) == 0) {
        return KindOfMode(info.st_mode);
    }
    // stat fails on a link whose target is gone, but lstat looks at the link itself and succeeds.
    return ::lstat(name.c_str(), &info) == 0 ? KCFileKind::kBrokenLink : KCFileKind::kNothing;
}

KCFile::Contents KCFile::Read(const KCString& path, std::size_t limit) {
    Contents contents;
    // The kind is taken from what was opened, so that the path cannot
    // change its nature between the look and the reading; opening does not
    // wait for a pipe's writer.
    const win::FileDescriptor file(
        path.empty() ? -1
                     : ::open(path.AsUTF8().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0) {
        // Opening failed, so the path has to explain why. A regular file found there is
        // unreadable, nothing there is missing, and the rest, such as a socket or a broken link,
        // is not a file. An empty path was never opened and ends as missing.
        contents.kind = KindOf(path);
        contents.outcome = contents.kind == KCFileKind::kNothing ? Contents::kMissing
                           : contents.kind == KCFileKind::kFile  ? Contents::kUnreadable
                                                                 : Contents::kNotAFile;
        return contents;
    }
    contents.kind = KindOfMode(info.st_mode);
    if (contents.kind != KCFileKind::kFile) {
        contents.outcome = Contents::kNotAFile;
        return contents;
    }
    if (static_cast<std::size_t>(info.st_size) > limit) {
        contents.outcome = Contents::kTooLarge;
        return contents;
    }
    // The size may change while the file is read, or not be known at all,
    // as with the files of /proc: the bound holds for what is read.
    char block[8192];
    for (;;) {
        const ssize_t got = ::read(file.Get(), block, sizeof block);
        // A signal interrupted the call before any data came, so the read is repeated.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            contents.outcome = Contents::kUnreadable;
            contents.bytes.clear();
            return contents;
        }
        if (got == 0) {
            break;
        }
        // The bytes kept never exceed the limit, so the subtraction cannot wrap. With a limit of
        // 10,000 and 8,192 bytes kept, 1,808 more are accepted and 1,809 are too many. The partial
        // text is then dropped, so bytes is filled only for kRead.
        if (static_cast<std::size_t>(got) > limit - contents.bytes.size()) {
            contents.outcome = Contents::kTooLarge;
            contents.bytes.clear();
            return contents;
        }
        contents.bytes.append(block, static_cast<std::size_t>(got));
    }
    contents.outcome = Contents::kRead;
    return contents;
}

bool KCDirectory::Exists(const KCString& path) {
    return !path.empty() && IsKind(path.AsUTF8(), S_IFDIR);
}

KCDirectory::KCDirectory(const KCString& folder, bool recursive)
    : folder_(folder), recursive_(recursive) {}

std::vector<KCString> KCDirectory::GetFileNames(const KCString& pattern) const {
    std::string folder = folder_.AsUTF8();
    // List puts its own "/" before each name, so "/tmp//" is cut to "/tmp". The size test keeps
    // the root folder "/" from becoming empty.
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    std::vector<std::string> found;
    List(folder, pattern.AsUTF8(), recursive_, found);
    // Sorting precedes the conversion because 16-bit units can order differently: U+10000 starts
    // with 0xD800, below U+FFFD, yet its UTF-8 bytes sort above.
    std::sort(found.begin(), found.end());
    std::vector<KCString> paths;
    paths.reserve(found.size());
    for (const std::string& path : found) {
        paths.push_back(KCString::FromUTF8(path));
    }
    return paths;
}
