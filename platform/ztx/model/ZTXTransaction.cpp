/*
 * Runs a transaction through the adapter's own one, from Begin to Commit, Rollback or the
 * destructor. Begin registers it with the connection, whose open transactions form a stack:
 * CheckEnd lets only the newest be committed or rolled back. Finish then takes it off the
 * connection and deletes the adapter's transaction.
 */
#include "ZTXTransaction.h"

#include "ZTXAdapter.h"
#include "ZTXCommFailureException.h"
#include "ZTXStatusHelpers.h"

void ZTXObjectsStatus::AddStatusTarget(const ZTXObject& object, const ZTXStatus& status,
                                       int actionType) {
    entries_.push_back({object, status, actionType});
}

ZTXTransaction::ZTXTransaction(ZTXConnection& connection, const ZTXString& name)
    : connection_(connection), name_(name) {}

ZTXTransaction::~ZTXTransaction() {
    if (IsOpen()) {
        // A destructor cannot pass a lost connection on; the error list
        // keeps it for whoever asks next.
        try {
            adapterTransaction_->vRollback();
        } catch (const ZTXCommFailureException& lost) {
            ZTXAdapter::gAddError(lost.GetStatus());
        }
        Finish();
    }
}

ZTXStatus ZTXTransaction::Begin() {
    if (IsOpen()) {
        return ZTXError(3011);
    }
    // The mark limits the reasons taken below to errors added during this attempt; older ones stay
    // on the list.
    const unsigned mark = ZTXAdapter::gGetErrorCount();
    adapterTransaction_ = connection_.vNewTransaction(this);
    if (adapterTransaction_ == nullptr) {
        ZTXStatus reasons = ZTXAdapter::gTakeErrorsAfter(mark);
        // An adapter that returned null without recording an error must still not look like a
        // success.
        return reasons.IsSuccess() ? ZTXError(3011) : reasons;
    }
    // Registered only once the adapter transaction exists, so a refused Begin leaves nothing to
    // take off the connection.
    connection_.BeginTransaction(this);
    return ZTXStatus();
}

ZTXStatus ZTXTransaction::Commit(ZTXObjectsStatus& objects) {
    ZTXStatus status = CheckEnd();
    if (!status.IsSuccess()) {
        return status;
    }
    // A lost connection ends the transaction as well: nothing is left to
    // end later, so a later rollback or the destructor does not ask again.
    try {
        status = adapterTransaction_->vCommit(objects);
    } catch (const ZTXCommFailureException&) {
        Finish();
        throw;
    }
    // Reached whatever status the commit returned: a failed commit also ends the transaction and
    // cannot be tried again on it.
    Finish();
    return status;
}

ZTXStatus ZTXTransaction::Rollback() {
    ZTXStatus status = CheckEnd();
    if (!status.IsSuccess()) {
        return status;
    }
    try {
        status = adapterTransaction_->vRollback();
    } catch (const ZTXCommFailureException&) {
        Finish();
        throw;
    }
    Finish();
    return status;
}

ZTXStatus ZTXTransaction::CheckEnd() const {
    // If A is begun and then B, ending A gives 3011 until B has ended.
    if (!IsOpen() || connection_.openTransactions_.back() != this) {
        return ZTXError(3011);
    }
    return ZTXStatus();
}

void ZTXTransaction::Finish() {
    connection_.EndTransaction(this);
    delete adapterTransaction_;
    adapterTransaction_ = nullptr;
}
