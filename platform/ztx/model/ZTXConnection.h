// ZTXConnection: one connection of an adapter to its back end.
//
// The adapter makes it (ZTXAdapter::vNewConnection) from a copy of its
// connect properties.  A new connection holds one reference, its maker's,
// which passes to whoever receives it; Release gives a reference back and
// the last one deletes the connection.  Its classes are counted: the
// connection holds one reference on each class it lists, and gives them
// back when it is destroyed or ClearClasses runs.
//
// Transactions: ZTXTransaction asks the connection for the adapter's side
// of each framework transaction (vNewTransaction).  While one is open it is
// the connection's current transaction; transactions nest.
#ifndef PLATFORM_ZTX_MODEL_ZTXCONNECTION_H_
#define PLATFORM_ZTX_MODEL_ZTXCONNECTION_H_

#include <map>
#include <vector>

#include "KCSmartPtr.h"
#include "WinTypes.h"
#include "ZTXCollection.h"
#include "ZTXCounted.h"
#include "ZTXNoCase.h"
#include "ZTXParameter.h"
#include "ZTXProperty.h"
#include "ZTXStatus.h"
#include "ZTXTypes.h"

class ZTXAdapter;
class ZTXClass;
class ZTXDelta;
class ZTXObjectsStatus;
class ZTXService;
class ZTXTransaction;

class ZTX_API ZTXConnection : public ZTXCounted {
  public:
    // The adapter's side of one framework transaction.
    class ZTX_API Transaction {
      public:
        Transaction(ZTXConnection& connection, ZTXTransaction* transaction);
        virtual ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

        // Ends the transaction; the framework calls one of them once.
        virtual ZTXStatus vCommit(ZTXObjectsStatus& objects);
        virtual ZTXStatus vRollback();

        ZTXConnection& GetConnection() const { return connection_; }
        ZTXTransaction* GetTransaction() const { return transaction_; }

      private:
        ZTXConnection& connection_;
        ZTXTransaction* transaction_;
    };

    // What a delta is asked for; adapters may pass it over.
    enum DeltaContext : int { kDeltaForIteration = 0 };

    ZTXConnection(ZTXAdapter& adapter, const ZTXString& name,
                  const ZTXCollection<ZTXProperty>& properties);
    ~ZTXConnection() override;

    ZTXAdapter& GetAdapter() const { return adapter_; }
    const ZTXString& GetName() const { return name_; }

    const ZTXCollection<ZTXProperty>& GetConnectionProperties() const { return properties_; }
    // Sets a property of the connection, adding it (flags 3, no
    // description) when the collection lacks it: the connection writes back
    // what its back end settled, whatever its adapter declared.
    ZTXStatus SetConnectionProperty(const ZTXString& name, const ZTXData& value);

    // Lists the class and takes a reference on it; 3048 when the
    // connection lists a class of that name already (letter case aside).
    ZTXStatus AddClass(ZTXClass* newClass);
    // Gives every class back; a class held elsewhere no longer reaches the
    // connection.
    void ClearClasses();
    // The class of that name, compared without regard to letter case when
    // `ignoreCase` is set and exactly otherwise; null when not listed.
    ZTXClass* GetClassP(const ZTXString& name, bool ignoreCase) const;
    unsigned GetNbClass() const { return static_cast<unsigned>(classes_.size()); }
    ZTXClass* GetClassP(unsigned index) const;

    // The adapter's side of the innermost open framework transaction, or
    // null.
    Transaction* CurrentTransactionP() const;

    // Ask a delta with the context kDeltaForIteration.
    ZTXDelta* GetDelta(const ZTXCollection<ZTXProperty>& properties) {
        return vGetDelta(properties, kDeltaForIteration);
    }

    virtual bool vIsReadable() const;
    virtual bool vIsWritable() const;
    virtual bool vHasDeltaSupport() const;
    virtual void* vGetPhysicalConnection() const;
    // The names, or the classes, the connection lists, in the order added,
    // appended to what the vector holds.
    virtual ZTXStatus vGetClassList(std::vector<ZTXString>& names) const;
    virtual ZTXStatus vGetClassList(std::vector<ZTXClass*>& classes) const;
    virtual KCSmartPtr<ZTXService> vCreateServiceInstance(const ZTXString& name);
    virtual ZTXStatus vListService(std::vector<ZTXString>& names) const;
    virtual ZTXStatus vGetServiceInfo(const ZTXString& name, bool& asynchronous,
                                      ZTXCollection<ZTXParameter>& parameters) const;
    virtual ZTXDelta* vGetDelta(const ZTXCollection<ZTXProperty>& properties, DeltaContext context);
    virtual ZTXStatus vClose();
    virtual ZTXClass* vNewClass(const ZTXString& name);
    virtual Transaction* vNewTransaction(ZTXTransaction* transaction);
    virtual bool vIsValid() const;

  private:
    friend class ZTXClass;
    friend class ZTXDelta;
    friend class ZTXTransaction;

    // Stops listing the class and gives its reference back.
    void RemoveClass(ZTXClass* listed);
    void BeginTransaction(ZTXTransaction* transaction);
    void EndTransaction(ZTXTransaction* transaction);

    ZTXAdapter& adapter_;
    ZTXString name_;
    ZTXCollection<ZTXProperty> properties_;
    std::vector<ZTXClass*> classes_;
    std::map<ZTXString, ZTXClass*, ZTXNoCase> classesByName_;
    std::vector<ZTXTransaction*> openTransactions_;  // innermost last
    // The class of delta objects, made when a delta first asks for it.
    KCSmartPtr<ZTXClass> deltaClass_;
};

#endif  // PLATFORM_ZTX_MODEL_ZTXCONNECTION_H_
