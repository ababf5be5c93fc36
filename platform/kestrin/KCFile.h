// KCFile and KCDirectory: what the file system holds.
#ifndef PLATFORM_KESTRIN_KCFILE_H_
#define PLATFORM_KESTRIN_KCFILE_H_

#include <vector>

#include "KCString.h"

class KCFile {
  public:
    // True when `path` names a file that is not a folder (links followed).
    static bool Exists(const KCString& path);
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
