// TransactionManager: what the transaction statements do to the store's
// transactions: begin under a parent, commit (in one or two phases, with a
// restart) into the parent, roll back, close, open; the transactions of a
// session that ends are rolled back.
//
// A commit checks the transaction's changes first: an object whose required
// field is empty makes an error of the transaction (notification 120 to a
// session that pushes errors) and the commit is refused with those errors
// nested in its own.  A refused commit ends the transaction, but for a
// refused first phase or a commit with restart, which stay to be put right;
// the next commit of such a one deletes its errors again (121) before it
// checks anew.
#ifndef TOOLS_VANTREL_STANDIN_STORE_TRANSACTIONMANAGER_H_
#define TOOLS_VANTREL_STANDIN_STORE_TRANSACTIONMANAGER_H_

#include <vector>

#include "Schema.h"
#include "SessionState.h"
#include "StandinTypes.h"
#include "Storage.h"
#include "Transactions.h"

namespace standin::store {

struct CommitOptions {
    // 0 a plain commit, 1 the first phase of two, 2 the second.
    LONG phase = 0;
    bool restart = false;
    bool progression = false;
};

class TransactionManager {
  public:
    TransactionManager(const Schema& schema, Storage& storage);

    TransactionTree& Tree() { return tree_; }
    // The open transaction of that name; throws StoreFailure when none is.
    Transaction& Named(const KCString& name);
    // The open transaction of that name, for a session that uses it: Root,
    // a scenario, or one the session began or opened.  Another session's
    // transaction is refused (StoreFailure) as unknown: what it holds is
    // seen by nobody else until the session opens it ("OPEN TRANSACTION").
    Transaction& Usable(const SessionState& session, const KCString& name);
    Transaction& Current(SessionState& session);

    // `name` empty: a name of the store's making.
    Transaction& Begin(SessionState& session, const KCString& name, Transaction& parent,
                       const TransactionFlags& flags);
    // Notifications for the committing session go to `notes`.
    void Commit(SessionState& session, Transaction& transaction, const CommitOptions& options,
                std::vector<Notification>& notes);
    void Rollback(Transaction& transaction);
    void Close(SessionState& session, Transaction& transaction);
    void Open(SessionState& session, Transaction& transaction);
    void EndSession(SessionState& session);
    // Adds an error to the transaction's list, numbered apart from every other.
    void AddError(SessionState& session, Transaction& transaction, TransactionError error,
                  std::vector<Notification>& notes);
    // The errors of the transaction of that name that the session uses, or,
    // when none is open, those of the session's transaction of that name
    // that a refused commit ended; throws StoreFailure when there are none.
    const std::vector<TransactionError>& ErrorsOf(const SessionState& session,
                                                  const KCString& name);

    // A lock held by `holder` until `until` ends, on one class and its
    // descendants, or on the whole database when `cls` is null.  Refused
    // (StoreFailure) while another transaction's lock covers any of it; the
    // store does not wait for a lock to go.
    void InstallLock(Transaction& holder, Transaction& until, const Class* cls);
    // Refuses (StoreFailure) a write of an object of `cls` in `writer` that
    // another transaction's lock covers.
    void CheckWrite(Transaction& writer, const Class& cls);
    // Whether a live lock is held by the transaction.
    bool HoldsLock(const Transaction& transaction);

  private:
    void Remove(Transaction& transaction);
    // Refuses (StoreFailure, 9016) the commit of a transaction that changes
    // an object that changed in its parent after it began: committing
    // would lose that change without a word.
    void RefuseConflicts(const Transaction& transaction) const;
    // Refuses (StoreFailure) the commit of a transaction whose references
    // another commit broke since it began: a reference it wrote to an
    // object deleted meanwhile, or an object it deletes that a required
    // reference written meanwhile leads to.
    void RefuseBrokenReferences(Transaction& transaction);
    // Commit's checks and the landing of the changes in the parent.
    void CheckAndLand(SessionState& session, Transaction& transaction, const CommitOptions& options,
                      std::vector<Notification>& notes);
    void DeleteErrors(SessionState& session, Transaction& transaction,
                      std::vector<Notification>& notes);
    // The errors of the transaction's changes: empty required fields.
    std::vector<TransactionError> Check(const Transaction& transaction) const;

    struct Lock {
        LONG holder = 0;
        LONG until = 0;
        const Class* cls = nullptr;
    };
    // The locks whose transactions are still open.
    std::vector<Lock> LiveLocks();

    const Schema& schema_;
    Storage& storage_;
    TransactionTree tree_;
    std::vector<Lock> locks_;
    // Errors are numbered for the life of the server, so that a record
    // names one error whatever transaction it came from: a client asks for
    // an error's words by its code, number and unique code alone.
    LONG lastErrorNumber_ = 0;
};

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_TRANSACTIONMANAGER_H_
