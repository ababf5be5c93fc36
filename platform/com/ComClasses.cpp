/*
 * Creates COM objects and monikers inside the process and keeps the per-thread initialization that
 * these calls need. Create tries the global interface table, then the classes given to
 * RegisterClass, then a server library named in the registry; a display name goes to a registered
 * binder or to a parser object created the same way. Runtime holds the process-wide tables under
 * one mutex, while each thread has its own ThreadState. Class entries and binders are copied out
 * under the lock and called after it, so that they may come back into these functions. A thread
 * must call CoInitializeEx before it creates objects, bind contexts or monikers.
 */
#include "ComClasses.h"

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ComApartments.h"
#include "ComObjectBase.h"
#include "ComRegistry.h"
#include "ComSupport.h"
#include "ComText.h"
#include "ComThreadRecord.h"

namespace com {
namespace {

thread_local ThreadState tState;

bool ThreadReady() {
    return tState.initializations > 0;
}

// ---- Process state: the class tables, security, prefixes, server libraries.

struct GuidLess {
    // Orders by raw bytes, which is enough for a map key but has no numeric meaning. A GUID is 16
    // bytes without padding, so equal GUIDs compare as equal.
    bool operator()(const GUID& a, const GUID& b) const {
        return std::memcmp(&a, &b, sizeof a) < 0;
    }
};

struct Runtime {
    std::mutex mutex;
    // By machine, then by class. TableName puts the names of the local machine under the one empty
    // key.
    std::map<std::u16string, std::map<GUID, ClassEntry, GuidLess>, RegistryKey::NameLess> classes;
    SecuritySettings security;
    std::map<std::u16string, DisplayNameBinder, RegistryKey::NameLess> prefixes;
    // Server libraries stay loaded: objects they made may live anywhere.
    std::map<std::string, void*> libraries;
    std::vector<RemoteActivation> activations;
    // Milliseconds by machine name as it was given, without TableName, so SetMachineDelay and the
    // COSERVERINFO of a creation must name the machine alike.
    std::map<std::u16string, DWORD, RegistryKey::NameLess> delays;

    static Runtime& Instance() {
        static Runtime* runtime = new Runtime();  // lives as long as the process
        return *runtime;
    }
};

std::u16string TableName(std::u16string_view machine) {
    return IsLocalMachine(machine) ? std::u16string() : std::u16string(machine);
}

// Answers a copy, so that the caller can run the entry's factory without the lock, even when
// another thread unregisters the class meanwhile.
std::optional<ClassEntry> FindClass(std::u16string_view machine, REFCLSID clsid) {
    Runtime& runtime = Runtime::Instance();
    std::lock_guard lock(runtime.mutex);
    auto table = runtime.classes.find(TableName(machine));
    if (table == runtime.classes.end()) {
        return std::nullopt;
    }
    auto entry = table->second.find(clsid);
    if (entry == table->second.end()) {
        return std::nullopt;
    }
    return entry->second;
}

HRESULT Create(std::u16string_view machine, REFCLSID clsid, IUnknown* outer, DWORD contexts,
               REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (!ThreadReady()) {
        return CO_E_NOTINITIALIZED;
    }
    // Answered before the registered classes are searched, so an entry registered under this CLSID
    // is not reached by a local in-process request.
    if (clsid == CLSID_StdGlobalInterfaceTable && IsLocalMachine(machine) &&
        (contexts & CLSCTX_INPROC_SERVER) != 0) {
        return detail::GlobalInterfaceTable(iid, object);
    }
    if (std::optional<ClassEntry> entry = FindClass(machine, clsid)) {
        // A registered class is final: when its contexts share no bit with those asked for, or it
        // has no factory, the registry is not tried. An entry for CLSCTX_INPROC_SERVER (1) asked
        // with CLSCTX_LOCAL_SERVER (4) gives 1 & 4 = 0 and so REGDB_E_CLASSNOTREG.
        if ((entry->contexts & contexts) == 0 || !entry->create) {
            return REGDB_E_CLASSNOTREG;
        }
        return entry->create(outer, iid, object);
    }
    // A server library is loaded into this process, so a request that allows only out-of-process
    // contexts ends here.
    if ((contexts & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) == 0) {
        return REGDB_E_CLASSNOTREG;
    }
    std::u16string key = u"SOFTWARE\\Classes\\CLSID\\" + GuidText(clsid) + u"\\InprocServer32";
    std::optional<std::u16string> library = ReadRegistryValue(machine, key, u"");
    if (!library || library->empty()) {
        return REGDB_E_CLASSNOTREG;
    }
    return CreateFromServerLibrary(ToUtf8(*library), clsid, outer, iid, object);
}

// ---- Monikers.

class BindContext final : public Implements<IBindCtx> {};

class PrefixMoniker final : public Implements<IMoniker> {
  public:
    PrefixMoniker(DisplayNameBinder binder, std::u16string displayName, std::size_t restAt)
        : binder_(std::move(binder)), displayName_(std::move(displayName)), restAt_(restAt) {}

