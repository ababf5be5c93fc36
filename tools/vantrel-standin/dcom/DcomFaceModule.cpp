// The face as an in-process server library: the registry file names it as
// the InprocServer32 of CLSID_VantrelService and CLSID_VSServer0, with two
// values beside its path, "Schema" (the schema file) and "Store" (the store
// file; none: a store in memory).  The first creation in a process opens
// the store; every later one serves the same face.
#include <iostream>
#include <memory>
#include <mutex>

#include "ComObjectBase.h"
#include "ComRegistry.h"
#include "DcomFace.h"
#include "SchemaFile.h"
#include "StoreFileLock.h"

namespace {

using standin::dcom::DcomFace;

struct ServedFace {
    standin::StoreFileLock lock;
    std::unique_ptr<DcomFace> face;
};

std::optional<std::string> ClassValue(REFCLSID clsid, std::u16string_view name) {
    const std::u16string key =
        u"SOFTWARE\\Classes\\CLSID\\" + com::GuidText(clsid) + u"\\InprocServer32";
    const auto value = com::ReadRegistryValue(u"", key, name);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return KCString(*value).AsUTF8();
}

// The face of the process, opened at the first creation from what the
// class's registry key names; null, with the reason on the error stream and
// the creation's result in *failure, when it cannot be had.  A store file
// that another process keeps is a sharing violation, so that the client
// that asked is told that the file is in use, not only that the creation
// failed.
DcomFace* FaceFor(REFCLSID clsid, HRESULT* failure) {
    static std::mutex mutex;
    static ServedFace served;
    std::lock_guard<std::mutex> guard(mutex);
    if (served.face) {
        return served.face.get();
    }
    const auto schemaFile = ClassValue(clsid, u"Schema");
    const auto storeFile = ClassValue(clsid, u"Store");
    std::string error = "the class's registry key names no schema file";
    bool inUse = false;
    std::shared_ptr<const standin::store::Schema> schema;
    std::shared_ptr<standin::store::ObjectStore> store;
    if (schemaFile && storeFile && !served.lock.Lock(*storeFile, &error, &inUse)) {
        error = *storeFile + ": " + error;
    } else if (schemaFile &&
               (schema = standin::store::LoadSchema(*schemaFile, &error)) != nullptr) {
        store = standin::store::ObjectStore::Open(schema, storeFile.value_or(""), &error);
    }
    if (store == nullptr) {
        std::cerr << "vantrel DCOM face: " << error << std::endl;
        *failure = inUse ? HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION) : E_FAIL;
        return nullptr;
    }
    served.face = std::make_unique<DcomFace>(std::move(store));
    return served.face.get();
}

class Factory final : public com::Implements<IClassFactory> {
  public:
    explicit Factory(const CLSID& clsid) : clsid_(clsid) {}

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        HRESULT failure = E_FAIL;
        DcomFace* face = FaceFor(clsid_, &failure);
        return face != nullptr ? face->CreateInstance(clsid_, iid, object) : failure;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

  private:
    const CLSID clsid_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT ZtxComGetClassObject(REFCLSID clsid,
                                                                               REFIID iid,
                                                                               void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (!(clsid == CLSID_VantrelService) && !(clsid == CLSID_VSServer0)) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    auto* factory = new Factory(clsid);
    const HRESULT result = factory->QueryInterface(iid, object);
    factory->Release();
    return result;
}
