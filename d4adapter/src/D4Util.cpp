/*
 * Reaches COM objects known only at run time: binding or creation gives an IDispatch pointer, a
 * name lookup gives a DISPID, and a DispatchCall overload invokes it and converts the VARIANT that
 * comes back. The DispatchCall overloads share one route: Call runs the method, then an As...
 * helper turns the result into the wanted kind or raises a type mismatch. The named helpers
 * further down, such as getBusComponent, combine lookup and call for one Java method each.
 * Failures to bind, create or find a name leave as a ZTXStatus, failed calls as a
 * ZTXCOMExceptionWithStack whose stack text MethodSignature supplies from type information.
 */
#include "D4Util.h"

#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <iterator>

#include "D4Adapter.h"
#include "KCString.h"

namespace {

// RaiseStatus passes this as the source of a failure, paired with the __LINE__ of its caller, so a
// status points at the primitive that failed and not at RaiseStatus.
constexpr char16_t kUtilSource[] = u"D4Util";
constexpr char16_t kNotFound[] = u"<not found>";
// A number that does not fit the kind asked for.
constexpr HRESULT kOverflow = static_cast<HRESULT>(0x8002000AU);

// The method's signature for the stack text of its failure; describing a
// failed call never fails itself.
ZTXString CallDescription(IDispatch* object, DISPID id) {
    // The DISPID comes first so that the call can be identified even without type information:
    // DISPID 7 gives "DispatchCall 7 VT_I4 count(VT_BSTR p0)" when the signature is found,
    // "DispatchCall 7 <not found>" when it is not, and "DispatchCall 7" for a null object.
    ZTXString text = u"DispatchCall " + KCString::FromInt(id).str();
    if (object != nullptr) {
        try {
            text += u" " + MethodSignature(object, id);
        } catch (const ZTXCOMExceptionWithStack&) {
        }
    }
    return text;
}

// For failures found after the method itself has returned. The error is built from the HRESULT
// alone, not through ZTXComError, because the thread's error information would not describe a
// conversion that failed on this side.
[[noreturn]] void RaiseCallError(HRESULT hr, IDispatch* object, DISPID id) {
    throw ZTXComException(com::Error(hr), CallDescription(object, id));
}

// Every DispatchCall overload goes through here, so this is the one place where a com::Error gains
// its stack text. The description is built only after a failure, so a successful call never pays
// for reading type information. Exceptions of other types pass through untouched.
com::Variant Call(IDispatch* object, DISPID id, std::initializer_list<com::Variant> arguments) {
    try {
        return com::CallMethod(object, id, arguments);
    } catch (const com::Error& error) {
        throw ZTXComException(error, CallDescription(object, id));
    }
}

// The results the methods give, as the kinds the callers asked for; what
// cannot be one is a type mismatch of the call.

com::BStr AsBStr(com::Variant result, IDispatch* object, DISPID id) {
    switch (result.Type()) {
        case VT_BSTR:
            // Detach gives up the VARIANT's ownership and Attach takes it over, so the string is
            // neither copied nor freed twice.
            return com::BStr::Attach(result.Detach().bstrVal);
        case VT_EMPTY:
        case VT_NULL:
            return com::BStr();
        default:
            RaiseCallError(DISP_E_TYPEMISMATCH, object, id);
    }
}

// Tests the length before reading the text, so a null BSTR, an empty one, VT_EMPTY and VT_NULL all
// end as the same empty string.
ZTXString AsString(com::Variant result, IDispatch* object, DISPID id) {
    const com::BStr text = AsBStr(std::move(result), object, id);
    return text.Length() == 0 ? ZTXString() : text.Text();
}

// Widens each accepted integer kind to 64 bits first, so that one range check serves signed and
// unsigned kinds alike. Floating-point kinds, texts and VT_UI8 are not accepted and raise a type
// mismatch, as do VT_EMPTY and VT_NULL.
LONG AsLong(const com::Variant& result, IDispatch* object, DISPID id) {
    const VARIANT& value = result.Get();
    std::int64_t number = 0;
    switch (value.vt) {
        case VT_I1:
            number = value.cVal;
            break;
        case VT_UI1:
            number = value.bVal;
            break;
        case VT_I2:
            number = value.iVal;
            break;
        case VT_UI2:
            number = value.uiVal;
            break;
        case VT_I4:
            number = value.lVal;
            break;
        case VT_UI4:
            number = value.ulVal;
            break;
        case VT_INT:
            number = value.intVal;
            break;
        case VT_UINT:
            number = value.uintVal;
            break;
        case VT_I8:
            number = value.llVal;
            break;
        case VT_BOOL:
            // VARIANT_TRUE is -1, so a true result read as a number gives -1, not 1.
            number = value.boolVal;
            break;
        default:
            RaiseCallError(DISP_E_TYPEMISMATCH, object, id);
    }
    // Without this check the cast would change the value silently: a VT_UI4 of 3000000000 exceeds
    // 2147483647 and would turn negative. Callers that expect larger numbers use returns_variant
    // instead.
    if (number < INT32_MIN || number > INT32_MAX) {
        RaiseCallError(kOverflow, object, id);
    }
    return static_cast<LONG>(number);
}

// Accepts whole numbers as well as VT_BOOL. Those go through AsLong, so a VT_I8 beyond 32 bits
// raises the overflow error instead of counting as true.
bool AsBool(const com::Variant& result, IDispatch* object, DISPID id) {
    if (result.Type() == VT_BOOL) {
        return result.Get().boolVal != 0;
    }
    return AsLong(result, object, id) != 0;
}

IDispatchPtr AsDispatch(com::Variant result, IDispatch* object, DISPID id) {
    switch (result.Type()) {
        case VT_DISPATCH:
            // The reference held by the VARIANT moves to the returned pointer, so no AddRef or
            // Release is needed here.
            return IDispatchPtr::Attach(result.Detach().pdispVal);
        case VT_UNKNOWN: {
            IDispatchPtr dispatch;
            IUnknown* unknown = result.Get().punkVal;
            if (unknown != nullptr) {
                // QueryInterface adds a reference of its own for the returned pointer; the VARIANT
                // keeps the one it holds. An object without IDispatch raises here, while a null
                // VT_UNKNOWN gives a null pointer.
                const HRESULT hr = unknown->QueryInterface(IID_IDispatch, dispatch.OutVoid());
                if (FAILED(hr)) {
                    RaiseCallError(hr, object, id);
                }
            }
            return dispatch;
        }
        case VT_EMPTY:
        case VT_NULL:
            return IDispatchPtr();
        default:
            RaiseCallError(DISP_E_TYPEMISMATCH, object, id);
    }
}

com::Variant Text(const ZTXString& text) {
    return com::Variant(std::u16string_view(text));
}

com::Variant Object(IDispatch* object) {
    return com::Variant(object);
}

// A failure of binding, creation or lookup: the mapped status with what
// was asked for, completed with the error's contexts.
[[noreturn]] void RaiseStatus(unsigned line, HRESULT hr, LONG nameMessage, const ZTXString& name) {
    // With no connection given, the mapping below cannot raise ZTXCommFailureException, so callers
    // get a ZTXStatus. The name is copied into the status because the caller's string may be gone
    // by the time the status is read.
    const com::Error error = ZTXComError(hr);
    ZTXStatus status = ZTXD4MapComStatus(kUtilSource, line, error, nullptr);
    status.SetContext(D4Adapter::GetMessage(nameMessage), ZTXData(name.c_str(), ZTX::kCopy));
    throw ZTXSetComContext(ZTXComException(error, name), status, nullptr);
}

// Must stay in ascending order of value, because getTypeName searches it with bsearch; a row out
// of place could make its own or other kinds impossible to find. Gaps in the values are allowed.
const type_t types[] = {
    {VT_EMPTY, u"VT_EMPTY"},
    {VT_NULL, u"VT_NULL"},
    {VT_I2, u"VT_I2"},
    {VT_I4, u"VT_I4"},
    {VT_R4, u"VT_R4"},
    {VT_R8, u"VT_R8"},
    {VT_CY, u"VT_CY"},
    {VT_DATE, u"VT_DATE"},
    {VT_BSTR, u"VT_BSTR"},
    {VT_DISPATCH, u"VT_DISPATCH"},
    {VT_ERROR, u"VT_ERROR"},
    {VT_BOOL, u"VT_BOOL"},
    {VT_VARIANT, u"VT_VARIANT"},
    {VT_UNKNOWN, u"VT_UNKNOWN"},
    {VT_DECIMAL, u"VT_DECIMAL"},
    {VT_I1, u"VT_I1"},
    {VT_UI1, u"VT_UI1"},
    {VT_UI2, u"VT_UI2"},
    {VT_UI4, u"VT_UI4"},
    {VT_I8, u"VT_I8"},
    {VT_UI8, u"VT_UI8"},
    {VT_INT, u"VT_INT"},
    {VT_UINT, u"VT_UINT"},
    {VT_VOID, u"VT_VOID"},
    {VT_HRESULT, u"VT_HRESULT"},
    {VT_PTR, u"VT_PTR"},
    {VT_SAFEARRAY, u"VT_SAFEARRAY"},
    {VT_CARRAY, u"VT_CARRAY"},
    {VT_USERDEFINED, u"VT_USERDEFINED"},
    {VT_LPSTR, u"VT_LPSTR"},
    {VT_LPWSTR, u"VT_LPWSTR"},
    {VT_RECORD, u"VT_RECORD"},
    {VT_FILETIME, u"VT_FILETIME"},
    {VT_BLOB, u"VT_BLOB"},
    {VT_STREAM, u"VT_STREAM"},
    {VT_STORAGE, u"VT_STORAGE"},
    {VT_STREAMED_OBJECT, u"VT_STREAMED_OBJECT"},
    {VT_STORED_OBJECT, u"VT_STORED_OBJECT"},
    {VT_BLOB_OBJECT, u"VT_BLOB_OBJECT"},
    {VT_CF, u"VT_CF"},
    {VT_CLSID, u"VT_CLSID"},
    {VT_BSTR_BLOB, u"VT_BSTR_BLOB"},
};

}  // namespace

