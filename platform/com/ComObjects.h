// The COM interfaces that the system calls: IUnknown, IDispatch, the type
// library's ITypeLib and ITypeInfo, error information, class factories and
// monikers.  Each interface carries its identifier as `Iid`.
#ifndef PLATFORM_COM_COMOBJECTS_H_
#define PLATFORM_COM_COMOBJECTS_H_

#include "ComGuid.h"
#include "ComValues.h"

// These declarations are the contract between callers and COM objects: abstract interfaces rooted
// in IUnknown, and the plain structures passed through them. A caller reaches one interface from
// another through QueryInterface, which matches on the Iid constants by value, and gives back each
// reference with Release. Late-bound calls run from IDispatch::GetIDsOfNames to Invoke, while type
// descriptions lead from ITypeInfo to its ITypeLib and back. The order of the virtual methods
// fixes their vtable slots, so reordering or inserting one breaks separately built callers.
struct COM_API IUnknown {
    static constexpr IID Iid{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

  protected:
    // Protected and non-virtual, so that deleting through an interface pointer does not compile.
    // Objects end through Release, where com::Implements deletes them by way of its own virtual
    // destructor. The other interfaces follow the same pattern.
    ~IUnknown() = default;
};

// ---- Automation.

struct ITypeInfo;
// Declared ahead because ITypeInfo::GetContainingTypeLib hands out this type before its
// definition, just as IDispatch hands out ITypeInfo.
struct ITypeLib;

// A locale identifier keeps the sublanguage above the ten bits of the primary language: 2 << 10 =
// 2048 here and 1 << 10 = 1024 for the user default.
constexpr LCID LOCALE_SYSTEM_DEFAULT = 2048;
constexpr LCID LOCALE_USER_DEFAULT = 1024;
// GetIDsOfNames stores this for a name that the object does not know.
constexpr DISPID DISPID_UNKNOWN = -1;
// Names the new value in a property assignment: rgdispidNamedArgs[0] holds -3 and cNamedArgs is 1.
constexpr DISPID DISPID_PROPERTYPUT = -3;
// Has the same value as DISPID_UNKNOWN, so check the result of a name lookup before passing the id
// to GetDocumentation, where -1 asks about the type itself.
constexpr MEMBERID MEMBERID_NIL = -1;

// Each flag is a bit of its own, so a caller that cannot tell a method from a property read passes
// 1 | 2 = 3.
constexpr WORD DISPATCH_METHOD = 1;
constexpr WORD DISPATCH_PROPERTYGET = 2;
constexpr WORD DISPATCH_PROPERTYPUT = 4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 8;

// Arguments of a call, the last argument first.
struct DISPPARAMS {
    // For f(a, b, c), rgvarg[0] is c and rgvarg[2] is a; positional argument i of n stands at n -
    // 1 - i.
    VARIANTARG* rgvarg;
    // Entry k names the argument in rgvarg[k], so the named arguments come before the positional
    // ones. cArgs counts both kinds.
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

// What a method that raised an exception tells its caller.  The texts
// belong to the caller once Invoke returns.
struct EXCEPINFO {
    // By the Automation rules an error is given either here or in scode, and the other one is
    // zero.
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    // When not null, the caller runs this to have the texts filled in before it reads them, which
    // spares the object the work if nobody looks.
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

struct COM_API IDispatch : IUnknown {
    static constexpr IID Iid{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID reserved, LPOLESTR* names, UINT count, LCID locale,
                                  DISPID* ids) = 0;
    // argumentError receives an index into rgvarg, hence counted from the last argument: for three
    // arguments, 0 means the third one.
    virtual HRESULT Invoke(DISPID member, REFIID reserved, LCID locale, WORD flags,
                           DISPPARAMS* arguments, VARIANT* result, EXCEPINFO* exception,
                           UINT* argumentError) = 0;

