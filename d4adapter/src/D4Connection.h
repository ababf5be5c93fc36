// D4Connection: the framework connection of the Tivano adapter.
//
// When it opens, it finds the manager libraries (D4LibrarySearch), reads
// each library's metadata documents and type library into one D4Manager
// per business-object manager, registers the managers' classes with the
// framework, looks up the company of the bus component in the integration
// layer's directory, and opens a user session when a user or a password is
// given.  Transactions and the close fan out over the managers, in the
// order of their names; no manager stops the others, but for a commit:
// once one manager's commit has failed, the others drop their work.
#ifndef D4ADAPTER_SRC_D4CONNECTION_H_
#define D4ADAPTER_SRC_D4CONNECTION_H_

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "D4Faults.h"
#include "D4Manager.h"
#include "D4TableBuilder.h"
#include "D4Util.h"
#include "KCString.h"
#include "ZTXConnection.h"
#include "ZTXNoCase.h"

class D4Transaction;

class D4Connection : public ZTXConnection {
  public:
    // Names of managers, letter case aside.
    using ManagerNames = std::set<ZTXString, ZTXNoCase>;

    // "DQXPath" is empty and this variable names the manager folders.
    static const char16_t kFolderVariable[];  // "ZTXDQXS"

    // Not valid until D4Connection_Constructor has opened it.
    // `deliverablePath` is the file of the adapter's own library, beside
    // which the managers are looked for.
    D4Connection(ZTXAdapter& adapter, const ZTXString& name,
                 const ZTXCollection<ZTXProperty>& properties, const KCString& deliverablePath);
    // Ends every manager (each closes its COM object) and releases the
    // session and the user info.
    ~D4Connection() override;

    // Finds the managers, then opens the directory and the user session.
    // The connection stays not valid, with its reasons on the global error
    // list, when no manager was found or finding them reported an error.
    void D4Connection_Constructor();

    // The Host property's text, or the built-in default directory name.
    ZTXString GetComponentName() const;
    // The Timeout property; -1 without a value or when it is no integer.
    LONG GetTimeout() const;
    // The property "Company" that opening the connection settled.
    const ZTXData* GetCompanyNumber() const;
    LONG GetBatchSize() const { return 0; }

    IDispatch* GetUserInfoIPR() const { return userInfo_.Get(); }
    IDispatch* GetUserSessionIPR() const { return userSession_.Get(); }
    DISPID GetAddManagerDISPID() const { return addManagerId_; }

    // Letter case aside; null when none.
    D4Manager* GetManager(const ZTXString& name) const;
    // The managers by name, letter case aside.
    const std::map<ZTXString, std::unique_ptr<D4Manager>, ZTXNoCase>& GetManagers() const {
        return managers_;
    }

    // Gives the class its formal name as its framework name and lists it.
    ZTXStatus AddClass(D4Class* newClass);
    void RemoveAllClasses() { ClearClasses(); }

    // The work of a transaction over every manager, statuses combined.  A
    // commit that fails at one manager rolls back that one and every
    // manager after it; when others committed before, a warning names the
    // managers whose work is in the store and those whose work is not.
    // The managers whose work the commit wrote are added to `committed`
    // when it is given.
    ZTXStatus Commit(ZTXObjectsStatus& objects, ManagerNames* committed = nullptr);
    ZTXStatus Rollback();

    // Services: each manager's service operations, named by the manager,
    // "::" and the operation, letter case aside.  The operation behind a
    // service name, or null.
    D4Operation* GetService(const ZTXString& name) const;
    ZTXStatus vListService(std::vector<ZTXString>& names) const override;
    // 3033 for a name that is no service.  Services never run in the
    // background.
    ZTXStatus vGetServiceInfo(const ZTXString& name, bool& asynchronous,
                              ZTXCollection<ZTXParameter>& parameters) const override;
    // Empty for a name that is no service.
    KCSmartPtr<ZTXService> vCreateServiceInstance(const ZTXString& name) override;

    // Whether the layer keeps a change log: asked of its stores once.
    bool vHasDeltaSupport() const override;
    // A new D4Delta; null, with the reason on the global error list, when
    // its properties name no request the server may walk from.
    ZTXDelta* vGetDelta(const ZTXCollection<ZTXProperty>& properties,
                        DeltaContext context) override;

    ZTXStatus vClose() override;
    // Null: every class is added when the connection opens.
    ZTXClass* vNewClass(const ZTXString& name) override;
    Transaction* vNewTransaction(ZTXTransaction* transaction) override;
    bool vIsValid() const override { return valid_; }

  private:
    friend class D4Transaction;

    void InitManagers();
    // The managers of one library; what is wrong with it goes to `faults`.
    void NewManagers(const KCString& libraryPath, D4Faults& faults);
    void Init();
    // `status` with the bus component and the directory address, on the
    // global error list.
    void ReportInitFailure(ZTXStatus status);

    std::map<ZTXString, std::unique_ptr<D4Manager>, ZTXNoCase> managers_;
    bool valid_ = false;
    KCString deliverablePath_;
    IDispatchPtr userInfo_;
    IDispatchPtr userSession_;
    DISPID addManagerId_ = -1;
    enum class DeltaSupport { kUnknown, kNo, kYes };
    mutable DeltaSupport deltaSupport_ = DeltaSupport::kUnknown;
    // The adapter's side of the open transactions, innermost last.
    std::vector<D4Transaction*> transactions_;
};

// The transaction of a D4Connection: its commit and rollback are the
// connection's.  The managers keep one piece of work each, whichever
// transaction it was done in, so a transaction within another writes at
// its commit what the managers hold; the rollback of a transaction around
// it cannot undo that, and says which managers' work is in the store.
class D4Transaction : public ZTXConnection::Transaction {
  public:
    D4Transaction(D4Connection& connection, ZTXTransaction* transaction);
    ~D4Transaction() override;

    ZTXStatus vCommit(ZTXObjectsStatus& objects) override;
    // With a warning naming the managers whose work a transaction within
    // this one committed.
    ZTXStatus vRollback() override;

  private:
    // Hands the managers whose work is in the store for good to the
    // transaction around this one, whose rollback cannot undo it either.
    void PassStoredOn();

    D4Connection& connection_;
    // The managers whose work a transaction within this one committed.
    D4Connection::ManagerNames storedWithin_;
};

#endif  // D4ADAPTER_SRC_D4CONNECTION_H_
