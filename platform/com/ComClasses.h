// The COM runtime of a thread and of the process: initialisation, the class
// tables (one per machine), creation by class identifier or ProgID,
// in-process servers, and monikers by display-name prefix.
#ifndef PLATFORM_COM_COMCLASSES_H_
#define PLATFORM_COM_COMCLASSES_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ComObjects.h"

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER;

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

constexpr DWORD RPC_C_AUTHN_LEVEL_DEFAULT = 0;
constexpr DWORD RPC_C_AUTHN_LEVEL_NONE = 1;
constexpr DWORD RPC_C_AUTHN_NONE = 0;
constexpr DWORD RPC_C_AUTHZ_NONE = 0;
constexpr DWORD RPC_C_IMP_LEVEL_DEFAULT = 0;
constexpr DWORD RPC_C_IMP_LEVEL_ANONYMOUS = 1;
constexpr DWORD RPC_C_IMP_LEVEL_IDENTIFY = 2;
constexpr DWORD RPC_C_IMP_LEVEL_IMPERSONATE = 3;
constexpr DWORD EOAC_NONE = 0;

// A thread calls CoInitialize or CoInitializeEx before any other COM call
// (CO_E_NOTINITIALIZED otherwise) and CoUninitialize once per successful
// call.  S_FALSE for a repeated call with the same model,
// RPC_E_CHANGED_MODE with another.
COM_API HRESULT CoInitialize(void* reserved);
COM_API HRESULT CoInitializeEx(void* reserved, DWORD model);
COM_API void CoUninitialize();
// Recorded once for the process (com::ProcessSecurity); RPC_E_TOO_LATE for
// a second call.
COM_API HRESULT CoInitializeSecurity(void* descriptor, LONG authServices, void* services,
                                     void* reserved1, DWORD authenticationLevel,
                                     DWORD impersonationLevel, void* authenticationList,
                                     DWORD capabilities, void* reserved3);

struct COAUTHINFO {
    DWORD dwAuthnSvc;
    DWORD dwAuthzSvc;
    LPWSTR pwszServerPrincName;
    DWORD dwAuthnLevel;
    DWORD dwImpersonationLevel;
    void* pAuthIdentityData;
    DWORD dwCapabilities;
};

struct COSERVERINFO {
    DWORD dwReserved1;
    LPWSTR pwszName;
    COAUTHINFO* pAuthInfo;
    DWORD dwReserved2;
};

struct MULTI_QI {
    const IID* pIID;
    IUnknown* pItf;
    HRESULT hr;
};

// Creates an object of the class on the local machine.  The class is found
// in the class table, else through the registry's
// HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32 (a shared library with the
// export com::kServerFactoryExport).  REGDB_E_CLASSNOTREG when neither knows
// it for one of the given contexts; CO_E_DLLNOTFOUND when its library does
// not load; CO_E_ERRORINDLL when the library lacks the export.
COM_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD contexts, REFIID iid,
                                 void** object);
// The same on the machine that `server` names (null: this one), asking for
// several interfaces; S_OK when all were had, CO_S_NOTALLINTERFACES when
// some, E_NOINTERFACE when none.  E_INVALIDARG for no entries or an entry
// without an interface id (nothing is created).  A machine that neither a
// class table nor the registry knows gives RPC_E_UNKNOWN_MACHINE; a machine
// with a delay (com::SetMachineDelay) answers after it.  What `server` says
// of authentication is recorded (com::RemoteActivations).
COM_API HRESULT CoCreateInstanceEx(REFCLSID clsid, IUnknown* outer, DWORD contexts,
                                   COSERVERINFO* server, DWORD count, MULTI_QI* results);
constexpr HRESULT CO_S_NOTALLINTERFACES = 0x00080012;
// The stand-in's answer for a machine that does not answer: the RPC status
// "server unavailable" (1722) in the RPC facility.
constexpr HRESULT RPC_E_UNKNOWN_MACHINE = MAKE_HRESULT(1, FACILITY_RPC, 1722);

