// The integration layer's stand-in as an in-process server library, which a
// registry file names for a host: its classes are the date converter, the
// parser of "java:" display names and the managers of the sample order
// book and the audit trail's classes, over the store of business objects
// that the registry file names.
#include <csignal>
#include <cstdlib>
#include <string>

#include "AuditTrail.h"
#include "BusinessStore.h"
#include "ComClasses.h"
#include "ComRegistry.h"
#include "ComText.h"
#include "Layer.h"
#include "ManagerFixture.h"

namespace {

// The default value of a key of HKEY_CLASSES_ROOT; empty without one.
std::string ClassesRootValue(const char16_t* key) {
    char16_t value[4096] = {};
    LONG bytes = sizeof value;
    if (RegQueryValueW(HKEY_CLASSES_ROOT, key, value, &bytes) != ERROR_SUCCESS) {
        return std::string();
    }
    return com::ToUtf8(value);
}

// The store file is the default value of the key TivanoStandin\Store of
// HKEY_CLASSES_ROOT; without one, or when the file cannot be had, the
// objects live in this process alone.  A signal number in the key
// TivanoStandin\SignalAfterWrite makes the process raise that signal once,
// as soon as the file is first rewritten: the test's way of interrupting a
// host in the middle of a commit, at a moment it chooses.
std::shared_ptr<tivano::BusinessStore> HostStore() {
    static const std::shared_ptr<tivano::BusinessStore> store = [] {
        const std::string path = ClassesRootValue(u"TivanoStandin\\Store");
        std::shared_ptr<tivano::BusinessStore> opened;
        if (!path.empty()) {
            std::string error;
            opened = tivano::BusinessStore::InFile(tivano::OrderBookLibraries(), path, &error);
        }
        if (!opened) {
            return tivano::BusinessStore::InMemory(tivano::OrderBookLibraries());
        }
        const int signal = std::atoi(ClassesRootValue(u"TivanoStandin\\SignalAfterWrite").c_str());
        if (signal > 0) {
            opened->SetAfterWrite([signal, raised = false]() mutable {
                if (!raised) {
                    raised = true;
                    std::raise(signal);
                }
            });
        }
        return opened;
    }();
    return store;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT ZtxComGetClassObject(REFCLSID clsid,
                                                                               REFIID iid,
                                                                               void** object) {
    const HRESULT layer = tivano::GetLayerClassObject(clsid, iid, object);
    if (layer != CLASS_E_CLASSNOTAVAILABLE) {
        return layer;
    }
    // A host's managers keep a journal as the tests' do; nothing reads it.
    static const auto journal = std::make_shared<tivano::ManagerJournal>();
    const HRESULT manager = tivano::GetManagerClassObject(tivano::OrderBookLibraries(), journal,
                                                          clsid, iid, object, HostStore());
    if (manager != CLASS_E_CLASSNOTAVAILABLE) {
        return manager;
    }
    const HRESULT audit =
        tivano::GetAuditClassObject(tivano::StoreAuditSource(HostStore()), clsid, iid, object);
    if (audit != CLASS_E_CLASSNOTAVAILABLE) {
        return audit;
    }
    return tivano::GetBusinessClassObject(tivano::OrderBookLibraries(), clsid, iid, object);
}