    HRESULT BindToObject(IBindCtx* /*context*/, IMoniker* /*left*/, REFIID iid,
                         void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        // The binder runs at each bind, not when the moniker is made. restAt_ is at most the
        // name's length, so substr does not throw; a name that ends at its colon gives the binder
        // an empty rest.
        return binder_(std::u16string_view(displayName_).substr(restAt_), iid, object);
    }

    HRESULT GetDisplayName(IBindCtx* /*context*/, IMoniker* /*left*/, LPOLESTR* name) override {
        if (name == nullptr) {
            return E_POINTER;
        }
        // One OLECHAR more than the length, for the terminator: five characters take (5 + 1) * 2 =
        // 12 bytes. The caller owns the block and frees it with CoTaskMemFree.
        auto* block =
            static_cast<LPOLESTR>(CoTaskMemAlloc((displayName_.size() + 1) * sizeof(OLECHAR)));
        if (block == nullptr) {
            return E_OUTOFMEMORY;
        }
        std::memcpy(block, displayName_.c_str(), (displayName_.size() + 1) * sizeof(OLECHAR));
        *name = block;
        return S_OK;
    }

  private:
    DisplayNameBinder binder_;
    std::u16string displayName_;
    std::size_t restAt_;
};

}  // namespace

void RegisterClass(ClassEntry entry, std::u16string_view machine) {
    Runtime& runtime = Runtime::Instance();
    std::lock_guard lock(runtime.mutex);
    CLSID clsid = entry.clsid;
    // Registering a class again on the same machine replaces its entry. The first class of a
    // machine also makes its table, by which CoCreateInstanceEx takes the machine as known.
    runtime.classes[TableName(machine)][clsid] = std::move(entry);
}

void UnregisterClass(REFCLSID clsid, std::u16string_view machine) {
    Runtime& runtime = Runtime::Instance();
    std::lock_guard lock(runtime.mutex);
    auto table = runtime.classes.find(TableName(machine));
    if (table != runtime.classes.end()) {
        // The machine's table stays even when this empties it, so CoCreateInstanceEx still takes
        // the machine as known.
        table->second.erase(clsid);
    }
}

HRESULT CreateFromServerLibrary(const std::string& path, REFCLSID clsid, IUnknown* outer,
                                REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    void* library = nullptr;
    {
        Runtime& runtime = Runtime::Instance();
        std::lock_guard lock(runtime.mutex);
        // A new path gets a null slot here, which the load then fills. The lock is held through
        // dlopen, so two threads asking for one path load it once; code that runs during the
        // loading must not call the functions here that take this lock.
        void*& slot = runtime.libraries[path];
        if (slot == nullptr) {
            slot = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        }
        // Copied before the erase below, which destroys the slot. The erase keeps paths that
        // failed to load out of the map.
        library = slot;
        if (library == nullptr) {
            runtime.libraries.erase(path);
        }
    }
    if (library == nullptr) {
        return CO_E_DLLNOTFOUND;
    }
    auto factory = reinterpret_cast<ServerFactoryFunction>(dlsym(library, kServerFactoryExport));
    if (factory == nullptr) {
        return CO_E_ERRORINDLL;
    }
    IClassFactory* classObject = nullptr;
    HRESULT hr = factory(clsid, IID_IClassFactory, reinterpret_cast<void**>(&classObject));
    if (FAILED(hr)) {
        return hr;
    }
    // A factory can report success and still give no class object; without this test
    // CreateInstance would be called through a null pointer.
    if (classObject == nullptr) {
        return CO_E_ERRORINDLL;
    }
    hr = classObject->CreateInstance(outer, iid, object);
    classObject->Release();
    return hr;
}

ThreadState CurrentThreadState() {
    return tState;
}

SecuritySettings ProcessSecurity() {
    Runtime& runtime = Runtime::Instance();
    std::lock_guard lock(runtime.mutex);
    return runtime.security;
}

void ResetProcessSecurity() {
    Runtime& runtime = Runtime::Instance();
    std::lock_guard lock(runtime.mutex);
    runtime.security = SecuritySettings{};
}

void RegisterDisplayNamePrefix(std::u16string prefix, DisplayNameBinder binder) {
    Runtime& runtime = Runtime::Instance();
    std::lock_guard lock(runtime.mutex);
    runtime.prefixes[std::move(prefix)] = std::move(binder);
}

void UnregisterDisplayNamePrefix(std::u16string_view prefix) {
    Runtime& runtime = Runtime::Instance();
    std::lock_guard lock(runtime.mutex);
    runtime.prefixes.erase(std::u16string(prefix));
}

std::vector<RemoteActivation> RemoteActivations() {
    Runtime& runtime = Runtime::Instance();
    std::lock_guard lock(runtime.mutex);
    return runtime.activations;
}

void ClearRemoteActivations() {
    Runtime& runtime = Runtime::Instance();
    std::lock_guard lock(runtime.mutex);
    runtime.activations.clear();
}

void SetMachineDelay(std::u16string_view machine, DWORD milliseconds) {
    Runtime& runtime = Runtime::Instance();
    std::lock_guard lock(runtime.mutex);
    // A delay of 0 is kept as no entry at all, which RecordActivation reads back as 0.
    if (milliseconds == 0) {
        runtime.delays.erase(std::u16string(machine));
    } else {
        runtime.delays[std::u16string(machine)] = milliseconds;
    }
}

namespace {

// Records what a creation on a machine asked for; answers the machine's
// delay.
DWORD RecordActivation(REFCLSID clsid, const COSERVERINFO& server) {
    RemoteActivation activation;
    activation.machine = std::u16string(TextOf(server.pwszName));
    activation.clsid = clsid;
    if (const COAUTHINFO* auth = server.pAuthInfo) {
        activation.withAuthentication = true;
        activation.authenticationService = auth->dwAuthnSvc;
        activation.authorisationService = auth->dwAuthzSvc;
        activation.principal = std::u16string(TextOf(auth->pwszServerPrincName));
        activation.authenticationLevel = auth->dwAuthnLevel;
        activation.impersonationLevel = auth->dwImpersonationLevel;
        // Only the presence of identity data is noted, not its contents.
        activation.withIdentity = auth->pAuthIdentityData != nullptr;
        activation.capabilities = auth->dwCapabilities;
    }
    Runtime& runtime = Runtime::Instance();
    std::lock_guard lock(runtime.mutex);
    runtime.activations.push_back(std::move(activation));
    auto delay = runtime.delays.find(std::u16string(TextOf(server.pwszName)));
    return delay == runtime.delays.end() ? 0 : delay->second;
}

}  // namespace
}  // namespace com

