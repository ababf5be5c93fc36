/*
 * Opens a client-API cursor over a class or over an object's links, and makes a framework object
 * from each row a move reaches. Both constructors go through Open, which flushes batched work,
 * builds the sort handle, chooses the fields and creates the cursor. vGetNext and Goto move the
 * cursor and hand the code to SkipUnloaded, which calls LoadObject until a row is taken into
 * current_. When no cursor was opened, cursor_ stays null and the moves answer with refused_. A
 * move that takes no row leaves current_ as it was.
 */
#include "VantIterator.h"

#include <algorithm>

#include "NXApi.h"
#include "VantAdapter.h"
#include "VantAttribute.h"
#include "VantClass.h"
#include "VantConnection.h"
#include "VantObject.h"
#include "VantOutOfMemory.h"
#include "VantTransaction.h"
#include "ZTXAdapter.h"
#include "ZTXStatusHelpers.h"

namespace {

constexpr char16_t kIteratorSource[] = u"VantIterator";
constexpr char16_t kSortSeparators[] = u",; ";

}  // namespace

// Parent 0 with an empty link name makes Open read the whole class instead of a link.
VantIterator::VantIterator(VantClass& iteratedClass, const ZTXString& condition,
                           const ZTXString& orderBy, unsigned fetchSize)
    : ZTXInternalIterator(&iteratedClass) {
    Open(0, ZTXString(), condition, orderBy, fetchSize);
}

VantIterator::VantIterator(VantClass& iteratedClass, LONG parentId, const ZTXString& linkName,
                           const ZTXString& condition, const ZTXString& orderBy, unsigned fetchSize)
    : ZTXInternalIterator(&iteratedClass) {
    Open(parentId, linkName, condition, orderBy, fetchSize);
}

VantIterator::~VantIterator() {
    if (cursor_ != nullptr) {
        NXReleaseCursor(cursor_);
    }
}

// The constructors take a VantClass and hand it to the base, so the cast down needs no check.
VantClass& VantIterator::Class() const {
    return static_cast<VantClass&>(*GetClassP());
}

// Null when the class has no connection or one of another kind, so callers test the result before
// using it.
const VantConnection* VantIterator::Connection() const {
    return dynamic_cast<const VantConnection*>(Class().GetConnection());
}

ZTXStatus VantIterator::Failure(unsigned line, int code, ZTX::StatusType type) const {
    const VantConnection* connection = Connection();
    if (connection != nullptr) {
        return VantAdapter::AnalyseError(*connection, kIteratorSource, line, code, 3020, type);
    }
    // The connection is gone, and with it the session that words codes;
    // the client API may still know the text of its own.
    ZTXStatus status = ZTXErrorCondition(type, 3020, kIteratorSource, line, u"");
    const NXChar* text = NXFormatMessage(nullptr, code, 1);
    if (text != nullptr && text[0] != u'\0') {
        status.SetContext(u"ErrorMessage", ZTXData(text, ZTX::kCopy));
    }
    status.SetContext(u"ErrorCode", ZTXData(code));
    return status;
}

ZTXStatus VantIterator::CursorFailure(const VantConnection& connection,
                                      const VantConnection::FailureWatch& watch,
                                      const char16_t* source, unsigned line, ZTX::StatusType type) {
    // The call names no cursor, so this has to run before another cursor is tried.
    const int code = NXGetLastCursorError();
    // A cursor that did not open is no success, even when the client API
    // kept no code for it.
    ZTXStatus failure = VantAdapter::AnalyseError(
        connection, source, line, code != 0 ? code : NXRC_UNDEFINED_ERROR, 3020, type);
    return VantAdapter::WithCause(failure, watch.Failure());
}

