#include "statement/APISQLStatement.h"

#include "registry/Shared.h"

KCSmartPtr<APISQLStatement> APISQLStatement::GetAPIObject(NXSQLSTMTHDL_HDLS* handle) {
    return ::GetAPIObject<APISQLStatement>(handle);
}

void APISQLStatement::FreeHandle() {
    Shared::Instance().Unregister(ComHandleKind::SqlStatement, handle_);
}

void APISQLStatement::MarkAsValid() {
    handle_ = reinterpret_cast<NXSQLSTMTHDL_HDLS*>(this);
    Shared::Instance().Register(ComHandleKind::SqlStatement, handle_, KCSmartPtr<APIBase>(this));
}

int APISQLStatement::Bind(const RecordFieldEx* fields, UINT count) {
    for (UINT i = 0; fields != nullptr && i < count; ++i) {
        const RecordFieldEx& field = fields[i];
        Binding& binding = bindings_.emplace_back(
            Binding{KCString(field.name), field.type, field.value, field.length, {}, {}});
        // The caller may free its values before the execute: texts and blob
        // bytes are kept as copies.
        if (field.type == NXFT_STRING) {
            binding.text = KCString(field.value.text);
        } else if (field.type == NXFT_BLOB && field.value.blob != nullptr) {
            const auto* bytes = static_cast<const BYTE*>(field.value.blob);
            binding.bytes.assign(bytes, bytes + field.length);
        }
    }
    return NXRC_OK;
}
