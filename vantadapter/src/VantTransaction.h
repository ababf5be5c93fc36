// VantTransaction: the first deliverable's side of one framework
// transaction, over a transaction of the client API.
//
// The connection makes one for every framework transaction it begins.  It
// starts a client-API transaction under the current framework transaction's
// (or under the root transaction when there is none), with the flag that
// lets the server adjust what errors it can.  Three names are read as
// instructions, exactly as written, and the transaction itself then gets a
// name of the client's or the server's making, which the statuses of its
// commit replace by the name the user gave (as one begun without a name is
// "the unnamed transaction in" the one around it):
//
//   "FromRoot"   start under the root transaction whatever is current;
//   "NoAdjust"   start without the adjusting flag;
//   "NoCommit"   start with the server's no-commit flag too.
//
// It carries the batch of objects saved in it (VantBatch).  Its commit
// sends the batch in Batch mode, commits, and turns each error the server
// keeps for the transaction into a status: on the object that the error
// names when that object is queued, else in the returned status.  A batch
// that fails to send is not committed in part: the transaction is rolled
// back and the commit fails.
//
// It also keeps the prepared statements of the two deletions it offers the
// object code, by text, for its life.
#ifndef VANTADAPTER_SRC_VANTTRANSACTION_H_
#define VANTADAPTER_SRC_VANTTRANSACTION_H_

#include <map>
#include <utility>
#include <vector>

#include "NXApiTypes.h"
#include "VantBatch.h"
#include "VantConnection.h"
#include "WinTypes.h"
#include "ZTXConnection.h"
#include "ZTXStatus.h"

class VantAttribute;
class VantClass;
class VantObject;
class ZTXObjectsStatus;
class ZTXTransaction;

class VantTransaction : public ZTXConnection::Transaction {
  public:
    // The flags the client-API transaction starts with.
    static constexpr LONG kAdjustIfErrors = 0x4000;
    static constexpr LONG kNoCommit = 0x400;

    // Starts the client-API transaction; a failure (3039, with the
    // server's code) goes to the global error list and leaves the handle
    // null, and the connection then gives no transaction.
    VantTransaction(VantConnection& connection, ZTXTransaction* transaction);
    // Releases the cached statements and clears the batch; a transaction
    // neither committed nor rolled back is left to the session.
    ~VantTransaction() override;

    // Sends the batch in Batch mode and commits.  A refused commit gives
    // 3040 (an error, or a warning when every error of the server is one)
    // with one 3035 per server error, each added to `objects` for the
    // queued object it names (action type 3) or else to the result.  A
    // batch that fails to send rolls the transaction back instead: error
    // 3040 with the send's status.
    ZTXStatus vCommit(ZTXObjectsStatus& objects) override;
    // Rolls back; never reads the server's errors.  A broken connection
    // raises ZTXCommFailureException.
    ZTXStatus vRollback() override;

    // Null after a failed start and once the transaction has ended.
    NXTRNHDL_HDLS* GetTrnHandle() const { return trn_; }
    VantConnection& GetVantConnection() const;
    const VantBatch& GetBatch() const { return batch_; }

    // The batch's AddObject and RemoveObject.
    ZTXStatus AddObjectToBatch(VantObject& object);
    ZTXStatus RemoveObjectFromBatch(const VantObject& object);
    // Called before the server is read, so that what waits in the batch
    // could be written first: no buffering mode of a connection needs it.
    void FlushBatch(const VantClass* cls);

    // `text` with the names that the client or the server gave this
    // transaction and those around it replaced by what the user calls them.
    ZTXString InUsersWords(const ZTXString& text) const;

    // Deletes the rows of a one-to-many vector that belong to the parent;
    // the client API's code.
    int DeleteChildObjects(LONG parentId, const VantAttribute& vector);
    // Deletes the rows of the NN link table of `linkName` that point to the
    // object; -2 when the server lists no such link for the object's class.
    int DeleteNNLinks(const VantObject& object, const ZTXString& linkName);

  private:
    ZTXStatus End(bool commit, ZTXObjectsStatus& objects);
    // Rolls back after a failed send and gives the commit's failure; the
    // send's status goes to the object the server refused, when it names
    // one, else into the failure.
    ZTXStatus SendFailed(const ZTXStatus& sent, const VantConnection::FailureWatch& watch,
                         ZTXObjectsStatus& objects);
    // The statements of the server's errors after a refused commit.
    ZTXStatus CommitErrors(int code, ZTXObjectsStatus& objects) const;
    // What the user calls this transaction: the name it was begun with,
    // else "the unnamed transaction" within the transaction around it.
    ZTXString UsersName() const;
    // The names that the client or the server gave this transaction and
    // those around it (made up for one begun without a name, or with a name
    // the adapter reads as an instruction), each with what the user calls
    // it; innermost first.
    std::vector<std::pair<ZTXString, ZTXString>> NamesGiven() const;
    // `status` with the names that the client or the server gave this
    // transaction and those around it (made up for one begun without a
    // name, or with a name the adapter reads as an instruction) replaced by
    // what the user calls them.
    ZTXStatus InUsersNames(const ZTXStatus& status) const;
    // The prepared statement of `text`, prepared on first use; a failed
    // preparation stays as null.
    NXSQLSTMTHDL_HDLS* Statement(const ZTXString& text);
    // Runs `text` with its parameter ":parentID" bound to the record id.
    int ExecuteWithParent(const ZTXString& text, LONG parentId);
    void ClearSQLStatementCache();

    VantBatch batch_;
    NXTRNHDL_HDLS* trn_ = nullptr;
    // The name the framework transaction was begun with, as given.
    ZTXString usersName_;
    // What the user calls the transaction around this one, and its
    // NamesGiven, as they were when this one began; empty at the top and
    // for one begun from the root.
    ZTXString aroundName_;
    std::vector<std::pair<ZTXString, ZTXString>> aroundNames_;
    std::map<ZTXString, NXSQLSTMTHDL_HDLS*> statements_;
};

#endif  // VANTADAPTER_SRC_VANTTRANSACTION_H_
