// ProcedureCall: one CALL as a procedure sees it: the store's parts, the
// session and transaction it runs in, its arguments, and where its rows and
// notifications go.
#ifndef TOOLS_VANTREL_STANDIN_STORE_PROCEDURECALL_H_
#define TOOLS_VANTREL_STANDIN_STORE_PROCEDURECALL_H_

#include <map>
#include <memory>
#include <vector>

#include "EncodedRows.h"
#include "KCString.h"
#include "Procedures.h"
#include "SQLValue.h"
#include "Schema.h"
#include "SessionState.h"
#include "StandinTypes.h"
#include "Storage.h"
#include "TransactionManager.h"

namespace standin::store {

// What the store's parts are, for the steps and procedures that work on
// them; all used under the store's lock.
struct StoreContext {
    const Schema& schema;
    Storage& storage;
    TransactionManager& transactions;
    std::map<DWORD, SessionState>& sessions;
};

// A LONG column of a procedure's row.
inline SQLValue LongValue(LONG number) {
    return SQLValue::Of<SQLValueI::LONG>(number);
}

// A procedure's argument: one value, or a list of values.
struct Argument {
    KCString name;
    std::vector<SQLValue> values;
    bool list = false;
};

class ProcedureCall {
  public:
    ProcedureCall(StoreContext& store, SessionState& session, Transaction& transaction,
                  const Procedure& procedure, std::vector<Argument> arguments,
                  std::vector<Argument> options, Reply& reply)
        : store_(store),
          session_(session),
          transaction_(transaction),
          procedure_(procedure),
          arguments_(std::move(arguments)),
          options_(std::move(options)),
          reply_(reply),
          rows_(std::make_shared<EncodedRows>()) {}

    StoreContext& Store() { return store_; }
    const Schema& GetSchema() const { return store_.schema; }
    SessionState& Session() { return session_; }
    // The transaction the CALL names, or the session's current one.
    Transaction& CallTransaction() { return transaction_; }

    // The argument of that name (letter case aside), or null.
    const Argument* Find(const KCString& name) const;
    // One value of the argument; refused (StoreFailure) when it is missing
    // or is no value of that kind.
    KCString Text(const KCString& name) const;
    bool Flag(const KCString& name) const;
    LONG Number(const KCString& name) const;
    // The argument's value as a flag, or `otherwise` when it is missing.
    bool Flag(const KCString& name, bool otherwise) const;
    // The transaction an argument names.
    Transaction& TransactionArgument(const KCString& name) const;
    // The database the argument DatabaseName names, the empty text (also
    // when it is left out) for the session's own; refused (StoreFailure,
    // 9002) when the schema does not know it.
    KCString DatabaseArgument() const;
    const std::vector<Argument>& Options() const { return options_; }

    // A row in the procedure's columns.
    void AddRow(const Row& row);
    // The rows go to `rows` as values instead of being encoded (a procedure
    // read as a table).
    void CaptureInto(std::vector<Row>* rows) { capture_ = rows; }
    std::shared_ptr<EncodedRows> Rows() const { return rows_; }
    // Sent to the session before the reply.
    void Notify(Notification notification) {
        reply_.notifications.push_back(std::move(notification));
    }
    std::vector<Notification>& Notes() { return reply_.notifications; }
    // An error (or warning) the reply carries while the call succeeds.
    void SetReplyError(Error error) { reply_.error = std::move(error); }

  private:
    const SQLValue& One(const KCString& name, SQLValueI::Kind kind, SQLValue& converted) const;

    StoreContext& store_;
    SessionState& session_;
    Transaction& transaction_;
    const Procedure& procedure_;
    std::vector<Argument> arguments_;
    std::vector<Argument> options_;
    Reply& reply_;
    std::shared_ptr<EncodedRows> rows_;
    std::vector<Row>* capture_ = nullptr;
};

// The columns procedures answer.
inline Column TextColumn(const char16_t* name) {
    return Column{name, SQLValueI::KCSTRING, 0};
}
inline Column NumberColumn(const char16_t* name) {
    return Column{name, SQLValueI::LONG, 0};
}
inline Column FlagColumn(const char16_t* name) {
    return Column{name, SQLValueI::BOOL, 0};
}

// Procedures that answer the catalogue: ListTypes, ListClasses,
// ListClassesInHierOrder, ListFields, ListGlobalIndexes, ListLocalIndexes,
// ListServices, ListServiceArgs, ListSignals, ListSignalArgs,
// GetClassNameFromObjID.
void AddCatalogueProcedures(ProcedureTable& table);
// ListTransactions, GetTrnErrors, ListTrnErrors, SetTrnDescription,
// AddTrnError, InstallLock.
void AddTransactionProcedures(ProcedureTable& table);
// ListDatabases, GetSessionID, ListLoadedComponents, ListSessions,
// GetDBMemoryUsage, CheckDBIntegrity, and the database administration the
// store refuses.
void AddServerProcedures(ProcedureTable& table);

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_PROCEDURECALL_H_