// Each step runs only if the one before succeeded, and hr keeps the first failure, so a single
// check at the end covers creating the context, parsing the name and binding.
IDispatchPtr BindToObject(const ZTXString& displayName) {
    com::Ptr<IBindCtx> context;
    HRESULT hr = CreateBindCtx(0, context.Out());
    com::Ptr<IMoniker> moniker;
    if (SUCCEEDED(hr)) {
        ULONG eaten = 0;
        hr = MkParseDisplayName(context.Get(), displayName.c_str(), &eaten, moniker.Out());
    }
    IDispatchPtr object;
    if (SUCCEEDED(hr)) {
        hr = moniker->BindToObject(context.Get(), nullptr, IID_IDispatch, object.OutVoid());
    }
    if (FAILED(hr)) {
        RaiseStatus(__LINE__, hr, 12066, displayName);
    }
    return object;
}

IDispatchPtr ZTXCreateInstance(const ZTXString& progId) {
    IDispatchPtr object;
    const HRESULT hr = object.CreateInstance(progId, nullptr, CLSCTX_ALL);
    // E_NOINTERFACE means that the class exists but offers no IDispatch. That is reported as a
    // null pointer, so callers must test the result before using it.
    if (FAILED(hr) && hr != E_NOINTERFACE) {
        RaiseStatus(__LINE__, hr, 12067, progId);
    }
    return object;
}

