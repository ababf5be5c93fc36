/*
 * Gathers links as two parallel lists of ends, where position i of the left list pairs with
 * position i of the right. Additions fill both lists with ends of one kind, and the save splits
 * them into the plain vectors that the matching transaction call takes. Whether the lists are
 * empty decides if the kind may change, so byCondition_ means something only while links are held.
 */
#include "batch/APIBatchLink.h"

#include <utility>

#include "transaction/APITransaction.h"

namespace {

constexpr int kLinkSaveUnknown = -3;
constexpr int kLinkOtherKind = -2;
constexpr int kLinkNoRecord = -6;

}  // namespace

KCSmartPtr<APIBatchLink> APIBatchLink::GetNewNN(const APITransaction& transaction,
                                                const KCString& leftClass, const KCString& index,
                                                const KCString& rightClass, bool searchIfExists) {
    KCSmartPtr<APIBatchLink> made(
        new APIBatchLink(transaction, leftClass, index, rightClass, searchIfExists));
    Register(*made);
    return made;
}

APIBatchLink::APIBatchLink(const APITransaction& transaction, const KCString& leftClass,
                           const KCString& index, const KCString& rightClass, bool searchIfExists)
    : APIBatchDBObject(transaction, leftClass),
      rightClass_(rightClass),
      index_(index),
      searchIfExists_(searchIfExists) {}

// A save sends the ends of one kind only: the ends of the other kind would
// reach the server as no usable value and their links would be lost unseen,
// so an addition of the other kind is refused while the batch holds links.
int APIBatchLink::AddToBatch(LONG leftId, LONG rightId) {
    if (!leftEnds_.empty() && byCondition_) {
        return kLinkOtherKind;
    }
    // Set even when the ids are then refused; that does no harm, since an empty batch takes either
    // kind next.
    byCondition_ = false;
    // An id of -1 marks an end given by a condition, so it cannot stand for a record.
    if (leftId == -1 || rightId == -1) {
        return kLinkNoRecord;
    }
    leftEnds_.push_back(NNBatchElement{leftId, nullptr});
    rightEnds_.push_back(NNBatchElement{rightId, nullptr});
    return 0;
}

int APIBatchLink::AddToBatch(KCSmartPtr<APICondition> left, KCSmartPtr<APICondition> right) {
    if (!leftEnds_.empty() && !byCondition_) {
        return kLinkOtherKind;
    }
    byCondition_ = true;
    leftEnds_.push_back(NNBatchElement{-1, std::move(left)});
    rightEnds_.push_back(NNBatchElement{-1, std::move(right)});
    return 0;
}

int APIBatchLink::ProcessBatch(ULONG& count) {
    // Comes before the transaction is looked up, so an empty batch answers 0 even when its
    // transaction is gone.
    if (leftEnds_.empty()) {
        return 0;
    }
    int code = kLinkSaveUnknown;
    if (KCSmartPtr<APITransaction> transaction =
            APITransaction::GetAPIObject(GetTransactionHandle())) {
        code = byCondition_ ? SaveByCondition(*transaction, count) : SaveById(*transaction, count);
    }
    if (byCondition_) {
        // Frees the handles from the last link to the first: with two links, i takes 1 and then 0.
        // It must run after the save, which uses the conditions, and before the lists are cleared,
        // which drops the references to them.
        for (std::size_t i = leftEnds_.size(); i-- > 0;) {
            for (const NNBatchElement* end : {&leftEnds_[i], &rightEnds_[i]}) {
                if (end->condition) {
                    end->condition->FreeHandle();
                }
            }
        }
    }
    leftEnds_.clear();
    rightEnds_.clear();
    return code;
}

int APIBatchLink::SaveById(APITransaction& transaction, ULONG& count) {
    std::vector<LONG> left;
    std::vector<LONG> right;
    // Links 10 to 1 and 10 to 2 become left {10, 10} and right {1, 2}.
    for (std::size_t i = 0; i < leftEnds_.size(); ++i) {
        left.push_back(leftEnds_[i].recordId);
        right.push_back(rightEnds_[i].recordId);
    }
    return transaction.CreateNewLinks(count, index_, left, right, searchIfExists_,
                                      GetProgressHook());
}

int APIBatchLink::SaveByCondition(APITransaction& transaction, ULONG& count) {
    std::vector<KCSmartPtr<APICondition>> left;
    std::vector<KCSmartPtr<APICondition>> right;
    for (std::size_t i = 0; i < leftEnds_.size(); ++i) {
        // Copies the references rather than moving them, so that ProcessBatch still has the
        // conditions whose handles it must free.
        left.push_back(leftEnds_[i].condition);
        right.push_back(rightEnds_[i].condition);
    }
    return transaction.CreateNewLinks(count, GetClassName(), index_, rightClass_, left, right,
                                      searchIfExists_, GetProgressHook());
}
