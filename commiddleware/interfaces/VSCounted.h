// The IUnknown of an object that serves one of the server's interfaces:
// derive from VSCounted<Interface, Base>, where Base implements the
// interface's own operations.  The object starts with one reference, its
// creator's, and is deleted at its last release; QueryInterface answers the
// interface, its bases and IUnknown, less what Withholds refuses.
#ifndef COMMIDDLEWARE_INTERFACES_VSCOUNTED_H_
#define COMMIDDLEWARE_INTERFACES_VSCOUNTED_H_

#include <atomic>

#include "interfaces/VSInterfaces.h"

template <class Interface, class Base>
class VSCounted : public Base {
  public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        if (!VSInterfaceInfo<Interface>::Answers(iid) || Withholds(iid)) {
            return E_NOINTERFACE;
        }
        *object = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

  protected:
    using Base::Base;
    VSCounted() = default;
    virtual ~VSCounted() = default;

    // An interface the object answers that it refuses all the same.
    virtual bool Withholds(REFIID) const { return false; }

  private:
    std::atomic<ULONG> references_{1};
};

#endif  // COMMIDDLEWARE_INTERFACES_VSCOUNTED_H_