DISPID GetIDsOfNames(IDispatch* object, const char* name, bool optional) {
    return GetIDsOfNames(object, KCString::FromUTF8(name).str(), optional);
}

DISPID GetIDsOfNames(IDispatch* object, const ZTXString& name, bool optional) {
    if (object == nullptr) {
        throw ZTXComException(com::Error(E_POINTER), u"GetIDsOfNames " + name);
    }
    // IDispatch takes names through non-const pointers, so it gets a private copy that must live
    // until the call returns.
    ZTXString copy = name;
    LPOLESTR names[] = {copy.data()};
    DISPID id = DISPID_UNKNOWN;
    const HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id);
    // `optional` covers only this one failure. Any other HRESULT, such as a broken link to the
    // object, raises even for an optional name.
    if (hr == DISP_E_UNKNOWNNAME) {
        if (optional) {
            // The same value as DISPID_UNKNOWN; the caller must test for it before passing the
            // DISPID to DispatchCall.
            return -1;
        }
        RaiseStatus(__LINE__, hr, 12068, name);
    }
    if (FAILED(hr)) {
        throw ZTXComException(ZTXComError(hr), u"GetIDsOfNames " + name);
    }
    return id;
}

// C++ cannot overload on the return type alone, so the unnamed tag parameter selects the
// conversion. The object and DISPID are passed on to the conversion as well, only to describe the
// call if the result has the wrong kind.
ZTXString DispatchCall(IDispatch* object, DISPID id, returns_string) {
    return AsString(Call(object, id, {}), object, id);
}

