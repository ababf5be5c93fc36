/*
 * Ties the lifetime of BSTR and VARIANT values to C++ objects and turns failed COM results into
 * thrown Error objects. Attach and Detach move ownership of a raw value without duplicating it,
 * and Out empties the owner so that a COM call can fill it. Invoke builds on these owners: it
 * reverses copies of the arguments, lets the callee fill a Variant and, on failure, gathers error
 * information for the Error it throws. LookUpName reports failure through its HRESULT instead.
 */
#include "ComSupport.h"

#include <cstdio>
#include <vector>

namespace com {

// ---- BStr

BStr::BStr(std::u16string_view text)
    : text_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {
    if (text_ == nullptr) {
        throw Error(E_OUTOFMEMORY);
    }
}

BStr::BStr(const BStr& other) {
    if (other.text_ != nullptr) {
        // The stored length is used rather than a search for the terminator, so embedded zeros
        // survive the copy. A null source stays null instead of becoming an allocated empty
        // string.
        text_ = SysAllocStringLen(other.text_, other.Length());
        if (text_ == nullptr) {
            throw Error(E_OUTOFMEMORY);
        }
    }
}

BStr BStr::Attach(BSTR text) {
    BStr result;
    // No copy is made: the result now frees `text`, so the caller must not free it as well.
    result.text_ = text;
    return result;
}

BSTR* BStr::Out() {
    // The slot is null before its address goes out, so a callee that writes nothing leaves a null
    // string and not a freed pointer.
    SysFreeString(std::exchange(text_, nullptr));
    return &text_;
}

// ---- Variant

Variant::Variant(const Variant& other) {
    // VariantCopy clears its destination first, so the destination must hold a valid type
    // beforehand; stray bytes could be taken for a string or an interface to release.
    VariantInit(&value_);
    HRESULT hr = VariantCopy(&value_, &other.value_);
    if (FAILED(hr)) {
        throw Error(hr);
    }
}

Variant::Variant(LONG value) {
    VariantInit(&value_);
    value_.vt = VT_I4;
    value_.lVal = value;
}

Variant::Variant(double value) {
    VariantInit(&value_);
    value_.vt = VT_R8;
    value_.dblVal = value;
}

Variant::Variant(bool value) {
    VariantInit(&value_);
    value_.vt = VT_BOOL;
    value_.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

Variant::Variant(std::u16string_view text) {
    VariantInit(&value_);
    value_.vt = VT_BSTR;
    // Detach hands the string to the VARIANT; otherwise the temporary BStr would free it at the
    // end of this statement.
    value_.bstrVal = BStr(text).Detach();
}

Variant::Variant(IDispatch* object) {
    VariantInit(&value_);
    value_.vt = VT_DISPATCH;
    value_.pdispVal = object;
    if (object != nullptr) {
        // The destructor's VariantClear releases the object, so the variant needs a reference of
        // its own.
        object->AddRef();
    }
}

Variant Variant::Attach(VARIANT* value) {
    Variant result;
    result.value_ = *value;
    // Both structures hold the same pointers at this moment; emptying the source leaves one owner
    // and prevents a second release.
    VariantInit(value);
    return result;
}

VARIANT Variant::Detach() {
    VARIANT value = value_;
    VariantInit(&value_);
    return value;
}

VARIANT* Variant::Out() {
    VariantClear(&value_);
    VariantInit(&value_);
    return &value_;
}

// ---- Error

std::u16string SystemMessage(HRESULT hr) {
    struct Text {
        HRESULT hr;
        const char16_t* text;
    };
    static constexpr Text kTexts[] = {
        {S_OK, u"The operation completed successfully."},
        {S_FALSE, u"Incorrect function."},
        {E_NOTIMPL, u"Not implemented"},
        {E_NOINTERFACE, u"No such interface supported"},
        {E_POINTER, u"Invalid pointer"},
        {E_ABORT, u"Operation aborted"},
        {E_FAIL, u"Unspecified error"},
        {E_UNEXPECTED, u"Catastrophic failure"},
        {E_ACCESSDENIED, u"General access denied error"},
        {E_HANDLE, u"Invalid handle"},
        {E_OUTOFMEMORY, u"Ran out of memory"},
        {E_INVALIDARG, u"One or more arguments are invalid"},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), u"The system cannot find the file specified."},
        {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), u"The system cannot find the path specified."},
        {HRESULT_FROM_WIN32(ERROR_BAD_FORMAT),
         u"An attempt was made to load a program with an incorrect format."},
        {HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION),
         u"The process cannot access the file because it is being used by another process."},
        {RPC_E_CHANGED_MODE, u"Cannot change thread mode after it is set."},
        {RPC_E_TOO_LATE, u"Security must be initialized before any interfaces are marshalled."},
        {RPC_E_TIMEOUT, u"This operation returned because the timeout period expired."},
        {DISP_E_MEMBERNOTFOUND, u"Member not found."},
        {DISP_E_PARAMNOTFOUND, u"Parameter not found."},
        {DISP_E_TYPEMISMATCH, u"Type mismatch."},
        {DISP_E_UNKNOWNNAME, u"Unknown name."},
        {DISP_E_BADVARTYPE, u"Bad variable type."},
        {DISP_E_EXCEPTION, u"Exception occurred."},
        {DISP_E_BADINDEX, u"Invalid index."},
        {DISP_E_ARRAYISLOCKED, u"Memory is locked."},
        {DISP_E_BADPARAMCOUNT, u"Invalid number of parameters."},
        {TYPE_E_ELEMENTNOTFOUND, u"Element not found."},
        {TYPE_E_CANTLOADLIBRARY, u"Error loading type library/DLL."},
        {CLASS_E_NOAGGREGATION, u"Class does not support aggregation (or class object is remote)"},
        {REGDB_E_CLASSNOTREG, u"Class not registered"},
        {MK_E_SYNTAX, u"Invalid syntax"},
        {MK_E_NOOBJECT, u"Object could not be found"},
        {CO_E_NOTINITIALIZED, u"CoInitialize has not been called."},
        {CO_E_CLASSSTRING, u"Invalid class string"},
        {CO_E_DLLNOTFOUND, u"DLL for class not found"},
        {CO_E_ERRORINDLL, u"Error in the DLL"},
    };
    // The scan compares the whole HRESULT, so a Win32 error matches only in its wrapped form:
    // ERROR_FILE_NOT_FOUND is 2 and is found as 0x80070002, not as 2.
    for (const Text& entry : kTexts) {
        if (entry.hr == hr) {
            return entry.text;
        }
    }
    char text[40];
    // The text takes 16 characters, 8 hexadecimal digits and the terminator, 25 of the 40 bytes.
    // It is pure ASCII, so widening it char by char below is exact.
    std::snprintf(text, sizeof text, "Unknown error 0x%08X", static_cast<unsigned>(hr));
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

