// The SQL client interfaces: the contract between the socket client of the
// server's SQL service and its users (the SQL middleware, the client API's
// connect).
//
// Counted objects (SQLObjectI and its derived interfaces) start with count 0;
// the first KCSmartPtr that takes one gives it its first reference, and the
// last Release deletes it.  Operations that can fail take an error
// out-parameter last, clear it first and report failure by a false or null
// result; an error of severity SEV_WARNING counts as success.  Definitions,
// parameters and columns are not counted: the statement or cursor that read
// them owns them.
#ifndef SQLCLIENT_SQLCLIENT_H_
#define SQLCLIENT_SQLCLIENT_H_

#include <atomic>

#include "KCContainers.h"
#include "KCSmartPtr.h"
#include "KCString.h"
#include "SQLValue.h"
#include "WinTypes.h"

class KCFormatContext;
class KCMessageSource;
class SQLSocketBuffer;

class SQLObjectI {
  public:
    virtual ~SQLObjectI() = default;
    // Both give the new count and are interlocked.
    virtual LONG AddRef() const = 0;
    virtual LONG Release() const = 0;
};

// The interlocked count behind AddRef and Release of an implementation.
template <class Interface>
class SQLCounted : public Interface {
  public:
    LONG AddRef() const override { return refs_.fetch_add(1) + 1; }
    LONG Release() const override {
        LONG count = refs_.fetch_sub(1) - 1;
        if (count == 0) {
            delete this;
        }
        return count;
    }

  private:
    mutable std::atomic<LONG> refs_{0};
};

class SQLErrorI : public SQLObjectI {
  public:
    // Fixed width, so that any severity a peer sends is representable.
    enum Severity : int {
        SEV_ERROR = 0,
        // Counts as success everywhere.
        SEV_WARNING = 1,
        // A graver error; peers of protocol version 6 or lower know it as 0.
        SEV_GRAVE = 2,
    };
    using ErrorVector = KCSmartPtrVector<KCSmartPtr<SQLErrorI>>;

    virtual LONG GetCode() const = 0;
    virtual KCString AsString() const = 0;
    virtual Severity GetSeverity() const = 0;
    // The transaction's errors that this error stands for, in the order
    // received; entries may be null.
    virtual ErrorVector& GetTrnErrors() = 0;
};

using SQLErrorPtr = KCSmartPtr<SQLErrorI>;

class SQLParamDefI {
  public:
    virtual ~SQLParamDefI() = default;
    virtual const KCString& GetName() const = 0;
    virtual SQLValueI::Kind GetType() const = 0;
};

class SQLParamI : public SQLParamDefI {
  public:
    virtual const SQLValueI& GetValue() const = 0;
    // Takes the value's kind, null state and content; cannot fail.
    virtual bool SetValue(const SQLValueI& value, SQLErrorPtr& err) = 0;
};

class SQLColumnDefI {
  public:
    // Bits of a column's flags on the wire.
    enum Flags { FLAG_ID = 1, FLAG_FK = 2, FLAG_ENUM = 4, FLAG_MONEY = 8 };

    virtual ~SQLColumnDefI() = default;
    virtual const KCString& GetName() const = 0;
    virtual SQLValueI::Kind GetType() const = 0;
    virtual bool IsID() const = 0;
    virtual bool IsFK() const = 0;
    virtual bool IsEnum() const = 0;
    virtual bool IsMoney() const = 0;
};

class SQLColumnI : public SQLColumnDefI {
  public:
    // The value of the current row; const, yet bindable (Bind is const).
    virtual const SQLValueI& GetValue() const = 0;
};

class SQLNotifCallBackI : public SQLObjectI {
  public:
    using NotifID = LONG;

    // The values belong to the caller and live for the call only.
    virtual void OnCall(NotifID id, const KCPointerVector<SQLValueI*>& values) = 0;
};

class SQLPrepStatementI : public SQLObjectI {
  public:
    virtual bool HasResult() const = 0;
    // In the server's order.
    virtual const KCPointerVector<SQLParamDefI*>& GetParamDefs() const = 0;
    // Case-insensitive; null when absent.
    virtual SQLParamDefI* FindParamDef(const KCString& name) const = 0;
    virtual const KCPointerVector<SQLColumnDefI*>& GetColumnDefs() const = 0;
    virtual SQLColumnDefI* FindColDef(const KCString& name) const = 0;
};

