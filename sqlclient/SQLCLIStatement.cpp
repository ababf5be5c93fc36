/*
 * Runs a statement held by the server, either once or over many parameter rows in a batch.
 * Construction reads the parameters and, if there is one, the cursor; Execute streams the current
 * parameter values into a request and reads the reply from the same frame. In batch mode
 * BatchExecBegin must come first, then BatchExecAdd appends rows and BatchExecEnd sends the rest,
 * both through SendBatch. Execute and SetBatchSize refuse while a batch is open.
 */
#include "SQLCLIStatement.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "SQLCLICursor.h"
#include "SQLCLIProtocol.h"
#include "SQLCLISession.h"
#include "SQLWire.h"

namespace {

// Where a batch frame holds its row count: behind the header, the message
// code and the statement id.
constexpr std::size_t kBatchRowCountOffset = KCSocketBuffer::kHeaderSize + 4 + 4;
// Above this batch size the frame is not worth presizing.
constexpr ULONG kLargestPresizedBatch = 10000;

}  // namespace

// batchSize points at the statement's own field, so a batch object kept between runs follows a
// later SetBatchSize.
SQLCLIStatement::Batch::Batch(ULONG peerVersion, const ULONG* batchSize)
    : frame(sqlprotocol::kWindowFrameSize, peerVersion), batchSize(batchSize) {
    frame.SetReallocStats(this);
}

int SQLCLIStatement::Batch::GetPercentageStreamed() {
    if (*batchSize > kLargestPresizedBatch) {
        return 0;
    }
    // With a batch size of 200 and 50 rows counted, 50 * 100 / 200 gives 25.
    return static_cast<int>(rows * 100 / *batchSize);
}

SQLCLIStatement::SQLCLIStatement(SQLCLISession* session, ULONG id, SQLSocketBuffer& reply)
    : session_(session), id_(id), batchSize_(session->GetDefaultBatchSize()) {
    sqlwire::UnstreamList(reply, params_, sqlwire::kMinDefinitionBytes);
    paramsByName_.Build(params_);
    // The id comes before the cursor's columns; 0 means there is no result and nothing more to
    // read.
    ULONG cursorId = 0;
    reply >> cursorId;
    if (reply.ok() && cursorId != 0) {
        cursor_ = new SQLCLICursor(session, reply, cursorId, batchSize_);
    }
}

SQLCLIStatement::~SQLCLIStatement() {
    // The id is taken before the reference goes; a caller of GetCursor may still hold the cursor
    // itself.
    const ULONG cursorId = cursor_ ? cursor_->GetId() : 0;
    cursor_ = nullptr;
    batch_.reset();
    SQLSocketBuffer frame(sqlprotocol::kRequestFrameSize, session_->GetPeerVersion());
    frame << static_cast<int>(MsgReleaseStmt) << id_ << cursorId;
    session_->SendNotice(frame);
}

SQLParamI* SQLCLIStatement::FindParam(const KCString& name) const {
    return paramsByName_.Find(name);
}

KCSmartPtr<SQLCursorI> SQLCLIStatement::GetCursor() {
    return cursor_;
}

bool SQLCLIStatement::Execute(ULONG* rowsAffected, SQLErrorPtr& err) {
    err = nullptr;
    if (cursor_) {
        cursor_->Invalidate();
    }
    if (batch_ && batch_->open) {
        return false;
    }
    const ULONG version = session_->GetPeerVersion();
    // With a cursor, the exchange uses the cursor's frame, so a reply that brings prefetched rows
    // lands where the cursor has it.
    std::optional<SQLSocketBuffer> ownFrame;
    SQLSocketBuffer& frame =
        cursor_ ? cursor_->Frame() : ownFrame.emplace(sqlprotocol::kRequestFrameSize, version);
    frame.Reset();
    frame << static_cast<int>(MsgExecStmt) << id_;
    if (version >= sqlprotocol::kVersionBatches) {
        frame << ULONG{1} << true;
    }
    if (version >= sqlprotocol::kVersionCursorInExec) {
        frame << (cursor_ ? cursor_->GetId() : ULONG{0});
        if (version >= sqlprotocol::kVersionPrefetch && cursor_) {
            frame << batchSize_;
        }
    }
    for (const SQLParamI* param : params_) {
        StreamSQLValueWiKind(frame, param->GetValue());
    }
    if (!session_->SendReceive(frame, true, true)) {
        err = session_->FailedExchangeError();
        return false;
    }

    ULONG affected = 0;
    bool succeeded = false;
    bool hasRows = true;
    bool prefetched = false;
    // Older peers send a success flag, and the row count only after a success. Newer ones send the
    // count regardless, and success follows from the error, a warning passing.
    if (version < sqlprotocol::kVersionBatches) {
        frame >> succeeded >> err;
        if (succeeded) {
            frame >> affected;
        }
    } else {
        ULONG errorCount = 0;
        frame >> errorCount >> err >> affected;
        succeeded = SQLCLISucceeded(err);
        if (cursor_ && version >= sqlprotocol::kVersionCursorInExec) {
            frame >> hasRows;
        }
        prefetched = succeeded && cursor_ && version >= sqlprotocol::kVersionPrefetch;
    }
    // Checked before anything is handed out, so a broken reply leaves the caller's rowsAffected
    // untouched.
    if (!frame.ok()) {
        err = session_->ReplyUnreadable();
        return false;
    }
    if (rowsAffected != nullptr) {
        *rowsAffected = affected;
    }
    if (succeeded && cursor_) {
        cursor_->SetExecutionResult(hasRows, prefetched);
        SQLErrorPtr moveErr;
        // Goto's return value is ignored: only an error from the move can fail the execution.
        cursor_->Goto(0, moveErr);
        if (!moveErr.IsNull()) {
            succeeded = SQLCLISucceeded(moveErr);
            if (err.IsNull()) {
                err = moveErr;
            }
        }
    }
    return succeeded;
}