  protected:
    ~IDispatch() = default;
};

enum TYPEKIND : int {
    TKIND_ENUM = 0,
    TKIND_RECORD = 1,
    TKIND_MODULE = 2,
    TKIND_INTERFACE = 3,
    TKIND_DISPATCH = 4,
    TKIND_COCLASS = 5,
    TKIND_ALIAS = 6,
    TKIND_UNION = 7,
};

// The values equal the DISPATCH_ flags, so the flags of an Invoke call can be tested against a
// function's invkind with a bitwise and.
enum INVOKEKIND : int {
    INVOKE_FUNC = 1,
    INVOKE_PROPERTYGET = 2,
    INVOKE_PROPERTYPUT = 4,
    INVOKE_PROPERTYPUTREF = 8,
};

enum FUNCKIND : int {
    FUNC_VIRTUAL = 0,
    FUNC_PUREVIRTUAL = 1,
    FUNC_NONVIRTUAL = 2,
    FUNC_DISPATCH = 4
};
enum CALLCONV : int { CC_STDCALL = 4 };

// vt decides which union member is valid: lptdesc for VT_PTR, hreftype for VT_USERDEFINED. For a
// simple type such as VT_I4 neither may be read.
struct TYPEDESC {
    union {
        TYPEDESC* lptdesc;
        HREFTYPE hreftype;
    };
    VARTYPE vt;
};

struct PARAMDESC {
    void* pparamdescex;
    USHORT wParamFlags;
};

struct ELEMDESC {
    TYPEDESC tdesc;
    PARAMDESC paramdesc;
};

struct TYPEATTR {
    GUID guid;
    LCID lcid;
    DWORD dwReserved;
    MEMBERID memidConstructor;
    MEMBERID memidDestructor;
    LPOLESTR lpstrSchema;
    ULONG cbSizeInstance;
    TYPEKIND typekind;
    // Bounds the index of ITypeInfo::GetFuncDesc, which runs from 0 to cFuncs - 1; cImplTypes does
    // the same for GetRefTypeOfImplType.
    WORD cFuncs;
    WORD cVars;
    WORD cImplTypes;
    WORD cbSizeVft;
    WORD cbAlignment;
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    // Meaningful only when typekind is TKIND_ALIAS.
    TYPEDESC tdescAlias;
};

struct FUNCDESC {
    MEMBERID memid;
    SCODE* lprgscode;
    // Points to cParams entries in declaration order, the reverse of DISPPARAMS::rgvarg. The
    // return type is kept apart in elemdescFunc.
    ELEMDESC* lprgelemdescParam;
    FUNCKIND funckind;
    INVOKEKIND invkind;
    CALLCONV callconv;
    SHORT cParams;
    SHORT cParamsOpt;
    SHORT oVft;
    SHORT cScodes;
    ELEMDESC elemdescFunc;
    WORD wFuncFlags;
};

struct TLIBATTR {
    GUID guid;
    LCID lcid;
    int syskind;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    WORD wLibFlags;
};

// The part of a type description that the system reads: its attributes,
// its functions, the interfaces a coclass implements and the names.
struct COM_API ITypeInfo : IUnknown {
    static constexpr IID Iid{0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    virtual HRESULT GetTypeAttr(TYPEATTR** attributes) = 0;
    // Each structure from GetTypeAttr goes back to the same object through this call, since the
    // object owns its memory; GetFuncDesc and ReleaseFuncDesc pair up likewise.
    virtual void ReleaseTypeAttr(TYPEATTR* attributes) = 0;
    virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** function) = 0;
    virtual void ReleaseFuncDesc(FUNCDESC* function) = 0;
    // names[0] receives the member's own name and the following entries its parameters; the caller
    // frees each text stored.
    virtual HRESULT GetNames(MEMBERID member, BSTR* names, UINT maxNames, UINT* count) = 0;
    // Yields only a reference number, valid for this type description; GetRefTypeInfo turns it
    // into an ITypeInfo.
    virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* reference) = 0;
    virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) = 0;
    // MEMBERID_NIL describes the type itself.  Any out-pointer may be null.
    virtual HRESULT GetDocumentation(MEMBERID member, BSTR* name, BSTR* doc, DWORD* helpContext,
                                     BSTR* helpFile) = 0;
    virtual HRESULT GetRefTypeInfo(HREFTYPE reference, ITypeInfo** info) = 0;
    virtual HRESULT GetContainingTypeLib(ITypeLib** library, UINT* index) = 0;

