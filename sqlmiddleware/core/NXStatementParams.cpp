/*
 * Finds a statement's parameter by name and sets it, reporting each refusal through `error`.
 */
#include "core/NXStatementParams.h"

#include "errors/NXErrors.h"

bool NXSetParam(SQLStatementI& statement, const KCString& name, const SQLValue& value,
                SQLErrorPtr& error) {
    SQLParamI* param = statement.FindParam(name);
    if (param == nullptr) {
        error = NXUndefinedError();
        return false;
    }
    // A refusal without a failure in `error` gets the undefined error.
    if (!param->SetValue(value, error) && !IsFailure(error.get())) {
        error = NXUndefinedError();
    }
    return !IsFailure(error.get());
}
