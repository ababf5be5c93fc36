// NXSQLSTMTHDLImpl: the SQL middleware's object behind an SQL statement
// handle: a client's own text of the server's dialect, prepared once in a
// transaction, bound and run any number of times.
//
// Unless its transaction was begun by another party, the text runs inside
// the transaction: it is prepared behind "PRAGMA InitialTransaction" and
// the transaction's name.  A statement with a result has a cursor over it,
// made once at preparation under a made-up class name ("SQLTable_<n>") and
// reflecting the latest run; it belongs to the statement handle, which
// releases it (NXReleaseCursor leaves it in place).  Its rows show all
// their columns and their record ids are their positions.
//
// A parameter holds no value until the client binds one, and a value stays
// bound for every run until it is bound again; a run that reads a
// parameter never bound is refused by the server.
//
// The text "###thbazz atutywx 7###" makes a handle without a statement,
// sending nothing: it exists only to be released.
//
// Preparation and execution errors go into the transaction's error list;
// binding errors reach the session's event dispatch.
#ifndef SQLMIDDLEWARE_NXSQLSTMTHDLIMPL_H_
#define SQLMIDDLEWARE_NXSQLSTMTHDLIMPL_H_

#include "KCSmartPtr.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "NXRowMacros.h"
#include "SQLClient.h"
#include "WinTypes.h"
#include "core/NXAbstractImpl.h"

class NXCURHDLImpl;
class NXTRNHDLImpl;

class NXSQLSTMTHDLImpl : public NXAbstractImpl {
  public:
    static constexpr NXHandleKind kKind = NXHandleKind::SqlStatement;

    // The text that makes a handle without a statement.
    static constexpr char16_t kNoStatementText[] = u"###thbazz atutywx 7###";

    // Prepares `text` in `transaction`.  Null for an empty text, and when
    // the server refuses it (its error, even a warning, goes into the
    // transaction's errors).
    static NXSQLSTMTHDLImpl* Prepare(NXTRNHDLImpl& transaction, const KCString& text);
    // Prepares and runs `text`; the handle of a successful run, else null,
    // the handle released through the client API.  The outs as NXSQLExecute
    // gives them.
    static NXSQLSTMTHDL_HDLS* ExecuteRequest(NXTRNHDLImpl& transaction, const KCString& text,
                                             NXCURHDL_HDLS** cursor, UINT* rowCount);

    // Releases the result cursor and the statement.
    ~NXSQLSTMTHDLImpl() override;

    // Binds each value to the parameter of its name, in order; -2 at a name
    // the statement does not have (those before stay bound).  -3 for a
    // handle without a statement.  Values that hold nothing to send, or a
    // condition (no class to find its object in), refuse the whole binding
    // with -6, the conditions they name used up.
    LONG NXSQLBind(NXArray<RecordFieldEx> values);
    // Runs the statement.  On success `cursor` (may be null) receives the
    // result cursor (null without one) and `rowCount` (may be null) the
    // rows the run reports.  An error, even a warning, gives its code and
    // goes into the transaction's errors.  -3 for a handle without a
    // statement.
    LONG NXSQLExecute(NXCURHDL_HDLS** cursor, UINT* rowCount);
    // Sends nothing: 1 with a result cursor, else 3, and the outs of the
    // last run (0 before any).  -1 for a handle without a statement.
    NXSQLQueryKind NXSQLGetResultInfo(NXCURHDL_HDLS** cursor, UINT* rowCount) const;

  private:
    NXSQLSTMTHDLImpl(NXTRNHDLImpl& transaction, const KCSmartPtr<SQLStatementI>& statement);

    NXTRNHDLImpl& transaction_;
    // Null for a handle without a statement.
    const KCSmartPtr<SQLStatementI> statement_;
    // The result cursor's made-up class name; empty without one.
    KCString tableName_;
    // A child of this handle; null without a result.
    NXCURHDLImpl* cursor_ = nullptr;
    ULONG rowCount_ = 0;
};

#endif  // SQLMIDDLEWARE_NXSQLSTMTHDLIMPL_H_
