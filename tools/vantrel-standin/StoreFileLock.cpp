#include "StoreFileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace standin {

namespace {

// An empty file, or one that begins as every SQLite database does.
bool HoldsADatabaseOrNothing(int fd) {
    constexpr std::string_view kHeader("SQLite format 3\0", 16);
    char start[16];
    const ssize_t read = pread(fd, start, sizeof start, 0);
    return read == 0 || (read == static_cast<ssize_t>(sizeof start) &&
                         std::string_view(start, sizeof start) == kHeader);
}

}  // namespace

StoreFileLock::~StoreFileLock() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool StoreFileLock::Lock(const std::string& path, std::string* error, bool* inUse) {
    // SQLite takes an empty file for an empty database; the store's objects
    // are as private as the main job's logon.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = std::string("cannot be opened (") + std::strerror(errno) + ")";
        return false;
    }
    // SQLite's own locks are POSIX record locks, which an flock lock does
    // not meet.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        close(fd);
        if (inUse != nullptr) {
            *inUse = reason == EWOULDBLOCK;
        }
        *error = reason == EWOULDBLOCK
                     ? "is in use by another stand-in; one stand-in at a time may keep a store"
                     : std::string("cannot be locked (") + std::strerror(reason) + ")";
        return false;
    }
    if (!HoldsADatabaseOrNothing(fd)) {
        close(fd);
        *error = "is not an object store: the file holds no SQLite database";
        return false;
    }
    if (fd_ >= 0) {
        close(fd_);
    }
    fd_ = fd;
    return true;
}

}  // namespace standin
