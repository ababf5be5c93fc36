/*
 * Opens cursors over a class or over the objects linked to a parent, and serves reading, moving
 * and changing through them. The opening functions build a CursorQuery, OpenWith adds filter,
 * fields and order, and the new cursor is loaded before the client receives it. A cursor holds its
 * whole result in memory: moves just change position_, while changes go to the store and then read
 * the rows again through Reload. The mutex guards the rows, the columns and the position. A cursor
 * made from a statement's rows has no query, and calls that would need one are refused.
 */
#include "CursorObjects.h"

#include <algorithm>
#include <set>
#include <string>

#include "CatalogueObjects.h"
#include "FaceRequests.h"
#include "FaceValues.h"
#include "NativeCondition.h"
#include "ObjectRequests.h"
#include "SessionObjects.h"
#include "StoreFailure.h"

namespace standin::dcom {

namespace {

// A statement's cursor holds its rows as they were read.
Error StatementRowsFixed() {
    return store::NotDone("read a statement's result again or change its rows");
}

HRESULT NoMoreRows(const FaceSession& session) {
    return session.Answer(EndOfRows());
}

// The column of a field, or of a chain of fields through references; null,
// with the refusal in *refusal, for a name that is neither.
std::optional<CursorColumn> ColumnOf(const store::Schema& schema, const store::Class& cls,
                                     const KCString& name, Error* refusal) {
    // Walks the name segment by segment. For Owner.City the first round finds Owner in cls and
    // moves to the class it refers to; the second finds City there and ends, as no dot follows.
    // The column keeps the whole chain as its name but the last field's type.
    const std::u16string_view units = name.view();
    const store::Class* current = &cls;
    const store::Field* field = nullptr;
    for (std::size_t start = 0;;) {
        const std::size_t dot = units.find(u'.', start);
        // Without a further dot, dot is npos and the length far too large; substr cuts it at the
        // end of the text, which gives the last segment.
        const KCString segment(units.substr(start, dot - start));
        field = current->FindField(segment);
        // A built-in name is accepted just as the last segment. Its column has no field, so
        // ServeGetFieldInfos describes it by its type alone.
        if (field == nullptr && dot == std::u16string_view::npos) {
            // The record id and the class id are every object's, though no
            // class declares them.
            if (const auto builtIn = store::BuiltInField(schema, *current, segment)) {
                return CursorColumn{name, store::DialectChain(name), *builtIn->type, nullptr};
            }
        }
        if (field == nullptr) {
            *refusal = store::UnknownField(current->name, segment);
            return std::nullopt;
        }
        if (dot == std::u16string_view::npos) {
            break;
        }
        // A dot follows, so this field must lead to a known class; a plain field or an unknown
        // target ends the chain with a refusal.
        const store::Class* target =
            field->IsReference() ? schema.FindClass(field->refClass) : nullptr;
        if (target == nullptr) {
            *refusal = store::NotAReference(current->name, field->name);
            return std::nullopt;
        }
        current = target;
        start = dot + 1;
    }
    try {
        return CursorColumn{name, store::DialectChain(name), *field->type, field};
    } catch (const store::StoreFailure& failure) {
        *refusal = failure.error();
        return std::nullopt;
    }
}

// The sort fields as an ORDER BY; the record id settles ties, so that
// equal rows keep one order from one reading to the next.
std::optional<KCString> OrderOf(const store::Schema& schema, const store::Class& cls, ULONG count,
                                const VS_SortField* fields, Error* refusal) {
    // Names enter the text by way of ColumnOf, so one that the class does not have is refused and
    // not passed on. Each part ends in a comma, which the closing id completes: Name descending
    // and then City give Name DESC, City, id, and no sort fields at all give id alone.
    KCString order(u" ORDER BY ");
    for (ULONG i = 0; i < count; ++i) {
        const auto column = ColumnOf(schema, cls, KCString(fields[i].name), refusal);
        if (!column) {
            return std::nullopt;
        }
        order += column->dialect + KCString(fields[i].descending != 0 ? u" DESC, " : u", ");
    }
    return order + KCString(u"id");
}

std::optional<KCString> IndexOrderOf(const store::Class& cls, LPCOLESTR indexName, bool descending,
                                     Error* refusal) {
    KCString order(u" ORDER BY ");
    if (indexName == nullptr || indexName[0] == 0) {
        return order + KCString(u"id");
    }
    const std::optional<ClassIndex> index = FindIndex(cls, KCString(indexName));
    if (!index) {
        *refusal = store::UnknownIndex(cls.name, KCString(indexName));
        return std::nullopt;
    }
    for (const store::IndexField& field : index->fields) {
        // DESC is written when the field's direction and the request's disagree with plain
        // ascending: an ascending field read descending, or a descending field read normally. A
        // descending field read descending comes out ascending, so the index is walked exactly
        // backwards.
        if (!field.skip) {
            order += KCString(u"[") + field.name + KCString(u"]") +
                     KCString(field.ascending == descending ? u" DESC, " : u", ");
        }
    }
    // The tie-breaker turns round too; otherwise rows with equal keys would keep their forward
    // order in the reversed reading.
    return order + KCString(descending ? u"id DESC" : u"id");
}

// Adds a filter in native form to the query's conditions; the refusal when
// it is no condition over the class.
HRESULT AddFilter(const FaceSession& session, LPCOLESTR filter, CursorQuery& query) {
    if (filter == nullptr || filter[0] == 0) {
        return S_OK;
    }
    try {
        store::DialectCondition condition =
            store::ReadNativeCondition(KCString(filter), *query.cls, session.GetSchema());
        // The brackets keep an OR inside the filter from reaching past it. A child cursor's
        // condition on its parent followed by the filter a OR b becomes parent AND (a OR b);
        // without them, rows of other parents would match b.
        query.where += (query.where.empty() ? KCString(u"(") : KCString(u" AND (")) +
                       condition.text + KCString(u")");
        query.params.insert(query.params.end(), condition.params.begin(), condition.params.end());
        return S_OK;
    } catch (const store::StoreFailure& failure) {
        return session.Answer(failure.error());
    }
}

// Whether a request's vectors hold what their counts promise.
template <class Request>
bool RequestReadable(const Request* request) {
    // The null test comes first because the later ones read through the request. Sort fields may
    // be null when their count is 0.
    return request != nullptr && Readable(&request->fieldNames) &&
           Readable(&request->distinctFields) &&
           (request->sortFieldCount == 0 || request->sortFields != nullptr);
}

// Loads the new cursor and hands it out with its row count.
HRESULT HandOutLoaded(CursorObject* made, LONG* rowCount, IKvsCursor** cursor) {
    // Loading comes before handing out, so a client never gets a cursor whose first reading
    // failed; on failure the reference held here is released.
    const HRESULT loaded = made->Load();
    if (FAILED(loaded)) {
        made->Release();
        return loaded;
    }
    *rowCount = made->RowCount();
    return HandOut(made, cursor);
}

// The query's SELECT of the record id, the class and the columns, without
// its order.
KCString SelectText(const CursorQuery& query, const std::vector<CursorColumn>& columns) {
    // Reload takes the values apart by place: id at 0, the class at 1, then the columns, then the
    // distinct fields. A change of order here must be made there too. TrnName is left for the
    // caller to bind.
    KCString text(u"SELECT id, cls");
    for (const CursorColumn& column : columns) {
        text += KCString(u", ") + column.dialect;
    }
    for (const CursorColumn& column : query.distinct) {
        text += KCString(u", ") + column.dialect;
    }
    text += KCString(u" FROM {:TrnName}.") + query.from;
    if (!query.where.empty()) {
        text += KCString(u" WHERE ") + query.where;
    }
    return text;
}

// Completes a query with the request's filter, fields and distinct fields
// and the order, and hands out the loaded cursor; nothing for a request the
// class cannot answer.
template <class Request>
HRESULT OpenWith(const std::shared_ptr<FaceContext>& context,
                 const std::shared_ptr<FaceSession>& session, const KCString& transaction,
                 CursorQuery query, const Request& request, const std::optional<KCString>& order,
                 const Error& orderRefusal, LONG* rowCount, IKvsCursor** cursor) {
    const HRESULT result = AddFilter(*session, request.filter, query);
    if (FAILED(result)) {
        return result;
    }
    const store::Schema& schema = context->GetSchema();
    Error refusal;
    // The distinct fields are resolved only when the columns were, so refusal still holds the
    // first error when both lists are wrong.
    auto columns = ColumnsOf(schema, *query.cls, request.fieldNames, &refusal);
    auto distinct =
        columns ? ColumnsOf(schema, *query.cls, request.distinctFields, &refusal) : std::nullopt;
    if (!columns || !distinct) {
        return session->Answer(refusal);
    }
    query.distinct = std::move(*distinct);
    if (!order) {
        // The store reads a query's names in the order it is written, the
        // filter's before the order's: a request wrong in both is refused
        // for its filter, as the same query sent as a text is.
        const Error filterRefusal = context->Check(SelectText(query, *columns));
        return session->Answer(filterRefusal.IsFailure() ? filterRefusal : orderRefusal);
    }
    query.order = *order;
    return HandOutLoaded(
        new CursorObject(context, session, transaction, std::move(query), std::move(*columns)),
        rowCount, cursor);
}

// A key of a row's values, equal for equal values.
std::vector<std::string> KeyOf(const std::vector<SQLValue>& values, std::size_t from) {
    // The letter in front keeps a null apart from a value whose text is N: the one gives N, the
    // other VN. Keeping one string per value also separates the pair ab, c from a, bc.
    std::vector<std::string> key;
    for (std::size_t i = from; i < values.size(); ++i) {
        key.push_back(values[i].IsNull() ? std::string("N")
                                         : "V" + values[i].AsString(nullptr).AsUTF8());
    }
    return key;
}

}  // namespace

std::optional<std::vector<CursorColumn>> ColumnsOf(const store::Schema& schema,
                                                   const store::Class& cls,
                                                   const VS_StringVector& names, Error* refusal) {
    std::vector<CursorColumn> columns;
    for (ULONG i = 0; i < names.count; ++i) {
        // Null and empty names are passed over, so there can be fewer columns than names.
        if (names.data[i] == nullptr || names.data[i][0] == 0) {
            continue;
        }
        auto column = ColumnOf(schema, cls, KCString(names.data[i]), refusal);
        if (!column) {
            return std::nullopt;
        }
        columns.push_back(std::move(*column));
    }
    return columns;
}

// ---- Opening ------------------------------------------------------------------

HRESULT OpenClassCursor(const std::shared_ptr<FaceContext>& context,
                        const std::shared_ptr<FaceSession>& session, const KCString& transaction,
                        IKvsTable* table, const VS_CursorSpec* request, LONG* rowCount,
                        IKvsCursor** cursor) {
    if (rowCount == nullptr || cursor == nullptr) {
        return E_POINTER;
    }
    *cursor = nullptr;
    if (!RequestReadable(request)) {
        return E_INVALIDARG;
    }
    const store::Schema& schema = context->GetSchema();
    const store::Class* cls = ClassOfTable(schema, table);
    if (cls == nullptr || cls->system) {
        return session->Answer(ForeignTable());
    }
    CursorQuery query;
    query.cls = cls;
    query.from = cls->name;
    // Sort fields, when there are any, decide the order; else the index.
    Error refusal;
    // A wrong order is not answered here. It travels on as an empty order with its refusal, so
    // that OpenWith can judge the filter first.
    const std::optional<KCString> order =
        request->orderKind == 1
            ? OrderOf(schema, *cls, request->sortFieldCount, request->sortFields, &refusal)
            : IndexOrderOf(*cls, request->indexName, request->indexDescending != 0, &refusal);
    return OpenWith(context, session, transaction, std::move(query), *request, order, refusal,
                    rowCount, cursor);
}

HRESULT OpenChildCursor(const std::shared_ptr<FaceContext>& context,
                        const std::shared_ptr<FaceSession>& session, const KCString& transaction,
                        LONG parentId, LPCOLESTR index, const VS_ChildCursorSpec* request,
                        LONG* rowCount, IKvsCursor** cursor) {
    if (rowCount == nullptr || cursor == nullptr) {
        return E_POINTER;
    }
    *cursor = nullptr;
    if (!RequestReadable(request)) {
        return E_INVALIDARG;
    }
    const store::Schema& schema = context->GetSchema();
    HRESULT result = S_OK;
    // The parent's class is found from its id within the transaction; when there is none, result
    // already holds the answer to return.
    const store::Class* parent = StoredClassOf(*session, schema, transaction, parentId, &result);
    if (parent == nullptr) {
        return result;
    }
    const store::LocalIndex* link = parent->FindLink(KCString(index));
    const store::Class* reached = link != nullptr ? schema.FindClass(link->target) : nullptr;
    if (reached == nullptr) {
        return session->Answer(store::UnknownPath(parent->name, KCString(index)));
    }
    // The request may narrow the cursor to one class among those the link reaches. Without a table
    // name it covers the link's whole target class.
    const bool named = request->tableName != nullptr && request->tableName[0] != 0;
    const store::Class* cls = named ? ServedClass(schema, request->tableName) : reached;
    if (cls == nullptr) {
        return session->Answer(store::UnknownClass(KCString(request->tableName)));
    }
    if (!cls->IsOrDescendsFrom(*reached)) {
        return session->Answer(
            store::WrongLinkTarget(parent->name, link->name, reached->name, cls->name));
    }
    CursorQuery query;
    query.cls = cls;
    // For a parent class Folder with the link Items this gives Folder.[Items]; narrowed to a
    // descendant Note it gives Folder.[Items].[<Note>]. The condition below then keeps the rows of
    // the one parent.
    query.from = parent->name + KCString(u".[") + link->name + KCString(u"]");
    if (cls != reached) {
        query.from += KCString(u".[<") + cls->name + KCString(u">]");
    }
    query.where = KCString(u"SQLIndexChain1.id = :ParentObjID");
    query.params.push_back(Number(u"ParentObjID", parentId));
    // Kept for ServeInsertRow, which links a new object to this parent.
    query.parentId = parentId;
    query.parent = parent;
    query.link = link;
    Error refusal;
    const std::optional<KCString> order =
        OrderOf(schema, *cls, request->sortFieldCount, request->sortFields, &refusal);
    return OpenWith(context, session, transaction, std::move(query), *request, order, refusal,
                    rowCount, cursor);
}

// ---- The cursor -----------------------------------------------------------------

CursorObject::CursorObject(std::shared_ptr<FaceContext> context,
                           std::shared_ptr<FaceSession> session, KCString transaction,
                           CursorQuery query, std::vector<CursorColumn> columns)
    : FaceObject(std::move(context)),
      session_(std::move(session)),
      transaction_(std::move(transaction)),
      query_(std::move(query)),
      columns_(std::move(columns)) {}

// query_ stays empty, which marks the rows as fixed: Reload and the changing calls test for it.
CursorObject::CursorObject(std::shared_ptr<FaceContext> context,
                           std::shared_ptr<FaceSession> session, KCString transaction,
                           std::vector<CursorColumn> columns, std::vector<CursorRow> rows)
    : FaceObject(std::move(context)),
      session_(std::move(session)),
      transaction_(std::move(transaction)),
      columns_(std::move(columns)),
      rows_(std::move(rows)) {}

HRESULT CursorObject::Load() {
    std::lock_guard<std::mutex> guard(mutex_);
    return Reload(columns_);
}

// Takes the mutex itself, and std::mutex is not recursive, so code that already holds it must use
// rows_.size() instead.
LONG CursorObject::RowCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<LONG>(rows_.size());
}

