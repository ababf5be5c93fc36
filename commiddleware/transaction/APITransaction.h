// A transaction of the client object model: one transaction of the server,
// in a tree per session.  A session's root and the transactions found by
// name have no parent; every other transaction is a child that keeps its
// parent alive.  A transaction owns its children: releasing it releases
// them, and their handles with them.
//
// The shape of every tree (each transaction's parent and children) changes
// under one lock of the process, so that a thread that ends a transaction
// and one that commits a transaction under it agree on which went first.
// The errors and the start error are the tree's user's, one thread at a
// time.  The registry's map changes only under its own lock.
#ifndef COMMIDDLEWARE_TRANSACTION_APITRANSACTION_H_
#define COMMIDDLEWARE_TRANSACTION_APITRANSACTION_H_

#include <mutex>
#include <vector>

#include "KCSmartPtr.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "registry/APIBase.h"
#include "transaction/APIError.h"

class APICondition;
class APICursor;
class APIDBObject;
class APISession;

class APITransaction : public APIBaseSpecific {
  public:
    // A child of `parent` made by the parent's manager; null without a
    // parent.  The child is registered only when the server started it.
    static KCSmartPtr<APITransaction> New(const KCSmartPtr<APITransaction>& parent, LONG flags,
                                          const KCString& name);
    // Null for a handle that names no registered transaction.
    static KCSmartPtr<APITransaction> GetAPIObject(NXTRNHDL_HDLS* handle);

    ~APITransaction() override;

    // Null until the transaction is registered.
    NXTRNHDL_HDLS* GetHandle() const { return handle_; }
    NXSESSION_HDLS* GetSessionHandle() const { return sessionH_; }
    const KCString& GetName() const { return name_; }
    bool IsRoot() const { return isRoot_; }
    // A child's own start code; on a parent, the latest refused start of
    // one of its children, kept when a later child starts.
    int GetStartError() const { return startError_; }

    // Detaches this from its parent, frees its dependents and the statements
    // made in it and unregisters its handle.  The object goes with its last
    // reference.
    virtual void FreeTransaction();
    // Frees the children, objects and cursors (and their handles) and the
    // error array.
    void KillDependents();
    // Frees every transaction of `session`: its root and those found by
    // name, with their trees.
    static void FreeTransactionsOf(NXSESSION_HDLS* session);

    // The objects and cursors opened in the transaction, freed with their
    // handles when the transaction ends or is released.
    void AddObject(const KCSmartPtr<APIDBObject>& object);
    void RemoveObject(const APIDBObject* object);
    void AddCursor(const KCSmartPtr<APICursor>& cursor);
    // Makes on the server the new objects of the transaction that no call
    // has needed yet; 0, or the code of the first creation refused.
    int MakeNewObjects();
    void RemoveCursor(const APICursor* cursor);

    // The errors of the latest reading, read again from the server unless
    // they are final or `noLoad` is set.  The array stays valid until the
    // next call or the release of the transaction.
    const ErrorInfo* GetLastErrors(UINT& count, bool noLoad);

    virtual bool IsValid() const = 0;
    // Commits plainly, or with progress reports to `callback` while the
    // caller waits, or asynchronously (then polled with the two queries).
    // -10 while a reported call of this transaction runs.
    virtual int Commit(NXCommitFlags flags, bool async, NXProgressCallback callback,
                       UserWord userData) = 0;
    virtual bool QueryAsyncIsFinished() = 0;
    // -2 while a reported commit runs, until its callback has been told
    // that it completed; then the commit's outcome.
    virtual int QueryAsyncReturnCode() = 0;
    virtual int Rollback() = 0;
    virtual int SetDescription(const KCString& text) = 0;
    // The server's flag word; 0 when the server does not give it.
    virtual LONG GetFlags() = 0;
    virtual int Link(LONG recordId1, const KCString& index, LONG recordId2) = 0;
    virtual int UnLink(LONG recordId1, const KCString& index, LONG recordId2) = 0;
    // Ends every link of the class through the index.
    virtual int UnLinkAll(const KCString& table, const KCString& index) = 0;
    // `table` null locks the whole database.  `unlockWith` may be null.
    virtual int Lock(APITransaction* unlockWith, UINT timeout, const KCString* table) = 0;
    // The script's answer; the empty text when there is none.
    virtual KCString OnExecuteScript(const KCString& script) = 0;

