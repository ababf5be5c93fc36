// The root of every client object of the COM middleware: an intrusive count
// that KCSmartPtr holds, and the caller's user word.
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

    std::uintptr_t GetUserData() const { return userData_; }
    void SetUserData(std::uintptr_t userData) { userData_ = userData; }

  private:
    mutable std::atomic<ULONG> count_{0};
    std::uintptr_t userData_ = 0;
};

#endif  // COMMIDDLEWARE_REGISTRY_APIBASE_H_