// The caller holds the mutex. The columns come by value because callers pass columns_ itself,
// which is assigned at the end. position_ is not touched: it stays the same number even when
// another row now stands there.
HRESULT CursorObject::Reload(std::vector<CursorColumn> columns) {
    if (!query_) {
        return session_->Answer(StatementRowsFixed());
    }
    const KCString text = SelectText(*query_, columns);
    std::vector<BoundParam> params{Text(u"TrnName", transaction_)};
    params.insert(params.end(), query_->params.begin(), query_->params.end());
    const StoreResult read = session_->Run(text + query_->order, std::move(params));
    if (read.Failed()) {
        return ResultOf(read.error);
    }
    // With two columns and one distinct field a row has five values: width is 4, and the distinct
    // key starts at index 4.
    const std::size_t width = 2 + columns.size();
    std::vector<CursorRow> rows;
    std::set<std::vector<std::string>> seen;
    for (const std::vector<SQLValue>& values : read.rows) {
        // Of rows with equal distinct fields the first in the query's order stays. The record id
        // is part of the row, so duplicates are judged by the distinct fields alone. A row too
        // short for its columns is dropped before it is indexed.
        if (values.size() < width ||
            (!query_->distinct.empty() && !seen.insert(KeyOf(values, width)).second)) {
            continue;
        }
        rows.push_back(CursorRow{
            WordOf(values[0]), WordOf(values[1]),
            std::vector<SQLValue>(values.begin() + 2, values.begin() + static_cast<long>(width))});
    }
    // Columns and rows are replaced together and after the store has answered, so a failed reading
    // leaves the old contents in place and the two never disagree.
    columns_ = std::move(columns);
    rows_ = std::move(rows);
    return S_OK;
}

