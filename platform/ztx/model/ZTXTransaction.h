// ZTXTransaction: a framework transaction on one connection, and the list
// of per-object statuses its commit gives.
//
// Begin asks the connection for the adapter's side (vNewTransaction) and
// makes the transaction the connection's current one; Commit or Rollback
// ends it once, and the adapter's side is deleted then.  Transactions nest:
// only the innermost open one of a connection can end.  A transaction that
// is destroyed open is rolled back.
#ifndef PLATFORM_ZTX_MODEL_ZTXTRANSACTION_H_
#define PLATFORM_ZTX_MODEL_ZTXTRANSACTION_H_

#include <vector>

#include "ZTXConnection.h"
#include "ZTXObject.h"
#include "ZTXStatus.h"
#include "ZTXTypes.h"

class ZTX_API ZTXObjectsStatus {
  public:
    struct Entry {
        ZTXObject object;
        ZTXStatus status;
        int actionType;  // what was done to the object; 3: its commit
    };

    void AddStatusTarget(const ZTXObject& object, const ZTXStatus& status, int actionType);
    unsigned GetNbEntry() const { return static_cast<unsigned>(entries_.size()); }
    const Entry& GetEntry(unsigned index) const { return entries_[index]; }

  private:
    std::vector<Entry> entries_;
};

class ZTX_API ZTXTransaction {
  public:
    ZTXTransaction(ZTXConnection& connection, const ZTXString& name);
    ~ZTXTransaction();
    ZTXTransaction(const ZTXTransaction&) = delete;
    ZTXTransaction& operator=(const ZTXTransaction&) = delete;

    const ZTXString& GetName() const { return name_; }
    ZTXConnection& GetConnection() const { return connection_; }
    bool IsOpen() const { return adapterTransaction_ != nullptr; }
    ZTXConnection::Transaction* GetAdapterTransactionP() const { return adapterTransaction_; }

    // 3011 when the transaction is open already; when the adapter gives no
    // transaction, the global error list's statuses (taken off the list), or
    // 3011 when it is empty.
    ZTXStatus Begin();
    // 3011 when the transaction is not open or not the connection's
    // innermost.
    ZTXStatus Commit(ZTXObjectsStatus& objects);
    ZTXStatus Rollback();

  private:
    ZTXStatus CheckEnd() const;
    void Finish();

    ZTXConnection& connection_;
    ZTXString name_;
    ZTXConnection::Transaction* adapterTransaction_ = nullptr;
};

#endif  // PLATFORM_ZTX_MODEL_ZTXTRANSACTION_H_
