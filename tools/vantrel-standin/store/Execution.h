// Execution: one run of a prepared text for one call of a session, step by
// step, each step in its transaction.  A step that fails ends the run with
// its error; a transaction the text began is then rolled back, so that a
// failed text leaves no transaction of its own open.
#ifndef TOOLS_VANTREL_STANDIN_STORE_EXECUTION_H_
#define TOOLS_VANTREL_STANDIN_STORE_EXECUTION_H_

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "EncodedRows.h"
#include "ProcedureCall.h"
#include "Program.h"
#include "StandinTypes.h"

struct sqlite3_stmt;

namespace standin::store {

class Execution {
  public:
    Execution(StoreContext& store, SessionState& session, const Call& call)
        : store_(store), session_(session), call_(call) {}

    // The reply: the last result's rows, the rows changed, the
    // notifications for the session, or the error that ended the run.
    Reply Run(const Program& program);

  private:
    void RunStep(const Step& step);
    void Query(const Step& step);
    // Fills the table of a procedure's rows that a query reads.
    void Fill(const DerivedTable& table, Transaction& transaction);
    void NewObject(const Step& step);
    void Insert(const Step& step);
    void Write(const Step& step);
    void CallProcedure(const Step& step);
    void Begin(const Step& step);
    void Commit(const Step& step);
    void Pragma(const Step& step);

    Transaction& TransactionOf(const Step& step);
    // The transaction a step's name binding names, or the current one.
    Transaction& NamedOr(const std::optional<Binding>& name);
    SQLValue Evaluate(const Binding& binding) const;
    // The call's parameter of that name (letter case aside), the first of
    // several; null when it has none.
    const BoundParam* FindParam(const KCString& name) const;
    KCString TextOf(const Binding& binding) const;
    bool FlagOf(const ArgumentBinding& option) const;
    void BindAll(sqlite3_stmt* statement, const SqlText& sql) const;
    // What the request changed must hold: references lead to objects of
    // the field's class, no required reference leads to an object deleted
    // (the links of NN link classes go with the objects they link), and no
    // other transaction's lock covers them.
    void CheckChanges(Transaction& transaction);
    // Deletes the NN links of the objects the request deleted.
    void DropLinksOfDeleted();
    std::vector<Argument> Arguments(const std::vector<ArgumentBinding>& bindings) const;

    StoreContext& store_;
    SessionState& session_;
    const Call& call_;
    Reply reply_;
    std::shared_ptr<const RowBlock> result_;
    // The transaction "PRAGMA InitialTransaction" names for the rest of the
    // text.
    std::optional<LONG> initial_;
    // Transactions this text began.
    std::vector<LONG> begun_;
    // The call's parameters by name, made when a call has many.
    mutable std::map<KCString, const BoundParam*, KCStringCompare<KCString::kNoCase>> params_;
};

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_EXECUTION_H_
