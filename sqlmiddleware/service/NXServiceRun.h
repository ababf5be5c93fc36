// NXServiceRun: what a service handle knows of its calls: the state of the
// current or last call (its statement, the server's number of it, its run
// and lock status, its progress, its return value and its error) as the
// server reports it.
//
// The handle and the transaction that runs its calls share it: a call runs
// on the transaction's worker thread, or on the caller's thread for a
// blocking one, and the server's notifications about it arrive on the SQL
// client's threads.  A handle that is released while its call runs thus
// leaves the state to that call, which never touches the handle itself.
//
// Its lock is a leaf: held only to read or change the state, never across a
// server call, a callback or another lock.  The transaction may hold its
// own lock around calls of this class.
#ifndef SQLMIDDLEWARE_NXSERVICERUN_H_
#define SQLMIDDLEWARE_NXSERVICERUN_H_

#include <condition_variable>
#include <mutex>

#include "KCSmartPtr.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "SQLClient.h"
#include "SQLValue.h"
#include "WinTypes.h"
#include "server/NXCatalogueRecords.h"

class NXServiceRun {
  public:
    explicit NXServiceRun(const KCSmartPtr<NXService>& service);
    NXServiceRun(const NXServiceRun&) = delete;
    NXServiceRun& operator=(const NXServiceRun&) = delete;

    const NXService& Service() const { return *service_; }

    // ---- What the transaction that runs the call sets ------------------

    // The call is now its transaction's current one (also while it is being
    // prepared), run by the calling thread until another one takes it over.
    void MakeCurrent();
    // The calling thread runs the call from now on.
    void TakeOver();
    // The call has been prepared: its number, run and lock status, lock text
    // and return value start afresh; the progress keeps its last values.
    void Prepared(bool blocking, const KCSmartPtr<SQLStatementI>& statement);
    // The call has ended: without any progress reported, one that did not
    // fail counts as done to 100 percent, and one that the server refused
    // before it ran has no percentage; it is finished and no longer
    // current.
    void Finish();
    // The call could not be prepared, or will never run: it ended failed
    // (status 3) with the error's text as its completion text and no
    // percentage, and is no longer current.
    void Abandon(const SQLErrorPtr& error);
    // No longer current, without having run.
    void Leave();

    void SetError(const SQLErrorPtr& error);
    void ClearError();
    void SetServiceNumber(LONG number);
    void SetReturnValue(const SQLValue& value);

    // ---- What the server reports --------------------------------------

    void OnRunStatus(NXSvcStatus status);
    void OnLockStatus(NXSvcLockStatus status, const KCString& text);
    void OnProgression(SHORT percent, const KCString& text);

    // ---- Waits ---------------------------------------------------------

    // Until the server has reported on the call, the call has failed, or it
    // is no longer current.
    void WaitUntilReported() const;
    // Until the server reports the call ended (status 2 or 3) or the call
    // fails, at most `limitMs`; false when that time ran out first.
    bool WaitUntilEnded(DWORD limitMs) const;
    // Until the call is no longer current, unless the calling thread runs
    // it, which cannot wait for itself.
    void WaitWhileCurrent() const;

    // ---- Reads ---------------------------------------------------------

    bool IsBlocking() const;
    bool IsCurrent() const;
    KCSmartPtr<SQLStatementI> Statement() const;
    // Null when the call has none; a warning counts as none for Failed.
    SQLErrorPtr Error() const;
    bool Failed() const;
    LONG ServiceNumber() const;
    // As the server reported it, 2 read as 1 until the call is finished
    // (its return value read), and 3 for a call finished with an error of
    // its own but no end reported.
    NXSvcStatus ReportedStatus() const;
    NXSvcStatus RunStatus() const;
    // -1 until the first progress report.
    SHORT Percentage() const;
    KCString CompletionText() const;
    NXSvcLockStatus LockStatus(KCString& text) const;
    // Null until the call has read one.
    SQLValue ReturnValue() const;

  private:
    bool FailedLocked() const;
    bool EndedLocked() const;

    const KCSmartPtr<NXService> service_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool current_ = false;
    DWORD runner_ = 0;
    bool blocking_ = false;
    KCSmartPtr<SQLStatementI> statement_;
    SQLErrorPtr error_;
    LONG serviceNumber_ = 0;
    NXSvcStatus runStatus_ = NXSS_PREPARED;
    SHORT percentage_ = -1;
    KCString completionText_;
    NXSvcLockStatus lockStatus_{};
    KCString lockText_;
    bool finished_ = false;
    SQLValue returnValue_;
};

#endif  // SQLMIDDLEWARE_NXSERVICERUN_H_
