#include "VantObject.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#include "KCDouble.h"
#include "KCString.h"
#include "NXApi.h"
#include "VantAdapter.h"
#include "VantAttribute.h"
#include "VantClass.h"
#include "VantConnection.h"
#include "VantOutOfMemory.h"
#include "VantTraceFile.h"
#include "ZTXAdapter.h"
#include "ZTXKey.h"
#include "ZTXStatusHelpers.h"

namespace {

constexpr char16_t kObjectSource[] = u"VantObject";

// Room for an address written in hexadecimal after "0x".
using AddressUnits = std::array<char16_t, 2 + 2 * sizeof(void*) + 1>;

// An object's address as the trace writes it, made without allocating.
std::u16string_view AddressView(const void* address, AddressUnits& units) {
    char text[std::tuple_size_v<AddressUnits>];
    const int length = std::snprintf(text, sizeof text, "%p", address);
    const std::size_t used =
        length > 0 ? std::min(static_cast<std::size_t>(length), sizeof text - 1) : 0;
    std::copy(text, text + used, units.begin());
    return std::u16string_view(units.data(), used);
}

ZTXString AddressText(const void* address) {
    AddressUnits units;
    return ZTXString(AddressView(address, units));
}

bool IsReference(NXFieldType type) {
    return type == NXFT_OBJECT_REF || type == NXFT_CONDITION;
}

// The scalar framework types whose values are converted, not merely held.
bool IsConvertedType(ZTX::DataType type) {
    switch (type) {
        case ZTX::kBoolean:
        case ZTX::kInteger:
        case ZTX::kFloat:
        case ZTX::kDateTime:
        case ZTX::kDuration:
        case ZTX::kEnumeration:
        case ZTX::kDate:
        case ZTX::kTime:
            return true;
        default:
            return false;
    }
}

// Whether an attribute of framework type `type` takes values at all.
bool TakesValues(ZTX::DataType type) {
    switch (type) {
        case ZTX::kEmpty:
        case ZTX::kWideString:
        case ZTX::kObject:
        case ZTX::kNull:
            return false;
        default:
            return type <= ZTX::kBlob || type == ZTX::kDate || type == ZTX::kTime;
    }
}

// Whether `attribute` takes `value`.  Every attribute that takes values
// takes the null and the empty value, which clear it; a value that its type
// cannot read (a text that is no number for an integer) is not taken, since
// it would be written as a default.  A reference takes a text too: the
// condition that selects the object it points to.
bool Accepts(const VantAttribute& attribute, const ZTXData& value) {
    const ZTX::DataType type = attribute.GetType();
    const ZTX::DataType given = value.GetType();
    if (!TakesValues(type)) {
        return false;
    }
    if (IsReference(attribute.GetNXType()) &&
        (given == ZTX::kString || given == ZTX::kWideString)) {
        return true;
    }
    switch (type) {
        case ZTX::kEnumeration:
            if (given != ZTX::kEnumeration && given != ZTX::kInteger && given != ZTX::kNull &&
                given != ZTX::kEmpty) {
                return false;
            }
            break;
        case ZTX::kVector:
            return given == ZTX::kVector || given == ZTX::kObject || given == ZTX::kNull ||
                   given == ZTX::kEmpty;
        case ZTX::kBlob:
            return given == ZTX::kBlob || given == ZTX::kNull || given == ZTX::kEmpty;
        default:
            if (given == ZTX::kObject) {
                return false;
            }
            break;
    }
    return !IsConvertedType(type) || given == ZTX::kNull || given == ZTX::kEmpty ||
           !value.TryAs(type).IsNull();
}

bool IsUnsigned(NXFieldType type) {
    return type == NXFT_UNSIGNED || type == NXFT_ULONG || type == NXFT_UINT64;
}

// What an unsigned field takes through the framework, whose integers have
// 32 bits and a sign: the field itself would hold more, but a value beyond
// this can be neither given nor read as a framework integer.
constexpr LONG kLargestUnsignedTaken = 2147483647;

// The refusal of a number outside what an unsigned field takes.
ZTXStatus OutsideUnsigned(const VantAttribute& attribute, const ZTXData& value,
                          const ZTXString& className) {
    return VantAdapter::MessageStatus(ZTX::kError, kObjectSource, __LINE__, 7072,
                                      value.AsString({}, 0, 80), attribute.GetName(), className,
                                      u"0", ZTXMessageArgument(kLargestUnsignedTaken));
}

// A whole number given as a floating-point number or a text that the
// framework's integers cannot hold: for an unsigned field it lies outside
// what the field takes, which says more than that its type is wrong.
bool IsWholeNumberBeyondIntegers(const ZTXData& value) {
    const ZTX::DataType given = value.GetType();
    if (given != ZTX::kFloat && given != ZTX::kString && given != ZTX::kWideString) {
        return false;
    }
    const ZTXData real = value.TryAs(ZTX::kFloat);
    if (real.IsNull()) {
        return false;
    }
    const double number = real.AsFloat(0.0);
    return number == std::trunc(number) &&
           (number > kLargestUnsignedTaken || number < -kLargestUnsignedTaken - 1.0);
}

// The values of an enumeration as a message lists them, in the order of
// their numbers.
ZTXString ListedValues(const ZTXValueList& list) {
    std::vector<std::pair<int, ZTXString>> byNumber;
    for (const auto& [text, number] : list) {
        byNumber.emplace_back(number, text);
    }
    std::sort(byNumber.begin(), byNumber.end());
    ZTXString listed;
    for (const auto& [number, text] : byNumber) {
        listed += (listed.empty() ? u"" : u", ") + text + u" (" + ZTXMessageArgument(number) + u")";
    }
    return listed;
}

// Whether the field of `attribute`, taking `value` (a value Accepts took),
// holds it as it is: an enumeration only the numbers of its list, an
// unsigned field no number below 0, and a field of whole numbers no
// fraction.  Writing such a value would store another one (the fraction
// cut, the sign lost) or one that the field has no meaning for.
ZTXStatus Holds(const VantAttribute& attribute, const ZTXData& value, const ZTXString& className) {
    if (value.IsNull() || value.IsEmpty()) {
        return ZTXStatus();
    }
    const ZTXString shown = value.AsString({}, 0, 80);
    const ZTX::DataType type = attribute.GetType();
    if ((type == ZTX::kInteger || type == ZTX::kDuration) && value.GetType() == ZTX::kFloat) {
        const double real = value.AsFloat(0.0);
        if (real != std::trunc(real)) {
            return VantAdapter::MessageStatus(ZTX::kError, kObjectSource, __LINE__, 7073, shown,
                                              attribute.GetName(), className);
        }
    }
    const LONG number = value.AsInteger(0);
    if (IsUnsigned(attribute.GetNXType()) && number < 0) {
        return OutsideUnsigned(attribute, value, className);
    }
    if (attribute.GetNXType() == NXFT_ENUM) {
        const ZTXValueList& list = attribute.vGetValueList();
        // A list the server did not give cannot tell a value from another.
        const bool listed =
            list.empty() || std::any_of(list.begin(), list.end(), [number](const auto& entry) {
                return entry.second == number;
            });
        if (!listed) {
            return VantAdapter::MessageStatus(ZTX::kError, kObjectSource, __LINE__, 7071, shown,
                                              attribute.GetName(), className, ListedValues(list));
        }
    }
    return ZTXStatus();
}

// Releases, at the end of a write, the conditions made for its fields: the
// client API takes over a condition it uses, and one it never reached would
// otherwise stay behind.
class HeldConditions {
  public:
    HeldConditions() = default;
    HeldConditions(const HeldConditions&) = delete;
    HeldConditions& operator=(const HeldConditions&) = delete;
    ~HeldConditions() {
        for (NXCONDITION_HDLS* condition : conditions_) {
            NXReleaseCondition(condition);
        }
    }
    void Add(const RecordField& field) {
        if (field.type == NXFT_CONDITION && field.value.condition != nullptr) {
            conditions_.push_back(field.value.condition);
        }
    }

