/*
 * Runs a server cursor over COM and hands its rows out as RecordInfo. In window mode moves change
 * only position_, and rows come from a batch held in window_ that LoadBatchRecords replaces when
 * the position leaves it; otherwise each move or read is a call to the server. Step and Goto put
 * position_ back when a move fails. Changes to rows drop the window and the known row count, and
 * in window mode the server is first brought to the client's position. Each constructor ends in
 * FinalInit, which registers the cursor only if there is a server cursor behind it.
 */
#include "cursor/APICursor_COM.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "NXArgumentRanges.h"
#include "core/ComInArrays.h"
#include "cursor/CursorRequest.h"
#include "object/APIDBObject_COM.h"
#include "object/ComValueConversion.h"
#include "object/RegisteredConditions.h"
#include "records/VSRecords.h"
#include "registry/APIManager.h"
#include "registry/Shared.h"
#include "server/ComErrors.h"
#include "session/APISession_COM.h"
#include "transaction/APITransaction_COM.h"

namespace {

constexpr LONG kLongMax = std::numeric_limits<LONG>::max();
constexpr LONG kLongMin = std::numeric_limits<LONG>::min();
// This code is positive, unlike the others here, yet it still counts as a failed move: callers
// compare with 0, so the old position comes back.
constexpr int kNoMoreRows = 1011;
constexpr int kBeforeFirstRow = -4;
// InsertNew's answer when the server made the row but the cursor could not be placed on it.
constexpr int kInsertedRowUnreachable = -11;
constexpr int kUnknownClass = -2;

// A null transaction gives a null session, so callers need to test only the result.
KCSmartPtr<APISession_COM> SessionOf(const KCSmartPtr<APITransaction_COM>& transaction) {
    return transaction ? transaction->GetSessionObj() : nullptr;
}

// The table interface of a class the session knows; null for any other
// class, which the server then answers.
com::Ptr<IKvsTable> TableOf(const KCSmartPtr<APITransaction_COM>& transaction,
                            const KCString& className) {
    const KCSmartPtr<APISession_COM> session = SessionOf(transaction);
    return session ? session->FindTable(className) : nullptr;
}

// The names and values of a change, built in `pool`; the conditions that the
// values name are released when `conditions` goes, after the call.
struct FieldList {
    // The members are set up in the order of their declaration, so `names` must stay declared
    // before `converted`, which takes its size from it. Null `values` give empty lists whatever
    // `count` says.
    FieldList(const RecordFieldEx* values, ULONG count, TempMemoryPool& pool)
        : conditions(RegisteredConditions::Instance(), ComConditionList::Release::AfterCall),
          names(values != nullptr ? count : 0),
          converted(names.size()) {
        // The names are allocated in the caller's pool, so the pool must be declared before the
        // list and outlive it. The flags only ever go from true to false: one bad value among many
        // refuses the whole change.
        for (std::size_t i = 0; i < names.size(); ++i) {
            names[i] = pool.AllocateString(values[i].name);
            named &= !ComNamesNothing(values[i].name);
            sendable &= ConvertValueIntoCOM(converted[i], values[i].type, values[i].value,
                                            &conditions, &values[i].length, pool);
        }
    }
    // The vectors returned here and by Values point into this list's arrays and copy nothing, so
    // the list must stay alive until the server call returns.
    VS_StringVector Names() { return {static_cast<ULONG>(names.size()), names.data()}; }
    VS_FieldValueVector Values() {
        return {static_cast<ULONG>(converted.size()), converted.data()};
    }

    ComConditionList conditions;
    std::vector<OLECHAR*> names;
    std::vector<_VS_FieldValue> converted;
    // False when a value cannot be sent: the change is then refused.
    bool sendable = true;
    // False when a value has no name: the change is then refused, rather
    // than made without it.
    bool named = true;
};

}  // namespace

