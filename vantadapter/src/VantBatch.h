// VantBatch: the objects saved in one framework transaction, in the order
// of their saves.
//
// Every successful save queues its object here, whatever the buffering
// mode, so that the transaction's commit can hand the server's errors about
// an object to that object.  In Batch mode the commit also sends the queued
// objects (Send).  New record objects are made on the server first, each
// taking its record id, so that references among the sent objects go by
// record id and every object knows its id once the commit keeps it; a new
// object that is written over when its key exists is found by its key after
// its class is sent instead.  Then the classes go one by one, lower class
// levels first, one batch stream per class.  Record objects go as one
// object batch of the fields changed in any of them; link objects go as
// links between record ids, or, where an end has no record id, between the
// conditions that find the ends.  A reference to an object without record
// id travels as that object's key condition, which the server resolves as
// it inserts.
//
// A send is all or nothing for the transaction: it stops at the first
// failure, which the commit then ends in a rollback.  The record ids that a
// send gave objects stay only when the commit keeps them (Committed).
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

#include <map>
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
    // Releases the queued objects' client-API handles and empties the queue;
    // the objects that the last send made on the server lose their record
    // ids again unless the commit kept them.
    void Clear();
    // Sends the queued objects, class by class, and stops at the first
    // failure: 3035 with the client API's code, which `code` receives, or
    // the refusal of a value that its field cannot hold (`code` 0).
    ZTXStatus Send(int& code);
    // The commit kept what was sent: the objects keep their record ids and
    // count as written.
    void Committed();

    unsigned GetNbObject() const;

    // Orders classes for sending: lower level first, then by name, letter
    // case counting.
    struct CompareClassByLevelAndName {
        bool operator()(const VantClass* a, const VantClass* b) const;
    };

  private:
    using Groups = std::map<VantClass*, std::vector<VantObject*>, CompareClassByLevelAndName>;

    // Makes the new record objects on the server; 3035 for the first that
    // the server does not make.
    ZTXStatus MakeNewObjects(const Groups& groups);
    // Each sends one class; `code` receives the client API's code of a
    // failure.
    ZTXStatus SendByClass(VantClass& cls, const std::vector<VantObject*>& objects, int& code);
    ZTXStatus SendLinks(const VantClass& cls, const std::vector<VantObject*>& objects,
                        int& code) const;
    ZTXStatus SendRecords(const VantClass& cls, const std::vector<VantObject*>& objects,
                          const BoolVector& changed, int& code);
    // The status of a send that the client API failed with `failure`,
    // which `code` receives.
    ZTXStatus Failed(unsigned line, int failure, int& code) const;

    std::vector<ZTXObject> queue_;
    // The record objects sent, and those of them that the send gave a
    // record id, until the transaction ends; the queue holds them.
    std::vector<VantObject*> sent_;
    std::vector<VantObject*> made_;
    KCCriticalSection& lock_;
    const VantTransaction& transaction_;
};

// The batch trace file, "ZTXVantAdapterDebugBatch.txt".
extern VantTraceFile glbDebugBatchFile;

#endif  // VANTADAPTER_SRC_VANTBATCH_H_
