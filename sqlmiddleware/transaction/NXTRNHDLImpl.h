// NXTRNHDLImpl: the SQL middleware's object behind a transaction handle.
//
// A session knows its transactions by name: each one enters the session's
// map when it is made and leaves it when it goes.  The root transaction is
// made with its session and lives as long as it; any other transaction
// counts its uses, one for the handle it was made for and one more each time
// the session hands it out again by name.
//
// The server tells a transaction what happens to it through notifications,
// which the session routes here by the transaction's name: the progress of a
// commit or service call, the lock and run status of a service call, and the
// errors added to and deleted from the transaction.  They arrive on whichever
// thread the SQL client reads them, so what they change is kept under the
// transaction's lock.
#ifndef SQLMIDDLEWARE_NXTRNHDLIMPL_H_
#define SQLMIDDLEWARE_NXTRNHDLIMPL_H_

#include <atomic>
#include <vector>

#include "KCCriticalSection.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "SQLClient.h"
#include "WinTypes.h"
#include "core/NXAbstractImpl.h"

class NXSESSIONImpl;

// One error or warning of a transaction, in the order the server reported it.
struct NXTrnError {
    // The server's number of the error within the transaction.
    INT number = 0;
    LONG code = 0;
    KCString message;
    SQLErrorI::Severity severity = SQLErrorI::SEV_ERROR;
    KCString uniqueCode;
    // The object the error concerns; 0 for none.
    LONG objectId = 0;
};

class NXTRNHDLImpl : public NXAbstractImpl {
  public:
    static constexpr NXHandleKind kKind = NXHandleKind::Transaction;

    // Registers the transaction under `parent` (its session for a root
    // transaction, else the enclosing transaction) and in the session's map,
    // replacing any transaction of the same name there.  `errorsPushed`: the
    // server reports the transaction's errors as they happen.  `notBegunHere`:
    // another party begun the transaction, so this client never ends it.
    NXTRNHDLImpl(NXSESSIONImpl& session, NXAbstractImpl* parent, const KCString& name,
                 bool errorsPushed, bool notBegunHere);
    // Deletes what is open under the transaction, then leaves the session's
    // map.
    ~NXTRNHDLImpl() override;

    NXSESSIONImpl& Session() const { return session_; }
    const KCString& Name() const { return name_; }
    bool NotBegunHere() const { return notBegunHere_; }

    // One more holder of the handle.
    void AddUse();
    LONG UseCount() const;

    // ---- Notifications of the server ------------------------------------

    // The progress of a commit or service call.  Nothing here shows progress
    // to the caller yet, so only the latest report is kept.
    void OnProgression(SHORT percent, const KCString& text);
    // The lock and run status of a service call; without a service call
    // running in the transaction they change nothing.
    void OnLockStatus(NXSvcLockStatus status, const KCString& text);
    void OnRunStatus(NXSvcStatus status);
    void OnErrorAddedInTrn(LONG code, INT number, const KCString& message,
                           SQLErrorI::Severity severity, const KCString& uniqueCode, LONG objectId);
    // Removes the first error of that number, if any.
    void OnErrorDeletedFromTrn(INT number);

    // Copies taken under the transaction's lock.
    std::vector<NXTrnError> Errors() const;
    bool ErrorsPushed() const;
    SHORT ProgressPercent() const;
    KCString ProgressText() const;

  private:
    NXSESSIONImpl& session_;
    const KCString name_;
    const bool notBegunHere_;
    std::atomic<LONG> useCount_{1};

    mutable KCCriticalSection lock_;
    bool errorsPushed_;
    std::vector<NXTrnError> errors_;
    SHORT progressPercent_ = 0;
    KCString progressText_;
};

#endif  // SQLMIDDLEWARE_NXTRNHDLIMPL_H_