// Opens a cursor over a class. A failure does not throw: it stores the cursor's last error and
// leaves the object without a handle, so IsValid() is false. A missing transaction takes the same
// path with CO_E_OBJNOTCONNECTED.
APICursor_COM::APICursor_COM(NXTRNHDL_HDLS* transactionH, const KCString& tableName,
                             std::vector<KCString> fieldNames, const KCString& indexName,
                             NXSORTHDL_HDLS* sort)
    : APICursor(transactionH, tableName, std::move(fieldNames), indexName) {
    const KCSmartPtr<APITransaction_COM> transaction = GetTrnObj();
    const com::Ptr<IKvsTable> table = TableOf(transaction, tableName);
    const CursorRequest requests(GetFieldNames(), sort);
    const VS_CursorSpec request = requests.ForClass(indexName);
    const com::Ptr<IKvsTransaction> server = transaction ? transaction->GetPtr() : nullptr;
    com::Ptr<IKvsCursor> opened;
    const HRESULT hr =
        server ? ObjectResult(server->OpenCursor(table.Get(), &request, &rowCount_, opened.Out()),
                              opened)
               : CO_E_OBJNOTCONNECTED;
    cursor_ = opened.Get();
    if (FAILED(hr)) {
        Shared::Instance().SetLastError(ComLastError::Cursor, MapResult(hr));
    }
    FinalInit();
}

// Wraps a cursor that the server has already opened. The index name comes before the table name
// here, the other way round than in the base class; both are KCString, so swapped arguments would
// still compile.
APICursor_COM::APICursor_COM(NXTRNHDL_HDLS* transactionH, IKvsCursor* cursor,
                             const KCString& indexName, const KCString& tableName,
                             std::vector<KCString> fieldNames, LONG rowCount)
    : APICursor(transactionH, tableName, std::move(fieldNames), indexName) {
    cursor_ = cursor;
    rowCount_ = rowCount;
    FinalInit();
}

// Opens the server's cursor before any object is made, so a failure returns null and registers
// nothing. The last error is stored on success too and replaces an earlier code.
KCSmartPtr<APICursor_COM> APICursor_COM::OpenChild(NXTRNHDL_HDLS* transactionH, LONG parentId,
                                                   const KCString& indexName,
                                                   const KCString& tableName,
                                                   std::vector<KCString> fieldNames,
                                                   NXSORTHDL_HDLS* sort) {
    const KCSmartPtr<APITransaction_COM> transaction =
        ::GetAPIObject<APITransaction_COM>(transactionH);
    const CursorRequest requests(fieldNames, sort);
    const VS_ChildCursorSpec request = requests.ForChild(tableName);
    const com::Ptr<IKvsTransaction> server = transaction ? transaction->GetPtr() : nullptr;
    com::Ptr<IKvsCursor> opened;
    LONG rowCount = 0;
    const HRESULT hr =
        server ? ObjectResult(server->OpenChildCursor(parentId, indexName.c_str(), &request,
                                                      &rowCount, opened.Out()),
                              opened)
               : CO_E_OBJNOTCONNECTED;
    Shared::Instance().SetLastError(ComLastError::Cursor, MapResult(hr));
    if (!opened) {
        return nullptr;
    }
    // The names are moved away only now, after the call that used the request built from them.
    KCSmartPtr<APICursor_COM> made(new APICursor_COM(transactionH, opened.Get(), indexName,
                                                     tableName, std::move(fieldNames), rowCount));
    APIManager_COM::Instance().SetApiMgrP(*made);
    return made;
}