com::BStr DispatchCall(IDispatch* object, DISPID id, returns_bstr) {
    return AsBStr(Call(object, id, {}), object, id);
}

ZTXString DispatchCall(IDispatch* object, DISPID id, returns_string, const ZTXString& argument) {
    return AsString(Call(object, id, {Text(argument)}), object, id);
}

com::BStr DispatchCall(IDispatch* object, DISPID id, returns_bstr, const com::BStr& argument) {
    return AsBStr(Call(object, id, {Text(argument.Text())}), object, id);
}

IDispatchPtr DispatchCall(IDispatch* object, DISPID id, returns_IDispatchPtr) {
    return AsDispatch(Call(object, id, {}), object, id);
}

void DispatchCall(IDispatch* object, DISPID id, returns_void, const ZTXString& argument) {
    // The result is dropped unread, so a method that returns something can be called this way
    // without a type mismatch.
    Call(object, id, {Text(argument)});
}

IDispatchPtr DispatchCall(IDispatch* object, DISPID id, returns_IDispatchPtr, IDispatch* argument) {
    return AsDispatch(Call(object, id, {Object(argument)}), object, id);
}

IDispatchPtr DispatchCall(IDispatch* object, DISPID id, returns_IDispatchPtr,
                          const ZTXString& argument) {
    return AsDispatch(Call(object, id, {Text(argument)}), object, id);
}

LONG DispatchCall(IDispatch* object, DISPID id, returns_long) {
    return AsLong(Call(object, id, {}), object, id);
}

bool DispatchCall(IDispatch* object, DISPID id, returns_bool) {
    return AsBool(Call(object, id, {}), object, id);
}

void DispatchCall(IDispatch* object, DISPID id, returns_void, LONG argument) {
    Call(object, id, {com::Variant(argument)});
}

IDispatchPtr DispatchCall(IDispatch* object, DISPID id, returns_IDispatchPtr, LONG argument) {
    return AsDispatch(Call(object, id, {com::Variant(argument)}), object, id);
}

// Hands back a VariantCopy of the result and clears the original. If either step fails, the error
// is raised as a failure of the call although the method has already run, so a caller that retries
// repeats its effects.
com::Variant DispatchCall(IDispatch* object, DISPID id, returns_variant) {
    com::Variant returned = Call(object, id, {});
    com::Variant result;
    HRESULT hr = VariantCopy(result.Out(), &returned.Get());
    if (SUCCEEDED(hr)) {
        hr = VariantClear(returned.GetAddress());
    }
    if (FAILED(hr)) {
        RaiseCallError(hr, object, id);
    }
    return result;
}

com::Variant DispatchCall(IDispatch* object, DISPID id, returns_variant, IDispatch* argument) {
    return Call(object, id, {Object(argument)});
}

void DispatchCall(IDispatch* object, DISPID id, returns_void, IDispatch* argument) {
    Call(object, id, {Object(argument)});
}

void DispatchCall(IDispatch* object, DISPID id, returns_void) {
    Call(object, id, {});
}

void DispatchCall(IDispatch* object, DISPID id, returns_void, IDispatch* first, IDispatch* second,
                  IDispatch* third) {
    // The arguments are listed from first to last, not in the reversed order in which DISPPARAMS
    // stores them.
    Call(object, id, {Object(first), Object(second), Object(third)});
}

LONG DispatchCall(IDispatch* object, DISPID id, returns_long, IDispatch* argument) {
    return AsLong(Call(object, id, {Object(argument)}), object, id);
}

LONG DispatchCall(IDispatch* object, DISPID id, returns_long, const com::Variant& argument) {
    return AsLong(Call(object, id, {argument}), object, id);
}

