// Proxies of the server's interfaces, generated from VSInterfaceList.def:
// what another thread holds of an object that lives in a single-threaded
// apartment.  Every call runs on the object's apartment thread while the
// caller waits (com::Stub::Call).  The server's own objects are
// free-threaded and need none; the client's notification sink, which the
// server calls from its threads, does.
#ifndef COMMIDDLEWARE_INTERFACES_VSPROXIES_H_
#define COMMIDDLEWARE_INTERFACES_VSPROXIES_H_

#include <memory>

#include "ComApartments.h"
#include "interfaces/VSCounted.h"
#include "interfaces/VSInterfaces.h"

template <class Top>
class VSProxy_IUnknown : public Top {
  protected:
    explicit VSProxy_IUnknown(std::shared_ptr<com::Stub> stub) : stub_(std::move(stub)) {}

    Top* Target() const { return static_cast<Top*>(stub_->Object()); }

    const std::shared_ptr<com::Stub> stub_;
};

// VSProxyOf<I>::Type: the proxy class of interface I, without IUnknown's
// own operations.
template <class Interface>
struct VSProxyOf;

#define VS_INTERFACE(Name, Base, number)                \
    template <class Top>                                \
    class VSProxy_##Name : public VSProxy_##Base<Top> { \
      protected:                                        \
        using VSProxy_##Base<Top>::VSProxy_##Base;      \
                                                        \
      public:
#define VS_OPERATION(Name, slot, Operation, parameters, arguments)                     \
    HRESULT Operation parameters final {                                               \
        return this->stub_->Call([&] { return this->Target()->Operation arguments; }); \
    }
#define VS_UNUSED(Name, slot)                                                     \
    HRESULT Unused##slot() final {                                                \
        return this->stub_->Call([&] { return this->Target()->Unused##slot(); }); \
    }
#define VS_INTERFACE_END(Name)             \
    }                                      \
    ;                                      \
    template <>                            \
    struct VSProxyOf<Name> {               \
        using Type = VSProxy_##Name<Name>; \
    };
#include "interfaces/VSInterfaceList.def"

template <class Interface>
class VSProxy final : public VSCounted<Interface, typename VSProxyOf<Interface>::Type> {
  public:
    // Made with one reference, its maker's.
    explicit VSProxy(std::shared_ptr<com::Stub> stub)
        : VSCounted<Interface, typename VSProxyOf<Interface>::Type>(std::move(stub)) {}

  private:
    ~VSProxy() override = default;
};

// From now on, threads outside the apartment of an object of `Interface`
// reach it through a VSProxy.
template <class Interface>
void RegisterVSProxy() {
    com::RegisterProxy(Interface::Iid, [](std::shared_ptr<com::Stub> stub, void** proxy) {
        auto* made = new VSProxy<Interface>(std::move(stub));
        const HRESULT result = made->QueryInterface(Interface::Iid, proxy);
        made->Release();
        return result;
    });
}

template <class Interface>
void UnregisterVSProxy() {
    com::UnregisterProxy(Interface::Iid);
}

#endif  // COMMIDDLEWARE_INTERFACES_VSPROXIES_H_