// Here the caller knows neither table nor fields, so the server is asked for both. If it cannot
// tell, the code is stored as the last error, but the cursor is still registered, with an empty
// field list.
APICursor_COM::APICursor_COM(NXTRNHDL_HDLS* transaction, IKvsCursor* cursor)
    : APICursor(transaction, KCString(), {}, KCString()) {
    cursor_ = cursor;
    if (cursor != nullptr) {
        ComRetVal<VS_FieldInfoVector> fields;
        ComStringRetVal table;
        const int code = MapResult(cursor->GetFieldInfos(fields.Out(), table.Out()));
        if (code != 0) {
            Shared::Instance().SetLastError(ComLastError::Cursor, code);
        } else {
            if (table.Get() != nullptr) {
                SetTableName(KCString(table.Get()));
            }
            std::vector<KCString> names;
            // A count without data behind it is read as no fields.
            for (ULONG i = 0; fields.Get().data != nullptr && i < fields.Get().count; ++i) {
                names.emplace_back(fields.Get().data[i].name);
            }
            SetFieldNames(std::move(names));
        }
    }
    FinalInit();
}

APICursor_COM::~APICursor_COM() = default;

// Looks the transaction up by handle on each use. The cursor holds no reference that would keep it
// alive, so the result is null once the handle is gone, and callers must test it.
KCSmartPtr<APITransaction_COM> APICursor_COM::GetTrnObj() const {
    return ::GetAPIObject<APITransaction_COM>(GetTransactionHandle());
}

// Without an interface the handle stays null, which is how a failed opening shows. The handle must
// be set before MarkAsValid, which registers the cursor under it.
void APICursor_COM::FinalInit() {
    if (!cursor_.HasInterface()) {
        return;
    }
    SetHandle(NewComHandle<NXCURHDL_HDLS>());
    MarkAsValid();
}

// The held rows carry values of the old field list, so they go before the server is asked, even if
// it then refuses. The names change only when it accepts.
int APICursor_COM::ChangeFieldList(const std::vector<KCString>& names) {
    window_.Drop();
    DropCurrentRow();
    std::vector<OLECHAR*> texts = PointersTo(names);
    const VS_StringVector vector{static_cast<ULONG>(texts.size()), texts.data()};
    const int code =
        MapResult(cursor_.Call([&](IKvsCursor& c) { return c.ChangeFieldList(&vector); }));
    if (code == 0) {
        SetFieldNames(names);
        // GetFieldDescriptions asks the server whenever this list is empty, so clearing it makes
        // the next call fetch the new fields.
        descriptions_.clear();
        descriptionTexts_.clear();
    }
    return code;
}

// The session is needed only to decode a new answer; descriptions already held are returned
// without one. A failed call leaves the list empty, so the next call asks again.
const FieldInfo* APICursor_COM::GetFieldDescriptions(UINT& count) {
    const KCSmartPtr<APISession_COM> session = SessionOf(GetTrnObj());
    if (descriptions_.empty() && session) {
        ComRetVal<VS_FieldInfoVector> fields;
        ComStringRetVal table;
        if (MapResult(cursor_.Call(
                [&](IKvsCursor& c) { return c.GetFieldInfos(fields.Out(), table.Out()); })) == 0) {
            session->DecodeFieldDescription(descriptions_, descriptionTexts_, fields.Get(),
                                            KCString());
        }
    }
    count = static_cast<UINT>(descriptions_.size());
    return descriptions_.empty() ? nullptr : descriptions_.data();
}

// A row held in the window is turned into an object directly; any other is opened by its record
// id.
KCSmartPtr<APIDBObject> APICursor_COM::GetCurrentObjectPtr() {
    const KCSmartPtr<APITransaction_COM> transaction = GetTrnObj();
    LONG recordId = -1;
    LONG classId = -1;
    if (!transaction || GetCurrentRecordID(recordId, classId) != 0 || recordId == -1) {
        return nullptr;
    }
    KCSmartPtr<APIDBObject_COM> object;
    if (InWindowMode() && window_.Holds(position_)) {
        const KCSmartPtr<APISession_COM> session = SessionOf(transaction);
        const NXChar* className =
            session && classId != -1 ? session->GetClassNameW(classId) : nullptr;
        object = APIDBObject_COM::FromRow(transaction.get(),
                                          className != nullptr ? KCString(className) : KCString(),
                                          window_.RowAt(position_), GetFieldNames());
    } else {
        object = APIDBObject_COM::Open(transaction.get(), recordId);
    }
    // An object without a handle could not be set up and is dropped here.
    if (object->GetHandle() == nullptr) {
        return nullptr;
    }
    return object.get();
}

