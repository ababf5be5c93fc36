#include "batch/NXBATCHImpl.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "condition/NXCONDITIONImpl.h"
#include "core/NXMemPool.h"
#include "core/NXResultColumn.h"
#include "core/NXSqlShim.h"
#include "core/NXStatementParams.h"
#include "cursor/NXCURHDLImpl.h"
#include "errors/NXErrors.h"
#include "session/NXSESSIONImpl.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

// Room reserved for the conditions of an object batch.
constexpr std::size_t kReservedConditions = 1024;

// Makes room for `more` further entries before they are taken, so that
// taking them cannot fail. Growing by what one call needs would copy the
// whole list at every object of a large batch; doubling keeps it linear.
template <typename T>
void ReserveRoomFor(std::vector<T>& list, std::size_t more) {
    if (list.capacity() - list.size() < more) {
        list.reserve(std::max(list.size() + more, 2 * list.capacity()));
    }
}

// The server's progress reports reach the batch's callback while it is
// saved: they name no transaction, which the session then takes for this
// one.
class ProgressRoute {
  public:
    ProgressRoute(NXTRNHDLImpl& transaction, NXProgressCallback callback)
        : transaction_(transaction),
          former_(transaction.Session().SetBatchTransaction(&transaction)) {
        transaction_.SetProgressCallback(callback);
    }
    ~ProgressRoute() {
        transaction_.Session().SetBatchTransaction(former_);
        transaction_.SetProgressCallback(nullptr);
    }
    ProgressRoute(const ProgressRoute&) = delete;
    ProgressRoute& operator=(const ProgressRoute&) = delete;

  private:
    NXTRNHDLImpl& transaction_;
    NXTRNHDLImpl* const former_;
};

}  // namespace

NXBATCHImpl::NXBATCHImpl(NXTRNHDLImpl& transaction, const KCSmartPtr<SQLStatementI>& statement,
                         NXBatchStream::Kind kind, std::size_t fieldCount)
    : NXAbstractImpl(kKind, &transaction),
      transaction_(transaction),
      kind_(kind),
      statement_(statement),
      fieldCount_(fieldCount) {
    if (kind == NXBatchStream::kObjects) {
        heldConditions_.reserve(kReservedConditions);
    }
}

NXBATCHImpl::~NXBATCHImpl() {
    DeleteChildren();
    ReleaseConditions();
    transaction_.Session().SetSpareBatchInsertStmt(statement_);
}

KCSmartPtr<SQLStatementI> NXBATCHImpl::Statement(NXTRNHDLImpl& transaction) {
    if (transaction.NotBegunHere()) {
        return nullptr;
    }
    NXErrorISP error;
    KCSmartPtr<SQLStatementI> statement = transaction.Session().PrepareBatchInsertStmtISP(error);
    if (statement == nullptr || IsFailure(error.get())) {
        transaction.Session().DispatchEvent(error ? SQLErrorPtr(error) : NXUndefinedError());
        return nullptr;
    }
    return statement;
}

NXBATCHImpl* NXBATCHImpl::PrepareObjects(NXTRNHDLImpl& transaction, const KCString& table,
                                         const std::vector<KCString>& fields) {
    NXSESSIONImpl& session = transaction.Session();
    NXClass* cls = session.FindClass(table);
    const auto known = [&](const KCString& field) {
        return session.FindField(cls, field) != nullptr;
    };
    if (cls == nullptr || fields.empty() || !std::all_of(fields.begin(), fields.end(), known)) {
        return nullptr;
    }
    KCSmartPtr<SQLStatementI> statement = Statement(transaction);
    if (statement == nullptr) {
        return nullptr;
    }
    std::unique_ptr<NXBATCHImpl> batch(
        new NXBATCHImpl(transaction, statement, NXBatchStream::kObjects, fields.size()));
    return batch->stream_.BeginObjects(table, fields) ? batch.release() : nullptr;
}

