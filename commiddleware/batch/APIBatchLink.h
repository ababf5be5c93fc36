// APIBatchLink: new links between objects of two classes through the left
// class's link, gathered as pairs of ends and handed to the transaction in
// one call when the batch is saved.  The ends of a batch are all given by
// record ids or all by conditions: the two kinds cannot travel in one call.
// The conditions given belong to the batch until its save, which frees
// their handles whatever its result.
#ifndef COMMIDDLEWARE_BATCH_APIBATCHLINK_H_
#define COMMIDDLEWARE_BATCH_APIBATCHLINK_H_

#include <vector>

#include "batch/APIBatchDBObject.h"
#include "condition/APICondition.h"

class APITransaction;

class APIBatchLink final : public APIBatchDBObject {
  public:
    // One end of a link: a record id, or -1 and the condition that finds it.
    struct NNBatchElement {
        LONG recordId = -1;
        KCSmartPtr<APICondition> condition;
    };

    // A registered batch of links from `leftClass` through `index` to
    // `rightClass`.
    static KCSmartPtr<APIBatchLink> GetNewNN(const APITransaction& transaction,
                                             const KCString& leftClass, const KCString& index,
                                             const KCString& rightClass, bool searchIfExists);

    // -6 for a record id of -1; -2 while the batch holds links by
    // conditions.  Nothing is added then.
    int AddToBatch(LONG leftId, LONG rightId);
    // -2 while the batch holds links by record ids; nothing is added then.
    int AddToBatch(KCSmartPtr<APICondition> left, KCSmartPtr<APICondition> right);

    // Without links it answers 0 and leaves `count` as it was.
    int ProcessBatch(ULONG& count) override;

  private:
    APIBatchLink(const APITransaction& transaction, const KCString& leftClass,
                 const KCString& index, const KCString& rightClass, bool searchIfExists);

    int SaveById(APITransaction& transaction, ULONG& count);
    int SaveByCondition(APITransaction& transaction, ULONG& count);

    const KCString rightClass_;
    const KCString index_;
    bool byCondition_ = false;
    const bool searchIfExists_;
    std::vector<NNBatchElement> leftEnds_;
    std::vector<NNBatchElement> rightEnds_;
};

#endif  // COMMIDDLEWARE_BATCH_APIBATCHLINK_H_