void VantIterator::Open(LONG parentId, const ZTXString& linkName, const ZTXString& condition,
                        const ZTXString& orderBy, unsigned fetchSize) {
    const VantConnection* connection = Connection();
    if (connection == nullptr) {
        refused_ = ZTXError(kIteratorSource, __LINE__, 3018);
        ZTXAdapter::gAddError(refused_);
        return;
    }
    VantClass& cls = Class();
    // Batched work on the class is flushed before the cursor opens, or the rows would be read
    // without it.
    if (VantTransaction* transaction = connection->CurrentVantTransactionP()) {
        transaction->FlushBatch(&cls);
    }
    // A null sort handle alone does not mean refusal, since it is also the answer for no condition
    // and no order. Only refused_ tells the two apart.
    NXSORTHDL_HDLS* sort = GetSortHandle(condition, orderBy, refused_);
    if (!refused_.IsSuccess()) {
        ZTXAdapter::gAddError(refused_);
        return;
    }
    NXTRNHDL_HDLS* trn = connection->GetReadTrnHandle();
    // Objects that cache their values take them all from the rows, rather
    // than ask for them one by one.
    wholeRows_ = connection->GetBufferingMode() != VantConnection::kDirect;
    // The list and its count must come from the same choice. wholeRows_ also decides below where
    // the class id stands, and goes with each row to its VantObject.
    const NXChar* const* fields = wholeRows_ ? cls.GetRowList() : cls.GetFetchList();
    const unsigned fieldCount = wholeRows_ ? cls.GetRowCount() : cls.GetFetchCount();
    // Taken before the cursor is created, so that a change made while it opens lies after the
    // mark.
    openMark_ = connection->GetChanges().Now();
    // A class read on its own has no descendents to find a row's class
    // among: its rows' classes are found by name, as the connection's.
    const int classOrder = cls.GetAttributeOrder(u"cls");
    const VantAttribute* classId =
        classOrder >= 0 && connection->GetClassP(cls.GetName(), false) == &cls
            ? cls.GetVantAttribute(static_cast<unsigned>(classOrder))
            : nullptr;
    // The id's place depends on the list read: its value ordinal in the row list, its fetch index
    // in the fetch list. Without a class id classField_ stays -1, and LoadObject finds each row's
    // class by name.
    if (classId != nullptr) {
        classField_ = wholeRows_ ? classId->GetValueOrdinal() : classId->GetFetchIndex();
    }
    const VantConnection::FailureWatch watch;
    cursor_ = linkName.empty() && parentId == 0
                  ? NXCreateCursor(trn, cls.GetTableName().c_str(), fields, fieldCount, u"", sort)
                  : NXCreateChildCursor(parentId, trn, linkName.c_str(), cls.GetTableName().c_str(),
                                        fields, fieldCount, sort);
    if (cursor_ != nullptr) {
        NXSetFetchBuffer(cursor_, fetchSize != 0 ? fetchSize : kDefaultFetchSize);
        vReset();
    } else {
        // The failure is worded twice: as an error for the global list, and as a fatal status that
        // later moves return.
        ZTXAdapter::gAddError(
            CursorFailure(*connection, watch, kIteratorSource, __LINE__, ZTX::kError));
        // Every move says why there are no rows.
        refused_ = CursorFailure(*connection, watch, kIteratorSource, __LINE__, ZTX::kFatal);
    }
    // Released whether or not the cursor opened, as only its creation uses the handle.
    NXReleaseSortHandle(sort);
}

// The caller releases the handle it gets. The filter is released here only when no sort handle
// could be made to take it; once it is set on one, this method leaves it alone.
NXSORTHDL_HDLS* VantIterator::GetSortHandle(const ZTXString& condition, const ZTXString& orderBy,
                                            ZTXStatus& refused) const {
    NXSORTHDL_HDLS* sort = nullptr;
    if (!condition.empty()) {
        NXCONDITION_HDLS* filter = Class().MakeCondition(condition, refused);
        // Without its filter the iteration would give objects the caller
        // did not ask for.
        if (filter == nullptr) {
            return nullptr;
        }
        sort = NXGetNewSortHandle();
        if (sort == nullptr) {
            NXReleaseCondition(filter);
            refused = ZTXError(kIteratorSource, __LINE__, 3020);
            return nullptr;
        }
        NXSetFilterCondition(sort, filter);
    }
    if (orderBy.empty()) {
        return sort;
    }
    if (sort == nullptr && (sort = NXGetNewSortHandle()) == nullptr) {
        refused = ZTXError(kIteratorSource, __LINE__, 3020);
        return nullptr;
    }
    std::size_t start = 0;
    while (start < orderBy.size()) {
        // With no separator left the search gives npos, which the minimum turns into the text's
        // end. For "Name; Rev" the first pass takes 0 to 4, the second finds the blank at 5 and
        // adds nothing, and the third takes 6 to 9; start is then 10 and the loop ends.
        const std::size_t end =
            std::min(orderBy.find_first_of(kSortSeparators, start), orderBy.size());
        if (end > start) {
            const ZTXString field = orderBy.substr(start, end - start);
            const int code = NXAddSortField(sort, field.c_str(), NXSD_ASCENDING);
            // A refused sort field is only reported. refused stays as it was, so the cursor still
            // opens, ordered by the fields that were accepted.
            if (code != 0) {
                ZTXAdapter::gAddError(Failure(__LINE__, code, ZTX::kError));
            }
        }
        start = end + 1;
    }
    return sort;
}

