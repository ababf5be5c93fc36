// KCSmartPtr: the core library's intrusive counted pointer.
//
// T provides AddRef and Release (const, each giving the new count); the last
// Release deletes the object.  The pointer owns one reference while it is not
// null.
#ifndef ZTXLIB_HDR_KCSMARTPTR_H_
#define ZTXLIB_HDR_KCSMARTPTR_H_

#include <concepts>
#include <utility>

template <class T>
class KCSmartPtr {
  public:
    KCSmartPtr() = default;
    KCSmartPtr(T* object) : object_(object) {
        if (object_ != nullptr) {
            object_->AddRef();
        }
    }
    KCSmartPtr(const KCSmartPtr& other) : KCSmartPtr(other.object_) {}
    KCSmartPtr(KCSmartPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    template <class U>
    requires std::convertible_to<U*, T*> KCSmartPtr(const KCSmartPtr<U>& other)
        : KCSmartPtr(other.get()) {}

    ~KCSmartPtr() { *this = nullptr; }

    KCSmartPtr& operator=(const KCSmartPtr& other) { return *this = other.object_; }
    KCSmartPtr& operator=(KCSmartPtr&& other) noexcept {
        if (this != &other) {
            *this = nullptr;
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }

    // The field is cleared before the old object is released, so that code
    // run by its destruction never sees a dangling pointer here; the old
    // object is released before the new one is referenced.
    KCSmartPtr& operator=(T* object) {
        if (object == object_) {
            return *this;
        }
        if (T* old = object_) {
            object_ = nullptr;
            old->Release();
        }
        object_ = object;
        if (object_ != nullptr) {
            object_->AddRef();
        }
        return *this;
    }

    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    T* get() const { return object_; }
    bool IsNull() const { return object_ == nullptr; }
    explicit operator bool() const { return object_ != nullptr; }

    friend bool operator==(const KCSmartPtr& a, const KCSmartPtr& b) {
        return a.object_ == b.object_;
    }
    friend bool operator==(const KCSmartPtr& a, const T* b) { return a.object_ == b; }

  private:
    T* object_ = nullptr;
};

#endif  // ZTXLIB_HDR_KCSMARTPTR_H_
