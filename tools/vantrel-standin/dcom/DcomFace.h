// DcomFace: the Vantrel server's DCOM face, which the COM middleware reaches
// as the SQL middleware reaches the stand-in's launcher: free-threaded
// objects that implement the server's interfaces (commiddleware/interfaces)
// over the object store that the SQL road serves, so that what one road
// writes the other reads.  Its hooks (FaceHooks.h) journal every call by
// interface and slot and inject results, delays and scripted answers per
// slot.
//
// Tests make a face over a store in-process and enter its classes in the
// class table; a host reaches it as the in-process server library
// libvantrel_dcom.so, which the COM stand-in's registry file names with the
// schema and the store file (docs/standins.md).
#ifndef TOOLS_VANTREL_STANDIN_DCOM_DCOMFACE_H_
#define TOOLS_VANTREL_STANDIN_DCOM_DCOMFACE_H_

#include <memory>
#include <string_view>

#include "FaceHooks.h"
#include "FaceReports.h"
#include "ObjectStore.h"
#include "interfaces/VSInterfaces.h"

namespace standin::dcom {

class FaceContext;

class DcomFace {
  public:
    explicit DcomFace(std::shared_ptr<store::ObjectStore> store);

    FaceHooks& Hooks();
    // When the reports of reported calls are told (FaceReports.h).
    ReportTiming& Reports();

    // The interface version that the database manager tells (the one that
    // clients require at first).
    void SetInterfaceVersion(double version);

    // New objects with one reference, the caller's.  The daemon service
    // gives the launcher's server object for the schema's server name; the
    // launcher's server object, logged in, makes the database manager for
    // class number kVSDatabaseManagerClass.
    IVantrelService* NewService() const;
    IVSServer2* NewLauncher() const;
    IKvsDatabaseManager2* NewDatabaseManager() const;

    // An object of one of the face's classes, CLSID_VantrelService or
    // CLSID_VSServer0, answering `iid`; CLASS_E_CLASSNOTAVAILABLE for
    // another class.
    HRESULT CreateInstance(REFCLSID clsid, REFIID iid, void** object) const;

    // Enters CLSID_VantrelService and CLSID_VSServer0 in the class table of
    // `machine` (empty: this machine), made by this face.
    void RegisterClasses(std::u16string_view machine = u"") const;
    static void UnregisterClasses(std::u16string_view machine = u"");

  private:
    const std::shared_ptr<FaceContext> context_;
};

}  // namespace standin::dcom

#endif  // TOOLS_VANTREL_STANDIN_DCOM_DCOMFACE_H_
