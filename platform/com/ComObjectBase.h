// The reference counting and interface lookup that every object of the
// stand-in shares: derive from com::Implements<Interfaces...> and the
// object answers QueryInterface for IUnknown and each listed interface.
#ifndef PLATFORM_COM_COMOBJECTBASE_H_
#define PLATFORM_COM_COMOBJECTBASE_H_

#include <atomic>

#include "ComObjects.h"

namespace com {

template <typename... Interfaces>
class Implements : public Interfaces... {
  public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        if (iid == IID_IUnknown) {
            *object = static_cast<IUnknown*>(static_cast<First*>(this));
        } else {
            (Find<Interfaces>(iid, object) || ...);
        }
        if (*object == nullptr) {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    ULONG AddRef() override { return ++references_; }

    // A release past zero (by a caller that released once too often an
    // object that is not deleted at zero) is ignored instead of wrapping.
    ULONG Release() override {
        ULONG count = references_.load();
        do {
            if (count == 0) {
                return 0;
            }
        } while (!references_.compare_exchange_weak(count, count - 1));
        if (count == 1 && deleteAtZero_) {
            delete this;
        }
        return count - 1;
    }

    ULONG References() const { return references_.load(); }

  protected:
    // An object starts with one reference, its creator's.
    explicit Implements(bool deleteAtZero = true) : deleteAtZero_(deleteAtZero) {}
    virtual ~Implements() = default;

  private:
    template <typename First_, typename...>
    struct FirstOf {
        using Type = First_;
    };
    using First = typename FirstOf<Interfaces...>::Type;

    template <typename Interface>
    bool Find(REFIID iid, void** object) {
        if (iid == Interface::Iid) {
            *object = static_cast<Interface*>(this);
            return true;
        }
        return false;
    }

    std::atomic<ULONG> references_{1};
    const bool deleteAtZero_;
};

}  // namespace com

#endif  // PLATFORM_COM_COMOBJECTBASE_H_