  protected:
    ~ITypeInfo() = default;
};

struct COM_API ITypeLib : IUnknown {
    static constexpr IID Iid{0x00020402, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    virtual UINT GetTypeInfoCount() = 0;
    virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** info) = 0;
    virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) = 0;
    virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) = 0;
    virtual HRESULT GetLibAttr(TLIBATTR** attributes) = 0;
    // Index -1 describes the library itself.
    virtual HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* helpContext,
                                     BSTR* helpFile) = 0;
    virtual void ReleaseTLibAttr(TLIBATTR* attributes) = 0;

  protected:
    ~ITypeLib() = default;
};

// ---- Error information, one object per thread.

struct COM_API IErrorInfo : IUnknown {
    static constexpr IID Iid{
        0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
    virtual HRESULT GetGUID(GUID* guid) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;
    virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
    virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;

  protected:
    ~IErrorInfo() = default;
};

// The writing side of an error object: fill it in here, ask it for IErrorInfo with QueryInterface,
// then pass that to SetErrorInfo.
struct COM_API ICreateErrorInfo : IUnknown {
    static constexpr IID Iid{
        0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
    virtual HRESULT SetGUID(REFGUID guid) = 0;
    virtual HRESULT SetSource(LPOLESTR source) = 0;
    virtual HRESULT SetDescription(LPOLESTR description) = 0;
    virtual HRESULT SetHelpFile(LPOLESTR helpFile) = 0;
    virtual HRESULT SetHelpContext(DWORD helpContext) = 0;

  protected:
    ~ICreateErrorInfo() = default;
};

// A new error information object, which also answers IErrorInfo.
COM_API HRESULT CreateErrorInfo(ICreateErrorInfo** info);
// Makes `info` (null: none) the thread's error information.
COM_API HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info);
// Hands the thread's error information over to the caller and clears it;
// S_FALSE and null when there is none.
COM_API HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info);

// ---- Class factories and monikers.

struct COM_API IClassFactory : IUnknown {
    static constexpr IID Iid{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    // A non-null outer asks for aggregation, in which case iid has to be IID_IUnknown.
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

  protected:
    ~IClassFactory() = default;
};

// Adds no methods to IUnknown, so a context can be passed along and counted but not queried for
// binding options.
struct COM_API IBindCtx : IUnknown {
    static constexpr IID Iid{0x0000000E, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

  protected:
    ~IBindCtx() = default;
};

struct COM_API IMoniker : IUnknown {
    static constexpr IID Iid{0x0000000F, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    virtual HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** object) = 0;
    virtual HRESULT GetDisplayName(IBindCtx* context, IMoniker* left, LPOLESTR* name) = 0;

  protected:
    ~IMoniker() = default;
};

// What a class named under HKEY_CLASSES_ROOT\<prefix>\CLSID offers to
// turn display names "prefix:..." into monikers.
struct COM_API IParseDisplayName : IUnknown {
    static constexpr IID Iid{0x0000001A, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    // eaten receives how many characters of displayName the parser used, which lets the caller
    // continue with the remainder.
    virtual HRESULT ParseDisplayName(IBindCtx* context, LPOLESTR displayName, ULONG* eaten,
                                     IMoniker** moniker) = 0;

  protected:
    ~IParseDisplayName() = default;
};

// Namespace-scope constexpr gives each translation unit its own copy, so compare identifiers by
// value and not by address.
constexpr IID IID_IUnknown = IUnknown::Iid;
constexpr IID IID_IDispatch = IDispatch::Iid;
constexpr IID IID_ITypeInfo = ITypeInfo::Iid;
constexpr IID IID_ITypeLib = ITypeLib::Iid;
constexpr IID IID_IErrorInfo = IErrorInfo::Iid;
constexpr IID IID_ICreateErrorInfo = ICreateErrorInfo::Iid;
constexpr IID IID_IClassFactory = IClassFactory::Iid;
constexpr IID IID_IBindCtx = IBindCtx::Iid;
constexpr IID IID_IMoniker = IMoniker::Iid;
constexpr IID IID_IParseDisplayName = IParseDisplayName::Iid;

#endif  // PLATFORM_COM_COMOBJECTS_H_