NXBATCHImpl* NXBATCHImpl::PrepareLinks(NXTRNHDLImpl& transaction, const KCString& leftTable,
                                       const KCString& index, const KCString& rightTable,
                                       bool searchIfExists) {
    NXSESSIONImpl& session = transaction.Session();
    NXClass* left = session.FindClass(leftTable);
    const NXIndex* link = left != nullptr ? session.FindIndex(left, index) : nullptr;
    const NXClass* right = session.FindClass(rightTable);
    if (link == nullptr || link->nnLinkName.empty() || right == nullptr ||
        !right->IsDescendentOf(link->refClassName)) {
        return nullptr;
    }
    KCSmartPtr<SQLStatementI> statement = Statement(transaction);
    if (statement == nullptr) {
        return nullptr;
    }
    std::unique_ptr<NXBATCHImpl> batch(
        new NXBATCHImpl(transaction, statement, NXBatchStream::kLinks, 0));
    return batch->stream_.BeginLinks(leftTable, index, rightTable, searchIfExists) ? batch.release()
                                                                                   : nullptr;
}

bool NXBATCHImpl::RoomForEntry() const {
    // The stream counts its entries in a signed 32-bit field.
    return entries_ < static_cast<ULONG>(std::numeric_limits<LONG>::max());
}

LONG NXBATCHImpl::NXBatchNewObject(NXArray<RecordField> values, bool updateIfExists) {
    if (kind_ != NXBatchStream::kObjects || values.count != fieldCount_ ||
        (values.count != 0 && values.data == nullptr) || !RoomForEntry()) {
        return NXRC_UNDEFINED_ERROR;
    }
    // The conditions are the batch's from the call on: room for them is
    // made first, so that every one is held whatever happens next.
    const std::size_t held = heldConditions_.size();
    try {
        ReserveRoomFor(heldConditions_, values.count);
    } catch (...) {
        for (ULONG i = 0; i < values.count; ++i) {
            if (values.data[i].type == NXFT_CONDITION) {
                NXCONDITIONImpl::Take(values.data[i].value.condition);
            }
        }
        throw;
    }
    // Written, such a value would be stored as a null the caller never gave.
    const auto holdsValue = [](const RecordField& field) {
        return NXMemPool::HoldsValue(field.type);
    };
    if (!std::all_of(values.data, values.data + values.count, holdsValue)) {
        HoldConditionsFrom(values, held);
        return NXRC_INVALID_ARGUMENT;
    }
    stream_.BeginEntry();
    try {
        stream_.PutByte(updateIfExists ? 1 : 0);
        for (ULONG i = 0; i < values.count; ++i) {
            if (!PutField(values.data[i])) {
                // The object is not added: the part written goes again.
                stream_.DropEntry();
                return NXRC_INVALID_HANDLE;
            }
        }
    } catch (...) {
        // An allocation that failed midway leaves nothing of the object.
        stream_.DropEntry();
        HoldConditionsFrom(values, held);
        throw;
    }
    if (!stream_.EndEntry()) {
        return NXRC_UNDEFINED_ERROR;
    }
    ++entries_;
    return NXRC_OK;
}

void NXBATCHImpl::HoldConditionsFrom(NXArray<RecordField> values, std::size_t held) {
    for (ULONG i = 0; i < values.count; ++i) {
        const RecordField& field = values.data[i];
        if (field.type == NXFT_CONDITION &&
            std::find(heldConditions_.begin() + static_cast<long>(held), heldConditions_.end(),
                      field.value.condition) == heldConditions_.end() &&
            NXAbstractImpl::Find<NXCONDITIONImpl>(field.value.condition)) {
            heldConditions_.push_back(field.value.condition);
        }
    }
}

bool NXBATCHImpl::PutField(const RecordField& field) {
    switch (field.type) {
        case NXFT_CONDITION: {
            // Read in one lookup: a release meanwhile cannot free what is
            // being written.
            const KCSmartPtr<NXCExpr> condition =
                NXCONDITIONImpl::Read(field.value.condition).expression;
            if (!condition) {
                return false;
            }
            stream_.PutCondition(condition->PrintAsKC(true));
            heldConditions_.push_back(field.value.condition);
            return true;
        }
        case NXFT_ANY:
            // A field given without a value.
            stream_.PutValue(SQLValue());
            return true;
        case NXFT_NULL:
            // A null the caller gives is written, not left out as a field
            // without a value would be: the null string is the one null the
            // stream carries, and the server reads it as null in a field of
            // any kind.
            stream_.PutValue(SQLValue(KCString::Null()));
            return true;
        default: {
            // Conditions took the branch of their own above.
            SQLValue value;
            NXMemPool::BuildSQLValueFromFieldValue(field.type, &field.value, value, field.length,
                                                   nullptr, KCString());
            stream_.PutValue(value);
            return true;
        }
    }
}

