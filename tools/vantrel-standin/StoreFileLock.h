// Keeps a store file to one stand-in: two servers writing one SQLite file
// would each serve objects the other changes behind its caches.
#ifndef TOOLS_VANTREL_STANDIN_STOREFILELOCK_H_
#define TOOLS_VANTREL_STANDIN_STOREFILELOCK_H_

#include <string>

namespace standin {

class StoreFileLock {
  public:
    StoreFileLock() = default;
    StoreFileLock(const StoreFileLock&) = delete;
    StoreFileLock& operator=(const StoreFileLock&) = delete;
    // Releases the lock.
    ~StoreFileLock();

    // Locks `path`, made empty when it does not exist, for as long as this
    // object lives.  False, with the reason in `error`, when another holds
    // it (*inUse set, when given), the file cannot be opened, or it holds
    // something other than an SQLite database (the store's own statements
    // are no concern of the person who named the wrong file).
    bool Lock(const std::string& path, std::string* error, bool* inUse = nullptr);

  private:
    int fd_ = -1;
};

}  // namespace standin

#endif  // TOOLS_VANTREL_STANDIN_STOREFILELOCK_H_