using com::Runtime;

HRESULT CoInitializeEx(void* /*reserved*/, DWORD model) {
    // This bit tells single-threaded (2) from multithreaded (0), and the other flags are dropped:
    // a model of 6 gives 6 & 2 = 2, so a later call with plain 2 matches it.
    DWORD threading = model & COINIT_APARTMENTTHREADED;
    if (com::tState.initializations > 0) {
        // A refused change of model adds nothing to the count, so only a call that answered S_OK
        // or S_FALSE is to be paired with CoUninitialize.
        if (com::tState.model != threading) {
            return RPC_E_CHANGED_MODE;
        }
        ++com::tState.initializations;
        return S_FALSE;
    }
    com::tState.model = threading;
    com::tState.initializations = 1;
    return S_OK;
}

HRESULT CoInitialize(void* reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize() {
    // Calls beyond the count do nothing. Once the count is zero, the thread may initialize again
    // with either model.
    if (com::tState.initializations > 0) {
        --com::tState.initializations;
    }
}

HRESULT CoInitializeSecurity(void* /*descriptor*/, LONG authServices, void* /*services*/,
                             void* /*reserved1*/, DWORD authenticationLevel,
                             DWORD impersonationLevel, void* /*authenticationList*/,
                             DWORD capabilities, void* /*reserved3*/) {
    if (!com::ThreadReady()) {
        return CO_E_NOTINITIALIZED;
    }
    Runtime& runtime = Runtime::Instance();
    std::lock_guard lock(runtime.mutex);
    // The first call settles the security of the whole process; later ones, from whichever thread,
    // fail until ResetProcessSecurity.
    if (runtime.security.set) {
        return RPC_E_TOO_LATE;
    }
    runtime.security = {true, authServices, authenticationLevel, impersonationLevel, capabilities};
    return S_OK;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD contexts, REFIID iid,
                         void** object) {
    return com::Create(u"", clsid, outer, contexts, iid, object);
}

HRESULT CoCreateInstanceEx(REFCLSID clsid, IUnknown* outer, DWORD contexts, COSERVERINFO* server,
                           DWORD count, MULTI_QI* results) {
    if (count == 0 || results == nullptr) {
        return E_INVALIDARG;
    }
    // Gives each result a defined pointer and code before anything can fail. A null pIID stops the
    // loop, so the results after it keep what the caller had there.
    for (DWORD i = 0; i < count; ++i) {
        if (results[i].pIID == nullptr) {
            return E_INVALIDARG;
        }
        results[i].pItf = nullptr;
        results[i].hr = E_NOINTERFACE;
    }
    std::u16string_view machine = server == nullptr ? u"" : com::TextOf(server->pwszName);
    if (server != nullptr) {
        // Recorded before the machine is looked up, so a request to an unknown machine also shows
        // in RemoteActivations and waits out its delay. The sleep comes after RecordActivation has
        // given up the lock, so other threads are not held up.
        if (DWORD delay = com::RecordActivation(clsid, *server)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        }
    }
    bool hasTable = false;
    {
        Runtime& runtime = Runtime::Instance();
        std::lock_guard lock(runtime.mutex);
        hasTable = runtime.classes.count(com::TableName(machine)) != 0;
    }
    if (!hasTable && !com::IsKnownMachine(machine)) {
        // No machine of that name answers.
        for (DWORD i = 0; i < count; ++i) {
            results[i].hr = RPC_E_UNKNOWN_MACHINE;
        }
        return RPC_E_UNKNOWN_MACHINE;
    }
    IUnknown* object = nullptr;
    // Created once as IUnknown and then queried, so that the interfaces in the results belong to
    // one object.
    HRESULT hr = com::Create(machine, clsid, outer, contexts, IID_IUnknown,
                             reinterpret_cast<void**>(&object));
    if (FAILED(hr)) {
        for (DWORD i = 0; i < count; ++i) {
            results[i].hr = hr;
        }
        return hr;
    }
    DWORD had = 0;
    for (DWORD i = 0; i < count; ++i) {
        results[i].hr =
            object->QueryInterface(*results[i].pIID, reinterpret_cast<void**>(&results[i].pItf));
        had += SUCCEEDED(results[i].hr) ? 1 : 0;
    }
    // Gives back the reference that the creation returned; the interfaces found hold references of
    // their own, which the caller must release.
    object->Release();
    // With three interfaces asked for, three found give S_OK, two CO_S_NOTALLINTERFACES and none
    // E_NOINTERFACE. The middle one is a success code too, so a caller must look at each hr before
    // using its pItf.
    return had == count ? S_OK : had == 0 ? E_NOINTERFACE : CO_S_NOTALLINTERFACES;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid) {
    if (progId == nullptr || clsid == nullptr) {
        return E_INVALIDARG;
    }
    *clsid = CLSID_NULL;
    std::u16string_view name(progId);
    {
        Runtime& runtime = Runtime::Instance();
        std::lock_guard lock(runtime.mutex);
        // The table is keyed by CLSID, so a ProgID is found by walking it. When two classes share
        // a ProgID, the one whose CLSID comes first in byte order is given.
        for (const auto& [id, entry] : runtime.classes[u""]) {
            if (!entry.progId.empty() && com::EqualNoCase(entry.progId, name)) {
                *clsid = id;
                return S_OK;
            }
        }
    }
    // An empty name or one with a backslash would lead to some other key than one directly under
    // Classes, so it is refused before the registry is read.
    if (name.empty() || name.find(u'\\') != std::u16string_view::npos) {
        return REGDB_E_CLASSNOTREG;
    }
    std::optional<std::u16string> text = com::ReadRegistryValue(
        u"", u"SOFTWARE\\Classes\\" + std::u16string(name) + u"\\CLSID", u"");
    std::optional<GUID> guid = text ? com::ParseGuid(*text) : std::nullopt;
    if (!guid) {
        return REGDB_E_CLASSNOTREG;
    }
    *clsid = *guid;
    return S_OK;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
    if (progId == nullptr) {
        return E_INVALIDARG;
    }
    *progId = nullptr;
    std::optional<std::u16string> name;
    if (std::optional<com::ClassEntry> entry = com::FindClass(u"", clsid)) {
        if (!entry->progId.empty()) {
            name = entry->progId;
        }
    }
    // The registry is asked both when the class is not registered in the process and when its
    // entry carries no ProgID.
    if (!name) {
        name = com::ReadRegistryValue(
            u"", u"SOFTWARE\\Classes\\CLSID\\" + com::GuidText(clsid) + u"\\ProgID", u"");
    }
    if (!name || name->empty()) {
        return REGDB_E_CLASSNOTREG;
    }
    auto* block = static_cast<LPOLESTR>(CoTaskMemAlloc((name->size() + 1) * sizeof(OLECHAR)));
    if (block == nullptr) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(block, name->c_str(), (name->size() + 1) * sizeof(OLECHAR));
    *progId = block;
    return S_OK;
}

HRESULT CreateBindCtx(DWORD /*reserved*/, IBindCtx** context) {
    if (context == nullptr) {
        return E_POINTER;
    }
    *context = nullptr;
    if (!com::ThreadReady()) {
        return CO_E_NOTINITIALIZED;
    }
    *context = new com::BindContext();
    return S_OK;
}

namespace com {

// A prefix that no binder of the process serves may name a class in the
// registry (HKEY_CLASSES_ROOT\<prefix>\CLSID) whose objects parse it, as an
// in-process server library serves them.
HRESULT ParseWithRegisteredClass(IBindCtx* context, std::u16string& name, std::size_t colon,
                                 ULONG* eaten, IMoniker** moniker) {
    const std::u16string key = u"SOFTWARE\\Classes\\" + name.substr(0, colon) + u"\\CLSID";
    const std::optional<std::u16string> text = ReadRegistryValue(u"", key, u"");
    const std::optional<GUID> clsid = text ? ParseGuid(*text) : std::nullopt;
    if (!clsid) {
        return MK_E_SYNTAX;
    }
    Ptr<IParseDisplayName> parser;
    const HRESULT hr = CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IParseDisplayName, parser.OutVoid());
    if (FAILED(hr)) {
        return hr;
    }
    // The parser gets the whole name, prefix included, where a binder gets only what follows the
    // colon. It takes a writable buffer, which is why the name comes in as a non-const string.
    return parser->ParseDisplayName(context, name.data(), eaten, moniker);
}

}  // namespace com

