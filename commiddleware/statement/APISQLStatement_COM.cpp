/*
 * Runs SQL statements through the server's COM statement object. The constructor has the
 * transaction make that object and registers a handle only if this succeeds. Prepare,
 * ExecutePreparedStmt and Execute each reset kind_, which makes the next GetResultInfo ask the
 * server; a known kind is then answered from the stored kind, cursor and row count. Values must be
 * bound after Prepare, which clears the earlier ones.
 */
#include "statement/APISQLStatement_COM.h"

#include <vector>

#include "core/TempMemoryPool.h"
#include "object/ComValueConversion.h"
#include "registry/APIManager.h"
#include "server/ComErrors.h"

namespace {

constexpr INT kHighestKind = 5;

}  // namespace

KCSmartPtr<APISQLStatement_COM> APISQLStatement_COM::Create(IKvsTransaction* transaction,
                                                            NXSESSION_HDLS* session,
                                                            NXTRNHDL_HDLS* transactionH,
                                                            ResultCursors cursors) {
    // An object comes back even when the server made no statement; the caller can tell by its null
    // handle.
    KCSmartPtr<APISQLStatement_COM> made(
        new APISQLStatement_COM(transaction, session, transactionH, std::move(cursors)));
    APIManager_COM::Instance().SetApiMgrP(*made);
    return made;
}

APISQLStatement_COM::APISQLStatement_COM(IKvsTransaction* transaction, NXSESSION_HDLS* session,
                                         NXTRNHDL_HDLS* transactionH, ResultCursors cursors)
    : APISQLStatement(session, transactionH), cursors_(std::move(cursors)) {
    com::Ptr<IKvsSQLStatement> made;
    if (transaction != nullptr &&
        MapResult(ObjectResult(transaction->CreateSQLStatement(made.Out()), made)) == NXRC_OK) {
        statement_ = made.Get();
        MarkAsValid();
    }
}

APISQLStatement_COM::~APISQLStatement_COM() {
    FreeCursor();
    statement_.Unlink();
}

void APISQLStatement_COM::FreeCursor() {
    // Clearing cursor_ afterwards makes a second call harmless, so the destructor can call this
    // whether or not a cursor was ever made.
    if (cursor_ != nullptr && cursors_.free) {
        cursors_.free(cursor_);
    }
    cursor_ = nullptr;
}

int APISQLStatement_COM::Prepare(const KCString& text) {
    // The old result, bindings and parameter names are dropped before the server is asked, so they
    // are gone even if it refuses the new text.
    kind_ = kNoResult;
    ClearBindings();
    SetText(text);
    com::Ptr<IKvsSQLStatement> statement = statement_.GetPtr();
    return statement ? MapResult(statement->Prepare(text.c_str())) : NXRC_INVALID_HANDLE;
}

int APISQLStatement_COM::ExecutePreparedStmt() {
    kind_ = kNoResult;
    TempMemoryPool pool;
    std::vector<OLECHAR*> names;
    std::vector<_VS_FieldValue> values;
    bool sendable = true;
    // Name and value are added in the same turn, so entry i of one array belongs to entry i of the
    // other. The pool holds the name strings and lives until the server call has returned.
    for (const Binding& binding : Bindings()) {
        names.push_back(pool.AllocateString(binding.name.c_str()));
        FieldValue value = binding.value;
        if (binding.type == NXFT_STRING) {
            value.text = binding.text.c_str();
        } else if (binding.type == NXFT_BLOB) {
            value.blob = binding.bytes.data();
        }
        // Only a blob binding has bytes, so the length passed is 0 for other types.
        const ULONG length = static_cast<ULONG>(binding.bytes.size());
        // Bind took no condition, which only a list of them could send.
        sendable &=
            ConvertValueIntoCOM(values.emplace_back(), binding.type, value, nullptr, &length, pool);
    }
    // Nothing is sent if even one value failed to convert, and the bindings are dropped, so the
    // caller has to bind them all again.
    if (!sendable) {
        ClearBindings();
        return NXRC_INVALID_ARGUMENT;
    }
    const VS_StringVector nameVector{static_cast<ULONG>(names.size()),
                                     names.empty() ? nullptr : names.data()};
    const VS_FieldValueVector valueVector{static_cast<ULONG>(values.size()),
                                          values.empty() ? nullptr : values.data()};
    com::Ptr<IKvsSQLStatement> statement = statement_.GetPtr();
    return statement ? MapResult(statement->ExecutePrepared(&nameVector, &valueVector))
                     : NXRC_INVALID_HANDLE;
}

int APISQLStatement_COM::Execute(const KCString& text) {
    kind_ = kNoResult;
    SetText(text);
    com::Ptr<IKvsSQLStatement> statement = statement_.GetPtr();
    return statement ? MapResult(statement->Execute(text.c_str())) : NXRC_INVALID_HANDLE;
}

int APISQLStatement_COM::GetResultInfo(INT& kind, NXCURHDL_HDLS** cursor, UINT* rowCount) {
    int code = NXRC_OK;
    if (kind_ == kNoResult) {
        com::Ptr<IKvsSQLStatement> statement = statement_.GetPtr();
        LONG serverKind = kNoResult;
        com::Ptr<IKvsCursor> serverCursor;
        ULONG rows = 0;
        if (statement) {
            HRESULT hr = statement->GetResultInfo(&serverKind, serverCursor.Out(), &rows);
            // A result set is read through its cursor: one answered without
            // a cursor is no result the caller could read.
            if (serverKind == NXQK_RESULT_SET) {
                hr = ObjectResult(hr, serverCursor);
            }
            code = MapResult(hr);
        } else {
            code = NXRC_INVALID_HANDLE;
        }
        if (code == NXRC_OK) {
            // A kind outside 1 to 5 leaves kind_ at kNoResult: a server answer of 7 is reported as
            // -1, and the next call asks the server again.
            if (serverKind >= 1 && serverKind <= kHighestKind) {
                kind_ = serverKind;
            }
            rowCount_ = rows;
            if (serverCursor) {
                // The statement owns the cursor handle it gives out. The previous one is freed
                // before cursor_ is overwritten, so a caller's older cursor handle ends when a
                // later result brings a new cursor.
                FreeCursor();
                cursor_ = cursors_.make ? cursors_.make(serverCursor.Get()) : nullptr;
            }
        }
    }
    // The out parameters are filled on failure too: kind is then -1 and the cursor null.
    kind = kind_;
    if (cursor != nullptr) {
        *cursor = kind_ == NXQK_RESULT_SET ? cursor_ : nullptr;
    }
    if (rowCount != nullptr) {
        *rowCount = rowCount_;
    }
    return code;
}
