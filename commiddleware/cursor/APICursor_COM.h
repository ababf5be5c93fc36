// The cursor proxy: a cursor whose moves, reads and changes are calls of the
// server's cursor interface.
//
// With a fetch size of 2 or more the cursor works in window mode: rows come
// from the server a batch at a time into the record window, the position is
// kept on the client, and moves and reads inside the window cost no call.
// With a fetch size of 0 or 1 every move and read is a call, and the
// server's position is the cursor's.
#ifndef COMMIDDLEWARE_CURSOR_APICURSOR_COM_H_
#define COMMIDDLEWARE_CURSOR_APICURSOR_COM_H_

#include <deque>
#include <vector>

#include "apartment/KCComGitPtr.h"
#include "core/TempMemoryPool.h"
#include "cursor/APICursor.h"
#include "cursor/RecordWindow.h"
#include "interfaces/VSInterfaces.h"

class APITransaction_COM;

class APICursor_COM : public APICursor {
  public:
    // Opens a cursor over the class `tableName` of the transaction: the
    // field names, and the sort handle's filter, distinct fields and order
    // (its sort fields, or else the index).  A refused open leaves the
    // cursor unregistered and its code as the last cursor error.
    APICursor_COM(NXTRNHDL_HDLS* transaction, const KCString& tableName,
                  std::vector<KCString> fieldNames, const KCString& indexName,
                  NXSORTHDL_HDLS* sort);
    // Wraps a cursor that the server opened for the transaction (the result
    // of a statement): its table and field names are the server's.  Without
    // an interface the cursor stays unregistered.
    APICursor_COM(NXTRNHDL_HDLS* transaction, IKvsCursor* cursor);
    ~APICursor_COM() override;

    // A cursor over the objects linked to the record `parentId` through the
    // index, of the class `tableName` when it is not empty; null when the
    // server opened none.  Its code, 0 included, becomes the last cursor
    // error.
    static KCSmartPtr<APICursor_COM> OpenChild(NXTRNHDL_HDLS* transaction, LONG parentId,
                                               const KCString& indexName, const KCString& tableName,
                                               std::vector<KCString> fieldNames,
                                               NXSORTHDL_HDLS* sort);

    int ChangeFieldList(const std::vector<KCString>& names) override;
    const FieldInfo* GetFieldDescriptions(UINT& count) override;
    // In window mode the object answers the fields of the window's row from
    // its own copy of it; otherwise, or when the window lacks the row, the
    // object is opened by record id.
    KCSmartPtr<APIDBObject> GetCurrentObjectPtr() override;
    int GotoFirst() override;
    int GotoPrevious() override;
    int GotoNext() override;
    int GotoLast() override;
    int Goto(LONG position) override;
    int GotoFirstMatch(const KCString& nativeCondition) override;
    int GotoRecord(LONG recordId) override;
    int GetCount(LONG& count) override;
    int GetCurrentRecordID(LONG& recordId) override;
    LONG GetCurrentIndex() const override { return position_; }
    int GetCurrentValues(RecordInfo& record) override;
    int SetCurrentValues(const RecordFieldEx* values, ULONG count) override;
    int GetNext(RecordInfo& record) override;
    int GetPrevious(RecordInfo& record) override;
    NXCompare IDCompare(LONG recordId1, LONG recordId2) override;
    int DeleteCurrent() override;
    // A class name that the session does not know answers -2 and sends
    // nothing.
    int InsertNew(LONG& newRecordId, const RecordFieldEx* values, ULONG count,
                  const KCString& className) override;
    // A window the SQL road cannot take either answers -2 and keeps the one
    // set before.
    int SetCacheSize(ULONG fetchSize) override;

  protected:
    // The record id and the class id (-1 when unknown) of the current row.
    int GetCurrentRecordID(LONG& recordId, LONG& classId);
    // Registers the cursor when it holds an interface.
    void FinalInit();

  private:
    // A child cursor over `cursor`, with the server's row count.
    APICursor_COM(NXTRNHDL_HDLS* transaction, IKvsCursor* cursor, const KCString& indexName,
                  const KCString& tableName, std::vector<KCString> fieldNames, LONG rowCount);

    KCSmartPtr<APITransaction_COM> GetTrnObj() const;
    bool InWindowMode() const { return fetchSize_ >= 2; }
    // The window at the position, loading a batch when the position left it;
    // with a record, the current row read into it.
    int CheckCacheBound(RecordInfo* record);
    int LoadBatchRecords();
    LONG FindIDInCache(LONG recordId) const;
    // Moves one row forward (step 1) or back (-1) and reads it.
    int ReadStep(int step, RecordInfo& record);
    // Moves by `step` rows, putting the position back when `move` fails.
    template <class Move>
    int Step(int step, Move&& move);
    // The server's cursor moved to the client's position, for a change of
    // the current row.
    int MoveServerToPosition();
    void DropCurrentRow();
    void CopyIntoRecordInfo(RecordInfo& record, const VS_Record& row);

    KCComGitPtr<IKvsCursor> cursor_;
    std::vector<RecordField> currentRow_;
    TempMemoryPool rowPool_;
    LONG position_ = 0;
    LONG rowCount_ = 0;
    ULONG fetchSize_ = 1;
    RecordWindow window_;
    // The field descriptions of the current field list, their texts in
    // descriptionTexts_.
    std::vector<FieldInfo> descriptions_;
    std::deque<KCString> descriptionTexts_;
};

#endif  // COMMIDDLEWARE_CURSOR_APICURSOR_COM_H_