// Loads the batch for the position if needed and, when a record is given, copies the row into it.
// A position below 0 is refused without asking the server: GotoPrevious on row 0 tries -1, gets
// -4, and Step returns to 0. A result of 0 does not prove that the window holds the position,
// since a batch may come back short.
int APICursor_COM::CheckCacheBound(RecordInfo* record) {
    int result = 0;
    if (!window_.Holds(position_)) {
        result = position_ < 0 ? kBeforeFirstRow : LoadBatchRecords();
    }
    if (record != nullptr && result == 0) {
        result = GetCurrentValues(*record);
    }
    return result;
}

int APICursor_COM::LoadBatchRecords() {
    // The direction is judged against the old window, so this must be read before the window is
    // replaced.
    const bool backward = position_ < window_.GetStart();
    if (window_.Holds(position_)) {
        return 0;
    }
    if (!InWindowMode()) {
        window_.Drop();
        return 0;
    }
    // A fetch size beyond the server's range asks for as many rows as it can
    // name; the window holds only the rows that come back.
    const LONG size = static_cast<LONG>(std::min<ULONG>(fetchSize_, kLongMax));
    // Reached moving forward the window begins at the current row; reached
    // moving backward it ends there.
    LONG first = position_;
    // With a fetch size of 10, position 25 gives 25 - 10 + 1 = 16, a batch of rows 16 to 25.
    // Position 4 is below 10, so the batch starts at 0 instead of at a negative row.
    if (backward) {
        first = position_ < size ? 0 : position_ - size + 1;
    }
    ComRetVal<VS_RecordVector> rows;
    LONG start = 0;
    LONG unused = 0;
    LONG returned = 0;
    const int code = MapResult(cursor_.Call([&](IKvsCursor& c) {
        return c.FetchBatch(first, size, rows.Out(), &start, &unused, &returned);
    }));
    // An error drops the old rows, unlike the end of the rows below, so later reads have to ask
    // the server again.
    if (code != 0) {
        window_.Drop();
        return code;
    }
    if (RecordWindow::RowsIn(rows.Get(), returned) == 0) {
        // No row from the position on: the end of the rows, as a move past
        // the last row answers in one-call mode and on the SQL road.  The
        // window stays, so that the move that fails leaves the cursor on a
        // row it can still read.
        return kNoMoreRows;
    }
    // The window is placed where the server says the batch starts, which need not be the row asked
    // for.
    window_.Hold(rows.Get(), start, returned);
    return 0;
}

// Returns a position in the cursor's rows that can be passed to Goto, not an index into the
// window; -1 means the record is not held.
LONG APICursor_COM::FindIDInCache(LONG recordId) const {
    return InWindowMode() ? window_.Find(recordId) : -1;
}

// Moves the position by `step`, runs `move` and restores the old position if it fails. The sum is
// made in long long, so one step past the largest LONG is seen and answered with 1011 instead of
// overflowing.
template <class Move>
int APICursor_COM::Step(int step, Move&& move) {
    const LONG old = position_;
    const long long next = static_cast<long long>(position_) + step;
    if (next > kLongMax) {
        return kNoMoreRows;
    }
    if (next < kLongMin) {
        return kBeforeFirstRow;
    }
    // The new position is stored before the move runs because CheckCacheBound reads it from there.
    // A move may also write position_ itself, as ReadStep's do, and on success that value stays.
    position_ = static_cast<LONG>(next);
    const int result = move();
    if (result != 0) {
        position_ = old;
    }
    return result;
}

int APICursor_COM::GotoFirst() {
    position_ = 0;
    return InWindowMode() ? CheckCacheBound(nullptr)
                          : MapResult(cursor_.Call([](IKvsCursor& c) { return c.MoveFirst(); }));
}