// By default the error adopts the caller's reference to `info`. A caller that keeps and later
// releases its own reference must pass true, or the object is released once too often.
Error::Error(HRESULT hr, IErrorInfo* info, bool addReference)
    : hr_(hr), info_(addReference ? Ptr<IErrorInfo>(info) : Ptr<IErrorInfo>::Attach(info)) {}

std::u16string Error::Description() const {
    BStr text;
    if (info_) {
        // The result is not checked: if the call leaves the slot null, the description reads as
        // empty text.
        info_->GetDescription(text.Out());
    }
    return text.Text();
}

std::u16string Error::Source() const {
    BStr text;
    if (info_) {
        info_->GetSource(text.Out());
    }
    return text.Text();
}

// ---- Late-bound calls

HRESULT LookUpName(IDispatch* object, std::u16string_view name, DISPID* id) {
    if (object == nullptr || id == nullptr) {
        return E_POINTER;
    }
    // GetIDsOfNames wants a 0-terminated, non-const string, and a view offers neither, hence the
    // local copy.
    std::u16string text(name);
    LPOLESTR names[] = {text.data()};
    return object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, id);
}

namespace {

// The error information that an exception's description carries.
IErrorInfo* ErrorInfoOf(const EXCEPINFO& exception) {
    // Returns a reference that the caller owns, or null when no error object can be made; Error
    // accepts null and then has empty texts.
    ICreateErrorInfo* created = nullptr;
    if (FAILED(CreateErrorInfo(&created))) {
        return nullptr;
    }
    created->SetDescription(exception.bstrDescription);
    created->SetSource(exception.bstrSource);
    created->SetHelpFile(exception.bstrHelpFile);
    created->SetHelpContext(exception.dwHelpContext);
    IErrorInfo* info = nullptr;
    created->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
    // QueryInterface gave `info` its own reference, so the object outlives this release.
    created->Release();
    return info;
}

}  // namespace

// Works in three stages: lay out the arguments as DISPPARAMS expects, make the call, then turn a
// failure into an Error. Arguments 1, 2, 3 in call order reach the callee as rgvarg 3, 2, 1.
Variant Invoke(IDispatch* object, DISPID member, WORD flags, std::span<const Variant> arguments) {
    if (object == nullptr) {
        throw Error(E_POINTER);
    }
    // Invoke takes the arguments last first.  The copies stay ours: a
    // callee may change them in place.
    std::vector<Variant> reversed(arguments.rbegin(), arguments.rend());
    std::vector<VARIANT> raw;
    raw.reserve(reversed.size());
    for (Variant& argument : reversed) {
        // These are bitwise copies that share strings and objects with `reversed`. A plain VARIANT
        // has no destructor, so `reversed` alone frees them and must outlive the call.
        raw.push_back(argument.Get());
    }
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS parameters{raw.empty() ? nullptr : raw.data(), nullptr,
                          static_cast<UINT>(raw.size()), 0};
    if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0) {
        // A property put must label its new value with DISPID_PROPERTYPUT. Named arguments come
        // first in rgvarg, and after the reversal that place holds the last argument in call
        // order, so callers pass the new value last.
        parameters.rgdispidNamedArgs = &named;
        parameters.cNamedArgs = 1;
    }
    Variant result;
    EXCEPINFO exception{};
    UINT argumentError = 0;
    HRESULT hr = object->Invoke(member, IID_NULL, LOCALE_SYSTEM_DEFAULT, flags, &parameters,
                                result.Out(), &exception, &argumentError);
    if (SUCCEEDED(hr)) {
        return result;
    }
    if (hr != DISP_E_EXCEPTION) {
        IErrorInfo* info = nullptr;
        // GetErrorInfo passes its reference to the caller and clears the thread's slot, so the
        // Error adopts the pointer without AddRef. With nothing set, `info` stays null.
        GetErrorInfo(0, &info);
        throw Error(hr, info);
    }
    if (exception.pfnDeferredFillIn != nullptr) {
        // A callee may postpone filling the structure, so this must run before the code and the
        // texts are read.
        exception.pfnDeferredFillIn(&exception);
    }
    HRESULT code = exception.wCode != 0 ? static_cast<HRESULT>(exception.wCode) : exception.scode;
    IErrorInfo* info = ErrorInfoOf(exception);
    // The caller of IDispatch::Invoke owns these strings. They are freed only after ErrorInfoOf
    // has passed them to the error object, which keeps its own copies.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    throw Error(code, info);
}

}  // namespace com
