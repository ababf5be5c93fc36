// APISQLStatement: a statement of the server's SQL dialect run in a
// transaction: prepared and executed with bound values, or executed as a text
// at once; then asked what kind of result it gave, with a cursor over the
// rows and the number of rows.
//
// Bindings stay on the client until the statement is prepared again: each
// execute sends them all at once in binding order, so that a value stays
// bound for every execute until it is bound again.  The result information
// is asked of the server once per prepare or execute.
#ifndef COMMIDDLEWARE_STATEMENT_APISQLSTATEMENT_H_
#define COMMIDDLEWARE_STATEMENT_APISQLSTATEMENT_H_

#include <vector>

#include "KCSmartPtr.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "registry/APIBase.h"

class APISQLStatement : public APIBaseSpecific {
  public:
    // One bound value; the binding owns its name, text and blob bytes.
    struct Binding {
        KCString name;
        NXFieldType type;
        FieldValue value;
        ULONG length;
        KCString text;
        std::vector<BYTE> bytes;
    };

    // The kind of a statement without a result the client knows.
    static constexpr INT kNoResult = -1;

    // Null for a handle that names no registered statement.
    static KCSmartPtr<APISQLStatement> GetAPIObject(NXSQLSTMTHDL_HDLS* handle);

    // The statement's address once the server made it; null before.
    NXSQLSTMTHDL_HDLS* GetHandle() const { return handle_; }
    // The session whose transaction made the statement.
    NXSESSION_HDLS* GetSessionHandle() const { return sessionH_; }
    // The transaction that made the statement.
    NXTRNHDL_HDLS* GetTransactionHandle() const { return transactionH_; }
    // Unregisters the handle; the object goes with its last reference.
    void FreeHandle();
    // Unregisters every statement of `session`: a statement holds the
    // server's session, which must end with the client's.
    static void FreeStatementsOf(NXSESSION_HDLS* session);
    // Unregisters every statement of `transaction`: run after it has gone,
    // a statement would write into a transaction that no one can commit.
    static void FreeStatementsOf(NXTRNHDL_HDLS* transaction);

    virtual int Prepare(const KCString& text) = 0;
    // Appends copies of the values to the bindings, a name bound before
    // taking its new value in its place; 0.  What the execute
    // could not send is refused here, as the SQL road refuses it: -6,
    // binding nothing and using up the conditions the values name, for a
    // value that cannot be written (ComTypeWritesValue) or a condition (a
    // parameter belongs to no class, so no object can be found there by a
    // condition, and its text is no value the caller gave); -2 at a value
    // whose name is no parameter of the statement's text, the values before
    // it staying bound.
    int Bind(const RecordFieldEx* fields, UINT count);
    // Executes the prepared statement with the bindings, which stay.
    virtual int ExecutePreparedStmt() = 0;
    virtual int Execute(const KCString& text) = 0;
    // The kind of the last result (-1 when none could be had), the cursor
    // over its rows for kind 1 (null otherwise) and its row count; each out
    // parameter when given.  The server's mapped code, or 0 when the result
    // was known already.
    virtual int GetResultInfo(INT& kind, NXCURHDL_HDLS** cursor, UINT* rowCount) = 0;

  protected:
    APISQLStatement(NXSESSION_HDLS* session, NXTRNHDL_HDLS* transaction)
        : sessionH_(session), transactionH_(transaction) {}
    // Registers the statement under a number never given before, so that a
    // released handle cannot reach a statement made later at the same
    // address.
    void MarkAsValid();
    const std::vector<Binding>& Bindings() const { return bindings_; }
    void ClearBindings() { bindings_.clear(); }
    // The statement's text, whose parameters the bindings name.
    void SetText(const KCString& text);

  private:
    bool HasParameter(const KCString& name) const;

    NXSQLSTMTHDL_HDLS* handle_ = nullptr;
    NXSESSION_HDLS* const sessionH_;
    NXTRNHDL_HDLS* const transactionH_;
    std::vector<Binding> bindings_;
    std::vector<KCString> parameters_;
};

#endif  // COMMIDDLEWARE_STATEMENT_APISQLSTATEMENT_H_
