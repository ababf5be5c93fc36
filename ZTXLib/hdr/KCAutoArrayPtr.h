// KCAutoArrayPtr: the sole owner of an array made with the array form of new.
#ifndef ZTXLIB_HDR_KCAUTOARRAYPTR_H_
#define ZTXLIB_HDR_KCAUTOARRAYPTR_H_

#include <cstddef>
#include <utility>

template <class T>
class KCAutoArrayPtr {
  public:
    KCAutoArrayPtr() = default;
    explicit KCAutoArrayPtr(T* array) : array_(array) {}
    ~KCAutoArrayPtr() { delete[] array_; }
    KCAutoArrayPtr(const KCAutoArrayPtr&) = delete;
    KCAutoArrayPtr& operator=(const KCAutoArrayPtr&) = delete;
    KCAutoArrayPtr(KCAutoArrayPtr&& other) noexcept : array_(other.Detach()) {}
    KCAutoArrayPtr& operator=(KCAutoArrayPtr&& other) noexcept {
        Reset(other.Detach());
        return *this;
    }

    // Frees the array held, unless it is `array` itself, and holds `array`.
    void Reset(T* array = nullptr) {
        if (array != array_) {
            delete[] std::exchange(array_, array);
        }
    }
    // Gives the array up without freeing it.
    T* Detach() { return std::exchange(array_, nullptr); }

    T* get() const { return array_; }
    T& operator[](std::size_t i) const { return array_[i]; }
    explicit operator bool() const { return array_ != nullptr; }

  private:
    T* array_ = nullptr;
};

#endif  // ZTXLIB_HDR_KCAUTOARRAYPTR_H_
