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
#include <set>
#include <vector>

#include "ComGuid.h"
#include "D4Class.h"
#include "D4Faults.h"
#include "D4Operation.h"
#include "D4Util.h"
#include "ZTXNoCase.h"
#include "ZTXTypes.h"

class D4Connection;
class ZTXConnection;
class ZTXObjectsStatus;

// Why the managers of one library cannot be used, told to the discovery's
// faults, which gather them by kind: a library may describe a hundred
// thousand classes.
class D4ManagerFaults {
  public:
    D4ManagerFaults(D4Faults& faults, const ZTXString& libraryPath)
        : faults_(faults), libraryPath_(libraryPath) {}

    // A manager left out for the manager of its name that the connection
    // keeps already.
    void ManagerKnown(const ZTXString& name, const ZTXString& keptLibrary,
                      const ZTXString& keptName);
    void ManagerWithoutCoclass(const ZTXString& name);
    // A class whose formal name another library's class bears already.
    void ClassKnown(const ZTXString& formalName, const ZTXString& otherLibrary);
    void ClassWithoutCoclass(const ZTXString& formalName, const ZTXString& id);

  private:
    D4Faults& faults_;
    ZTXString libraryPath_;
};

class D4Manager {
  public:
    // What a manager's type ends with; its name is the type without it.
    static const char16_t managerSuffix[];

    using ClassMap = std::map<ZTXString, D4Class*, ZTXNoCase>;
    using OperationMap = std::map<ZTXString, std::unique_ptr<D4Operation>, ZTXNoCase>;

    D4Manager(ZTXConnection& connection, const ZTXString& libraryPath);
    // Closes the COM object, deletes the classes it still owns and every
    // operation.
    virtual ~D4Manager();
    D4Manager(const D4Manager&) = delete;
    D4Manager& operator=(const D4Manager&) = delete;

    ZTXConnection& GetConnection() const { return connection_; }
    const ZTXString& GetName() const { return name_; }
    void SetName(const ZTXString& name) { name_ = name; }
    // The path of the manager library.
    const ZTXString& GetDllName() const { return libraryPath_; }

    // The COM class of the manager's object; the null GUID until the type
    // library gives one.
    const GUID& GetCLSID() const { return clsid_; }
    void SetCLSID(const GUID& clsid) { clsid_ = clsid; }

    // Whether the manager can be used: it and every class it owns have a
    // CLSID, and no class but the selection classes bears a name that the
    // connection knows already.  Each reason of an unusable manager goes to
    // `faults`, naming the coclass it lacks or the library that holds the
    // class already.
    bool IsValid(D4ManagerFaults& faults) const;
    // Whether `name` is one of the layer's parameter classes, which stay
    // with the manager and never reach the framework (exact case).
    static bool IgnoreSelectionClass(const ZTXString& name);

    // Hands every class but the selection classes to the connection, which
    // owns them from then on; the selection classes stay, away from the
    // framework.  Then each operation goes to the class it yields, by its
    // kind: list, show (a key), net change or library call (a service).
    void RegisterClasses();
    // Disconnects the classes that stayed; the statuses combined.
    ZTXStatus RemoveAllClasses();
    // Every class of the manager, registered or not, by name, once they
    // are registered.
    const ClassMap& GetAllClasses() const { return allClasses_; }

    // The manager's methods, in the order of their DISPIDs; the first eight
    // are required.
    enum Method : int {
        kGetTimeOut,
        kSetTimeOut,
        kInitialize,
        kAdd,
        kRemove,
        kSynchronize,
        kReleaseAll,
        kClose,
        kGetIterator,
        kSetTransactionScope,
        kGetWarnings,
        kSetUserInfo,
        kMethodCount
    };
    static const char* const methodNames[kMethodCount];
    static constexpr int kRequiredMethods = kClose + 1;

    // Creates the COM object on first use and looks up its DISPIDs, then
    // sets its time-out, registers it with the user session, if any, and
    // initialises it with the bus component.  Failures raise a ZTXStatus.
    void Init();
    // Closes and releases the COM object, if any.
    void Exit();
    // The COM object, initialised first.
    IDispatch* GetInterface();
    // Whether the COM object exists: a manager never used has no work in a
    // transaction.
    bool IsStarted() const { return static_cast<bool>(object_); }
    // -1 for an optional method the object lacks, or before Init.
    DISPID GetDispatchId(Method method) const { return dispids_[method]; }

    // Calls one operation with the values of its operands that are not
    // Out, in their order; the object it returns, or null.
    IDispatchPtr invoke(DISPID id, const D4Operation& operation,
                        const std::vector<ZTXData>& values);

    // Adds a new business object, or removes one, in the transaction; the
    // COM object is initialised first.  Failures raise as the calls do.
    void add(IDispatch* businessObject);
    void remove(IDispatch* businessObject);

    // The manager's work in a transaction; without a COM object there is
    // nothing to do.
    ZTXStatus Commit(ZTXObjectsStatus& objects);
    ZTXStatus Rollback();

    // `status` with the COM contexts of `error` and what the integration
    // layer's last exception describes.
    ZTXStatus GetStatus(const ZTXCOMExceptionWithStack& error, const ZTXStatus& status);

    // A class of this manager, which the manager owns.  A name it owns
    // already (letter case aside) gives that class.
    D4Class* NewClass(const ZTXString& name);
    // An operation of this manager; it replaces one of the same name.
    D4Operation* NewOperation(const ZTXString& name);
    // Letter case aside; null when absent.
    D4Class* GetOwnedClass(const ZTXString& name) const;
    // The one copy of a package's name that the manager's classes share.
    const ZTXString& KeepPackage(const ZTXString& package) {
        return *packages_.insert(package).first;
    }
    D4Operation* GetOperation(const ZTXString& name) const;

    // Appends, for each service operation, the manager's name, "::" and
    // the operation's name.
    void GetServices(std::vector<ZTXString>& names) const;

    // The classes the manager owns, in the order of their names, letter
    // case aside: all of them until they are registered, then the
    // selection classes.
    const ClassMap& GetOwnedClasses() const { return ownedClasses_; }
    const OperationMap& GetOperations() const { return operations_; }

  private:
    D4Connection& GetD4Connection() const;
    void GetDispatchInfo();
    void CallWithTimeout(Method method);
    // The integration layer's last exception or throwable, added to
    // `status`.
    void AddLastException(ZTXStatus& status, ZTXObjectsStatus* objects);

    std::set<ZTXString> packages_;
    ClassMap ownedClasses_;
    ClassMap allClasses_;
    OperationMap operations_;
    ZTXConnection& connection_;
    ZTXString libraryPath_;
    ZTXString name_;
    GUID clsid_{};
    DISPID dispids_[kMethodCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    IDispatchPtr object_;
};

#endif  // D4ADAPTER_SRC_D4MANAGER_H_
