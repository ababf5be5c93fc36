/*
 * Keeps the client's side of an SQL statement: its registration under a handle, the parameter
 * names found in its text and the values bound to them. MarkAsValid registers the object, and
 * FreeHandle takes it out, singly or for a whole session or transaction. SetText has to run before
 * Bind, which accepts only names that the latest text contains.
 */
#include "statement/APISQLStatement.h"

#include <algorithm>
#include <cstdint>

#include "object/ComValueConversion.h"
#include "object/RegisteredConditions.h"
#include "registry/Shared.h"
#include "statement/StatementParameters.h"

KCSmartPtr<APISQLStatement> APISQLStatement::GetAPIObject(NXSQLSTMTHDL_HDLS* handle) {
    return ::GetAPIObject<APISQLStatement>(handle);
}

void APISQLStatement::FreeHandle() {
    Shared::Instance().Unregister(ComHandleKind::SqlStatement, handle_);
}

void APISQLStatement::FreeStatementsOf(NXSESSION_HDLS* session) {
    for (const KCSmartPtr<APISQLStatement>& statement :
         Shared::Instance().ObjectsOfSession<APISQLStatement>(ComHandleKind::SqlStatement,
                                                              session)) {
        statement->FreeHandle();
    }
}

void APISQLStatement::FreeStatementsOf(NXTRNHDL_HDLS* transaction) {
    for (const KCSmartPtr<APIBase>& object :
         Shared::Instance().Objects(ComHandleKind::SqlStatement)) {
        // The cast is unchecked: it relies on nothing but APISQLStatement objects being registered
        // under the SqlStatement kind.
        auto* statement = static_cast<APISQLStatement*>(object.get());
        if (statement->GetTransactionHandle() == transaction) {
            statement->FreeHandle();
        }
    }
}

void APISQLStatement::MarkAsValid() {
    handle_ = NewComHandle<NXSQLSTMTHDL_HDLS>();
    Shared::Instance().Register(ComHandleKind::SqlStatement, handle_, KCSmartPtr<APIBase>(this));
}

namespace {

// Whether the execute can send `field`.
bool BindingCanBeSent(const RecordFieldEx& field) {
    return field.type != NXFT_CONDITION && ComTypeWritesValue(field.type);
}

}  // namespace

void APISQLStatement::SetText(const KCString& text) {
    parameters_ = ParameterNamesOf(text);
}

bool APISQLStatement::HasParameter(const KCString& name) const {
    return std::any_of(parameters_.begin(), parameters_.end(), [&](const KCString& parameter) {
        return parameter.Compare(name, KCString::kNoCase) == 0;
    });
}

int APISQLStatement::Bind(const RecordFieldEx* fields, UINT count) {
    // A null array makes an empty range whatever count says, so Bind then returns NXRC_OK and
    // binds nothing.
    const RecordFieldEx* const end = fields + (fields != nullptr ? count : 0);
    // The types are all checked before the first binding is touched. For a string followed by a
    // condition, the string is not bound either, and the condition is released.
    if (!std::all_of(fields, end, BindingCanBeSent)) {
        for (const RecordFieldEx* field = fields; field != end; ++field) {
            if (field->type == NXFT_CONDITION) {
                RegisteredConditions::Instance().Release(field->value.condition);
            }
        }
        return NXRC_INVALID_ARGUMENT;
    }
    for (const RecordFieldEx* field = fields; field != end; ++field) {
        if (field->name == nullptr || !HasParameter(KCString(field->name))) {
            return NXRC_UNDEFINED_ERROR;
        }
        // A name bound again takes its new value in the place of the old.
        const KCString name(field->name);
        const auto bound = std::find_if(bindings_.begin(), bindings_.end(), [&](const Binding& b) {
            return b.name.Compare(name, KCString::kNoCase) == 0;
        });
        // The match ignores case and keeps the position: with a = 1 and b = 2 bound, binding A = 3
        // gives A = 3, then b = 2.
        Binding& binding = bound != bindings_.end() ? *bound : bindings_.emplace_back();
        // The copied value still holds the caller's pointers for texts and blobs; the execute must
        // use text and bytes instead. A null blob leaves bytes empty.
        binding = Binding{name, field->type, field->value, field->length, {}, {}};
        // The caller may free its values before the execute: texts and blob
        // bytes are kept as copies.
        if (field->type == NXFT_STRING) {
            binding.text = KCString(field->value.text);
        } else if (field->type == NXFT_BLOB && field->value.blob != nullptr) {
            const auto* bytes = static_cast<const BYTE*>(field->value.blob);
            binding.bytes.assign(bytes, bytes + field->length);
        }
    }
    return NXRC_OK;
}