  private:
    std::vector<NXCONDITION_HDLS*> conditions_;
};

// The refusal that writing `value` to `attribute` would meet, found as the
// value is set in a buffering mode rather than by a save or a commit that
// would otherwise write some default.  An object is taken as it is: its key,
// which a reference to it may need, can still change.
ZTXStatus Writable(const VantAttribute& attribute, const ZTXData& value) {
    if (value.GetType() == ZTX::kObject) {
        return ZTXStatus();
    }
    RecordField field{};
    field.type = attribute.GetNXType();
    HeldConditions conditions;
    const ZTXStatus converted = VantObject::ConvertDataToRecordField(value, field, nullptr);
    conditions.Add(field);
    return converted;
}

}  // namespace

VantObject::VantObject(VantClass& objectClass, NXOBJHDL_HDLS* handle)
    : ZTXInternalObject(objectClass) {
    Listed();
    Traces();
    if (handle == nullptr) {
        InitObject(nullptr, 0, -1);
        return;
    }
    const LONG recordId = NXGetRecordID(handle);
    const VantConnection* connection = Connection();
    // Whoever opened the handle opened it where the connection reads.
    Hold(handle, connection != nullptr ? connection->GetReadTrnHandle() : nullptr);
    recordId_ = recordId;
    if (IsDirect()) {
        return;
    }
    const RecordField* fields = nullptr;
    ReadFetchList(fields, recordId);
    InitObject(fields, GetVantClass().GetFetchCount(), recordId);
}

VantObject::VantObject(VantClass& objectClass, const CursorRow& row)
    : ZTXInternalObject(objectClass) {
    Listed();
    Traces();
    const RecordField* fields = nullptr;
    ULONG fieldCount = 0;
    LONG recordId = -1;
    Layout layout = Layout::kFetchList;
    const bool ownClass = &objectClass == &row.cursorClass;
    RecordInfo read{};
    const int code = !ownClass || row.values != nullptr ? 0 : NXGetCurrentValues(row.cursor, &read);
    const RecordInfo& values = row.values != nullptr ? *row.values : read;
    if (ownClass && code == 0) {
        recordId = values.recordId;
        fields = values.fields;
        fieldCount = values.fieldCount;
        const VantConnection* connection = Connection();
        // A row read before this connection wrote the object holds values
        // that a read now would not give: only its keys are taken.
        layout =
            !row.wholeRows ? Layout::kFetchList
            : connection != nullptr && !connection->GetChanges().ChangedSince(recordId, row.mark)
                ? Layout::kWholeRow
                : Layout::kRowKeys;
    } else {
        handle_ = NXGetCurrentObjectPtr(row.cursor);
        if (code != 0) {
            ZTXAdapter::gAddError(Failure(__LINE__, code, 3021));
        } else {
            recordId = NXGetCurrentRecordID(row.cursor);
            if (handle_ != nullptr) {
                ReadFetchList(fields, recordId);
                fieldCount = fields != nullptr ? GetVantClass().GetFetchCount() : 0;
            }
        }
    }
    InitObject(fields, fieldCount, recordId, layout);
    if (layout == Layout::kWholeRow && cache_.NbValue() != 0) {
        wholeRow_ = true;
        rowMark_ = row.mark;
    }
    ReleaseHandle();
}

VantObject::~VantObject() {
    ReleaseHandle();
    // The line is made without allocating: nothing here may throw.
    if (Traces()) {
        AddressUnits units;
        glbDebugObjectFile.WriteLine(
            {GetClassP()->GetName(), u"(", AddressView(this, units), u") is removed from memory."});
    }
}

void VantObject::Listed() {
    if (const VantConnection* connection = Connection()) {
        connection->GetObjects().Add(listing_);
    }
}

