// Manager libraries and manager objects written from one library
// description (MetadataModel.h), so that the documents a library carries,
// its type library and the objects its managers create never disagree.
//
// A library holds one metadata document per manager (RCDATA 100, 101, ...)
// and a type library with, per manager, a dispatch interface of the
// manager's methods and operations and a coclass of the manager's type
// that implements it, and per class an empty interface and a coclass of
// the class's id.  CLSIDs are made from the names, so that a registry file
// written apart from the library names the same classes.
#ifndef TOOLS_TIVANO_STANDIN_MANAGERFIXTURE_H_
#define TOOLS_TIVANO_STANDIN_MANAGERFIXTURE_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BusinessStore.h"
#include "ComLibrary.h"
#include "FakeDispatch.h"
#include "MetadataModel.h"

namespace tivano {

// The same GUID for the same name, in every process.
GUID GuidOfName(std::u16string_view name);
// The CLSID of a manager's coclass (of its type, such as "OrderManager")
// and of a class's coclass (of its id).
CLSID ManagerClsid(std::u16string_view managerType);
CLSID ClassClsid(std::u16string_view classId);

// What a library carries, written from its description.
com::ManagerLibrary BuildManagerLibrary(const LibraryDescription& library);
// Writes the library at its description's path.
bool WriteManagerLibrary(const LibraryDescription& library);

// What the fake manager objects did, in the order they did it: each call
// as "name(arguments)" (a text as written, a number, "null" or "object"),
// and each name looked up with GetIDsOfNames, however often.
struct ManagerJournal {
    std::vector<std::u16string> calls;
    std::map<std::u16string, int> lookups;

    int CallCount(std::u16string_view name) const;
    // The calls whose names are among `names`, in order.
    std::vector<std::u16string> CallsOf(const std::vector<std::u16string>& names) const;
};

// How the fake manager objects of a test behave.
struct ManagerBehaviour {
    // Methods the objects lack.
    std::vector<std::u16string> missing;
    // Methods that throw a Java exception instead of answering.
    std::map<std::u16string, JavaException> failures;
    // Methods that answer what the body gives rather than a null object;
    // the call is journalled first.
    std::map<std::u16string, FakeDispatch::Body> answers;
    // The business objects the operations find, add and remove; the
    // answers above come first.
    std::shared_ptr<BusinessStore> store;
    // Where the business objects of the store note their lookups.
    std::shared_ptr<LookupJournal> objectLookups;
};

// A manager object of a manager type of `library`: the methods of a
// business-object manager, and each operation with its "add" variant,
// answering from the behaviour's store, or a null object without one.
com::Ptr<IDispatch> NewFakeManager(const ManagerDescription& manager,
                                   const ManagerBehaviour& behaviour,
                                   std::shared_ptr<ManagerJournal> journal);

// Enters the managers of `library` in this process's class table; every
// object they make writes to `journal`.  UnregisterManagers takes them out.
void RegisterManagers(const LibraryDescription& library, ManagerBehaviour behaviour,
                      std::shared_ptr<ManagerJournal> journal);
void UnregisterManagers(const LibraryDescription& library);

// The class object of a manager of `libraries`, as a server library serves
// it: its objects write to `journal`.  CLASS_E_CLASSNOTAVAILABLE for any
// other class.
HRESULT GetManagerClassObject(const std::vector<LibraryDescription>& libraries,
                              std::shared_ptr<ManagerJournal> journal, REFCLSID clsid, REFIID iid,
                              void** object, std::shared_ptr<BusinessStore> store = nullptr);

// Enters the classes of `library` in this process's class table: each
// makes a new, empty business object (looking up into `lookups`).
// UnregisterBusinessClasses takes them out.
void RegisterBusinessClasses(const LibraryDescription& library,
                             std::shared_ptr<LookupJournal> lookups);
void UnregisterBusinessClasses(const LibraryDescription& library);
// The class object of a class of `libraries`, as a server library serves
// it; CLASS_E_CLASSNOTAVAILABLE for any other class.
HRESULT GetBusinessClassObject(const std::vector<LibraryDescription>& libraries, REFCLSID clsid,
                               REFIID iid, void** object);

}  // namespace tivano

#endif  // TOOLS_TIVANO_STANDIN_MANAGERFIXTURE_H_
