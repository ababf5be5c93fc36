// Pointer handlers: how a framework value holds an array of object handles
// under one of three ownership rules (ZTX::AllocType).
//
//   kBorrow         the value keeps the caller's pointer; no handler
//   kCopy           a Duplicate handler keeps its own copies of the handles,
//                   each with its own reference, in the handler's own block;
//                   the Fast forms copy the handle words without references
//                   and release nothing
//   kTakeOwnership  a TakeOwnership handler keeps the caller's array and
//                   frees it at the end: one element with delete, several
//                   with delete[], so the caller makes one element with new
//                   and several with new[]
//
// Handlers are this library's code, made with its allocator; the framework
// value that holds one deletes it through the virtual destructor.
#ifndef ZTXLIB_HDR_ZTXPTRHANDLER_H_
#define ZTXLIB_HDR_ZTXPTRHANDLER_H_

#include <cstring>
#include <new>
#include <ostream>

#include "ZTXData.h"
#include "ZTXObject.h"
#include "ZTXTypes.h"

class ZTXPtrHandler {
  public:
    // Takes the elements under the handler's rule.
    virtual void vInit(void* elements, unsigned count, const char16_t* userType) = 0;
    virtual ~ZTXPtrHandler() = default;
    // The first element.
    virtual void* vGetPointer() const = 0;
    virtual void vDump(std::ostream& out) const = 0;
    virtual unsigned vGetNbElement() const = 0;
    virtual unsigned vGetElementSize() const = 0;
    virtual const char16_t* vGetUserType() const { return nullptr; }
    virtual ZTX::AllocType vGetAllocType() = 0;

  protected:
    ZTXPtrHandler() = default;
};

template <class T>
class ZTXPtrHandlerTemplate : public ZTXPtrHandler {
  public:
    // The elements, a line end between two.
    void vDump(std::ostream& out) const override {
        const T* elements = static_cast<const T*>(vGetPointer());
        for (unsigned i = 0; i < vGetNbElement(); ++i) {
            if (i != 0) {
                out << '\n';
            }
            out << elements[i];
        }
    }
    unsigned vGetElementSize() const override { return sizeof(T); }
};

template <class T>
class ZTXPtrHandlerDuplicate : public ZTXPtrHandlerTemplate<T> {
  public:
    // A handler of class Handler with room for `count` elements behind its
    // fields, in one block; null when there is no memory.
    template <class Handler>
    static Handler* Create(unsigned count) {
        void* block = ::operator new(sizeof(Handler) + count * sizeof(T), std::nothrow);
        if (block == nullptr) {
            return nullptr;
        }
        Handler* handler = new (block) Handler();
        handler->storage_ = reinterpret_cast<T*>(static_cast<char*>(block) + sizeof(Handler));
        return handler;
    }
    // The block was allocated whole: it goes back whole.
    static void operator delete(void* block) { ::operator delete(block); }

    ~ZTXPtrHandlerDuplicate() override {
        if (count_ != 0) {
            vDestroy();
        }
    }

    void vInit(void* elements, unsigned count, const char16_t*) override {
        count_ = count;
        const T* given = static_cast<const T*>(elements);
        for (unsigned i = 0; i < count; ++i) {
            new (storage_ + i) T(given[i]);
        }
    }
    void* vGetPointer() const override { return storage_; }
    unsigned vGetNbElement() const override { return count_; }
    ZTX::AllocType vGetAllocType() override { return ZTX::kCopy; }

    // Releases the elements, the last first.
    virtual void vDestroy() {
        while (count_ != 0) {
            --count_;
            storage_[count_].~T();
        }
    }

  protected:
    ZTXPtrHandlerDuplicate() = default;

    unsigned count_ = 0;
    T* storage_ = nullptr;
};

template <class T>
class ZTXPtrHandlerDuplicateFast : public ZTXPtrHandlerDuplicate<T> {
  public:
    ~ZTXPtrHandlerDuplicateFast() override { this->count_ = 0; }

    void vInit(void* elements, unsigned count, const char16_t*) override {
        std::memcpy(static_cast<void*>(this->storage_), elements, count * sizeof(T));
        this->count_ = count;
    }

  protected:
    friend class ZTXPtrHandlerDuplicate<T>;
    ZTXPtrHandlerDuplicateFast() = default;
};

template <class T>
class ZTXPtrHandlerDuplicateWithUserType : public ZTXPtrHandlerDuplicate<T> {
  public:
    void vInit(void* elements, unsigned count, const char16_t* userType) override {
        ZTXPtrHandlerDuplicate<T>::vInit(elements, count, userType);
        userType_ = userType;
    }
    const char16_t* vGetUserType() const override { return userType_; }

