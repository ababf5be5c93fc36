// The face's cursors: the rows of a class, of the objects that an index
// links to a parent, or of a statement's result.  A cursor holds its rows as
// the store answered its query, as a server cursor holds its result set, and
// its own position; moves, reads and batches are answered from the rows.  A
// change of rows (an update, an insert, a delete, a new field list) is
// written to the store and the query run again, the position kept.
//
// Positions count from 0; a cursor starts on its first row.  A move or read
// that finds no row answers the server's end-of-rows code (1011) and leaves
// the position.
#ifndef TOOLS_VANTREL_STANDIN_DCOM_CURSOROBJECTS_H_
#define TOOLS_VANTREL_STANDIN_DCOM_CURSOROBJECTS_H_

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "FaceObject.h"
#include "Schema.h"
#include "interfaces/VSCallRecords.h"

namespace standin::dcom {

struct CursorRow {
    LONG recordId = -1;
    LONG classId = -1;
    std::vector<SQLValue> values;
};

// A column of a cursor: the name the client gave, the dialect's name for it,
// the type its values are sent as and the field it reads (null for a column
// of a statement's result).
struct CursorColumn {
    KCString name;
    KCString dialect;
    store::Type type;
    const store::Field* field = nullptr;
};

// How a class cursor finds its rows: from a class or a parent's index,
// filtered, made distinct and ordered; and for a parent's index, to whom
// its new rows belong.
struct CursorQuery {
    const store::Class* cls = nullptr;
    // What follows "FROM {:TrnName}.".
    KCString from;
    // Conditions joined with AND, and the values of their parameters.
    KCString where;
    std::vector<BoundParam> params;
    // Of rows equal in these, only the first stays.
    std::vector<CursorColumn> distinct;
    KCString order;
    // A child cursor's parent and the parent's link, through which the
    // objects that the cursor inserts are linked to the parent.
    LONG parentId = -1;
    const store::Class* parent = nullptr;
    const store::LocalIndex* link = nullptr;
};

class CursorObject final : public FaceObject<IKvsCursor> {
  public:
    // A cursor over a query's rows for the columns; the rows are read with
    // Load before the cursor is handed out.
    CursorObject(std::shared_ptr<FaceContext> context, std::shared_ptr<FaceSession> session,
                 KCString transaction, CursorQuery query, std::vector<CursorColumn> columns);
    // A cursor over rows read already, which it cannot read again: the
    // result of a statement.
    CursorObject(std::shared_ptr<FaceContext> context, std::shared_ptr<FaceSession> session,
                 KCString transaction, std::vector<CursorColumn> columns,
                 std::vector<CursorRow> rows);

    // Runs the query for the columns; the refusal when the store refuses.
    HRESULT Load();
    LONG RowCount() const;

  protected:
    HRESULT ServeChangeFieldList(const VS_StringVector* names) override;
    HRESULT ServeGetFieldInfos(VS_FieldInfoVector* fields, OLECHAR** tableName) override;
    HRESULT ServeReadCurrent(VS_Record* row, LONG* position, LONG* unused) override;
    HRESULT ServeGetCurrentRecordId(LONG* recordId) override;
    HRESULT ServeReadPrevious(VS_Record* row, LONG* position, LONG* rowCount) override;
    HRESULT ServeReadNext(VS_Record* row, LONG* position, LONG* rowCount) override;
    HRESULT ServeFetchBatch(LONG first, LONG count, VS_RecordVector* rows, LONG* windowStart,
                            LONG* unused, LONG* returned) override;
    HRESULT ServeGetRowCount(LONG* rowCount) override;
    HRESULT ServeSetCurrentValues(const VS_StringVector* names,
                                  const VS_FieldValueVector* values) override;
    HRESULT ServeMoveFirst() override;
    HRESULT ServeMoveNext() override;
    HRESULT ServeMovePrevious() override;
    HRESULT ServeMoveLast() override;
    HRESULT ServeMoveToRecord(LONG recordId, LONG* position) override;
    HRESULT ServeMoveTo(LONG position) override;
    HRESULT ServeMoveToFirstMatch(LPCOLESTR condition, LONG* position) override;
    HRESULT ServeInsertRow(const VS_StringVector* names, const VS_FieldValueVector* values,
                           IKvsTable* table, LONG* newRecordId, LONG* extra1,
                           LONG* extra2) override;
    HRESULT ServeDeleteCurrent() override;
    HRESULT ServeCompareRecords(LONG recordId1, LONG recordId2, LONG* comparison) override;

  private:
    // Reads the rows for `columns`; on success they become the cursor's.
    HRESULT Reload(std::vector<CursorColumn> columns);
    // Moves to `position` when a row stands there, else the end of rows.
    HRESULT MoveToLocked(LONG position);
    // The row at the position, or null.
    const CursorRow* Current() const;
    // The index of the row of a record id, or -1.
    LONG IndexOf(LONG recordId) const;
    // The class of the current row, for a change; null with the refusal in
    // *result.
    const store::Class* ChangeableClass(HRESULT* result) const;
    void FillRecord(const CursorRow& row, VS_Record& out) const;

    const std::shared_ptr<FaceSession> session_;
    const KCString transaction_;
    const std::optional<CursorQuery> query_;

    mutable std::mutex mutex_;
    std::vector<CursorColumn> columns_;
    std::vector<CursorRow> rows_;
    LONG position_ = 0;
};

// The columns of the field names over a class: each a field of the class,
// or a chain of fields through references that ends at one.  Empty names
// are skipped.  Nothing, with the refusal in *refusal, for a name that is
// no such chain.
std::optional<std::vector<CursorColumn>> ColumnsOf(const store::Schema& schema,
                                                   const store::Class& cls,
                                                   const VS_StringVector& names, Error* refusal);

// The cursors of a transaction: over a class (the table's class), and over
// the objects that an index links to a parent record.  *rowCount receives
// the number of rows.
HRESULT OpenClassCursor(const std::shared_ptr<FaceContext>& context,
                        const std::shared_ptr<FaceSession>& session, const KCString& transaction,
                        IKvsTable* table, const VS_CursorSpec* request, LONG* rowCount,
                        IKvsCursor** cursor);
HRESULT OpenChildCursor(const std::shared_ptr<FaceContext>& context,
                        const std::shared_ptr<FaceSession>& session, const KCString& transaction,
                        LONG parentId, LPCOLESTR index, const VS_ChildCursorSpec* request,
                        LONG* rowCount, IKvsCursor** cursor);

}  // namespace standin::dcom

#endif  // TOOLS_VANTREL_STANDIN_DCOM_CURSOROBJECTS_H_
