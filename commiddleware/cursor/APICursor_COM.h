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

#include <vector>

#include "apartment/KCComGitPtr.h"
#include "core/TempMemoryPool.h"
#include "cursor/APICursor.h"
#include "cursor/RecordWindow.h"
#include "interfaces/VSInterfaces.h"

class APICursor_COM : public APICursor {
  public:
    // Wraps a cursor that the server opened for the transaction (the result
    // of a statement): its table and field names are the server's.  Without
    // an interface the cursor stays unregistered.
    APICursor_COM(NXTRNHDL_HDLS* transaction, IKvsCursor* cursor);
    ~APICursor_COM() override;

    int ChangeFieldList(const std::vector<KCString>& names) override;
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
    int InsertNew(LONG& newRecordId, const RecordFieldEx* values, ULONG count,
                  const KCString& className) override;
    int SetCacheSize(ULONG fetchSize) override;

  protected:
    // The record id and the class id (-1 when unknown) of the current row.
    int GetCurrentRecordID(LONG& recordId, LONG& classId);
    com::Ptr<IKvsCursor> GetPtr() const { return cursor_.GetPtr(); }
    // Registers the cursor when it holds an interface.
    void FinalInit();

  private:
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
};

#endif  // COMMIDDLEWARE_CURSOR_APICURSOR_COM_H_
