// VantBatch: the objects saved in one framework transaction, in the order
// of their saves.
//
// Every successful save queues its object here, whatever the buffering
// mode, so that the transaction's commit can hand the server's errors about
// an object to that object.  In Batch mode the commit also sends the queued
// objects (Send): class by class, lower class levels first, one batch
// stream per class.  Record objects go as one object batch of the fields
// changed in any of them; link objects go as links between record ids, or,
// where an end has no record id yet, between the conditions that find the
// ends.  A reference to an object without record id travels as that
// object's key condition, which the server resolves as it inserts.
//
// The lock is the batch lock of the transaction's connection: every queue
// change, look-up and send of the connection's transactions holds it, so
// that two transactions of one connection ending on two threads send and
// commit one after the other.
//
// While the connection's Logging is "All" each send is written to
// "ZTXVantAdapterDebugBatch.txt" beside the deliverable.
#ifndef VANTADAPTER_SRC_VANTBATCH_H_
#define VANTADAPTER_SRC_VANTBATCH_H_

#include <vector>

#include "KCCriticalSection.h"
#include "VantTraceFile.h"
#include "ZTXData.h"
#include "ZTXObject.h"
#include "ZTXStatus.h"

class BoolVector;
class VantClass;
class VantObject;
class VantTransaction;

class VantBatch {
  public:
    explicit VantBatch(const VantTransaction& transaction);
    // Clears the batch.
    ~VantBatch();
    VantBatch(const VantBatch&) = delete;
    VantBatch& operator=(const VantBatch&) = delete;

    // Queues the object.  In Batch mode an object saved already is queued
    // once; in the other modes each save queues it again.  Always success.
    ZTXStatus AddObject(VantObject& object);
    // Takes the first entry of the object off the queue; 3037 when it is
    // not queued.
    ZTXStatus RemoveObject(const VantObject& object);
    // The first queued object of `cls` or a class derived from it (any
    // class when null) whose key `keyNo` has `keyValues`; null when none.
    VantObject* FindObjectP(const VantClass* cls, unsigned keyNo,
                            const std::vector<ZTXData>& keyValues) const;
    // Releases the queued objects' client-API handles and empties the queue.
    void Clear();
    // Sends the queued objects, class by class; a class that fails (3035
    // with the server's code) does not stop the others.
    ZTXStatus Send();

    unsigned GetNbObject() const;

    // Orders classes for sending: lower level first, then by name, letter
    // case counting.
    struct CompareClassByLevelAndName {
        bool operator()(const VantClass* a, const VantClass* b) const;
    };

  private:
    static ZTXStatus SendByClass(const VantTransaction& transaction, VantClass& cls,
                                 const std::vector<VantObject*>& objects);
    // Each gives the client API's code of the send.
    static int SendLinks(const VantTransaction& transaction, const VantClass& cls,
                         const std::vector<VantObject*>& objects);
    static int SendRecords(const VantTransaction& transaction, const VantClass& cls,
                           const std::vector<VantObject*>& objects, const BoolVector& changed);

    std::vector<ZTXObject> queue_;
    KCCriticalSection& lock_;
    const VantTransaction& transaction_;
};

// The batch trace file, "ZTXVantAdapterDebugBatch.txt".
extern VantTraceFile glbDebugBatchFile;

#endif  // VANTADAPTER_SRC_VANTBATCH_H_
