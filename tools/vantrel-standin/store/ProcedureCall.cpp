/*
 * Reads a procedure's arguments as typed values and passes its rows on. The typed readers go
 * through One, which refuses a missing argument, a list or a value that does not convert; each
 * reader then decides what a null means.
 */
#include "ProcedureCall.h"

#include "Cell.h"
#include "Refusals.h"
#include "ScriptWords.h"
#include "StoreFailure.h"

namespace standin::store {

const Argument* ProcedureCall::Find(const KCString& name) const {
    for (const Argument& argument : arguments_) {
        if (SameName(argument.name, name)) {
            return &argument;
        }
    }
    return nullptr;
}

// The result may refer to `converted`, so the caller must keep that object alive while it reads
// the value.
const SQLValue& ProcedureCall::One(const KCString& name, SQLValueI::Kind kind,
                                   SQLValue& converted) const {
    const Argument* argument = Find(name);
    if (argument == nullptr || argument->list || argument->values.size() != 1) {
        Fail(kErrorBadParameter,
             procedure_.name.AsUTF8() + " wants one value for " + name.AsUTF8());
    }
    const SQLValue& value = argument->values[0];
    if (!ConvertValue(value, kind, converted)) {
        Fail(kErrorBadParameter, procedure_.name.AsUTF8() + ": " + name.AsUTF8() + " is " +
                                     DescribeCell(CellOf(value)) + ", which is no value of kind " +
                                     std::string(KindName(kind)));
    }
    return converted;
}

KCString ProcedureCall::Text(const KCString& name) const {
    SQLValue converted;
    const SQLValue& value = One(name, SQLValueI::KCSTRING, converted);
    // A null reads as the empty text, just as Flag gives false and Number gives 0.
    return value.IsNull() ? KCString() : value.As<SQLValueI::KCSTRING>();
}

bool ProcedureCall::Flag(const KCString& name) const {
    SQLValue converted;
    const SQLValue& value = One(name, SQLValueI::BOOL, converted);
    return !value.IsNull() && value.As<SQLValueI::BOOL>();
}

bool ProcedureCall::Flag(const KCString& name, bool otherwise) const {
    // The default serves only a missing argument: one that is present but null gives false, even
    // when `otherwise` is true.
    return Find(name) == nullptr ? otherwise : Flag(name);
}

LONG ProcedureCall::Number(const KCString& name) const {
    SQLValue converted;
    const SQLValue& value = One(name, SQLValueI::LONG, converted);
    return value.IsNull() ? 0 : value.As<SQLValueI::LONG>();
}

Transaction& ProcedureCall::TransactionArgument(const KCString& name) const {
    return store_.transactions.Usable(session_, Text(name));
}

KCString ProcedureCall::DatabaseArgument() const {
    // Looked up first because Text would refuse a missing argument.
    const KCString database = Find(u"DatabaseName") != nullptr ? Text(u"DatabaseName") : KCString();
    if (!database.empty() && !GetSchema().KnowsDatabase(database)) {
        Fail(UnknownDatabase(database));
    }
    return database;
}

void ProcedureCall::AddRow(const Row& row) {
    // Captured rows bypass `rows_`, so Rows() does not contain them.
    if (capture_ != nullptr) {
        capture_->push_back(row);
    } else {
        rows_->Add(row);
    }
}

}  // namespace standin::store
