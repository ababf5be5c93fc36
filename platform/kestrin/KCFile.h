// KCFile and KCDirectory: what the file system holds.
#ifndef PLATFORM_KESTRIN_KCFILE_H_
#define PLATFORM_KESTRIN_KCFILE_H_

#include <cstddef>
#include <string>
#include <vector>

#include "KCString.h"

// What a path names, links followed.
enum class KCFileKind {
    kNothing,
    kFile,  // a regular file
    kFolder,
    kPipe,
    kDevice,
    kSocket,
    kBrokenLink,  // a link that leads nowhere
    kOther,
};

class KCFile {
  public:
    // True when `path` names a file that is not a folder (links followed).
    static bool Exists(const KCString& path);
    static KCFileKind KindOf(const KCString& path);

    // A file read whole, or why it was not.
    struct Contents {
        enum Outcome { kRead, kMissing, kNotAFile, kTooLarge, kUnreadable };
        Outcome outcome = kMissing;
        KCFileKind kind = KCFileKind::kNothing;  // what the path named
        std::string bytes;                       // when read
    };
    // Reads the regular file at `path` when it holds at most `limit` bytes.
    // Nothing else is read, nor waited for: a pipe would hold the reader
    // until someone writes, and a device such as /dev/zero never ends.
    static Contents Read(const KCString& path, std::size_t limit);
};

class KCDirectory {
  public:
    // True when `path` names a folder (links followed).
    static bool Exists(const KCString& path);

    // The folder `folder`; with `recursive`, its subfolders too.
    KCDirectory(const KCString& folder, bool recursive);

    // The paths of the files (not folders) whose names match `pattern`
    // ("*" any run, "?" one character, as the shell matches a file name;
    // a leading "." is matched only by a "."), in the byte order of their
    // UTF-8 paths, so that a listing does not depend on the file system.
    // A folder that cannot be read gives none.
    std::vector<KCString> GetFileNames(const KCString& pattern) const;

  private:
    KCString folder_;
    bool recursive_;
};

#endif  // PLATFORM_KESTRIN_KCFILE_H_