  protected:
    friend class ZTXPtrHandlerDuplicate<T>;
    ZTXPtrHandlerDuplicateWithUserType() = default;

    const char16_t* userType_ = nullptr;  // the caller's text
};

template <class T>
class ZTXPtrHandlerDuplicateFastWithUserType : public ZTXPtrHandlerDuplicateWithUserType<T> {
  public:
    ~ZTXPtrHandlerDuplicateFastWithUserType() override { this->count_ = 0; }

    void vInit(void* elements, unsigned count, const char16_t* userType) override {
        std::memcpy(static_cast<void*>(this->storage_), elements, count * sizeof(T));
        this->count_ = count;
        this->userType_ = userType;
    }

  protected:
    friend class ZTXPtrHandlerDuplicate<T>;
    ZTXPtrHandlerDuplicateFastWithUserType() = default;
};

template <class T>
class ZTXPtrHandlerTakeOwnership : public ZTXPtrHandlerTemplate<T> {
  public:
    ~ZTXPtrHandlerTakeOwnership() override {
        if (count_ > 1) {
            delete[] elements_;
        } else if (count_ == 1) {
            delete elements_;
        }
        elements_ = nullptr;
        count_ = 0;
    }

    void vInit(void* elements, unsigned count, const char16_t*) override {
        elements_ = static_cast<T*>(elements);
        count_ = count;
    }
    void* vGetPointer() const override { return elements_; }
    unsigned vGetNbElement() const override { return count_; }
    ZTX::AllocType vGetAllocType() override { return ZTX::kTakeOwnership; }

  private:
    T* elements_ = nullptr;
    unsigned count_ = 0;
};

template <class T>
class ZTXPtrHandlerTakeOwnershipWithUserType : public ZTXPtrHandlerTakeOwnership<T> {
  public:
    void vInit(void* elements, unsigned count, const char16_t* userType) override {
        ZTXPtrHandlerTakeOwnership<T>::vInit(elements, count, userType);
        userType_ = userType;
    }
    const char16_t* vGetUserType() const override { return userType_; }

  private:
    const char16_t* userType_ = nullptr;  // the caller's text
};

// What a value stores for the elements under `rule`: the elements pointer
// itself (kBorrow), a new initialised handler (kCopy, kTakeOwnership), or
// null for any other rule and when there is no memory for a handler.
inline void* GetPtrHandler(ZTXObject* elements, unsigned count, ZTX::AllocType rule,
                           const char16_t* userType, bool fast) {
    using Duplicate = ZTXPtrHandlerDuplicate<ZTXObject>;
    ZTXPtrHandler* handler = nullptr;
    switch (rule) {
        case ZTX::kBorrow:
            return elements;
        case ZTX::kCopy:
            if (userType == nullptr) {
                handler = fast
                              ? static_cast<ZTXPtrHandler*>(
                                    Duplicate::Create<ZTXPtrHandlerDuplicateFast<ZTXObject>>(count))
                              : Duplicate::Create<Duplicate>(count);
            } else {
                handler =
                    fast ? static_cast<ZTXPtrHandler*>(
                               Duplicate::Create<ZTXPtrHandlerDuplicateFastWithUserType<ZTXObject>>(
                                   count))
                         : Duplicate::Create<ZTXPtrHandlerDuplicateWithUserType<ZTXObject>>(count);
            }
            break;
        case ZTX::kTakeOwnership:
            if (userType == nullptr) {
                handler = new (std::nothrow) ZTXPtrHandlerTakeOwnership<ZTXObject>();
            } else {
                handler = new (std::nothrow) ZTXPtrHandlerTakeOwnershipWithUserType<ZTXObject>();
            }
            break;
        default:
            return nullptr;
    }
    if (handler == nullptr) {
        return nullptr;
    }
    handler->vInit(elements, count, userType);
    return handler;
}

// Stores the elements into a value as `newType` (9 or 10) under `rule`.
inline void ZTXInternalDataAssign(ZTXInternalData& data, ZTX::DataType oldType, ZTXObject* elements,
                                  unsigned count, ZTX::AllocType rule, ZTX::DataType newType,
                                  const char16_t* userType, bool fast) {
    data.Assign(oldType, GetPtrHandler(elements, count, rule, userType, fast), rule, newType,
                userType);
}

#endif  // ZTXLIB_HDR_ZTXPTRHANDLER_H_
