#include "sqlstatement/NXSQLSTMTHDLImpl.h"

#include <algorithm>

#include "NXApi.h"
#include "NXStrArg.h"
#include "SQLCLIError.h"
#include "SQLWire.h"
#include "condition/NXCExpr.h"
#include "condition/NXConditionValues.h"
#include "condition/NXTakenConditions.h"
#include "core/NXMemPool.h"
#include "core/NXMruEntries.h"
#include "cursor/NXCURHDLImpl.h"
#include "errors/NXErrors.h"
#include "server/NXSERVERImpl.h"
#include "session/NXSESSIONImpl.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

// A statement's parameter belongs to no class, so no object can be found
// there by a condition; the value written in its place would be one the
// caller never gave.
template <class Field>
bool NamesCondition(const Field* values, ULONG count) {
    return std::any_of(values, values + count,
                       [](const Field& value) { return value.type == NXFT_CONDITION; });
}

}  // namespace

NXSQLSTMTHDLImpl::NXSQLSTMTHDLImpl(NXTRNHDLImpl& transaction,
                                   const KCSmartPtr<SQLStatementI>& statement)
    : NXAbstractImpl(kKind, &transaction), transaction_(transaction), statement_(statement) {
    if (statement_ == nullptr) {
        return;
    }
    // Until the caller binds a parameter it has no value: the server refuses
    // to run the statement with it, where the client's own default (an
    // empty text, a 0) would be written as if the caller had given it.
    // Setting a client parameter's value cannot fail.
    for (SQLParamI* parameter : statement_->GetParams()) {
        NXErrorISP unused;
        parameter->SetValue(sqlwire::NoValue(), unused);
    }
    if (statement_->GetCursor() == nullptr) {
        return;
    }
    tableName_ = NXSERVERImpl::GenerateSQLTableName();
    // The cursor goes with this handle, whatever releases it first.
    cursor_ = new NXCURHDLImpl(transaction_, *this, 0, tableName_, tableName_, KCString(), nullptr,
                               NXMruCursor(KCString(), statement_), true);
    transaction_.Session().AddNamedCursor(tableName_, *cursor_);
}

NXSQLSTMTHDLImpl::~NXSQLSTMTHDLImpl() {
    if (cursor_ != nullptr) {
        transaction_.Session().RemoveNamedCursor(tableName_);
    }
    DeleteChildren();
}

NXSQLSTMTHDLImpl* NXSQLSTMTHDLImpl::Prepare(NXTRNHDLImpl& transaction, const KCString& text) {
    // No text is no statement; with the transaction's own prefix it would
    // be one all the same.
    if (text.empty()) {
        return nullptr;
    }
    if (text == kNoStatementText) {
        return new NXSQLSTMTHDLImpl(transaction, nullptr);
    }
    // A transaction another party began runs the text as it stands; any
    // other names itself first, so that the text runs inside it.
    const KCString sql = transaction.NotBegunHere() ? text
                                                    : KCString(u"PRAGMA InitialTransaction ") +
                                                          NXCExpr::PrintString(transaction.Name()) +
                                                          KCString(u";\n") + text;
    NXErrorISP error;
    KCSmartPtr<SQLStatementI> statement = transaction.Session().Connection().Prepare(sql, error);
    if (error || statement == nullptr) {
        // The error itself, without those nested in it.
        transaction.AddSQLError(
            error ? SQLErrorPtr(
                        new SQLCLIError(error->GetCode(), error->AsString(), error->GetSeverity()))
                  : NXUndefinedError());
        return nullptr;
    }
    return new NXSQLSTMTHDLImpl(transaction, statement);
}

NXSQLSTMTHDL_HDLS* NXSQLSTMTHDLImpl::ExecuteRequest(NXTRNHDLImpl& transaction, const KCString& text,
                                                    NXCURHDL_HDLS** cursor, UINT* rowCount) {
    NXSQLSTMTHDLImpl* statement = Prepare(transaction, text);
    if (statement == nullptr) {
        return nullptr;
    }
    NXSQLSTMTHDL_HDLS* handle = statement->AsHandle<NXSQLSTMTHDL_HDLS>();
    if (statement->NXSQLExecute(cursor, rowCount) != NXRC_OK) {
        // Through the client API, so that a call log shows the release.
        NXSQLReleaseStmt(handle);
        return nullptr;
    }
    return handle;
}

LONG NXSQLSTMTHDLImpl::NXSQLBind(NXArray<RecordFieldEx> values) {
    if (statement_ == nullptr) {
        return NXRC_INVALID_HANDLE;
    }
    if (values.data == nullptr && values.count != 0) {
        return NXRC_UNDEFINED_ERROR;
    }
    if (!NXValuesCanBeSent(values.data, values.count) ||
        NamesCondition(values.data, values.count)) {
        // Refused, the values' conditions are used up as bound ones are.
        NXTakenConditions().TakeValues(values.data, values.count);
        return NXRC_INVALID_ARGUMENT;
    }
    for (ULONG i = 0; i < values.count; ++i) {
        const RecordFieldEx& value = values.data[i];
        SQLParamI* parameter = statement_->FindParam(NXStrArg(value.name));
        if (parameter == nullptr) {
            return NXRC_UNDEFINED_ERROR;
        }
        SQLValue sqlValue;
        NXMemPool::BuildSQLValueFromFieldValue(value.type, &value.value, sqlValue, value.length,
                                               nullptr, KCString());
        NXErrorISP error;
        parameter->SetValue(sqlValue, error);
        if (IsFailure(error.get())) {
            transaction_.Session().DispatchEvent(error);
            return error->GetCode();
        }
    }
    return NXRC_OK;
}

LONG NXSQLSTMTHDLImpl::NXSQLExecute(NXCURHDL_HDLS** cursor, UINT* rowCount) {
    if (statement_ == nullptr) {
        return NXRC_INVALID_HANDLE;
    }
    // The run replaces the rows under the cursor: an object of the old row
    // must not read the new one.
    if (cursor_ != nullptr) {
        cursor_->UnbindObject();
    }
    NXErrorISP error;
    ULONG count = 0;
    const bool ran = statement_->Execute(&count, error);
    if (error) {
        transaction_.AddSQLError(error);
        return error->GetCode();
    }
    if (!ran) {
        return NXRC_UNDEFINED_ERROR;
    }
    rowCount_ = count;
    nxrow::Preset(cursor, cursor_ != nullptr ? cursor_->AsHandle<NXCURHDL_HDLS>() : nullptr);
    nxrow::Preset(rowCount, static_cast<UINT>(rowCount_));
    return NXRC_OK;
}

NXSQLQueryKind NXSQLSTMTHDLImpl::NXSQLGetResultInfo(NXCURHDL_HDLS** cursor, UINT* rowCount) const {
    if (statement_ == nullptr) {
        return static_cast<NXSQLQueryKind>(-1);
    }
    nxrow::Preset(cursor, cursor_ != nullptr ? cursor_->AsHandle<NXCURHDL_HDLS>() : nullptr);
    nxrow::Preset(rowCount, static_cast<UINT>(rowCount_));
    return statement_->GetCursor() != nullptr ? NXQK_RESULT_SET : NXQK_NO_RESULT_SET;
}
