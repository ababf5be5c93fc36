// KCPath: a file's or a folder's path, taken apart and put together as
// text, without asking the file system (except GetCompletePath, which asks
// for the current folder).
//
// Paths here are POSIX paths: "/" separates the parts, a path that begins
// with "/" is absolute, and there is no drive, so HasDrive is false,
// GetDrive is empty and SetDrive leaves the path as it is.  A path that
// names a folder may end with "/"; then its file name is empty.
#ifndef PLATFORM_KESTRIN_KCPATH_H_
#define PLATFORM_KESTRIN_KCPATH_H_

#include "KCString.h"

class KCPath {
  public:
    KCPath() = default;
    explicit KCPath(const KCString& path) : path_(path) {}
    // The file `fileName` in the folder `folder`.
    KCPath(const KCString& folder, const KCString& fileName);

    bool HasDrive() const { return false; }
    KCString GetDrive() const { return KCString(); }
    void SetDrive(const KCString&) {}

    bool IsAbsolute() const { return !path_.empty() && path_[0] == u'/'; }

    // Up to and including the last "/"; empty when there is none.
    KCString GetDirectory() const;
    // After the last "/".
    KCString GetFileName() const;
    // The file name's text after its last "."; empty when it has none.
    KCString GetExtension() const;

    void SetFileName(const KCString& fileName);
    // A relative path is taken as relative to `folder` from now on; an
    // absolute path stays as it is.
    void ChangeDirectory(const KCString& folder);

    // Absolute (a relative path is taken from the process's current
    // folder), with "." parts, ".." parts and repeated separators resolved
    // as text.  Links are not followed.
    KCString GetCompletePath() const;

    const KCString& GetPath() const { return path_; }

  private:
    KCString path_;
};

#endif  // PLATFORM_KESTRIN_KCPATH_H_
