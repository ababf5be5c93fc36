#include "StatementObjects.h"

#include "CursorObjects.h"
#include "FaceRequests.h"
#include "FaceValues.h"

namespace standin::dcom {

namespace {

constexpr LONG kRowsKind = 1;
constexpr LONG kNoRowsKind = 3;

// A parameter's name as the text writes it, without its colon.
KCString ParamName(LPCOLESTR name) {
    KCString text(name);
    return !text.empty() && text[0] == u':' ? text.Mid(1) : text;
}

}  // namespace

HRESULT StatementObject::ServePrepare(LPCOLESTR text) {
    const KCString statement(text);
    const Error refused = Context().Check(statement);
    std::lock_guard<std::mutex> guard(mutex_);
    result_.reset();
    if (refused.IsFailure()) {
        prepared_.reset();
        // The refusal itself, as the SQL road's client keeps a refused
        // preparation.
        session_->NoteRefusedStatement(*errors_, refused, false);
        return session_->Answer(refused);
    }
    prepared_ = statement;
    return S_OK;
}

HRESULT StatementObject::ServeExecutePrepared(const VS_StringVector* names,
                                              const VS_FieldValueVector* values) {
    if (!Readable(names) || !Readable(values) || names->count != values->count) {
        return E_INVALIDARG;
    }
    std::vector<BoundParam> params;
    for (ULONG i = 0; i < names->count; ++i) {
        const std::optional<SQLValue> value = FromServerValue(values->data[i]);
        if (names->data[i] == nullptr) {
            return E_INVALIDARG;
        }
        if (!value) {
            return session_->Answer(UnfitValue(values->data[i].type));
        }
        params.push_back(BoundParam{ParamName(names->data[i]), *value});
    }
    std::lock_guard<std::mutex> guard(mutex_);
    result_.reset();
    if (!prepared_) {
        return session_->Answer(NothingPrepared());
    }
    return RunLocked(*prepared_, std::move(params));
}

HRESULT StatementObject::ServeExecute(LPCOLESTR text) {
    std::lock_guard<std::mutex> guard(mutex_);
    prepared_.reset();
    result_.reset();
    return RunLocked(KCString(text), {});
}

HRESULT StatementObject::RunLocked(const KCString& text, std::vector<BoundParam> params) {
    params.push_back(Text(u"TrnName", transaction_));
    StoreResult ran = session_->Run(InTransaction(text), std::move(params));
    if (ran.Failed()) {
        session_->NoteRefusedStatement(*errors_, ran.error, true);
        return ResultOf(ran.error);
    }
    result_ = std::move(ran);
    return S_OK;
}

// Rows come with a new cursor over them at each call; the cursor holds its
// own copy, so the statement may run again while it is read.
HRESULT StatementObject::ServeGetResultInfo(LONG* kind, IKvsCursor** cursor, ULONG* rowCount) {
    if (kind == nullptr || cursor == nullptr || rowCount == nullptr) {
        return E_POINTER;
    }
    *cursor = nullptr;
    std::lock_guard<std::mutex> guard(mutex_);
    if (!result_) {
        return session_->Answer(NoResult());
    }
    // The rows the run changed, as the SQL road's run reports them: none
    // for rows read.
    *rowCount = result_->rowsAffected;
    if (result_->columns.empty()) {
        *kind = kNoRowsKind;
        return S_OK;
    }
    std::vector<CursorColumn> columns;
    for (const Column& column : result_->columns) {
        store::Type type;
        type.kind = column.kind;
        type.flags = column.flags;
        columns.push_back(CursorColumn{column.name, KCString(), type, nullptr});
    }
    std::vector<CursorRow> rows;
    for (const std::vector<SQLValue>& values : result_->rows) {
        rows.push_back(CursorRow{-1, -1, values});
    }
    *kind = kRowsKind;
    *cursor = new CursorObject(SharedContext(), session_, transaction_, std::move(columns),
                               std::move(rows));
    return S_OK;
}

}  // namespace standin::dcom