bool SQLCLIStatement::SetBatchSize(ULONG size) {
    if (batch_ && batch_->open) {
        return false;
    }
    // The default is looked up now; a later change of the session's default does not reach this
    // statement.
    batchSize_ = size == 0 ? session_->GetDefaultBatchSize() : size;
    if (cursor_) {
        cursor_->SetBatchSize(batchSize_);
    }
    return true;
}

bool SQLCLIStatement::BatchExecBegin(bool flag) {
    if ((batch_ && batch_->open) || session_->GetPeerVersion() < sqlprotocol::kVersionBatches) {
        return false;
    }
    if (!batch_) {
        batch_ = std::make_unique<Batch>(session_->GetPeerVersion(), &batchSize_);
    }
    batch_->open = true;
    batch_->flag = flag;
    batch_->rows = 0;
    WriteBatchHeader();
    batch_->errors.erase(batch_->errors.begin(), batch_->errors.end());
    return true;
}

bool SQLCLIStatement::BatchExecAdd(const BatchResult** result) {
    if (!batch_ || !batch_->open) {
        return false;
    }
    for (const SQLParamI* param : params_) {
        StreamSQLValueWiKind(batch_->frame, param->GetValue());
    }
    ++batch_->rows;
    // Not ==, because a failed send can keep its rows: with size 3, the third row triggers a send,
    // and if that fails, the fourth makes rows 4 and all four are sent. A failed send still
    // returns true; the failure stands in the result's errors.
    if (batch_->rows >= batchSize_) {
        SendBatch(result);
    } else if (result != nullptr) {
        *result = nullptr;
    }
    return true;
}

bool SQLCLIStatement::BatchExecEnd(const BatchResult** result) {
    if (!batch_ || !batch_->open) {
        return false;
    }
    SendBatch(result);
    batch_->open = false;
    return true;
}

void SQLCLIStatement::WriteBatchHeader() {
    SQLSocketBuffer& frame = batch_->frame;
    frame.Reset();
    // The row count is written when the frame is sent.
    frame << static_cast<int>(MsgExecStmt) << id_ << ULONG{0} << batch_->flag;
    // A batch frame names cursor 0 even if the statement has a cursor.
    if (session_->GetPeerVersion() >= sqlprotocol::kVersionCursorInExec) {
        frame << ULONG{0};
    }
}

void SQLCLIStatement::SendBatch(const BatchResult** result) {
    Batch& batch = *batch_;
    batch.errors.erase(batch.errors.begin(), batch.errors.end());
    batch.rowsAffected = 0;
    // The result points into the batch, so the next send or BatchExecBegin changes it.
    if (result != nullptr) {
        *result = &batch;
    }
    // An empty frame is not sent; its result has no errors and 0 rows affected.
    if (batch.rows == 0) {
        return;
    }
    SQLSocketBuffer& frame = batch.frame;
    const std::size_t end = frame.Length();
    frame.SetPosition(std::min(end, kBatchRowCountOffset));
    frame << batch.rows;
    // Rows added after a failed send must follow the kept ones, not
    // overwrite them from behind the count.
    frame.SetPosition(end);
    if (!session_->SendReceive(frame, true, true)) {
        batch.errors.push_back(session_->FailedExchangeError());
        // The rows stay, and a send after a reconnection repeats them, unless
        // a reply that broke off inside its frame has overwritten them.
        if (!frame.ok()) {
            batch.rows = 0;
            WriteBatchHeader();
        }
        return;
    }
    const ULONG count = sqlwire::ReadCount(frame, sqlwire::kMinErrorBytes);
    for (ULONG i = 0; i < count && frame.ok(); ++i) {
        SQLErrorPtr error;
        frame >> error;
        batch.errors.push_back(error);
    }
    frame >> batch.rowsAffected;
    if (!frame.ok()) {
        // The server had the rows; only its answer was lost with the
        // connection.
        batch.errors.erase(batch.errors.begin(), batch.errors.end());
        batch.errors.push_back(session_->ReplyUnreadable());
        batch.rowsAffected = 0;
    }
    // The reply came in through this frame, so the header must be written anew before another row
    // is added. The count is cleared after an unreadable reply too, so that those rows are not
    // sent twice.
    batch.rows = 0;
    WriteBatchHeader();
}
