// The procedures about transactions: their list with their flags, their
// errors, their descriptions and their locks.
#include "ProcedureCall.h"
#include "Refusals.h"
#include "StoreFailure.h"

namespace standin::store {

namespace {

// Every open transaction, or the one named; with VersionOnly, versions only.
// The store holds one database, whatever its names.
void ListTransactions(ProcedureCall& call) {
    call.DatabaseArgument();
    TransactionManager& transactions = call.Store().transactions;
    std::vector<Transaction*> listed;
    if (call.Find(u"TrnName") != nullptr) {
        if (Transaction* named = transactions.Tree().Find(call.Text(u"TrnName"))) {
            listed.push_back(named);
        }
    } else {
        listed = transactions.Tree().All();
    }
    const bool versionOnly = call.Flag(u"VersionOnly", false);
    for (Transaction* transaction : listed) {
        const TransactionFlags& flags = transaction->flags;
        if (versionOnly && !flags.version) {
            continue;
        }
        call.AddRow({SQLValue(transaction->name),
                     SQLValue(transaction->IsRoot() ? KCString() : transaction->parent->name),
                     SQLValue(transaction->description), SQLValue(flags.version),
                     SQLValue(flags.readOnly), SQLValue(flags.noCommit), SQLValue(flags.isPrivate),
                     SQLValue(flags.isProtected), SQLValue(false),
                     SQLValue(flags.persistent || transaction->scenario),
                     SQLValue(transactions.HoldsLock(*transaction))});
    }
}

// The errors come nested in a warning, so that the call itself succeeds.
void GetTrnErrors(ProcedureCall& call) {
    const KCString name = call.Text(u"TrnName");
    const std::vector<TransactionError>& errors =
        call.Store().transactions.ErrorsOf(call.Session(), name);
    if (errors.empty()) {
        return;
    }
    Error list = MakeError(kErrorTransactionErrors,
                           u"The transaction " + name + u" has errors or warnings.");
    list.severity = 1;
    for (const TransactionError& error : errors) {
        Error nested = MakeError(error.code, error.message);
        nested.severity = error.severity;
        list.nested.push_back(std::move(nested));
    }
    call.SetReplyError(std::move(list));
}

// The errors in full, a row each, as notification 120 tells them: what a
// server face other than the SQL road's hands its clients.
void ListTrnErrors(ProcedureCall& call) {
    for (const TransactionError& error :
         call.Store().transactions.ErrorsOf(call.Session(), call.Text(u"TrnName"))) {
        call.AddRow({LongValue(error.number), LongValue(error.code), SQLValue(error.message),
                     LongValue(error.severity), SQLValue(error.uniqueCode),
                     LongValue(error.objectId)});
    }
}

void SetTrnDescription(ProcedureCall& call) {
    Transaction& transaction = call.TransactionArgument(u"TrnName");
    transaction.description = call.Text(u"Description");
}

void AddTrnError(ProcedureCall& call) {
    Transaction& transaction = call.TransactionArgument(u"TrnName");
    TransactionError error;
    error.code = kErrorAddedByClient;
    error.severity = static_cast<int>(call.Number(u"Severity"));
    if (error.severity < 0 || error.severity > 2) {
        Fail(kErrorBadParameter,
             "AddTrnError wants a severity of 0 to 2, not " + std::to_string(error.severity));
    }
    error.message = call.Text(u"Message");
    call.Store().transactions.AddError(call.Session(), transaction, std::move(error), call.Notes());
}

// A lock on the database, or on a class, held by TrnName until ToTrnName
// ends.  The timeout is not waited: a lock that another transaction's
// covers is refused at once.
void InstallLock(ProcedureCall& call) {
    Transaction& holder = call.TransactionArgument(u"TrnName");
    Transaction& until = call.TransactionArgument(u"ToTrnName");
    call.Number(u"Timeout");
    const Class* cls = nullptr;
    if (call.Find(u"ClassName") != nullptr) {
        const KCString name = call.Text(u"ClassName");
        cls = call.GetSchema().FindClass(name);
        if (cls == nullptr) {
            Fail(UnknownClass(name));
        }
    }
    call.Store().transactions.InstallLock(holder, until, cls);
}

}  // namespace

void AddTransactionProcedures(ProcedureTable& table) {
    table.Add({u"ListTransactions",
               {u"DatabaseName", u"VersionOnly", u"TrnName"},
               {TextColumn(u"trnName"), TextColumn(u"parentTrnName"), TextColumn(u"description"),
                FlagColumn(u"IsVersion"), FlagColumn(u"IsReadOnly"), FlagColumn(u"IsNoCommit"),
                FlagColumn(u"IsPrivate"), FlagColumn(u"IsProtected"), FlagColumn(u"IsLogging"),
                FlagColumn(u"IsPersistent"), FlagColumn(u"IsLocked")},
               ListTransactions});
    table.Add({u"GetTrnErrors", {u"TrnName"}, {}, GetTrnErrors});
    table.Add({u"ListTrnErrors",
               {u"TrnName"},
               {NumberColumn(u"number"), NumberColumn(u"code"), TextColumn(u"message"),
                NumberColumn(u"severity"), TextColumn(u"uniqueCode"), NumberColumn(u"objectID")},
               ListTrnErrors});
    table.Add({u"SetTrnDescription", {u"TrnName", u"Description"}, {}, SetTrnDescription});
    table.Add({u"AddTrnError", {u"TrnName", u"Severity", u"Message"}, {}, AddTrnError});
    table.Add(
        {u"InstallLock", {u"TrnName", u"ToTrnName", u"Timeout", u"ClassName"}, {}, InstallLock});
}

}  // namespace standin::store
