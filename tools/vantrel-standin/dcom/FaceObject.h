// The base of every object of the DCOM face, generated from the interface
// list: Hooked<I> implements each operation of I and of its bases by passing
// it through the face's hooks (FaceHooks.h) to `Serve<Operation>`, which
// answers E_NOTIMPL until the object's class overrides it.  FaceObject adds
// the reference count and QueryInterface (VSCounted.h): an object answers
// its interface, its bases and IUnknown, less what the hooks withhold.
//
// Objects are free-threaded: any thread may call them at any time; a class
// with state of its own guards it.
#ifndef TOOLS_VANTREL_STANDIN_DCOM_FACEOBJECT_H_
#define TOOLS_VANTREL_STANDIN_DCOM_FACEOBJECT_H_

#include <memory>

#include "FaceContext.h"
#include "FaceHooks.h"
#include "interfaces/VSCounted.h"
#include "interfaces/VSInterfaces.h"

namespace standin::dcom {

template <class Top>
class Hooked_IUnknown : public Top {
  public:
    using Interface = Top;

  protected:
    virtual FaceHooks& Hooks() = 0;

    template <class... Arguments>
    static HRESULT NotServed(Arguments&&...) {
        return E_NOTIMPL;
    }
};

// HookedOf<I>::Type: the hooked class of interface I.
template <class Interface>
struct HookedOf;

#define VS_AND_ARGUMENTS(...) __VA_OPT__(, ) __VA_ARGS__
#define VS_INTERFACE(Name, Base, number)              \
    template <class Top>                              \
    class Hooked_##Name : public Hooked_##Base<Top> { \
      public:
#define VS_OPERATION(Name, slot, Operation, parameters, arguments)                        \
    HRESULT Operation parameters final {                                                  \
        return this->Hooks().template Answer<&Name::Operation>(                           \
            [&] { return this->Serve##Operation arguments; } VS_AND_ARGUMENTS arguments); \
    }                                                                                     \
    virtual HRESULT Serve##Operation parameters {                                         \
        return this->NotServed arguments;                                                 \
    }
#define VS_UNUSED(Name, slot)                                         \
    HRESULT Unused##slot() final {                                    \
        return this->Hooks().AnswerUnused(VSInterfaceId::Name, slot); \
    }
#define VS_INTERFACE_END(Name)            \
    }                                     \
    ;                                     \
    template <>                           \
    struct HookedOf<Name> {               \
        using Type = Hooked_##Name<Name>; \
    };
#include "interfaces/VSInterfaceList.def"
#undef VS_AND_ARGUMENTS

// An object of the face that serves `Interface` (and its bases): derive from
// FaceObject<I> and override the Serve operations it answers.
template <class Interface>
class FaceObject : public VSCounted<Interface, typename HookedOf<Interface>::Type> {
  public:
    // An object starts with one reference, its creator's.
    explicit FaceObject(std::shared_ptr<FaceContext> context) : context_(std::move(context)) {}

  protected:
    ~FaceObject() override = default;

    bool Withholds(REFIID iid) const override { return context_->hooks.Withholds(iid); }
    FaceHooks& Hooks() override { return context_->hooks; }
    FaceContext& Context() const { return *context_; }
    const std::shared_ptr<FaceContext>& SharedContext() const { return context_; }

  private:
    const std::shared_ptr<FaceContext> context_;
};

// Hands a new object (with its creator's reference) to an out-pointer.
template <class Object, class Out>
HRESULT HandOut(Object* object, Out** out) {
    if (out == nullptr) {
        object->Release();
        return E_POINTER;
    }
    *out = object;
    return S_OK;
}

}  // namespace standin::dcom

#endif  // TOOLS_VANTREL_STANDIN_DCOM_FACEOBJECT_H_