LONG NXBATCHImpl::NXBatchNewLink(LONG leftId, LONG rightId) {
    // After a link between conditions the server would read ids as texts.
    const bool holdsFoundLinks = kind_ == NXBatchStream::kLinks && entries_ != 0;
    if (kind_ == NXBatchStream::kObjects || holdsFoundLinks || !RoomForEntry()) {
        return NXRC_UNDEFINED_ERROR;
    }
    if (!stream_.PutEntry([&] {
            stream_.PutInt32(leftId);
            stream_.PutInt32(rightId);
        })) {
        return NXRC_UNDEFINED_ERROR;
    }
    kind_ = NXBatchStream::kLinksById;
    ++entries_;
    return NXRC_OK;
}

LONG NXBATCHImpl::NXBatchNewLinkWFind(NXCONDITION_HDLS* leftHandle, NXCONDITION_HDLS* rightHandle) {
    if (kind_ != NXBatchStream::kLinks) {
        return NXRC_UNDEFINED_ERROR;
    }
    const KCSmartPtr<NXCExpr> left = NXCONDITIONImpl::Read(leftHandle).expression;
    const KCSmartPtr<NXCExpr> right = NXCONDITIONImpl::Read(rightHandle).expression;
    if (!left || !right) {
        return NXRC_INVALID_HANDLE;
    }
    if (!RoomForEntry()) {
        return NXRC_UNDEFINED_ERROR;
    }
    ReserveRoomFor(heldConditions_, 2);
    if (!stream_.PutEntry([&] {
            stream_.PutString(left->PrintAsKC(true));
            stream_.PutString(right->PrintAsKC(true));
        })) {
        return NXRC_UNDEFINED_ERROR;
    }
    heldConditions_.push_back(leftHandle);
    heldConditions_.push_back(rightHandle);
    ++entries_;
    return NXRC_OK;
}

LONG NXBATCHImpl::NXBatchSaveRecords(UINT* processed) {
    stream_.Finish(kind_, static_cast<LONG>(entries_));
    NXSESSIONImpl& session = transaction_.Session();
    NXErrorISP error;
    if (!NXSetParam(*statement_, KCString(u"TrnName"), SQLValue(transaction_.Name()), error) ||
        !NXSetParam(*statement_, KCString(u"Stream"), SQLValue(stream_.AsBlob()), error)) {
        session.DispatchEvent(error);
        return error->GetCode();
    }
    bool ran = false;
    {
        ProgressRoute route(transaction_, callback_);
        ran = statement_->Execute(nullptr, error);
        // The reports that came with the answer are delivered while they
        // still find the transaction.
        session.FlushNotifQueue();
    }
    if (!ran || IsFailure(error.get())) {
        const SQLErrorPtr failure = error ? SQLErrorPtr(error) : NXUndefinedError();
        session.DispatchEvent(failure);
        return failure->GetCode();
    }
    if (processed != nullptr) {
        KCSmartPtr<SQLCursorI> answer = statement_->GetCursor();
        if (answer != nullptr && !answer->End()) {
            *processed = static_cast<UINT>(NXResultColumn(*answer, std::size_t{0}).Long());
        }
    }
    stream_.Restart();
    entries_ = 0;
    ReleaseConditions();
    RunCursorsAgain();
    return NXRC_OK;
}

void NXBATCHImpl::ReleaseConditions() {
    for (NXCONDITION_HDLS* condition : heldConditions_) {
        NXCONDITIONImpl::Take(condition);
    }
    heldConditions_.clear();
}

void NXBATCHImpl::RunCursorsAgain() {
    for (const LONG handle : transaction_.DescendantHandles(NXHandleKind::Cursor)) {
        const NXHandleRef<NXCURHDLImpl> cursor = NXAbstractImpl::FindNumber<NXCURHDLImpl>(handle);
        // A subtransaction's cursors are not this transaction's.
        if (cursor && &cursor->Transaction() == &transaction_) {
            cursor->NXSetCurrentValues(NXArray<RecordFieldEx>{nullptr, 0});
        }
    }
}