ZTXStatus VantIterator::vGetNext() {
    return VantStatusOf(kIteratorSource, __LINE__, [&]() -> ZTXStatus {
        if (cursor_ == nullptr) {
            return refused_;
        }
        // atStart_ is cleared only once a row has been taken, so a first move that finds none
        // begins at the first row again next time.
        int code = atStart_ ? NXGotoFirst(cursor_) : NXGotoNext(cursor_);
        code = SkipUnloaded(code);
        if (code == 0) {
            atStart_ = false;
            return ZTXStatus();
        }
        if (code == NXRC_CURSOR_EOF) {
            return ZTXError(3051);
        }
        return Failure(__LINE__, code, ZTX::kFatal);
    });
}

// Positions count the cursor's rows, including those passed over. If row 4 is of a class not
// loaded and row 5 is loaded, positions 4 and 5 both give row 5.
ZTXStatus VantIterator::Goto(unsigned position) {
    if (cursor_ == nullptr) {
        return refused_;
    }
    const int code = SkipUnloaded(NXGoto(cursor_, static_cast<LONG>(position)));
    if (code != 0) {
        return ZTXError(3051);
    }
    atStart_ = false;
    return ZTXStatus();
}

// A code other than 0 comes straight back, so the move's own result can be passed in unchecked.
// LoadObject gives no code of its own, hence the undefined error for its failure. The break leaves
// only the switch, and the loop then moves to the next row.
int VantIterator::SkipUnloaded(int code) {
    for (; code == 0; code = NXGotoNext(cursor_)) {
        switch (LoadObject()) {
            case Load::kLoaded:
                return code;
            case Load::kFailed:
                return NXRC_UNDEFINED_ERROR;
            case Load::kPassedOver:
                break;
        }
    }
    return code;
}

VantClass* VantIterator::ClassOfRow(const RecordInfo& row) const {
    // The sign is tested before the cast, as -1 means that the rows carry no class id.
    if (classField_ < 0 || static_cast<ULONG>(classField_) >= row.fieldCount) {
        return nullptr;
    }
    ZTXData id;
    VantObject::ConvertRecordFieldToData(row.fields[classField_], id);
    return Class().FindLoaded(id.AsInteger(-1));
}

// The class id in the row is tried first because it needs no object handle. A row whose values
// could not be read, or whose id leads to no loaded class, is looked up by its table name instead.
VantIterator::Load VantIterator::LoadObject() {
    RecordInfo values{};
    const bool read = NXGetCurrentValues(cursor_, &values) == 0;
    VantClass* own = read ? ClassOfRow(values) : nullptr;
    if (own == nullptr) {
        // The row's class by the name the client API keeps for its object.
        NXOBJHDL_HDLS* row = NXGetCurrentObjectPtr(cursor_);
        if (row == nullptr) {
            return Load::kFailed;
        }
        const NXChar* table = NXGetObjectTable(row);
        // The name is copied before the row object is released, since the pointer was obtained
        // from that object.
        const ZTXString tableName = table != nullptr ? ZTXString(table) : ZTXString();
        NXReleaseObject(row);
        const VantConnection* connection = Connection();
        own = connection != nullptr
                  ? dynamic_cast<VantClass*>(connection->GetClassP(tableName, false))
                  : nullptr;
        if (own == nullptr) {
            ZTXAdapter::gAddError(VantAdapter::MessageStatus(
                ZTX::kWarning, kIteratorSource, __LINE__, 7037, tableName, Class().GetName()));
            return Load::kPassedOver;
        }
    }
    // The values are passed on only for a row of the iterated class itself, whose field lists the
    // cursor was opened with; a descendent gets null and the cursor. They are local to this call,
    // so the pointer must not be kept once the VantObject is built.
    const VantObject::CursorRow row{cursor_, Class(), read && own == &Class() ? &values : nullptr,
                                    wholeRows_, openMark_};
    current_ = (new VantObject(*own, row))->NewObject();
    return Load::kLoaded;
}

// Only the flag is set here; the cursor itself moves when the next vGetNext goes to the first row.
ZTXStatus VantIterator::vReset() {
    atStart_ = true;
    current_ = ZTXObject();
    return ZTXStatus();
}

ZTXObject VantIterator::vGetObject() const {
    return current_;
}

ZTXData VantIterator::vGetData(unsigned attribute) const {
    return current_.IsValid() ? current_.GetData(attribute, 0, kZTXAllElements) : ZTXData();
}