VantClass& VantObject::GetVantClass() const {
    return static_cast<VantClass&>(*GetClassP());
}

const VantConnection* VantObject::Connection() const {
    // A Vantrel class belongs to a Vantrel connection, until the connection
    // goes and leaves it none.
    return static_cast<const VantConnection*>(GetClassP()->GetConnection());
}

bool VantObject::InDirectMode() const {
    // A link object has no server object to write its ends to as they are
    // set: it keeps them until its save makes the link.
    const VantConnection* connection = Connection();
    return connection != nullptr && connection->GetBufferingMode() == VantConnection::kDirect &&
           GetVantClass().vGetType() != ZTX::kLinkClass;
}

bool VantObject::IsDirect() const {
    return InDirectMode() && (recordId_ != -1 || handle_ != nullptr);
}

bool VantObject::Traces() const {
    const VantConnection* connection = Connection();
    return connection != nullptr && glbDebugObjectFile.Prepare(*connection);
}

void VantObject::Trace(const ZTXString& line) const {
    glbDebugObjectFile.WriteLine(line);
}

ZTXString VantObject::TraceName() const {
    return GetClassP()->GetName() + u"(" + AddressText(this) + u")";
}

ZTXString VantObject::TraceValue(const ZTXData& value) const {
    if (value.GetType() != ZTX::kObject) {
        return value.AsString();
    }
    const ZTXObject target = value.AsObject();
    const auto* object = dynamic_cast<const VantObject*>(target.GetInternalP());
    if (object == nullptr) {
        return u"NULL";
    }
    return object->TraceName() + u" : " + object->AsReadableCondition(nullptr);
}

ZTXStatus VantObject::Failure(unsigned line, int code, int ztxCode) const {
    if (code == 0) {
        return ZTXStatus();
    }
    const VantConnection* connection = Connection();
    return connection != nullptr
               ? VantAdapter::AnalyseError(*connection, kObjectSource, line, code, ztxCode)
               : ZTXError(kObjectSource, line, ztxCode);
}

ZTXStatus VantObject::ReadFailure(unsigned line, int code, LONG recordId,
                                  const VantAttribute* attribute) const {
    // The server's words may name no object ("the column count holds -5"):
    // the user learns which object, and which of its values, shows none.
    const VantConnection* connection = Connection();
    ZTXStatus status = connection != nullptr
                           ? VantAdapter::ClientError(*connection, kObjectSource, line, code, 3021)
                           : ZTXError(kObjectSource, line, 3021);
    status.SetContext(u"Class", ZTXData(std::u16string_view(GetClassP()->GetName())));
    status.SetContext(u"ID", ZTXData(static_cast<int>(recordId)));
    if (attribute != nullptr) {
        status.SetContext(u"Attribute", ZTXData(std::u16string_view(attribute->GetName())));
    }
    return connection != nullptr
               ? VantAdapter::WithCause(status, connection->CommunicationFailure())
               : status;
}

ZTXStatus VantObject::NotInTransaction(unsigned line, int ztxCode) const {
    ZTXStatus status = ZTXError(kObjectSource, line, ztxCode);
    const VantConnection* connection = Connection();
    if (connection == nullptr) {
        return status;
    }
    if (const ZTXStatus& lost = connection->CommunicationFailure(); lost.IsError()) {
        return VantAdapter::WithCause(status, lost);
    }
    const NXChar* transaction = NXGetTransactionName(connection->GetReadTrnHandle());
    const ZTXString words = VantAdapter::GetMessage(
        7074, recordId_, GetClassP()->GetName(),
        VantAdapter::InUsersWords(*connection, transaction != nullptr ? transaction : u"")
            .AsString());
    status.SetContext(u"ErrorMessage", ZTXData(std::u16string_view(words)));
    status.SetContext(u"Severity", ZTXData(1));
    status.SetContext(u"Class", ZTXData(std::u16string_view(GetClassP()->GetName())));
    status.SetContext(u"ID", ZTXData(static_cast<int>(recordId_)));
    return status;
}

VantAttribute* VantObject::AttributeAt(unsigned attribute) const {
    return GetVantClass().GetVantAttribute(attribute);
}