// The class of a ProgID: the class table first, then the registry's
// HKEY_CLASSES_ROOT\<ProgID>\CLSID.  REGDB_E_CLASSNOTREG when unknown.
COM_API HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid);
// The ProgID of a class in a block of the task allocator.
COM_API HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);

COM_API HRESULT CreateBindCtx(DWORD reserved, IBindCtx** context);
// The moniker of a display name "prefix:rest" whose prefix was registered
// (com::RegisterDisplayNamePrefix); MK_E_SYNTAX for any other text.
COM_API HRESULT MkParseDisplayName(IBindCtx* context, LPCOLESTR displayName, ULONG* eaten,
                                   IMoniker** moniker);

namespace com {

// The export that an in-process server library carries, with the signature
// of ServerFactoryFunction: the class object (usually IClassFactory) of a
// class that the library serves.
constexpr char kServerFactoryExport[] = "ZtxComGetClassObject";
using ServerFactoryFunction = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);

// Makes a new object of a class, with one reference, answering `iid`.
using ObjectFactory = std::function<HRESULT(IUnknown* outer, REFIID iid, void** object)>;

struct ClassEntry {
    CLSID clsid;
    std::u16string progId;  // may be empty
    DWORD contexts = CLSCTX_INPROC_SERVER;
    ObjectFactory create;
};

// Enters a class in the class table of `machine` (empty: this machine),
// replacing an entry of the same class there.
COM_API void RegisterClass(ClassEntry entry, std::u16string_view machine = u"");
COM_API void UnregisterClass(REFCLSID clsid, std::u16string_view machine = u"");

// An object of a class that a server library serves: its factory export
// gives the class object, whose IClassFactory::CreateInstance makes it.
COM_API HRESULT CreateFromServerLibrary(const std::string& path, REFCLSID clsid, IUnknown* outer,
                                        REFIID iid, void** object);

// The calling thread's COM state.
struct ThreadState {
    ULONG initializations = 0;  // successful CoInitialize(Ex) calls not yet undone
    DWORD model = COINIT_APARTMENTTHREADED;
};
COM_API ThreadState CurrentThreadState();

// What CoInitializeSecurity recorded.
struct SecuritySettings {
    bool set = false;
    LONG authServices = 0;
    DWORD authenticationLevel = 0;
    DWORD impersonationLevel = 0;
    DWORD capabilities = 0;
};
COM_API SecuritySettings ProcessSecurity();
COM_API void ResetProcessSecurity();

// What one CoCreateInstanceEx with a COSERVERINFO asked for.
struct RemoteActivation {
    std::u16string machine;
    CLSID clsid{};
    bool withAuthentication = false;  // a COAUTHINFO was given
    DWORD authenticationService = 0;
    DWORD authorisationService = 0;
    std::u16string principal;
    DWORD authenticationLevel = 0;
    DWORD impersonationLevel = 0;
    bool withIdentity = false;
    DWORD capabilities = 0;
};
COM_API std::vector<RemoteActivation> RemoteActivations();
COM_API void ClearRemoteActivations();

// Makes every creation on `machine` wait `milliseconds` before it answers,
// as a slow network would (0: at once).
COM_API void SetMachineDelay(std::u16string_view machine, DWORD milliseconds);

// Binds the rest of a display name (after "prefix:") to an object.
using DisplayNameBinder =
    std::function<HRESULT(std::u16string_view rest, REFIID iid, void** object)>;
// Display names beginning with `prefix` and ":" (compared without case) are
// bound by `binder`.
COM_API void RegisterDisplayNamePrefix(std::u16string prefix, DisplayNameBinder binder);
COM_API void UnregisterDisplayNamePrefix(std::u16string_view prefix);

}  // namespace com

#endif  // PLATFORM_COM_COMCLASSES_H_