class SQLCursorI : public SQLObjectI {
  public:
    // Ends the binding of one column's value with the scope that owns the
    // bound variables.
    class AutoUnbind {
      public:
        explicit AutoUnbind(SQLColumnI* column) : column_(column) {}
        ~AutoUnbind() {
            if (column_ != nullptr) {
                column_->GetValue().Unbind();
            }
        }
        AutoUnbind(const AutoUnbind&) = delete;
        AutoUnbind& operator=(const AutoUnbind&) = delete;

      private:
        SQLColumnI* column_;
    };

    virtual const KCPointerVector<SQLColumnI*>& GetColumns() const = 0;
    virtual SQLColumnI* FindCol(const KCString& name) const = 0;
    virtual bool Goto(ULONG row, SQLErrorPtr& err) = 0;
    virtual bool GotoNext(SQLErrorPtr& err) = 0;
    // True while the cursor stands on no row.
    virtual bool End() const = 0;
    virtual ULONG GetPos() const = 0;
    virtual ULONG ForceGetRowCount(SQLErrorPtr& err) = 0;
};

class SQLStatementI : public SQLObjectI {
  public:
    // The result of one batch step: one error entry per row of the frame
    // last sent (null for a row without error), and the rows affected.
    struct BatchResult {
        SQLErrorI::ErrorVector errors;
        ULONG rowsAffected = 0;
    };

    virtual const KCPointerVector<SQLParamI*>& GetParams() const = 0;
    virtual SQLParamI* FindParam(const KCString& name) const = 0;
    virtual bool Execute(ULONG* rowsAffected, SQLErrorPtr& err) = 0;
    // Null when the statement has no result.
    virtual KCSmartPtr<SQLCursorI> GetCursor() = 0;
    virtual bool BatchExecBegin(bool flag) = 0;
    virtual bool BatchExecAdd(const BatchResult** result) = 0;
    virtual bool BatchExecEnd(const BatchResult** result) = 0;
    virtual ULONG GetBatchSize() const = 0;
    virtual bool SetBatchSize(ULONG size) = 0;
};

class SQLSessionI : public SQLObjectI {
  public:
    enum NotifType { NOTIF_TABLE = 0, NOTIF_OPERATION = 1 };

    // Opens a logged-on connection to `server` on `host`; null, with the
    // cause in err, on any failure.  Implemented by the socket session.
    static KCSmartPtr<SQLSessionI> Create(const KCString& host, const KCString& server,
                                          const KCString& database, const KCString& user,
                                          const KCString& password, const KCString& options,
                                          const KCSmartPtr<KCMessageSource>& messages,
                                          const KCFormatContext& formatContext, SQLErrorPtr& err);

    virtual bool LogonDB(const KCString& database, const KCString& user, const KCString& password,
                         const KCFormatContext& formatContext, SQLErrorPtr& err) = 0;
    virtual bool Reconnect(SQLErrorPtr& err) = 0;
    virtual const KCFormatContext& GetFormatContext() const = 0;
    virtual bool SetFormatContext(const KCFormatContext& formatContext) = 0;
    virtual ULONG GetDefaultBatchSize() const = 0;
    virtual bool SetDefaultBatchSize(ULONG size) = 0;
    virtual KCSmartPtr<SQLPrepStatementI> PrepareOnly(const KCString& sql, SQLErrorPtr& err) = 0;
    virtual KCSmartPtr<SQLStatementI> CreateExecStatement(
        const KCSmartPtr<SQLPrepStatementI>& prepared, SQLErrorPtr& err) = 0;
    virtual KCSmartPtr<SQLStatementI> Prepare(const KCString& sql, SQLErrorPtr& err) = 0;
    virtual KCSmartPtr<SQLCursorI> Execute(const KCString& sql, ULONG* rowsAffected,
                                           SQLErrorPtr& err) = 0;
    virtual bool SetNotifCallBack(const KCSmartPtr<SQLNotifCallBackI>& callback,
                                  SQLErrorPtr& err) = 0;
    virtual bool Subscribe(NotifType type, const KCString& name, int flags,
                           const KCString& secondName, SQLErrorPtr& err) = 0;
    virtual bool Unsubscribe(NotifType type, const KCString& name, const KCString& secondName,
                             SQLErrorPtr& err) = 0;
    virtual KCSmartPtr<SQLSocketBuffer> CreateCustomMsgBuffer(ULONG initialSize,
                                                              const KCString& name,
                                                              SQLErrorPtr& err) = 0;
    // The reply stands in the same buffer.
    virtual void ProcessCustomMsg(SQLSocketBuffer& buffer, SQLErrorPtr& err) = 0;
};

#endif  // SQLCLIENT_SQLCLIENT_H_