// The position may lie outside the rows, after a batch past the end or a deletion, so callers must
// test for null. The pointer goes stale with the next Reload, which replaces the rows.
const CursorRow* CursorObject::Current() const {
    return position_ >= 0 && static_cast<std::size_t>(position_) < rows_.size() ? &rows_[position_]
                                                                                : nullptr;
}

LONG CursorObject::IndexOf(LONG recordId) const {
    const auto found = std::find_if(rows_.begin(), rows_.end(),
                                    [&](const CursorRow& row) { return row.recordId == recordId; });
    return found == rows_.end() ? -1 : static_cast<LONG>(found - rows_.begin());
}

// The caller holds the mutex. A position outside the rows is refused and the cursor stays where it
// was.
HRESULT CursorObject::MoveToLocked(LONG position) {
    if (position < 0 || static_cast<std::size_t>(position) >= rows_.size()) {
        return NoMoreRows(*session_);
    }
    position_ = position;
    return S_OK;
}

void CursorObject::FillRecord(const CursorRow& row, VS_Record& out) const {
    out.recordId = row.recordId;
    out.classId = row.classId;
    out.values.count = static_cast<ULONG>(columns_.size());
    out.values.data = TaskArray<_VS_FieldValue>(columns_.size());
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        // A row with fewer values than there are columns is filled up with nulls, so the record
        // has one value per column.
        if (i < row.values.size()) {
            ToServerValue(row.values[i], columns_[i].type, out.values.data[i]);
        } else {
            out.values.data[i] = _VS_FieldValue{};
            out.values.data[i].type = VS_FT_NULL;
        }
    }
}

