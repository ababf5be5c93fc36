// The object store's named transactions.  "Root" holds what is committed;
// every other transaction was begun under another one (or is a scenario
// under Root that lives as long as the server).  An open transaction keeps
// its changes in its own change log; its subtransactions and it see them,
// nobody else does until it commits into its parent.  Several transactions
// may be open under one parent at once.
#ifndef TOOLS_VANTREL_STANDIN_STORE_TRANSACTIONS_H_
#define TOOLS_VANTREL_STANDIN_STORE_TRANSACTIONS_H_

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "ChangeLog.h"
#include "KCString.h"
#include "RowVersions.h"
#include "WinTypes.h"

namespace standin::store {

// The flags a transaction was begun with.  The store records and lists them
// but models none of them: a version, a read-only, a no-commit, a
// persistent, a private or a protected transaction behaves as any other.
struct TransactionFlags {
    bool version = false;
    bool readOnly = false;
    bool noCommit = false;
    bool allowNoCommit = false;
    bool persistent = false;
    bool isPrivate = false;
    bool isProtected = false;
    bool adjustIfErrors = false;
};

// One error or warning of a transaction, as notification 120 and the error
// download give it.
struct TransactionError {
    LONG number = 0;
    LONG code = 0;
    KCString message;
    int severity = 0;
    KCString uniqueCode;
    LONG objectId = 0;
};

class Transaction {
  public:
    Transaction(LONG number, KCString name, Transaction* parent)
        : number(number), name(std::move(name)), parent(parent) {}
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool IsRoot() const { return parent == nullptr; }
    // The transactions from Root's child down to this one (empty for Root).
    std::vector<Transaction*> Path();
    bool IsWithin(const Transaction& ancestor) const;

    // Unique for the life of the server.
    const LONG number;
    const KCString name;
    Transaction* const parent;
    std::vector<Transaction*> children;
    TransactionFlags flags;
    KCString description;
    ChangeLog log;
    // The store's moment of change when it began (or restarted), and when
    // the rows changed that landed in it: its commit is refused when its
    // parent's rows that it changes changed after it began.
    std::uint64_t beganAt = 0;
    RowVersions versions;
    // The store's moment of change when changes last landed in it.
    std::uint64_t lastLanded = 0;
    // The sessions that began or opened it and have not closed it.
    std::set<DWORD> sessions;
    // The session that began it; 0 for Root and the scenarios.
    DWORD owner = 0;
    // A scenario lives as long as the server.
    bool scenario = false;
    // The first phase of a two-phase commit has run.
    bool prepared = false;
    std::vector<TransactionError> errors;
};

class TransactionTree {
  public:
    TransactionTree();

    Transaction& Root() { return *root_; }
    // The open transaction of that name (letter case aside), or null.
    Transaction* Find(const KCString& name);
    // The open transaction of that number, or null.
    Transaction* Find(LONG number);
    // A new transaction under `parent`; the name must be free.
    Transaction& Begin(const KCString& name, Transaction& parent);
    // A name no open transaction has.
    KCString NewName();
    // Removes the transaction and every transaction under it.
    void Remove(Transaction& transaction);
    // Every open transaction, Root first, parents before their children.
    std::vector<Transaction*> All();

  private:
    std::vector<std::unique_ptr<Transaction>> open_;
    Transaction* root_ = nullptr;
    LONG nextNumber_ = 1;
};

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_TRANSACTIONS_H_