HRESULT MkParseDisplayName(IBindCtx* context, LPCOLESTR displayName, ULONG* eaten,
                           IMoniker** moniker) {
    if (moniker == nullptr || eaten == nullptr) {
        return E_POINTER;
    }
    *moniker = nullptr;
    *eaten = 0;
    if (context == nullptr || displayName == nullptr) {
        return E_INVALIDARG;
    }
    if (!com::ThreadReady()) {
        return CO_E_NOTINITIALIZED;
    }
    std::u16string name(displayName);
    // The first colon ends the prefix, and later ones belong to the rest. In "shop:item" it is at
    // 4, so the prefix is "shop", the rest starts at 5 and a registered binder's name sets *eaten
    // to 9.
    std::size_t colon = name.find(u':');
    if (colon == std::u16string::npos || colon == 0) {
        return MK_E_SYNTAX;
    }
    com::DisplayNameBinder binder;
    {
        Runtime& runtime = Runtime::Instance();
        std::lock_guard lock(runtime.mutex);
        auto found = runtime.prefixes.find(name.substr(0, colon));
        if (found != runtime.prefixes.end()) {
            binder = found->second;
        }
    }
    // Without a binder the registry decides. With one, the length must be read for *eaten before
    // the name is moved into the moniker; nothing is bound yet, so an object that cannot be
    // reached shows only in BindToObject.
    if (!binder) {
        return com::ParseWithRegisteredClass(context, name, colon, eaten, moniker);
    }
    *eaten = static_cast<ULONG>(name.size());
    *moniker = new com::PrefixMoniker(std::move(binder), std::move(name), colon + 1);
    return S_OK;
}
