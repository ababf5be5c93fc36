// APIBatchDBObject: new objects of one class, gathered on the client and
// handed to their transaction in one call when the batch is saved.  Nothing
// of a batch exists on the server: it is a buffer of rows, each a copy of
// the values given, with its update-if-exists flag.  A save empties the
// buffer whatever its result; the field names stay for the next rows.
//
// Batches of objects and of links take handles from the counter of every
// kind (NewComHandle), never reused.  One batch is filled and saved by one thread at a
// time: its buffers are not locked.
#ifndef COMMIDDLEWARE_BATCH_APIBATCHDBOBJECT_H_
#define COMMIDDLEWARE_BATCH_APIBATCHDBOBJECT_H_

#include <deque>
#include <vector>

#include "KCSmartPtr.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "registry/APIBase.h"

class APITransaction;

class APIBatchDBObject : public APIBase {
  public:
    // Null for a handle that names no registered batch.
    static KCSmartPtr<APIBatchDBObject> GetAPIObject(NXBATCH_HDLS* handle);
    // A registered batch of objects of `className` in `transaction`, which
    // is looked up again only when the batch is saved.
    static KCSmartPtr<APIBatchDBObject> GetNew(const APITransaction& transaction,
                                               const KCString& className);

    ~APIBatchDBObject() override;

    NXBATCH_HDLS* GetHandle() const { return handle_; }
    // The session of the transaction the batch was prepared in.
    NXSESSION_HDLS* GetSessionHandle() const { return sessionH_; }
    // Unregisters the handle; the batch goes with its last reference.
    void FreeHandle();
    // Unregisters every batch of `session`, whose handles go with it.
    static void FreeBatchesOf(NXSESSION_HDLS* session);
    int SetProgressHook(NXProgressCallback callback);
    // Only the names that are not empty, in order.
    void SetFieldNames(std::vector<KCString> names) { fieldNames_ = std::move(names); }
    const std::vector<KCString>& GetFieldNames() const { return fieldNames_; }

    // Adds a row of one value per field name, copying its texts and blob
    // bytes; -2, adding nothing, for any other count.  A row the save could
    // not send is refused here, adding nothing: -6 for a value of a type
    // without a value of its own (type 0, a link, a code this client does
    // not know), -3 for a condition no one registered.
    int AddToBatch(const RecordField* values, UINT count, bool updateIfExists);

    // Hands the rows to the transaction and empties the buffer whatever the
    // result; `count` receives the number the server processed.  -3 when
    // the transaction is gone.
    virtual int ProcessBatch(ULONG& count);

  protected:
    APIBatchDBObject(const APITransaction& transaction, const KCString& className);

    // Enters a new batch in the registry under the next handle.
    static void Register(APIBatchDBObject& batch);
    NXTRNHDL_HDLS* GetTransactionHandle() const { return transaction_; }
    const KCString& GetClassName() const { return className_; }
    NXProgressCallback GetProgressHook() const { return callback_; }
    // Frees the rows, their copies and their flags.
    void Cleanup();

  private:
    NXBATCH_HDLS* handle_ = nullptr;
    NXTRNHDL_HDLS* const transaction_;
    NXSESSION_HDLS* const sessionH_;
    const KCString className_;
    NXProgressCallback callback_ = nullptr;
    std::vector<KCString> fieldNames_;
    std::vector<std::vector<RecordField>> rows_;
    std::vector<bool> updateFlags_;
    // The rows' own copies of texts and blob bytes, at stable addresses.
    std::deque<KCString> texts_;
    std::deque<std::vector<BYTE>> blobs_;
};

#endif  // COMMIDDLEWARE_BATCH_APIBATCHDBOBJECT_H_
