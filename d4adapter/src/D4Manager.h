// D4Manager: one business-object manager of a manager library, a COM
// server of the integration layer that creates, changes, deletes and lists
// the business objects of its classes and carries out their operations.
//
// The metadata reader makes the manager and, through it, its classes and
// operations; the manager owns both.
#ifndef D4ADAPTER_SRC_D4MANAGER_H_
#define D4ADAPTER_SRC_D4MANAGER_H_

#include <map>
#include <memory>

#include "D4Class.h"
#include "D4Operation.h"
#include "ZTXNoCase.h"
#include "ZTXTypes.h"

class ZTXConnection;

class D4Manager {
  public:
    // What a manager's type ends with; its name is the type without it.
    static const char16_t managerSuffix[];

    using ClassMap = std::map<ZTXString, D4Class*, ZTXNoCase>;
    using OperationMap = std::map<ZTXString, std::unique_ptr<D4Operation>, ZTXNoCase>;

    D4Manager(ZTXConnection& connection, const ZTXString& libraryPath);
    // Deletes the classes it still owns and every operation.
    virtual ~D4Manager();
    D4Manager(const D4Manager&) = delete;
    D4Manager& operator=(const D4Manager&) = delete;

    ZTXConnection& GetConnection() const { return connection_; }
    const ZTXString& GetName() const { return name_; }
    void SetName(const ZTXString& name) { name_ = name; }
    // The path of the manager library.
    const ZTXString& GetDllName() const { return libraryPath_; }

    // A class of this manager, which the manager owns.  A name it owns
    // already (letter case aside) gives that class.
    D4Class* NewClass(const ZTXString& name);
    // An operation of this manager; it replaces one of the same name.
    D4Operation* NewOperation(const ZTXString& name);
    // Letter case aside; null when absent.
    D4Class* GetOwnedClass(const ZTXString& name) const;
    D4Operation* GetOperation(const ZTXString& name) const;

    // In the order of their names, letter case aside.
    const ClassMap& GetOwnedClasses() const { return ownedClasses_; }
    const OperationMap& GetOperations() const { return operations_; }

  private:
    ClassMap ownedClasses_;
    OperationMap operations_;
    ZTXConnection& connection_;
    ZTXString libraryPath_;
    ZTXString name_;
};

#endif  // D4ADAPTER_SRC_D4MANAGER_H_