int VantObject::ForeignKeyOf(const VantAttribute& attribute) const {
    const VantClass& cls = GetVantClass();
    for (unsigned i = 0; i < cls.GetNbForeignKey(); ++i) {
        const ZTXForeignKey* key = cls.GetForeignKeyP(i);
        if (key->GetNbAttribute() != 0 && key->GetAttributeP(0) == &attribute) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

ZTXData* VantObject::CachedValue(unsigned attribute) const {
    return cache_.Value(attribute);
}

VantObjectCache::Target* VantObject::CachedTarget(int foreignKey) const {
    return foreignKey >= 0 ? cache_.TargetAt(static_cast<std::size_t>(foreignKey)) : nullptr;
}

void VantObject::Hold(NXOBJHDL_HDLS* handle, NXTRNHDL_HDLS* trn) const {
    handle_ = handle;
    handleTrn_ = trn;
    NXObjectSetUserData(handle, reinterpret_cast<UserWord>(this));
}

void VantObject::ReadFetchList(const RecordField*& fields, LONG recordId) const {
    const VantClass& cls = GetVantClass();
    const RecordField* read = nullptr;
    const int code = NXGetValues(handle_, cls.GetFetchList(), cls.GetFetchCount(), &read);
    if (code != 0) {
        ZTXAdapter::gAddError(ReadFailure(__LINE__, code, recordId, nullptr));
        read = nullptr;
    }
    fields = read;
}

void VantObject::InitObject(const RecordField* fields, ULONG fieldCount, LONG recordId,
                            Layout layout) {
    const bool traces = Traces();
    if (traces) {
        if (fields != nullptr) {
            Trace(u"");
            Trace(GetClassP()->GetName() + u".FindObject: " + AddressText(this));
        } else {
            Trace(GetClassP()->GetName() + u".NewObject: " + AddressText(this));
        }
    }
    if (InDirectMode()) {
        // A new object is made on the server at once, where a transaction
        // can take it; outside one (before the first, or after one ended)
        // it is made by a save in the next, as in the other modes.
        if (recordId == -1 && !GetObjectHandle() && CurrentTransaction() != nullptr) {
            recordId = CreateServerObject();
        }
        if (recordId != -1 || handle_ != nullptr) {
            SetID(recordId);
            return;
        }
    }
    FillCaches(fields, fieldCount, layout, traces);
    SetID(recordId);
}

void VantObject::FillCaches(const RecordField* fields, ULONG fieldCount, Layout layout,
                            bool traces) const {
    const bool found = fields != nullptr;
    const VantClass& cls = GetVantClass();
    wholeRow_ = false;
    cache_.Make(cls.GetNbVantAttribute(), cls.GetNbForeignKey());
    for (unsigned i = 0; i < cls.GetNbVantAttribute(); ++i) {
        const VantAttribute& attribute = *cls.GetVantAttribute(i);
        RecordField field{};
        field.type = NXFT_NULL;
        const int index = layout == Layout::kFetchList ? attribute.GetFetchIndex()
                          : layout == Layout::kWholeRow || attribute.GetFetchIndex() != -1
                              ? attribute.GetValueOrdinal()
                              : -1;
        if (!found || attribute.GetValueOrdinal() == -1) {
            if (attribute.GetName() == u"cls") {
                field.type = attribute.GetNXType();
                field.value.intValue = cls.GetClassID();
            }
        } else if (index != -1 && static_cast<ULONG>(index) < fieldCount) {
            field = fields[index];
        }
        ZTXData& value = *cache_.Value(i);
        ConvertRecordFieldToData(field, value);
        if (found && traces && !value.IsNull()) {
            Trace(TraceName() + u"." + attribute.GetName() + u": " + TraceValue(value));
        }
    }
    if (found && traces) {
        Trace(u"");
    }
}

void VantObject::PrepareCaches() const {
    if (!cache_.IsMade()) {
        FillCaches(nullptr, 0, Layout::kFetchList, false);
        MirrorID();
    }
}

bool VantObject::RowStands() const {
    if (!wholeRow_) {
        return false;
    }
    const VantConnection* connection = Connection();
    if (connection != nullptr && !connection->GetChanges().ChangedSince(recordId_, rowMark_)) {
        return true;
    }
    ForgetRow();
    return false;
}

void VantObject::ForgetRow() const {
    wholeRow_ = false;
    const VantClass& cls = GetVantClass();
    RecordField unread{};
    unread.type = NXFT_NULL;
    for (unsigned i = 0; i < cache_.NbValue() && i < cls.GetNbVantAttribute(); ++i) {
        if (cls.GetVantAttribute(i)->GetFetchIndex() == -1 && !IsModified(i)) {
            ConvertRecordFieldToData(unread, *cache_.Value(i));
        }
    }
}

LONG VantObject::CreateServerObject() {
    const VantConnection* connection = Connection();
    NXTRNHDL_HDLS* trn = connection != nullptr ? connection->GetCurrentTrnHandle() : nullptr;
    NXOBJHDL_HDLS* handle = NXGetNewObject(trn, GetClassP()->GetName().c_str());
    if (handle == nullptr) {
        ZTXAdapter::gAddError(ZTXError(kObjectSource, __LINE__, 3021));
        return -1;
    }
    Hold(handle, trn);
    return NXGetRecordID(handle);
}

void VantObject::SetID(LONG recordId) {
    // The row was another object's.
    if (wholeRow_ && recordId != recordId_) {
        ForgetRow();
    }
    recordId_ = recordId;
    MirrorID();
}

void VantObject::MirrorID() const {
    const int order = GetVantClass().GetIdOrder();
    if (ZTXData* cached = order >= 0 ? CachedValue(static_cast<unsigned>(order)) : nullptr) {
        *cached = ZTXData(static_cast<int>(recordId_));
    }
}

void VantObject::SetModified(unsigned attribute) {
    if (!modified_) {
        modified_.Init(GetClassP()->GetNbAttribute());
    }
    modified_.Set(attribute, true);
}

bool VantObject::IsModified(unsigned attribute) const {
    return modified_[attribute];
}

bool VantObject::GetObjectHandle() const {
    if (recordId_ == -1) {
        return handle_ != nullptr;
    }
    const VantConnection* connection = Connection();
    NXTRNHDL_HDLS* trn = connection != nullptr ? connection->GetReadTrnHandle() : nullptr;
    // A handle of another transaction than the one the connection now works
    // in would write there: outside a transaction begun since, a change
    // that its rollback could not undo.
    if (handle_ != nullptr && handleTrn_ == trn &&
        NXObjectGetUserData(handle_) == reinterpret_cast<UserWord>(this)) {
        return true;
    }
    if (handle_ != nullptr) {
        NXReleaseObject(handle_);
        handle_ = nullptr;
    }
    NXOBJHDL_HDLS* handle = NXGetObject(trn, recordId_);
    if (handle != nullptr) {
        Hold(handle, trn);
    }
    return handle_ != nullptr;
}

void VantObject::NoteWrite() const {
    if (const VantConnection* connection = Connection()) {
        connection->GetChanges().Wrote(recordId_);
    }
}

void VantObject::ReleaseHandle() {
    if (handle_ != nullptr) {
        NXReleaseObject(handle_);
        handle_ = nullptr;
    }
}

bool VantObject::vIsNew() const {
    return recordId_ == -1 && !saved_;
}

bool VantObject::vIsModified() const {
    return modified_.CountOf(true) > 0;
}

bool VantObject::vIsWritable() const {
    return !GetClassP()->vIsAbstract();
}

ZTXData VantObject::vGetData(const ZTXString& attribute, unsigned first, unsigned count) const {
    return VantResultOr<ZTXData>(ZTXData(), kObjectSource, __LINE__, [&]() -> ZTXData {
        const int order = GetClassP()->GetAttributeOrder(attribute);
        if (order < 0) {
            ZTXAdapter::gAddError(ZTXError(kObjectSource, __LINE__, 3071, attribute));
            return ZTXData();
        }
        return vGetData(static_cast<unsigned>(order), first, count);
    });
}

ZTXData VantObject::vGetData(unsigned attribute, unsigned first, unsigned count) const {
    return VantResultOr<ZTXData>(ZTXData(), kObjectSource, __LINE__, [&]() -> ZTXData {
        const VantAttribute* described = AttributeAt(attribute);
        if (described == nullptr) {
            ZTXAdapter::gAddError(ZTXError(kObjectSource, __LINE__, 3071, attribute));
            return ZTXData();
        }
        const bool direct = IsDirect();
        if (!direct) {
            PrepareCaches();
        }
        ZTXData* cached = direct ? nullptr : CachedValue(attribute);
        if (described->GetValueOrdinal() != -1) {
            // A null set by the user, or read with a whole row that still
            // stands, stays; any other null is a value not read yet.
            if (cached != nullptr && (RowStands() || !cached->IsNull() || IsModified(attribute))) {
                return *cached;
            }
            if (GetObjectHandle()) {
                RecordField field{};
                field.type = NXFT_NONE;
                const int code = NXGetValue(handle_, described->GetFieldInfo().name, &field);
                ZTXData value;
                ConvertRecordFieldToData(field, value);
                if (code != 0) {
                    ZTXAdapter::gAddError(ReadFailure(__LINE__, code, recordId_, described));
                } else if (cached != nullptr) {
                    *cached = value;
                }
                if (Traces()) {
                    Trace(u"Get " + TraceName() + u"." + described->GetName() + u" --> " +
                          TraceValue(value));
                }
                return value;
            }
            if (direct) {
                ZTXAdapter::gAddError(ZTXError(kObjectSource, __LINE__, 3021));
                return ZTXData();
            }
            // A broken connection gives no handle either: the value was not
            // read, which a null would hide.
            const VantConnection* connection = Connection();
            if (connection != nullptr && connection->CommunicationFailure().IsError()) {
                ZTXAdapter::gAddError(VantAdapter::WithCause(
                    ZTXError(kObjectSource, __LINE__, 3021), connection->CommunicationFailure()));
                return ZTXData();
            }
            return cached != nullptr ? *cached : ZTXData(0, ZTX::kNull);
        }
        if (described->GetType() == ZTX::kVector) {
            return VectorElements(attribute, first, count);
        }
        return cached != nullptr ? *cached : ZTXData();
    });
}

ZTXStatus VantObject::vSetData(unsigned attribute, const ZTXData& value) {
    return VantStatusOf(kObjectSource, __LINE__, [&]() -> ZTXStatus {
        VantAttribute* described = AttributeAt(attribute);
        if (described == nullptr) {
            return ZTXError(kObjectSource, __LINE__, 3071, attribute);
        }
        const bool direct = IsDirect();
        // Root access 2: the server takes the value only when it makes the
        // object.
        if (!described->vIsWritable() ||
            (!direct && described->GetFieldInfo().rootAccess == 2 && !vIsNew())) {
            return ZTXWarning(3036);
        }
        if (!Accepts(*described, value)) {
            if (described->GetType() == ZTX::kInteger && IsUnsigned(described->GetNXType()) &&
                IsWholeNumberBeyondIntegers(value)) {
                return OutsideUnsigned(*described, value, GetClassP()->GetName());
            }
            return VantAdapter::MessageStatus(ZTX::kError, kObjectSource, __LINE__, 7010,
                                              described->GetName(), GetClassP()->GetName());
        }
        if (const ZTXStatus refused = Holds(*described, value, GetClassP()->GetName());
            !refused.IsSuccess()) {
            return refused;
        }
        if (!direct && !described->IsPseudo()) {
            if (const ZTXStatus refused = Writable(*described, value); !refused.IsSuccess()) {
                return refused;
            }
        }
        if (!direct) {
            PrepareCaches();
        }
        if (described->IsPseudo()) {
            if (!direct && described->GetName() == VantAttribute::loadAll_ &&
                value.AsInteger(0) != 0) {
                SynchronizeCacheData(true);
            }
        } else if (direct) {
            SetModified(attribute);
        } else {
            if (++setCount_ == 2) {
                SynchronizeCacheData(false);
            }
            const ZTXData current = vGetData(attribute, 0, 0);
            if (!current.IsNull() && !value.IsNull() && current == value && value == current) {
                return ZTXStatus();
            }
            SetModified(attribute);
        }
        if (Traces()) {
            Trace(u"Set " + TraceName() + u"." + described->GetName() + u" = " + TraceValue(value));
        }
        if (direct) {
            return SetValueNow(*described, value);
        }
        if (ZTXData* cached = CachedValue(attribute)) {
            *cached = value.IsNull() ? value.As(described->GetType()) : value;
        }
        if (described->GetNXType() == NXFT_OBJECT_REF) {
            if (VantObjectCache::Target* target = CachedTarget(ForeignKeyOf(*described))) {
                target->Forget();
            }
        }
        return ZTXStatus();
    });
}

const VantAttribute* VantObject::ForeignKeyAttribute(unsigned foreignKey,
                                                     const ZTXForeignKey*& key) const {
    key = GetClassP()->GetForeignKeyP(foreignKey);
    return key != nullptr && key->GetNbAttribute() != 0
               ? dynamic_cast<const VantAttribute*>(key->GetAttributeP(0))
               : nullptr;
}

ZTXStatus VantObject::vSetForeignKey(unsigned foreignKey, const ZTXObject& target) {
    return VantStatusOf(kObjectSource, __LINE__, [&]() -> ZTXStatus {
        const ZTXForeignKey* key = nullptr;
        const VantAttribute* described = ForeignKeyAttribute(foreignKey, key);
        if (described == nullptr) {
            return ZTXError(kObjectSource, __LINE__, 3071, foreignKey);
        }
        ZTXStatus status;
        if (IsDirect()) {
            status = SetValueNow(*described, ZTXData(target));
        } else {
            PrepareCaches();
            if (VantObjectCache::Target* cached = CachedTarget(static_cast<int>(foreignKey))) {
                cached->SetObject(target);
            }
        }
        const auto* object = dynamic_cast<const VantObject*>(target.GetInternalP());
        const LONG newId = object != nullptr ? object->GetRecordID() : -1;
        const unsigned order = static_cast<unsigned>(described->GetOrder());
        const bool changed =
            (object != nullptr && newId == -1) || newId != vGetData(order, 0, 0).AsInteger(-1);
        if (changed) {
            if (ZTXData* cached = CachedValue(order)) {
                *cached = ZTXData(static_cast<int>(newId));
                SetModified(order);
            }
            if (Traces()) {
                Trace(u"Set " + TraceName() + u"." + key->GetName() + u" = " +
                      (object != nullptr ? TraceValue(ZTXData(target)) : ZTXString(u"NULL")));
            }
        }
        return status;
    });
}

ZTXStatus VantObject::vSetForeignKey(unsigned foreignKey, const ZTXString& condition) {
    return VantStatusOf(kObjectSource, __LINE__, [&]() -> ZTXStatus {
        const ZTXForeignKey* key = nullptr;
        const VantAttribute* described = ForeignKeyAttribute(foreignKey, key);
        if (described == nullptr) {
            return ZTXError(kObjectSource, __LINE__, 3071, foreignKey);
        }
        const ZTXData value{std::u16string_view(condition)};
        if (!IsDirect()) {
            if (const ZTXStatus refused = Writable(*described, value); !refused.IsSuccess()) {
                return refused;
            }
        }
        SetModified(static_cast<unsigned>(described->GetOrder()));
        ZTXStatus status;
        if (IsDirect()) {
            status = SetValueNow(*described, value);
        } else {
            PrepareCaches();
            if (VantObjectCache::Target* cached = CachedTarget(static_cast<int>(foreignKey))) {
                cached->SetCondition(value);
            }
        }
        if (Traces()) {
            Trace(u"Set " + TraceName() + u"." + key->GetName() + u" = " + condition);
        }
        return status;
    });
}

ULONG VantObject::DeleteRef() {
    // Only the foreign-object cache can hold the references that would
    // remain: while others hold more than it has entries, there is nothing
    // to look for.
    if (!IsReleasing() && GetRefCount() - 1 <= cache_.NbTarget()) {
        const ULONG selfReferences = cache_.CountHolding(this);
        if (selfReferences != 0 && selfReferences == GetRefCount() - 1) {
            // Letting the entries go gives references back through this very
            // function; while the flag is set they only count.
            SetReleasing(true);
            cache_.ForgetTargets();
        }
    }
    return ZTXInternalObject::DeleteRef();
}

void VantObject::SynchronizeCacheData(bool all) {
    if (RowStands() || !GetObjectHandle()) {
        return;
    }
    const VantClass& cls = GetVantClass();
    std::vector<unsigned> unread;
    std::vector<const NXChar*> names;
    for (unsigned i = 0; i < cls.GetNbVantAttribute(); ++i) {
        const VantAttribute& attribute = *cls.GetVantAttribute(i);
        const ZTXData* cached = CachedValue(i);
        if ((all || attribute.vIsWritable()) && !attribute.IsPseudo() &&
            attribute.GetValueOrdinal() != -1 && cached != nullptr && cached->IsNull() &&
            !IsModified(i)) {
            unread.push_back(i);
            names.push_back(attribute.GetFieldInfo().name);
        }
    }
    if (unread.empty()) {
        return;
    }
    const bool traces = Traces();
    if (traces) {
        Trace(TraceName() + u".Synchronize");
    }
    const RecordField* fields = nullptr;
    if (NXGetValues(handle_, names.data(), static_cast<UINT>(names.size()), &fields) != 0 ||
        fields == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < unread.size(); ++i) {
        ZTXData& cached = *cache_.Value(unread[i]);
        ConvertRecordFieldToData(fields[i], cached);
        if (traces) {
            Trace(TraceName() + u"." + cls.GetVantAttribute(unread[i])->GetName() + u": " +
                  TraceValue(cached));
        }
    }
}

ZTXData VantObject::GetFkData(const VantAttribute& attribute) const {
    // The two ends of a link object are references too: the batch writes
    // them as the ids or conditions they give.
    const bool linkEnd =
        attribute.GetNXType() == NXFT_LINK && GetVantClass().vGetType() == ZTX::kLinkClass;
    if (!IsReference(attribute.GetNXType()) && !linkEnd) {
        return ZTXData();
    }
    // In Direct mode there is no entry: the reference is its own value.
    const VantObjectCache::Target* target = CachedTarget(ForeignKeyOf(attribute));
    if (target != nullptr && target->IsKnown()) {
        return target->AsData();
    }
    return vGetData(static_cast<unsigned>(attribute.GetOrder()), 0, 0);
}

const VantObject* VantObject::TargetOf(const VantAttribute& attribute) const {
    if (const VantObjectCache::Target* target = CachedTarget(ForeignKeyOf(attribute));
        target != nullptr && target->IsKnown()) {
        const ZTXObject* held = target->Object();
        return held != nullptr ? dynamic_cast<const VantObject*>(held->GetInternalP()) : nullptr;
    }
    // An object here is a link's end that the value cache holds, and keeps
    // once the handle made here goes.
    const ZTXData value = GetFkData(attribute);
    return value.GetType() == ZTX::kObject
               ? dynamic_cast<const VantObject*>(value.AsObject().GetInternalP())
               : nullptr;
}

const ZTXData* VantObject::HeldValue(unsigned attribute) const {
    const VantAttribute* described = AttributeAt(attribute);
    const ZTXData* cached = CachedValue(attribute);
    if (described == nullptr || cached == nullptr || IsDirect()) {
        return nullptr;
    }
    // As vGetData: a value of the server is held when set here, read, or
    // taken with a row that still stands; a vector is always read.
    if (described->GetValueOrdinal() == -1) {
        return described->GetType() == ZTX::kVector ? nullptr : cached;
    }
    return RowStands() || !cached->IsNull() || IsModified(attribute) ? cached : nullptr;
}

ZTXStatus VantObject::SetValueNow(const VantAttribute& attribute, const ZTXData& value) const {
    if (attribute.IsPseudo()) {
        return ZTXStatus();
    }
    if (!GetObjectHandle()) {
        return ZTXError(kObjectSource, __LINE__, 3021);
    }
    RecordField field{};
    field.type = attribute.GetNXType();
    const auto* target = IsReference(field.type)
                             ? dynamic_cast<const VantClass*>(attribute.vGetVectorClassP())
                             : nullptr;
    HeldConditions conditions;
    const ZTXStatus converted = ConvertDataToRecordField(value, field, target);
    conditions.Add(field);
    // A value that could not be converted is not written as some default.
    if (!converted.IsSuccess()) {
        return converted;
    }
    if (const ZTXStatus missing = FindsTarget(attribute, field); !missing.IsSuccess()) {
        return missing;
    }
    const int code = NXSetValue(handle_, attribute.GetFieldInfo().name, &field);
    NoteWrite();
    return Failure(__LINE__, code, 3036);
}

ZTXStatus VantObject::FindsTarget(const VantAttribute& attribute, const RecordField& field) const {
    const VantConnection* connection = Connection();
    const ZTXString target = attribute.GetReferencedClassName();
    if (field.type != NXFT_CONDITION || connection == nullptr || target.empty()) {
        return ZTXStatus();
    }
    const VantConnection::FailureWatch watch;
    // The search takes its condition over; the field keeps its own.
    NXCONDITION_HDLS* probe = NXCloneCondition(field.value.condition);
    NXOBJHDL_HDLS* found = probe != nullptr
                               ? NXFindObject(connection->GetReadTrnHandle(), target.c_str(), probe)
                               : nullptr;
    if (found != nullptr) {
        NXReleaseObject(found);
        return ZTXStatus();
    }
    if (const ZTXStatus lost = watch.Failure(); lost.IsError()) {
        return lost;
    }
    const NXChar* condition = NXGetConditionAsString(field.value.condition);
    return VantAdapter::MessageStatus(ZTX::kError, kObjectSource, __LINE__, 7070, target,
                                      ZTXString(condition != nullptr ? condition : u""),
                                      attribute.GetName(), GetClassP()->GetName());
}

ZTXStatus VantObject::SaveNow() {
    return GetVantClass().vGetType() == ZTX::kLinkClass ? SaveLink() : SaveValues();
}

ZTXStatus VantObject::SaveLink() {
    // The ends of a link are kept in the value cache, which Direct mode does
    // not fill: there they were set nowhere.
    const VantClass& cls = GetVantClass();
    if (CachedValue(0) == nullptr || CachedValue(1) == nullptr || cls.GetNbVantAttribute() < 2) {
        return ZTXError(kObjectSource, __LINE__, 3038);
    }
    LONG ends[2] = {-1, -1};
    HeldConditions conditions;
    for (unsigned i = 0; i < 2; ++i) {
        const VantAttribute& end = *cls.GetVantAttribute(i);
        RecordField field{};
        field.type = NXFT_OBJECT_REF;
        ConvertDataToRecordField(*cache_.Value(i), field,
                                 dynamic_cast<const VantClass*>(end.vGetVectorClassP()));
        conditions.Add(field);
        if (field.type == NXFT_OBJECT_REF) {
            ends[i] = static_cast<LONG>(field.value.recordId);
        }
    }
    const VantConnection* connection = Connection();
    const int code =
        NXCreateNewLink(connection != nullptr ? connection->GetCurrentTrnHandle() : nullptr,
                        ends[0], cls.GetVantAttribute(1)->GetFieldInfo().name, ends[1]);
    if (connection != nullptr) {
        connection->GetChanges().WroteAny();
    }
    return Failure(__LINE__, code, 3038);
}

ZTXStatus VantObject::SaveValues() {
    if (!modified_) {
        return ZTXStatus();
    }
    const VantClass& cls = GetVantClass();
    const unsigned count = modified_.CountOf(true);
    std::vector<RecordFieldEx> records;
    records.reserve(count);
    // The values that the fields' texts and blobs point into, never moved.
    std::vector<ZTXData> values;
    values.reserve(count);
    HeldConditions conditions;
    // Converted before the server object is made: a value that cannot be
    // written leaves no empty object in the transaction.
    for (unsigned i = 0; i < cls.GetNbVantAttribute(); ++i) {
        if (!modified_[i]) {
            continue;
        }
        const VantAttribute& attribute = *cls.GetVantAttribute(i);
        RecordField field{};
        values.emplace_back();
        const ZTXStatus converted = ConvertDataToRecordField(attribute, field, values.back());
        conditions.Add(field);
        if (!converted.IsSuccess()) {
            return converted;
        }
        if (const ZTXStatus missing = FindsTarget(attribute, field); !missing.IsSuccess()) {
            return missing;
        }
        records.push_back(
            RecordFieldEx{attribute.GetFieldInfo().name, field.type, field.value, field.length});
    }
    if (!GetObjectHandle()) {
        // A stored object is none to make again: made new, it would hold
        // only the changed values, and its transaction could not commit.
        if (recordId_ != -1) {
            return NotInTransaction(__LINE__, 3035);
        }
        const LONG recordId = CreateServerObject();
        if (handle_ == nullptr) {
            return ZTXError(kObjectSource, __LINE__, 3035);
        }
        recordId_ = recordId;
    }
    const int code = NXSetValues(handle_, records.data(), static_cast<UINT>(records.size()));
    NoteWrite();
    if (code != 0) {
        // The caches keep what was set, so that a later save writes it
        // rather than the nulls of values not read again.
        return Failure(__LINE__, code, 3035);
    }
    const LONG recordId = NXGetRecordID(handle_);
    const RecordField* fields = nullptr;
    ReadFetchList(fields, recordId);
    InitObject(fields, fields != nullptr ? cls.GetFetchCount() : 0, recordId);
    modified_.Reset();
    return ZTXStatus();
}

const ZTXString& VantObject::AsCondition(const VantClass* context) const {
    auto made = conditions_.find(context);
    if (made != conditions_.end()) {
        return made->second;
    }
    KCCondition condition;
    if (recordId_ != -1) {
        condition = KCCondition(u"id", KCCondition::kEqual, recordId_);
    } else {
        buildingCondition_ = true;
        const VantClass& cls = GetVantClass();
        for (const VantAttribute* attribute : cls.GetKeyAttributes()) {
            ZTXString name = attribute->GetName();
            if (context != nullptr && cls.IsDescendentOf(context, false) &&
                !attribute->IsInherited(context)) {
                name = u"[" + cls.GetName() + u"]." + name;
            }
            condition &= KeyTerm(*attribute, name);
        }
        buildingCondition_ = false;
    }
    return conditions_.emplace(context, condition.ToString(true).str()).first->second;
}

NXCONDITION_HDLS* VantObject::NewCondition(const VantClass* context) const {
    const VantClass& cls = GetVantClass();
    const std::vector<VantAttribute*>& keys = cls.GetKeyAttributes();
    // A key field that the context does not have is named through the
    // object's class, which only the text can say.
    const bool namedAsTheContextNamesThem =
        context == nullptr || !cls.IsDescendentOf(context, false) ||
        std::all_of(keys.begin(), keys.end(), [context](const VantAttribute* attribute) {
            return attribute->IsInherited(context);
        });
    if (recordId_ != -1 || !cls.HasPlainKey() || !namedAsTheContextNamesThem) {
        return NXMakeNewConditionFromString(AsCondition(context).c_str());
    }
    // In the order of the key, which may not be the attributes' order; the
    // values as this object holds them, whatever the buffering mode.
    const ZTXKey* key = cls.GetKeyP(1);
    std::vector<ZTXData> values;
    for (unsigned i = 0; key != nullptr && i < key->GetNbAttribute(); ++i) {
        const ZTXData* value =
            CachedValue(static_cast<unsigned>(key->GetAttributeP(i)->GetOrder()));
        if (value == nullptr || value->IsNull() || value->IsEmpty()) {
            return NXMakeNewConditionFromString(AsCondition(context).c_str());
        }
        values.push_back(*value);
    }
    return cls.PrimaryCondition(values);
}

KCCondition VantObject::KeyTerm(const VantAttribute& attribute, const ZTXString& name) const {
    const unsigned order = static_cast<unsigned>(attribute.GetOrder());
    if (attribute.GetName() == u"cls") {
        return KCCondition(name, KCCondition::kEqual, GetVantClass().GetClassID());
    }
    if (!IsReference(attribute.GetNXType())) {
        const ZTXData value = vGetData(order, 0, 0);
        // A key that holds none is stored as null, which no comparison with
        // a value finds: it has a test of its own, as a lookup by key has.
        if (value.IsNull() || value.IsEmpty()) {
            return KCCondition(name + u" IS NULL", KCCondition::kNoOperator, KCCondition::kNoValue,
                               KCString());
        }
        // A number is compared as one, so that the condition reads as the
        // value was given (number = 146, not number = "146").
        switch (value.GetType()) {
            case ZTX::kInteger:
                return KCCondition(name, KCCondition::kEqual, value.AsInteger(0));
            case ZTX::kFloat:
                return KCCondition(name, KCCondition::kEqual, KCDouble(value.AsFloat(0)));
            default:
                return KCCondition(name, KCCondition::kEqual, KCString(value.AsCharP(u"")));
        }
    }
    const ZTXData value = GetFkData(attribute);
    KCCondition term;
    switch (value.GetType()) {
        case ZTX::kInteger:
        case ZTX::kNull:
            term = KCCondition(u"id", KCCondition::kEqual, value.AsInteger(-1));
            break;
        case ZTX::kString:
        case ZTX::kWideString:
            term.FromString(KCString(ReferenceText(value)));
            break;
        case ZTX::kObject: {
            const ZTXObject target = value.AsObject();
            const auto* object = dynamic_cast<const VantObject*>(target.GetInternalP());
            // An object whose key refers back to the one being described
            // cannot be described by it.
            if (object == nullptr || object->buildingCondition_ ||
                !term.FromString(KCString(object->AsCondition(
                    dynamic_cast<const VantClass*>(attribute.vGetVectorClassP()))))) {
                term = KCCondition(u"id", KCCondition::kEqual, -1);
            }
            break;
        }
        default:
            break;
    }
    InsertFieldNameInCondition(name + u".", term);
    return term;
}

ZTXString VantObject::AsReadableCondition(const VantClass* context) const {
    KCCondition condition;
    condition.FromString(KCString(AsCondition(context)));
    return condition.ToString(false).str();
}

ZTXString VantObject::ReferenceText(const ZTXData& value) {
    return value.AsString({}, 0, std::numeric_limits<unsigned>::max());
}
