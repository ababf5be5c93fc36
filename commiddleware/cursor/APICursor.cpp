#include "cursor/APICursor.h"

#include "registry/APIManager.h"
#include "registry/Shared.h"
#include "transaction/APITransaction.h"

KCSmartPtr<APICursor> APICursor::GetAPIObject(NXCURHDL_HDLS* handle) {
    return ::GetAPIObject<APICursor>(handle);
}

int APICursor::GetLastErrorCode() {
    return Shared::Instance().GetLastError(ComLastError::Cursor);
}

KCSmartPtr<APICursor> APICursor::New(const KCSmartPtr<APITransaction>& transaction,
                                     const KCString& tableName, std::vector<KCString> fieldNames,
                                     const KCString& indexName, NXSORTHDL_HDLS* sort) {
    if (!transaction || transaction->GetApiMgrP() == nullptr) {
        return nullptr;
    }
    return transaction->GetApiMgrP()->NewCursor(transaction, tableName, std::move(fieldNames),
                                                indexName, sort);
}

APICursor::APICursor(NXTRNHDL_HDLS* transaction, const KCString& tableName,
                     std::vector<KCString> fieldNames, const KCString& indexName)
    : transaction_(transaction),
      tableName_(tableName),
      fieldNames_(std::move(fieldNames)),
      indexName_(indexName) {}

NXSESSION_HDLS* APICursor::GetSessionHandle() const {
    const KCSmartPtr<APITransaction> transaction = APITransaction::GetAPIObject(transaction_);
    return transaction ? transaction->GetSessionHandle() : nullptr;
}

void APICursor::MarkAsValid() {
    // A cursor is listed by its transaction and registered, or neither: one
    // left listed after its registration ran out of memory would be freed
    // by its failed making while the list still held it.  The constructor
    // calls this before the maker holds a reference, so the reference taken
    // here keeps the list's from being the last while a step is undone.
    const KCSmartPtr<APITransaction> transaction = APITransaction::GetAPIObject(transaction_);
    AddRef();
    bool listed = false;
    try {
        if (transaction) {
            transaction->AddCursor(this);
            listed = true;
        }
        Shared::Instance().Register(ComHandleKind::Cursor, handle_, KCSmartPtr<APIBase>(this));
    } catch (...) {
        if (listed) {
            transaction->RemoveCursor(this);
        }
        ReleaseKeeping();
        throw;
    }
    ReleaseKeeping();
}

void APICursor::FreeCursor() {
    // The lists' references may be the last ones.
    KCSmartPtr<APICursor> self(this);
    if (KCSmartPtr<APITransaction> transaction = APITransaction::GetAPIObject(transaction_)) {
        transaction->RemoveCursor(this);
    }
    Shared::Instance().Unregister(ComHandleKind::Cursor, handle_);
}