int APICursor_COM::GotoNext() {
    if (!InWindowMode()) {
        return Step(
            1, [&] { return MapResult(cursor_.Call([](IKvsCursor& c) { return c.MoveNext(); })); });
    }
    return Step(1, [&] {
        // A row count of 0 means unknown, and then only the fetch can find the end. With 3 rows
        // and position 2, the step to 3 is refused here without a call to the server.
        if (rowCount_ != 0 && position_ >= rowCount_) {
            return kNoMoreRows;
        }
        return CheckCacheBound(nullptr);
    });
}

int APICursor_COM::GotoPrevious() {
    if (!InWindowMode()) {
        return Step(-1, [&] {
            return MapResult(cursor_.Call([](IKvsCursor& c) { return c.MovePrevious(); }));
        });
    }
    return Step(-1, [&] { return CheckCacheBound(nullptr); });
}

int APICursor_COM::GotoLast() {
    LONG count = 0;
    GetCount(count);
    // Positions count from 0, so 7 rows put the cursor on position 6; no rows put it on 0.
    position_ = count > 0 ? count - 1 : 0;
    return InWindowMode() ? CheckCacheBound(nullptr)
                          : MapResult(cursor_.Call([](IKvsCursor& c) { return c.MoveLast(); }));
}

int APICursor_COM::Goto(LONG position) {
    const LONG old = position_;
    position_ = position;
    const int result =
        InWindowMode() ? CheckCacheBound(nullptr)
                       : MapResult(cursor_.Call([&](IKvsCursor& c) { return c.MoveTo(position); }));
    if (result != 0) {
        position_ = old;
    }
    return result;
}

// A record in the window is reached through its position. Otherwise the server searches and
// reports where the record lies, and position_ changes only if it was found.
int APICursor_COM::GotoRecord(LONG recordId) {
    const LONG cached = FindIDInCache(recordId);
    if (cached != -1) {
        return Goto(cached);
    }
    LONG position = position_;
    const int code =
        MapResult(cursor_.Call([&](IKvsCursor& c) { return c.MoveToRecord(recordId, &position); }));
    if (code == 0) {
        position_ = position;
    }
    return code;
}

int APICursor_COM::GotoFirstMatch(const KCString& nativeCondition) {
    LONG position = 0;
    const int code = MapResult(cursor_.Call(
        [&](IKvsCursor& c) { return c.MoveToFirstMatch(nativeCondition.c_str(), &position); }));
    if (code == 0 && Goto(position) == 0) {
        // The values are not used. The read is made for its effect on the cursor: it fills the
        // current row and, for a row outside the window, takes the position from the server.
        RecordInfo unused{};
        GetCurrentValues(unused);
    }
    return code;
}

int APICursor_COM::GetCount(LONG& count) {
    int code = 0;
    // Methods that change rows set the count to 0 to have it asked again. A cursor that really has
    // no rows is therefore asked on every call.
    if (rowCount_ == 0) {
        code = MapResult(cursor_.Call([&](IKvsCursor& c) { return c.GetRowCount(&rowCount_); }));
    }
    count = rowCount_;
    return code;
}

int APICursor_COM::GetCurrentRecordID(LONG& recordId) {
    LONG classId = -1;
    return GetCurrentRecordID(recordId, classId);
}

// The class id is known only for a row in the window. When the record id comes from the server's
// current row, `classId` stays -1.
int APICursor_COM::GetCurrentRecordID(LONG& recordId, LONG& classId) {
    classId = -1;
    if (InWindowMode()) {
        const int code = CheckCacheBound(nullptr);
        if (code != 0) {
            return code;
        }
        // A batch that came back short of the position leaves the row to
        // the server.
        if (window_.Holds(position_)) {
            recordId = window_.RowAt(position_).recordId;
            classId = window_.RowAt(position_).classId;
            return 0;
        }
    }
    return MapResult(cursor_.Call([&](IKvsCursor& c) { return c.GetCurrentRecordId(&recordId); }));
}

