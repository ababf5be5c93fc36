/*
 * Makes the face's COM objects and enters its two classes in the class table. Every object is
 * built on the one shared context, so hooks, report timing and interface version set through the
 * face are held where its objects can reach them.
 */
#include "DcomFace.h"

#include "ComClasses.h"
#include "FaceContext.h"
#include "ServerObjects.h"

namespace standin::dcom {

namespace {

// Expects a new object holding one reference. A successful QueryInterface adds the caller's, and
// Release then drops the first; if the interface is refused, Release drops the last one and the
// object goes.
template <class Object>
HRESULT Make(Object* object, REFIID iid, void** out) {
    const HRESULT result = object->QueryInterface(iid, out);
    object->Release();
    return result;
}

}  // namespace

DcomFace::DcomFace(std::shared_ptr<store::ObjectStore> store)
    : context_(std::make_shared<FaceContext>(std::move(store))) {}

FaceHooks& DcomFace::Hooks() {
    return context_->hooks;
}

ReportTiming& DcomFace::Reports() {
    return *context_->reportTiming;
}

void DcomFace::SetInterfaceVersion(double version) {
    context_->interfaceVersion = version;
}

IVantrelService* DcomFace::NewService() const {
    return new ServiceObject(context_);
}

IVSServer2* DcomFace::NewLauncher() const {
    return new LauncherObject(context_);
}

IKvsDatabaseManager2* DcomFace::NewDatabaseManager() const {
    return new ManagerObject(context_);
}

HRESULT DcomFace::CreateInstance(REFCLSID clsid, REFIID iid, void** object) const {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    // The database manager has no branch here; it comes from NewDatabaseManager or a logged-in
    // launcher.
    if (clsid == CLSID_VantrelService) {
        return Make(new ServiceObject(context_), iid, object);
    }
    if (clsid == CLSID_VSServer0) {
        return Make(new LauncherObject(context_), iid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

void DcomFace::RegisterClasses(std::u16string_view machine) const {
    for (const CLSID& clsid : {CLSID_VantrelService, CLSID_VSServer0}) {
        // The lambda copies the face, and with it shares the context, so the entry works after
        // this DcomFace is destroyed.
        com::RegisterClass({clsid, u"", CLSCTX_INPROC_SERVER | CLSCTX_REMOTE_SERVER,
                            [face = *this, clsid](IUnknown* outer, REFIID iid, void** object) {
                                return outer != nullptr ? CLASS_E_NOAGGREGATION
                                                        : face.CreateInstance(clsid, iid, object);
                            }},
                           machine);
    }
}

void DcomFace::UnregisterClasses(std::u16string_view machine) {
    com::UnregisterClass(CLSID_VantrelService, machine);
    com::UnregisterClass(CLSID_VSServer0, machine);
}

}  // namespace standin::dcom