// The class comes from the row and not from the query, since a row can be an object of a
// descendant class. Null means that result holds the refusal: fixed rows, no current row, or a
// class the schema does not know.
const store::Class* CursorObject::ChangeableClass(HRESULT* result) const {
    const CursorRow* row = Current();
    if (!query_ || row == nullptr) {
        *result = query_ ? NoMoreRows(*session_) : session_->Answer(StatementRowsFixed());
        return nullptr;
    }
    const store::Class* cls = Context().GetSchema().FindClass(row->classId);
    *result =
        cls == nullptr ? session_->Answer(store::NoSuchObject(row->recordId, transaction_)) : S_OK;
    return cls;
}

HRESULT CursorObject::ServeChangeFieldList(const VS_StringVector* names) {
    if (!Readable(names)) {
        return E_INVALIDARG;
    }
    if (!query_) {
        return session_->Answer(StatementRowsFixed());
    }
    Error refusal;
    // The names are resolved before anything changes, so a wrong one leaves the cursor with its
    // old columns and rows.
    auto columns = ColumnsOf(Context().GetSchema(), *query_->cls, *names, &refusal);
    if (!columns) {
        return session_->Answer(refusal);
    }
    std::lock_guard<std::mutex> guard(mutex_);
    return Reload(std::move(*columns));
}

