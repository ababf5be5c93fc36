// The integration layer's stand-in as an in-process server library, which a
// registry file names for a host: its classes are the date converter, the
// parser of "java:" display names and the managers of the sample order
// book and the audit trail's classes, over the store of business objects
// that the registry file names.
#include <string>

#include "AuditTrail.h"
#include "BusinessStore.h"
#include "ComClasses.h"
#include "ComRegistry.h"
#include "ComText.h"
#include "Layer.h"
#include "ManagerFixture.h"

namespace {

// The store file is the default value of the key TivanoStandin\Store of
// HKEY_CLASSES_ROOT; without one, or when the file cannot be had, the
// objects live in this process alone.
std::shared_ptr<tivano::BusinessStore> HostStore() {
    static const std::shared_ptr<tivano::BusinessStore> store = [] {
        char16_t path[4096] = {};
        LONG bytes = sizeof path;
        std::shared_ptr<tivano::BusinessStore> opened;
        if (RegQueryValueW(HKEY_CLASSES_ROOT, u"TivanoStandin\\Store", path, &bytes) ==
                ERROR_SUCCESS &&
            path[0] != 0) {
            std::string error;
            opened = tivano::BusinessStore::InFile(tivano::OrderBookLibraries(), com::ToUtf8(path),
                                                   &error);
        }
        return opened ? opened : tivano::BusinessStore::InMemory(tivano::OrderBookLibraries());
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