// A row outside the window is read from the server, which also writes the position it stands on
// into position_. On failure `record` is left as it was.
int APICursor_COM::GetCurrentValues(RecordInfo& record) {
    if (window_.Holds(position_)) {
        CopyIntoRecordInfo(record, window_.RowAt(position_));
        return 0;
    }
    window_.Drop();
    ComRetVal<VS_Record> row;
    LONG unused = 0;
    const int code = MapResult(
        cursor_.Call([&](IKvsCursor& c) { return c.ReadCurrent(row.Out(), &position_, &unused); }));
    if (code == 0) {
        CopyIntoRecordInfo(record, row.Get());
    }
    return code;
}

int APICursor_COM::GetNext(RecordInfo& record) {
    return ReadStep(1, record);
}

int APICursor_COM::GetPrevious(RecordInfo& record) {
    return ReadStep(-1, record);
}

int APICursor_COM::ReadStep(int step, RecordInfo& record) {
    if (InWindowMode()) {
        return Step(step, [&] { return CheckCacheBound(&record); });
    }
    // Outside window mode one server call both moves and reads. The server fills in the position
    // and the row count; if the call fails, Step puts the old position back.
    return Step(step, [&] {
        ComRetVal<VS_Record> row;
        const int code = MapResult(cursor_.Call([&](IKvsCursor& c) {
            return step > 0 ? c.ReadNext(row.Out(), &position_, &rowCount_)
                            : c.ReadPrevious(row.Out(), &position_, &rowCount_);
        }));
        if (code == 0) {
            CopyIntoRecordInfo(record, row.Get());
        }
        return code;
    });
}

NXCompare APICursor_COM::IDCompare(LONG recordId1, LONG recordId2) {
    if (recordId1 == recordId2) {
        return NXCMP_SAME;
    }
    // Two records in the window are compared by position without a call: 12 and 15 give
    // NXCMP_BEFORE. If either is missing there, the server decides.
    const LONG first = FindIDInCache(recordId1);
    const LONG second = FindIDInCache(recordId2);
    if (first != -1 && second != -1) {
        return first < second ? NXCMP_BEFORE : NXCMP_AFTER;
    }
    // This stays the answer if the call does not fill it in.
    LONG comparison = NXCMP_NOT_COMPARABLE;
    cursor_.Call(
        [&](IKvsCursor& c) { return c.CompareRecords(recordId1, recordId2, &comparison); });
    return static_cast<NXCompare>(comparison);
}

// Moves within the window do not reach the server, so its cursor can stand on another row. The
// Goto runs with a fetch size of 1, and the caller's size is restored whether or not it succeeds.
int APICursor_COM::MoveServerToPosition() {
    const ULONG fetchSize = fetchSize_;
    fetchSize_ = 1;
    const int code = Goto(position_);
    fetchSize_ = fetchSize;
    return code;
}

// The server deletes the row its own cursor stands on, so in window mode it must be moved there
// first. Rows behind the deleted one shift, which makes both the held rows and the count stale.
int APICursor_COM::DeleteCurrent() {
    if (InWindowMode()) {
        MoveServerToPosition();
    }
    window_.Drop();
    rowCount_ = 0;
    return MapResult(cursor_.Call([](IKvsCursor& c) { return c.DeleteCurrent(); }));
}

