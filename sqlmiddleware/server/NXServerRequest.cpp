/*
 * Runs SQL texts and prepared statements on one connection and turns each outcome into a bool.
 * Apart from TryQuery, the calls pass the held error_ down and then ask Succeeded(), which lets a
 * warning pass and dispatches anything worse to the session, or process-wide when there is none.
 * Queries leave their result in cursor_. Next and RowCount dereference it unchecked, so they need
 * a query that returned true before them.
 */
#include "server/NXServerRequest.h"

#include "NXApiTypes.h"
#include "events/NXGlobalEvents.h"
#include "session/NXSessionBase.h"

bool NXServerRequest::Succeeded() {
    if (FailureError() == nullptr) {
        return true;
    }
    if (session_ != nullptr) {
        session_->DispatchEvent(error_);
    } else {
        NXGlobalEvents::DispatchEvent(error_);
    }
    return false;
}

KCSmartPtr<SQLStatementI> NXServerRequest::Prepare(const KCString& sql) {
    KCSmartPtr<SQLStatementI> statement = connection_.Prepare(sql, error_);
    if (!Succeeded()) {
        return nullptr;
    }
    return statement;
}

bool NXServerRequest::SetValue(SQLParamI& param, const SQLValueI& value) {
    const bool set = param.SetValue(value, error_);
    // Succeeded() stands first because && would skip it when `set` is false, and the failure would
    // then never be dispatched.
    return Succeeded() && set;
}

bool NXServerRequest::Execute(const KCString& sql) {
    cursor_ = connection_.Execute(sql, nullptr, error_);
    return Succeeded();
}

bool NXServerRequest::Execute(SQLStatementI& statement) {
    // The old result goes before the run, so that a failed statement cannot leave earlier rows to
    // be read as its own.
    cursor_ = nullptr;
    const bool executed = statement.Execute(nullptr, error_);
    return Succeeded() && executed;
}

bool NXServerRequest::Query(const KCString& sql) {
    return Execute(sql) && !cursor_.IsNull();
}

bool NXServerRequest::Query(SQLStatementI& statement) {
    cursor_ = nullptr;
    const bool executed = statement.Execute(nullptr, error_);
    if (!Succeeded() || !executed) {
        return false;
    }
    cursor_ = statement.GetCursor();
    return !cursor_.IsNull();
}

bool NXServerRequest::Query(KCSmartPtr<SQLStatementI>& statement, const KCString& sql,
                            std::initializer_list<std::pair<const char16_t*, SQLValue>> params) {
    if (!statement) {
        // A failed Prepare puts null back into the caller's statement, which is what makes the
        // next call prepare again.
        statement = Prepare(sql);
        if (!statement) {
            return false;
        }
    }
    for (const auto& [name, value] : params) {
        SQLParamI* param = statement->FindParam(KCString(name));
        if (param == nullptr || !SetValue(*param, value)) {
            return false;
        }
    }
    return Query(*statement);
}

bool NXServerRequest::QueryRow(const KCString& sql) {
    return Query(sql) && !cursor_->End();
}

bool NXServerRequest::TryQuery(const KCString& sql) {
    SQLErrorPtr dropped;
    cursor_ = connection_.Execute(sql, nullptr, dropped);
    return !cursor_.IsNull();
}

bool NXServerRequest::Next() {
    cursor_->GotoNext(error_);
    return Succeeded();
}

bool NXServerRequest::RowCount(ULONG& count) {
    count = cursor_->ForceGetRowCount(error_);
    return Succeeded();
}

SQLErrorI* NXServerRequest::FailureError() const {
    if (!error_ || error_->GetSeverity() == SQLErrorI::SEV_WARNING) {
        return nullptr;
    }
    return error_.get();
}

LONG NXServerRequest::FailureCode() const {
    const SQLErrorI* error = FailureError();
    return error != nullptr ? error->GetCode() : NXRC_UNDEFINED_ERROR;
}