LONG DispatchCall(IDispatch* object, DISPID id, returns_long, LONG argument) {
    return AsLong(Call(object, id, {com::Variant(argument)}), object, id);
}

IDispatchPtr getAccessForCom() {
    return BindToObject(u"java:com.vorlan.d4.AccessForCom");
}

IDispatchPtr getLegacyDirectory_AccessForCom() {
    return BindToObject(u"java:com.vorlan.d4.legacydirectory.AccessForCom");
}

// Like the other named helpers, it looks the DISPID up anew on each use, because a DISPID belongs
// to the object that gave it. A null object raises E_POINTER in the lookup, before any call is
// made.
IDispatchPtr getDirectoryToolkit(IDispatch* access) {
    return DispatchCall(access, GetIDsOfNames(access, "directoryToolkit_getDefaultToolkit", false),
                        IDispatchPtr_tag);
}

IDispatchPtr getBusComponent(IDispatch* toolkit, const ZTXString& name) {
    return DispatchCall(toolkit, GetIDsOfNames(toolkit, "getBusComponent", false), IDispatchPtr_tag,
                        name);
}

LONG getCompanyNumberForBC(IDispatch* busComponent) {
    return DispatchCall(busComponent, GetIDsOfNames(busComponent, "getCompanyNumber", false),
                        long_tag);
}

ZTXString getDefaultBackEnd(IDispatch* access) {
    return DispatchCall(access, GetIDsOfNames(access, "info_getDefaultBackendId", false),
                        string_tag);
}

ZTXString getServerURL(IDispatch* access) {
    return DispatchCall(access, GetIDsOfNames(access, "info_getDirectoryAddress", false),
                        string_tag);
}

namespace {

// The layer's answer to one question of its access object; the empty text
// when the layer cannot be asked.  A lost connection passes on.
template <class Question>
ZTXString AskAccessObject(Question question) {
    try {
        // The pointer is held in a local so that the object outlives the question, which gets only
        // a borrowed raw pointer.
        const IDispatchPtr access = getAccessForCom();
        // Binding raises ZTXStatus and calls raise ZTXCOMExceptionWithStack; both end in the empty
        // text, which a caller cannot tell from an empty answer of the layer.
        return question(access.Get());
    } catch (const ZTXCOMExceptionWithStack&) {
    } catch (const com::Error&) {
    } catch (const ZTXStatus&) {
    }
    return ZTXString();
}

}  // namespace

ZTXString getDefaultBusComponentName(const ZTXString& defaultName) {
    return AskAccessObject([&defaultName](IDispatch* access) {
        ZTXString backEnd = getDefaultBackEnd(access);
        // The default applies only when the layer answered with an empty name. If asking fails,
        // the exception leaves before this choice, and the result is empty rather than
        // `defaultName`.
        return backEnd.empty() ? defaultName : backEnd;
    });
}

ZTXString getDirectoryURL() {
    return AskAccessObject([](IDispatch* access) { return getServerURL(access); });
}

ZTXString toString(IDispatch* object) {
    return DispatchCall(object, GetIDsOfNames(object, "toString", false), string_tag);
}

IDispatchPtr getOriginal(IDispatch* object) {
    return DispatchCall(object, GetIDsOfNames(object, "getOriginal", false), IDispatchPtr_tag);
}

IDispatchPtr getClass(IDispatch* object) {
    return DispatchCall(object, GetIDsOfNames(object, "getClass", false), IDispatchPtr_tag);
}

ZTXString getName(IDispatch* object) {
    return DispatchCall(object, GetIDsOfNames(object, "getName", false), string_tag);
}

ZTXString getClassName(IDispatch* object) {
    if (object == nullptr) {
        return ZTXString();
    }
    // The temporary that getClass returns lives until the whole expression ends, so the raw
    // pointer stays valid during getName. Should getClass give null, getName raises E_POINTER.
    return getName(getClass(object).Get());
}

