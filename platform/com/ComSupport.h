// Support classes over the COM calls: a counted interface pointer, owners
// of a BSTR and of a VARIANT, the COM error that carries an HRESULT with
// its error information, and late-bound calls through IDispatch.
#ifndef PLATFORM_COM_COMSUPPORT_H_
#define PLATFORM_COM_COMSUPPORT_H_

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "ComClasses.h"
#include "ComObjects.h"

namespace com {

// Holds one reference to an interface of type T.
template <typename T>
class Ptr {
  public:
    Ptr() = default;
    Ptr(std::nullptr_t) {}
    // Adds a reference to `object`.
    explicit Ptr(T* object) : object_(object) {
        if (object_ != nullptr) {
            object_->AddRef();
        }
    }
    // Asks `other`'s object for T: null when it does not offer it.
    template <typename U>
    explicit Ptr(const Ptr<U>& other) {
        if (other) {
            other->QueryInterface(T::Iid, reinterpret_cast<void**>(&object_));
        }
    }
    Ptr(const Ptr& other) : Ptr(other.object_) {}
    Ptr(Ptr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ptr& operator=(Ptr other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ptr() { Reset(); }

    // Takes over the reference that `object` carries.
    static Ptr Attach(T* object) {
        Ptr result;
        result.object_ = object;
        return result;
    }
    // Gives the reference up to the caller.
    T* Detach() { return std::exchange(object_, nullptr); }
    void Reset() {
        if (T* object = std::exchange(object_, nullptr)) {
            object->Release();
        }
    }
    // Releases the held reference and gives the slot for an out-parameter.
    T** Out() {
        Reset();
        return &object_;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }

    // A new object of a class given by its identifier, or by a text: a
    // class identifier in braces or a ProgID.
    HRESULT CreateInstance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD contexts = CLSCTX_ALL) {
        return CoCreateInstance(clsid, outer, contexts, T::Iid, OutVoid());
    }
    HRESULT CreateInstance(std::u16string_view name, IUnknown* outer = nullptr,
                           DWORD contexts = CLSCTX_ALL) {
        Reset();
        std::u16string text(name);
        CLSID clsid{};
        HRESULT hr = !text.empty() && text.front() == u'{' ? CLSIDFromString(text.c_str(), &clsid)
                                                           : CLSIDFromProgID(text.c_str(), &clsid);
        return FAILED(hr) ? hr : CreateInstance(clsid, outer, contexts);
    }

    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    T* object_ = nullptr;
};

// Owns one BSTR.  A null BSTR reads as the empty text.
class COM_API BStr {
  public:
    BStr() = default;
    explicit BStr(std::u16string_view text);
    BStr(const BStr& other);
    BStr(BStr&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
    BStr& operator=(BStr other) noexcept {
        std::swap(text_, other.text_);
        return *this;
    }
    ~BStr() { SysFreeString(text_); }

    static BStr Attach(BSTR text);
    BSTR Detach() { return std::exchange(text_, nullptr); }
    BSTR* Out();

    BSTR Get() const { return text_; }
    bool IsNull() const { return text_ == nullptr; }
    UINT Length() const { return SysStringLen(text_); }
    std::u16string Text() const { return std::u16string(text_ == nullptr ? u"" : text_, Length()); }

  private:
    BSTR text_ = nullptr;
};

// Owns one VARIANT and clears it at the end.
class COM_API Variant {
  public:
    Variant() { VariantInit(&value_); }
    Variant(const Variant& other);
    Variant(Variant&& other) noexcept : value_(other.value_) { VariantInit(&other.value_); }
    Variant& operator=(Variant other) noexcept {
        std::swap(value_, other.value_);
        return *this;
    }
    ~Variant() { VariantClear(&value_); }

    explicit Variant(LONG value);
    explicit Variant(double value);
    explicit Variant(bool value);
    explicit Variant(std::u16string_view text);
    // Adds a reference to `object` (null gives a null VT_DISPATCH).
    explicit Variant(IDispatch* object);
    // Takes `value` over; it is left empty.
    static Variant Attach(VARIANT* value);
    VARIANT Detach();
    // Clears the value and gives it for an out-parameter.
    VARIANT* Out();

    const VARIANT& Get() const { return value_; }
    VARIANT* GetAddress() { return &value_; }
    VARTYPE Type() const { return value_.vt; }

  private:
    VARIANT value_;
};

// The system's text of a result ("Unspecified error", ...), or
// "Unknown error 0x8XXXXXXX".
COM_API std::u16string SystemMessage(HRESULT hr);

// A failed COM call: its HRESULT and the error information that came with it.
class COM_API Error {
  public:
    explicit Error(HRESULT hr, IErrorInfo* info = nullptr, bool addReference = false);

    HRESULT Code() const { return hr_; }
    IErrorInfo* ErrorInfo() const { return info_.Get(); }
    // The error information's texts; empty without one.
    std::u16string Description() const;
    std::u16string Source() const;
    std::u16string ErrorMessage() const { return SystemMessage(hr_); }

  private:
    HRESULT hr_;
    Ptr<IErrorInfo> info_;
};

// The DISPID of a name of `object`, asked in the system locale.
COM_API HRESULT LookUpName(IDispatch* object, std::u16string_view name, DISPID* id);

// Calls a member with arguments given in call order (they reach Invoke
// last first).  A failure raises Error: for DISP_E_EXCEPTION it carries
// the exception's texts as new error information and the exception's own
// code (wCode when not 0, else scode); otherwise the thread's error
// information, if any.
COM_API Variant Invoke(IDispatch* object, DISPID member, WORD flags,
                       std::span<const Variant> arguments);
inline Variant CallMethod(IDispatch* object, DISPID member,
                          std::initializer_list<Variant> arguments = {}) {
    return Invoke(object, member, DISPATCH_METHOD, std::span(arguments.begin(), arguments.size()));
}

}  // namespace com

#endif  // PLATFORM_COM_COMSUPPORT_H_