HRESULT CursorObject::ServeGetFieldInfos(VS_FieldInfoVector* fields, OLECHAR** tableName) {
    if (fields == nullptr || tableName == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    fields->count = static_cast<ULONG>(columns_.size());
    fields->data = TaskArray<VS_FieldInfo>(columns_.size());
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        VS_FieldInfo& info = fields->data[i];
        if (columns_[i].field != nullptr) {
            FillFieldInfo(*columns_[i].field, info);
            // FillFieldInfo has allocated the field's own name, which is replaced below; without
            // this call that text would leak.
            CoTaskMemFree(info.name);
        } else {
            info = VS_FieldInfo{};
            info.type = ServerTypeOf(columns_[i].type);
            info.valueListId = -1;
            info.defaultValue.type = VS_FT_NONE;
        }
        // A chain is described by the field it ends at, under the chain's
        // name.
        info.name = TaskText(columns_[i].name);
    }
    *tableName = query_ ? TaskText(query_->cls->name) : nullptr;
    return S_OK;
}

HRESULT CursorObject::ServeReadCurrent(VS_Record* row, LONG* position, LONG*) {
    if (row == nullptr || position == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    *position = position_;
    // The position has been written by now, so the client learns it even when no row stands there.
    const CursorRow* current = Current();
    if (current == nullptr) {
        return NoMoreRows(*session_);
    }
    FillRecord(*current, *row);
    return S_OK;
}

HRESULT CursorObject::ServeGetCurrentRecordId(LONG* recordId) {
    if (recordId == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    const CursorRow* current = Current();
    if (current == nullptr) {
        return NoMoreRows(*session_);
    }
    *recordId = current->recordId;
    return S_OK;
}

HRESULT CursorObject::ServeReadPrevious(VS_Record* row, LONG* position, LONG* rowCount) {
    if (row == nullptr || position == nullptr || rowCount == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    // Before the first row the move is refused and row is left alone, but position and row count
    // are still reported. Going back from position 0 asks for -1 and stays at 0.
    const HRESULT moved = MoveToLocked(position_ - 1);
    if (SUCCEEDED(moved)) {
        FillRecord(*Current(), *row);
    }
    *position = position_;
    *rowCount = static_cast<LONG>(rows_.size());
    return moved;
}

HRESULT CursorObject::ServeReadNext(VS_Record* row, LONG* position, LONG* rowCount) {
    if (row == nullptr || position == nullptr || rowCount == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    // On the last of five rows this asks for position 5, is refused and leaves the cursor at 4, so
    // repeated calls do not run further past the end.
    const HRESULT moved = MoveToLocked(position_ + 1);
    if (SUCCEEDED(moved)) {
        FillRecord(*Current(), *row);
    }
    *position = position_;
    *rowCount = static_cast<LONG>(rows_.size());
    return moved;
}

// A batch holds the rows from `first` that there are, at most `count`: a
// count beyond the rows costs nothing, and a batch from past the last row
// is empty.  The cursor moves to the batch's first row.
HRESULT CursorObject::ServeFetchBatch(LONG first, LONG count, VS_RecordVector* rows,
                                      LONG* windowStart, LONG* unused, LONG* returned) {
    if (rows == nullptr || windowStart == nullptr || returned == nullptr) {
        return E_POINTER;
    }
    if (first < 0 || count <= 0) {
        return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    // Both ends are cut to the rows there are. With ten rows, first 8 and count 5 give from 8 and
    // two rows; first 12 gives from 10, no rows and position 10, while the window start still
    // reports 12. Since from is at most the size, the subtraction below cannot wrap.
    const std::size_t from = std::min(static_cast<std::size_t>(first), rows_.size());
    const std::size_t taken = std::min(static_cast<std::size_t>(count), rows_.size() - from);
    rows->count = static_cast<ULONG>(taken);
    rows->data = TaskArray<VS_Record>(taken);
    for (std::size_t i = 0; i < taken; ++i) {
        FillRecord(rows_[from + i], rows->data[i]);
    }
    // A batch moves the server to its first row.  One that starts past the
    // last row leaves it at the end, so that a read there finds no row
    // instead of the row of an earlier batch.
    position_ = static_cast<LONG>(from);
    *windowStart = first;
    *returned = static_cast<LONG>(taken);
    if (unused != nullptr) {
        *unused = 0;
    }
    return S_OK;
}

HRESULT CursorObject::ServeGetRowCount(LONG* rowCount) {
    if (rowCount == nullptr) {
        return E_POINTER;
    }
    *rowCount = RowCount();
    return S_OK;
}

HRESULT CursorObject::ServeSetCurrentValues(const VS_StringVector* names,
                                            const VS_FieldValueVector* values) {
    if (!Readable(names) || !Readable(values) || names->count != values->count) {
        return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    HRESULT result = S_OK;
    const store::Class* cls = ChangeableClass(&result);
    if (cls == nullptr) {
        return result;
    }
    // The object is changed in its own class and the result is then read again, so the changed row
    // may move in the order or drop out. The cursor keeps its position number and may therefore
    // stand on another row afterwards.
    result = WriteValues(*session_, transaction_, *cls, Current()->recordId, *names, *values);
    return FAILED(result) ? result : Reload(columns_);
}

HRESULT CursorObject::ServeMoveFirst() {
    std::lock_guard<std::mutex> guard(mutex_);
    // The position is set to 0 even without rows, where it names no row and the call is refused.
    position_ = 0;
    return rows_.empty() ? NoMoreRows(*session_) : S_OK;
}

HRESULT CursorObject::ServeMoveNext() {
    std::lock_guard<std::mutex> guard(mutex_);
    return MoveToLocked(position_ + 1);
}

HRESULT CursorObject::ServeMovePrevious() {
    std::lock_guard<std::mutex> guard(mutex_);
    return MoveToLocked(position_ - 1);
}

HRESULT CursorObject::ServeMoveLast() {
    std::lock_guard<std::mutex> guard(mutex_);
    position_ = rows_.empty() ? 0 : static_cast<LONG>(rows_.size()) - 1;
    return rows_.empty() ? NoMoreRows(*session_) : S_OK;
}

HRESULT CursorObject::ServeMoveToRecord(LONG recordId, LONG* position) {
    if (position == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    // A record id that is none of the rows is where no row stands, as a
    // position past them is.
    const LONG found = IndexOf(recordId);
    if (found < 0) {
        return NoMoreRows(*session_);
    }
    position_ = found;
    *position = found;
    return S_OK;
}

HRESULT CursorObject::ServeMoveTo(LONG position) {
    std::lock_guard<std::mutex> guard(mutex_);
    return MoveToLocked(position);
}

HRESULT CursorObject::ServeMoveToFirstMatch(LPCOLESTR condition, LONG* position) {
    if (position == nullptr) {
        return E_POINTER;
    }
    if (!query_) {
        return session_->Answer(StatementRowsFixed());
    }
    // The condition is put to the store over the whole class in the cursor's transaction, not over
    // the cursor's own query. The ids that come back are then matched against the rows held here.
    CursorQuery match;
    match.cls = query_->cls;
    HRESULT result = AddFilter(*session_, condition, match);
    if (FAILED(result)) {
        return result;
    }
    KCString text = KCString(u"SELECT id FROM {:TrnName}.") + match.cls->name;
    if (!match.where.empty()) {
        text += KCString(u" WHERE ") + match.where;
    }
    std::vector<BoundParam> params{Text(u"TrnName", transaction_)};
    params.insert(params.end(), match.params.begin(), match.params.end());
    const StoreResult found = session_->Run(text, std::move(params));
    if (found.Failed()) {
        return ResultOf(found.error);
    }
    std::set<LONG> ids;
    for (const auto& row : found.rows) {
        ids.insert(WordOf(row[0]));
    }
    std::lock_guard<std::mutex> guard(mutex_);
    // The search runs in the cursor's order from its first row, whatever the current position. If
    // the store finds ids 7 and 3 and the rows are 5, 3, 7, the cursor moves to position 1.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (ids.count(rows_[i].recordId) != 0) {
            position_ = static_cast<LONG>(i);
            *position = position_;
            return S_OK;
        }
    }
    return NoMoreRows(*session_);
}

// The new object is of the table's class, else of the cursor's; whether the
// cursor's query finds it is the query's to say.
HRESULT CursorObject::ServeInsertRow(const VS_StringVector* names,
                                     const VS_FieldValueVector* values, IKvsTable* table,
                                     LONG* newRecordId, LONG* extra1, LONG* extra2) {
    if (newRecordId == nullptr) {
        return E_POINTER;
    }
    if (!Readable(names) || !Readable(values) || names->count != values->count) {
        return E_INVALIDARG;
    }
    if (!query_) {
        return session_->Answer(StatementRowsFixed());
    }
    // A table names the class of the new object, which lets a cursor over a base class insert a
    // descendant's; without a table the query's class is used.
    const store::Class* cls =
        table == nullptr ? query_->cls : ClassOfTable(Context().GetSchema(), table);
    if (cls == nullptr || cls->system) {
        return session_->Answer(ForeignTable());
    }
    std::lock_guard<std::mutex> guard(mutex_);
    LONG id = -1;
    const HRESULT made = MakeObject(*session_, transaction_, *cls, *names, *values, &id);
    if (FAILED(made)) {
        return made;
    }
    // A row inserted through a child cursor is one of its parent's: without
    // the link it would fall out of the cursor's own rows.
    if (query_->link != nullptr) {
        const HRESULT linked = LinkToParent(*session_, Context().GetSchema(), transaction_,
                                            *query_->parent, *query_->link, query_->parentId, id);
        // An object that could not be linked is removed again, so a failed insertion through a
        // child cursor does not leave it behind as a stray. The link's failure is what the client
        // is told.
        if (FAILED(linked)) {
            DropObject(*session_, transaction_, *cls, id);
            return linked;
        }
    }
    *newRecordId = id;
    // The new id has been handed over before the rows are read again, so the client has it even if
    // that reading fails. The cursor does not move to the new row.
    for (LONG* extra : {extra1, extra2}) {
        if (extra != nullptr) {
            *extra = 0;
        }
    }
    return Reload(columns_);
}

HRESULT CursorObject::ServeDeleteCurrent() {
    std::lock_guard<std::mutex> guard(mutex_);
    HRESULT result = S_OK;
    const store::Class* cls = ChangeableClass(&result);
    if (cls == nullptr) {
        return result;
    }
    // The current row's id has to be read before Reload, which replaces the rows. The deletion
    // names the object's own class, as found by ChangeableClass.
    const StoreResult deleted = session_->Run(
        KCString(u"DELETE FROM {:TrnName}.") + cls->name + KCString(u" WHERE id = :ObjID"),
        {Text(u"TrnName", transaction_), Number(u"ObjID", Current()->recordId)});
    if (deleted.Failed()) {
        return ResultOf(deleted.error);
    }
    // No affected row means that the object had gone since the rows were read. After a deletion
    // the position number stays: with rows A, B, C and the cursor on B it then stands on C, and
    // after deleting C, the last, it stands on no row.
    return deleted.rowsAffected == 0
               ? session_->Answer(store::NoSuchObject(Current()->recordId, transaction_))
               : Reload(columns_);
}

HRESULT CursorObject::ServeCompareRecords(LONG recordId1, LONG recordId2, LONG* comparison) {
    if (comparison == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    // The order compared is that of the rows in the cursor, not of the ids. With rows 9, 4 the
    // record 9 comes before 4 and the answer is 1. If both are missing, the first is the one named
    // in the refusal.
    const LONG first = IndexOf(recordId1);
    const LONG second = IndexOf(recordId2);
    if (first < 0 || second < 0) {
        return session_->Answer(NotInCursor(first < 0 ? recordId1 : recordId2));
    }
    // The client's comparison codes: 1 before, 2 the same, 3 after.
    *comparison = first < second ? 1 : first > second ? 3 : 2;
    return S_OK;
}

}  // namespace standin::dcom