int APICursor_COM::SetCurrentValues(const RecordFieldEx* values, ULONG count) {
    // The pool is declared before the list so that it is destroyed after it and the names stay
    // readable during the call.
    TempMemoryPool pool;
    FieldList list(values, count, pool);
    // Names are tested first, so a change with both a nameless and an unsendable value answers
    // NXRC_UNDEFINED_ERROR.
    if (!list.named) {
        return NXRC_UNDEFINED_ERROR;
    }
    if (!list.sendable) {
        return NXRC_INVALID_ARGUMENT;
    }
    // The record id is read before the window is dropped and the row changed, so that the cursor
    // can find the same record again if the change moved it.
    LONG recordId = -1;
    if (GetCurrentRecordID(recordId) != 0) {
        recordId = -1;
    }
    if (InWindowMode()) {
        window_.Drop();
        rowCount_ = 0;
        MoveServerToPosition();
    }
    const VS_StringVector names = list.Names();
    const VS_FieldValueVector converted = list.Values();
    const int code = MapResult(
        cursor_.Call([&](IKvsCursor& c) { return c.SetCurrentValues(&names, &converted); }));
    // After a successful change the cursor tries the record, then its old position, then the first
    // row. The caller gets the code of the change itself, whatever these moves answer.
    if (code == 0 && GotoRecord(recordId) != 0 && Goto(position_) != 0) {
        GotoFirst();
    }
    return code;
}

int APICursor_COM::InsertNew(LONG& newRecordId, const RecordFieldEx* values, ULONG count,
                             const KCString& className) {
    // No record id until the server has made the object: a refused insert
    // answers 0, as over SQL.
    newRecordId = 0;
    const bool named = !className.empty() && !className.IsNull();
    const com::Ptr<IKvsTable> table = named ? TableOf(GetTrnObj(), className) : nullptr;
    // No table tells the server to make an object of the cursor's own class:
    // a class the session does not know must not end up as one.
    if (named && !table) {
        return kUnknownClass;
    }
    TempMemoryPool pool;
    FieldList list(values, count, pool);
    if (!list.named) {
        return NXRC_UNDEFINED_ERROR;
    }
    if (!list.sendable) {
        return NXRC_INVALID_ARGUMENT;
    }
    const VS_StringVector names = list.Names();
    const VS_FieldValueVector converted = list.Values();
    // The refusals above return before this point, so a refused insert keeps the window and the
    // count. From here on the rows may change.
    window_.Drop();
    rowCount_ = 0;
    // Starting at -1 lets the check below notice a call that succeeds without reporting an id.
    LONG made = -1;
    LONG extra1 = 0;
    LONG extra2 = 0;
    const int code = MapResult(cursor_.Call([&](IKvsCursor& c) {
        return c.InsertRow(&names, &converted, table.Get(), &made, &extra1, &extra2);
    }));
    if (code != 0) {
        return code;
    }
    // The id is handed out before the cursor is moved, so the caller has it even when the answer
    // is -11.
    newRecordId = made;
    // The server keeps the new row either way; only the cursor's place in
    // its rows is lost.
    if (made == -1 || GotoRecord(made) != 0) {
        GotoFirst();
        return kInsertedRowUnreachable;
    }
    return 0;
}

// A size outside the allowed range leaves the old one in force. Rows already held stay; the new
// size counts from the next batch.
int APICursor_COM::SetCacheSize(ULONG fetchSize) {
    if (!nxranges::IsFetchWindow(fetchSize)) {
        return NXRC_UNDEFINED_ERROR;
    }
    fetchSize_ = fetchSize;
    return 0;
}

// Converted values may point at texts in the pool, so both are cleared together. Any RecordInfo
// filled earlier is invalid from here on.
void APICursor_COM::DropCurrentRow() {
    currentRow_.clear();
    rowPool_.FreeAll();
}

void APICursor_COM::CopyIntoRecordInfo(RecordInfo& record, const VS_Record& row) {
    DropCurrentRow();
    const ULONG count = row.values.data != nullptr ? row.values.count : 0;
    // The vector gets its full size before the loop, and its address is handed out only at the
    // end, since resizing may move the fields. The record borrows this memory until the next read.
    currentRow_.resize(count);
    for (ULONG i = 0; i < count; ++i) {
        ConvertCOMValueToAPI(currentRow_[i], row.values.data[i], rowPool_);
    }
    record.recordId = row.recordId;
    record.fieldCount = count;
    record.fields = currentRow_.empty() ? nullptr : currentRow_.data();
}
