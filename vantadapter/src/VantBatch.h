// VantBatch: the objects saved in one framework transaction, in the order
// of their saves.
//
// Every successful save queues its object here, whatever the buffering
// mode, so that the transaction's commit can hand the server's errors about
// an object to that object.  In Batch mode the commit also sends the queued
// objects (Send).  The classes go one by one, lower class levels first, one
// batch stream per class.  Record objects go as one object batch of the
// fields changed in any of them; link objects go as links between record
// ids, or, where an end has no record id, between the conditions that find
// the ends.  A reference to an object without record id travels as that
// object's key condition, which the server resolves as it inserts.
//
// Every sent object knows its record id once the commit keeps it.  A new
// object whose key the stream carries is sent without one and learns it
// after its class is sent, by its key: the objects of a class together
// through one cursor, so that a commit costs a few requests a class rather
// than one an object.  A new object that the key cannot find, or that an
// object sent before it refers to (the server could not resolve that
// reference yet), is made on the server first and referred to by its id.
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

#include <cstddef>
#include <map>
#include <vector>

#include "KCCriticalSection.h"
#include "NXApiTypes.h"
#include "VantTraceFile.h"
#include "ZTXData.h"
#include "ZTXObject.h"
#include "ZTXStatus.h"

class BoolVector;
class VantAttribute;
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
    // After a send that the server refused: the object it refused, with
    // the server's status of it; no object when the refusal is none's.
    struct Refusal {
        VantObject* object = nullptr;
        ZTXStatus status;
    };
    const Refusal& Refused() const { return refused_; }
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

    // A new record object to make on the server, at `position` in the
    // send, before the object at position `due` goes.
    struct ToMake {
        VantObject* object;
        std::size_t position;
        std::size_t due;
    };
    // The new record objects to make: those that cannot be found by their
    // keys once sent, or that an object sent before them refers to; and the
    // positions of the new record objects sent without record id.
    struct Plan {
        std::vector<ToMake> toMake;
        std::vector<std::size_t> sentNew;
    };
    // The plan of a send; clears the saved flags of the record objects.
    Plan PlanNewObjects(const Groups& groups);
    // Makes on the server the objects of `plan` to make before the objects
    // at positions `start` to `end` (excluded) are sent, and takes them off
    // it; 3035 for the first that the server does not make.
    ZTXStatus MakeNewObjects(Plan& plan, std::size_t start, std::size_t end);
    // Gives the objects of `cls` that went without record id their ids:
    // few one request each, more through one cursor over their keys
    // (ReadRecordIds), and those it misses one request each.
    void LearnRecordIds(const VantClass& cls, const std::vector<VantObject*>& objects);
    void ReadRecordIds(const VantClass& cls, const std::vector<VantObject*>& objects);
    // Each sends one class; `code` receives the client API's code of a
    // failure.
    ZTXStatus SendByClass(VantClass& cls, const std::vector<VantObject*>& objects, int& code);
    ZTXStatus SendLinks(const VantClass& cls, const std::vector<VantObject*>& objects,
                        int& code) const;
    ZTXStatus SendRecords(const VantClass& cls, const std::vector<VantObject*>& objects,
                          const BoolVector& changed, int& code);
    // The fields an object batch of a class names, and how its objects are
    // written over.
    struct RecordRows {
        std::vector<const VantAttribute*> chosen;
        std::vector<const NXChar*> names;
        int updateOrder = -1;
    };
    // Adds the object to the batch: the fields it changed, its record id,
    // its key when it is written over where it exists.  The refusal of a
    // value its field cannot hold; else success, and `added` receives the
    // client API's answer.  Written to the batch trace file when `traced`.
    ZTXStatus AddRecord(NXBATCH_HDLS* batch, const RecordRows& rows, VantObject& object,
                        bool traced, int& added) const;
    // Finds the object of a batch that the server refused (`failed`) that
    // it refuses.
    void FindRefused(const VantClass& cls, const RecordRows& rows,
                     const std::vector<VantObject*>& objects, const ZTXStatus& failed);
    // The status of a send that the client API failed with `failure`,
    // which `code` receives.
    ZTXStatus Failed(unsigned line, int failure, int& code) const;

    std::vector<ZTXObject> queue_;
    // The record objects sent, and those of them that the send gave a
    // record id, until the transaction ends; the queue holds them.
    std::vector<VantObject*> sent_;
    std::vector<VantObject*> made_;
    Refusal refused_;
    KCCriticalSection& lock_;
    const VantTransaction& transaction_;
};

// The batch trace file, "ZTXVantAdapterDebugBatch.txt".
extern VantTraceFile glbDebugBatchFile;

#endif  // VANTADAPTER_SRC_VANTBATCH_H_
