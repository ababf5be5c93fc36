// The roots of the COM middleware's client objects: an intrusive count that
// KCSmartPtr holds, the caller's user word, and for some the manager that made
// them.
#ifndef COMMIDDLEWARE_REGISTRY_APIBASE_H_
#define COMMIDDLEWARE_REGISTRY_APIBASE_H_

#include <atomic>
#include <cstdint>

#include "WinTypes.h"

class APIBase {
  public:
    APIBase() = default;
    virtual ~APIBase() = default;
    APIBase(const APIBase&) = delete;
    APIBase& operator=(const APIBase&) = delete;

    ULONG AddRef() const { return ++count_; }
    // The last reference deletes the object.
    ULONG Release() const {
        ULONG left = --count_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    // Gives back a reference taken while the object's maker still owns it:
    // the object is never deleted here, whatever the count.
    void ReleaseKeeping() const { --count_; }

    std::uintptr_t GetUserData() const { return userData_; }
    void SetUserData(std::uintptr_t userData) { userData_ = userData; }

  private:
    mutable std::atomic<ULONG> count_{0};
    std::uintptr_t userData_ = 0;
};

class APIManager;

// The root of the client objects that a manager makes (servers, sessions,
// transactions, cursors, services, signals, SQL statements): they remember
// their maker.
class APIBaseSpecific : public APIBase {
  public:
    // Null until a manager claims the object (APIManager::SetApiMgrP).
    APIManager* GetApiMgrP() const { return apiMgrP_; }

  private:
    friend class APIManager;
    APIManager* apiMgrP_ = nullptr;
};

#endif  // COMMIDDLEWARE_REGISTRY_APIBASE_H_