    // The batch creations, each one server call, reported to `callback`
    // when one is given and refused with -10 while another reported call of
    // this transaction runs.  `created` receives the server's count.
    // Each row holds one value per field and `rowFlags` one flag per row;
    // condition handles used as values are consumed.
    virtual int CreateNewObjects(const KCString& className, const std::vector<KCString>& fields,
                                 const std::vector<std::vector<RecordField>>& rows,
                                 const std::vector<bool>& rowFlags, NXProgressCallback callback,
                                 ULONG& created) = 0;
    // The i-th left end is linked with the i-th right end.
    virtual int CreateNewLinks(ULONG& created, const KCString& index, const std::vector<LONG>& left,
                               const std::vector<LONG>& right, bool searchIfExists,
                               NXProgressCallback callback) = 0;
    // Ends found by the conditions' native texts; the handles stay the
    // caller's.
    virtual int CreateNewLinks(ULONG& created, const KCString& leftClass, const KCString& index,
                               const KCString& rightClass,
                               const std::vector<KCSmartPtr<APICondition>>& left,
                               const std::vector<KCSmartPtr<APICondition>>& right,
                               bool searchIfExists, NXProgressCallback callback) = 0;

  protected:
    // A root, registered under `handle` once it is marked valid.
    APITransaction(NXSESSION_HDLS* session, NXTRNHDL_HDLS* handle, const KCString& name);
    // A child under `parent`, unregistered until it has a handle.
    APITransaction(KCSmartPtr<APITransaction> parent, const KCString& name);

    // The lock of every tree's shape; taken before any lock of a
    // transaction, and never held while the server or a callback is called.
    static std::mutex& TreeLock();

    // Read under the tree lock, but while the transaction is being made.
    const KCSmartPtr<APITransaction>& GetParent() const { return parent_; }
    // Takes this out of its parent's children, which then no longer free it.
    void Detach();
    // Detach under the tree lock, which the caller holds; the parent's
    // reference goes to `parent`, to be let go of once the lock is left.
    void DetachLocked(KCSmartPtr<APITransaction>& parent);
    void SetHandle(NXTRNHDL_HDLS* handle) { handle_ = handle; }
    void SetName(const KCString& name) { name_ = name; }
    void SetStartError(int code) { startError_ = code; }
    // A refused start: its code goes to the parent too, where it stays.
    void StartRefused(int code);

    // Registers the handle and enters this among the parent's children.
    void MarkAsValid();

    // Reads the server's errors into the errors kept, unless they are final.
    virtual void LoadLastErrors() = 0;
    void ConvertErrors(const VS_ErrorInfoVector& records);
    bool ErrorsAreFinal() const { return errorsFinal_; }
    // Whether an error kept is more than a warning.
    bool KeepsErrors() const;
    // Whether an error kept is a warning.
    bool KeepsWarnings() const;
    // From now on the errors kept are the transaction's last.
    void MakeErrorsFinal() { errorsFinal_ = true; }

  private:
    // Under the tree lock.
    void RemoveChild(const APITransaction* child);

    KCSmartPtr<APITransaction> parent_;
    NXTRNHDL_HDLS* handle_ = nullptr;
    int startError_ = 0;
    KCString name_;
    NXSESSION_HDLS* sessionH_;
    std::vector<APITransaction*> children_;
    std::vector<APIError> errors_;
    bool errorsFinal_ = false;
    bool isRoot_;
    std::vector<ErrorInfo> errorArray_;
    std::vector<KCSmartPtr<APIDBObject>> objects_;
    std::vector<KCSmartPtr<APICursor>> cursors_;
};

#endif  // COMMIDDLEWARE_TRANSACTION_APITRANSACTION_H_
