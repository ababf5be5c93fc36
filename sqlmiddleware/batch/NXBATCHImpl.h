// NXBATCHImpl: the SQL middleware's object behind a batch handle: many new
// objects of one class, or many new links of one NN link, collected on the
// client in one stream (NXBatchStream) and written by one call of the
// server's batch insertion.
//
// A batch belongs to the transaction it was prepared in, and its kind is
// fixed: an object batch takes objects; a link batch takes links between
// record ids or links between the objects that conditions find, never both,
// the first link deciding.  Condition handles given to a batch are its own
// from the call on: it releases them after its next successful save, or
// with itself.
//
// A save sends the stream in one call.  While the server works, its
// progress reports, which name no transaction, reach the batch's callback
// through the batch's transaction.  A successful save begins a new stream
// and runs the transaction's open cursors again, so that they show what the
// batch wrote; a failed one keeps the stream for another try.
//
// The prepared call is the session's spare one when there is one, and goes
// back to the session as its spare when the batch goes.
#ifndef SQLMIDDLEWARE_NXBATCHIMPL_H_
#define SQLMIDDLEWARE_NXBATCHIMPL_H_

#include <vector>

#include "KCSmartPtr.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "NXRowMacros.h"
#include "SQLClient.h"
#include "WinTypes.h"
#include "batch/NXBatchStream.h"
#include "core/NXAbstractImpl.h"

class NXTRNHDLImpl;

class NXBATCHImpl : public NXAbstractImpl {
  public:
    static constexpr NXHandleKind kKind = NXHandleKind::Batch;

    // An object batch of the class `table`, each object giving `fields` in
    // order.  Null for a transaction that another party began, when the
    // call cannot be prepared (the error dispatched), for a header too long
    // to be sent, and for a class the catalogue does not have, no fields or
    // a field the class does not have: a batch that no save could store is
    // refused where it is made, as over COM.
    static NXBATCHImpl* PrepareObjects(NXTRNHDLImpl& transaction, const KCString& table,
                                       const std::vector<KCString>& fields);
    // A link batch of the left class's link `index` to the right class;
    // null as above, and when the catalogue has no such left class, no such
    // NN link of it, or a right class that the link does not lead to.
    static NXBATCHImpl* PrepareLinks(NXTRNHDLImpl& transaction, const KCString& leftTable,
                                     const KCString& index, const KCString& rightTable,
                                     bool searchIfExists);
    // Releases the conditions it holds and gives the call back to the
    // session.
    ~NXBATCHImpl() override;

    // -2 on a link batch, for another number of values than the batch has
    // fields, and for an object the stream cannot take (it would outgrow
    // what one call carries); -6 for a value of a type without a value of
    // its own (type 0, a link, a code this library does not know; type 17
    // is a field given without a value); -3 for a condition value whose
    // handle is unknown.  A refused object leaves nothing in the stream.
    LONG NXBatchNewObject(NXArray<RecordField> values, bool updateIfExists);
    // -2 on an object batch, and on a link batch that holds links between
    // conditions: the server reads a stream of one kind of link only.
    LONG NXBatchNewLink(LONG leftId, LONG rightId);
    // -2 on an object batch and on one that took a link between record ids;
    // -3 when either condition is missing, the batch then taking neither.
    LONG NXBatchNewLinkWFind(NXCONDITION_HDLS* left, NXCONDITION_HDLS* right);
    // Sends the stream.  0, or the code of the server's refusal, which
    // reaches the session's event dispatch.  `processed`, when given,
    // receives the number of entries the server processed.
    LONG NXBatchSaveRecords(UINT* processed);

    void NXBatchSetProgressCallback(NXProgressCallback callback) { callback_ = callback; }
    UserWord NXBatchGetUserData() const { return userData_; }
    void NXBatchSetUserData(UserWord word) { userData_ = word; }

  private:
    NXBATCHImpl(NXTRNHDLImpl& transaction, const KCSmartPtr<SQLStatementI>& statement,
                NXBatchStream::Kind kind, std::size_t fieldCount);

    // The session's batch-insert call; null after dispatching the failure.
    static KCSmartPtr<SQLStatementI> Statement(NXTRNHDLImpl& transaction);
    // Whether one more entry fits the count's field.
    bool RoomForEntry() const;
    // Writes one value of an object; false for an unknown condition.
    bool PutField(const RecordField& field);
    // Holds the conditions of `values` that the held ones from `held` on do
    // not hold yet; the room for them is made already.
    void HoldConditionsFrom(NXArray<RecordField> values, std::size_t held);
    void ReleaseConditions();
    void RunCursorsAgain();

    NXTRNHDLImpl& transaction_;
    NXBatchStream::Kind kind_;
    const KCSmartPtr<SQLStatementI> statement_;
    const std::size_t fieldCount_;
    ULONG entries_ = 0;
    NXBatchStream stream_;
    NXProgressCallback callback_ = nullptr;
    UserWord userData_ = 0;
    std::vector<NXCONDITION_HDLS*> heldConditions_;
};

#endif  // SQLMIDDLEWARE_NXBATCHIMPL_H_