// Walks the functions in the object's type information until one has the DISPID. Missing or
// unreadable type information gives "<not found>"; only a null object raises, which is why
// CallDescription tests for null first.
ZTXString MethodSignature(IDispatch* object, DISPID id) {
    if (object == nullptr) {
        throw ZTXComException(com::Error(E_POINTER), u"MethodSignature");
    }
    UINT count = 0;
    if (FAILED(object->GetTypeInfoCount(&count)) || count != 1) {
        return kNotFound;
    }
    com::Ptr<ITypeInfo> info;
    if (FAILED(object->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Out())) || !info) {
        return kNotFound;
    }
    TYPEATTR* attributes = nullptr;
    if (FAILED(info->GetTypeAttr(&attributes)) || attributes == nullptr) {
        return kNotFound;
    }
    // The count is copied out because the attribute block belongs to the type information and must
    // not be read after its release.
    const WORD functions = attributes->cFuncs;
    info->ReleaseTypeAttr(attributes);
    for (UINT index = 0; index < functions; ++index) {
        FUNCDESC* function = nullptr;
        if (FAILED(info->GetFuncDesc(index, &function)) || function == nullptr) {
            // One description that cannot be read does not end the search; the wanted function may
            // still follow.
            continue;
        }
        // Property getters and setters can share a DISPID, so only entries of the plain method
        // kind count.
        const bool found = function->invkind == INVOKE_FUNC && function->memid == id;
        // The text is built before ReleaseFuncDesc, since the description and its parameter array
        // are invalid afterwards.
        ZTXString signature = found ? MethodSignature(info.Get(), *function) : ZTXString();
        info->ReleaseFuncDesc(function);
        if (found) {
            return signature;
        }
    }
    return kNotFound;
}

ZTXString MethodSignature(ITypeInfo* info, const FUNCDESC& function) {
    com::BStr name;
    ZTXString signature = getTypeName(function.elemdescFunc.tdesc.vt) + u" ";
    if (SUCCEEDED(info->GetDocumentation(function.memid, name.Out(), nullptr, nullptr, nullptr)) &&
        !name.IsNull()) {
        signature += name.Text();
    } else {
        signature += u"????";
    }
    signature += u"(";
    for (SHORT i = 0; i < function.cParams; ++i) {
        if (i > 0) {
            signature += u", ";
        }
        signature += getTypeName(function.lprgelemdescParam[i].tdesc.vt) + u" p" +
                     KCString::FromInt(i).str();
    }
    return signature + u")";
}

// Follows the bsearch contract of a negative, zero or positive result. Both sides are read as
// type_t, so a search key must be a complete type_t and not a bare VARTYPE.
int cmptype(const void* a, const void* b) {
    const VARTYPE first = static_cast<const type_t*>(a)->value;
    const VARTYPE second = static_cast<const type_t*>(b)->value;
    return first < second ? -1 : first > second ? 1 : 0;
}

ZTXString getTypeName(VARTYPE type) {
    // The mask drops flags such as VT_ARRAY and VT_BYREF: 0x2003, an array of VT_I4, becomes 3 and
    // finds "VT_I4". A value in a gap of the table, such as 15, gives the empty string.
    const type_t key{static_cast<VARTYPE>(type & VT_TYPEMASK), nullptr};
    const void* found = std::bsearch(&key, types, std::size(types), sizeof(type_t), cmptype);
    return found == nullptr ? ZTXString() : ZTXString(static_cast<const type_t*>(found)->name);
}

namespace {

// A text that COM gave in a block of its task allocator, which is freed.
ZTXString TaskText(HRESULT hr, LPOLESTR text) {
    ZTXString result;
    if (SUCCEEDED(hr) && text != nullptr) {
        result = text;
    }
    // Runs on every path, after the text has been copied; CoTaskMemFree accepts null, so a failed
    // call needs no case of its own.
    CoTaskMemFree(text);
    return result;
}

}  // namespace

ZTXString CLSIDAsString(REFCLSID clsid) {
    LPOLESTR text = nullptr;
    const HRESULT hr = StringFromCLSID(clsid, &text);
    return TaskText(hr, text);
}

// A class registered without a ProgID makes the COM call fail, which gives the empty string and
// raises nothing.
ZTXString CLSIDAsProgID(REFCLSID clsid) {
    LPOLESTR text = nullptr;
    const HRESULT hr = ProgIDFromCLSID(clsid, &text);
    return TaskText(hr, text);
}
