#include "VantBatch.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string_view>
#include <utility>

#include "BoolVector.h"
#include "KCCondition.h"
#include "KCDateTime.h"
#include "KCString.h"
#include "NXApi.h"
#include "VantAdapter.h"
#include "VantAttribute.h"
#include "VantClass.h"
#include "VantConnection.h"
#include "VantObject.h"
#include "VantTransaction.h"
#include "ZTXStatusHelpers.h"

VantTraceFile glbDebugBatchFile(u"ZTXVantAdapterDebugBatch.txt");

namespace {

constexpr char16_t kBatchSource[] = u"VantBatch";

template <class Value>
ZTXString Text(const Value& value) {
    std::ostringstream text;
    text << value;
    return KCString::FromUTF8(text.str()).str();
}

ZTXString ConditionText(NXCONDITION_HDLS* condition) {
    const NXChar* text = NXGetConditionAsString(condition);
    return text != nullptr ? ZTXString(text) : ZTXString();
}

// A field's value as the trace shows it.
ZTXString TraceValue(const RecordField& field) {
    switch (field.type) {
        case NXFT_DOUBLE:
        case NXFT_MONEY:
            return Text(field.value.doubleValue);
        case NXFT_DATETIME:
            return Text(KCDateTime(static_cast<LONG>(field.value.dateTime)));
        case NXFT_STRING:
            return field.value.text != nullptr ? ZTXString(field.value.text) : ZTXString();
        case NXFT_CONDITION:
            return ConditionText(field.value.condition);
        default:
            return Text(field.value.intValue);
    }
}

// Writes the trace while the connection asks for it.  Callers ask IsOn
// first, so that no line is made that is not written.
class BatchTrace {
  public:
    explicit BatchTrace(const VantConnection& connection)
        : on_(glbDebugBatchFile.Prepare(connection)) {}

    bool IsOn() const { return on_; }
    void Line(const ZTXString& line) const {
        if (on_) {
            glbDebugBatchFile.WriteLine(line);
        }
    }

  private:
    const bool on_;
};

// The end of a link as its attribute's value gives it: a record id, or a
// condition that finds the object, or neither.
struct LinkEnd {
    LONG id = -1;
    NXCONDITION_HDLS* condition = nullptr;
    const VantObject* object = nullptr;
};

LinkEnd LinkEndOf(const VantObject& link, const VantAttribute& attribute) {
    const ZTXData value = link.GetFkData(attribute);
    RecordField field{};
    field.type = NXFT_OBJECT_REF;
    VantObject::ConvertDataToRecordField(
        value, field, dynamic_cast<const VantClass*>(attribute.vGetVectorClassP()));
    LinkEnd end;
    if (field.type == NXFT_OBJECT_REF) {
        end.id = static_cast<LONG>(field.value.recordId);
    } else if (field.type == NXFT_CONDITION) {
        end.condition = field.value.condition;
    }
    if (value.GetType() == ZTX::kObject) {
        const ZTXObject target = value.AsObject();
        end.object = dynamic_cast<const VantObject*>(target.GetInternalP());
    }
    return end;
}

// The condition that finds an end given by its record id, or by its object
// when the object has none yet.
NXCONDITION_HDLS* ConditionOf(const LinkEnd& end) {
    const ZTXString text =
        end.object != nullptr
            ? end.object->AsCondition(nullptr)
            : KCCondition(u"id", KCCondition::kEqual, end.id).ToString(true).str();
    return NXMakeNewConditionFromString(text.c_str());
}

// The object's value of the attribute numbered `order`: the value cache's
// own where it holds it, else read into `read`.
const ZTXData& ValueOf(const VantObject& object, unsigned order, ZTXData& read) {
    if (const ZTXData* held = object.HeldValue(order)) {
        return *held;
    }
    read = object.vGetData(order, 0, 0);
    return read;
}

// Whether the object is written over when an object with its key exists:
// its pseudo attribute "batchUpdateIfExists", whose order in the class is
// `order` (-1 for none).
bool UpdatesIfExists(int order, const VantObject& object) {
    ZTXData read;
    return order >= 0 && ValueOf(object, static_cast<unsigned>(order), read).AsInteger(0) != 0;
}

int UpdateIfExistsOrder(const VantClass& cls) {
    return cls.GetAttributeOrder(VantAttribute::updateIfExists_);
}

// Calls `visit` with each object of this adapter that `object` refers to
// through a reference or a link end.
template <class Visit>
void ForEachTarget(const VantObject& object, const Visit& visit) {
    const VantClass& cls = object.GetVantClass();
    for (unsigned i = 0; i < cls.GetNbVantAttribute(); ++i) {
        const VantAttribute& attribute = *cls.GetVantAttribute(i);
        const NXFieldType type = attribute.GetNXType();
        if (type != NXFT_OBJECT_REF && type != NXFT_CONDITION && type != NXFT_LINK) {
            continue;
        }
        if (const VantObject* target = object.TargetOf(attribute)) {
            visit(*target);
        }
    }
}

bool IsNullOrEmptyKeyValue(const ZTXData& value) {
    return value.IsNull() || value.IsEmpty();
}

// Whether the stream carries every value of the object's primary key, so
// that the key finds the object once its entry is written, and reads back
// as it was set.
bool SendsItsKey(const VantObject& object) {
    const VantClass& cls = object.GetVantClass();
    if (!cls.HasPlainKey()) {
        return false;
    }
    const BoolVector& modified = object.GetModifiedFlags();
    for (const VantAttribute* attribute : cls.GetKeyAttributes()) {
        const auto order = static_cast<unsigned>(attribute->GetOrder());
        ZTXData read;
        if (order >= modified.size() || !modified[order] ||
            IsNullOrEmptyKeyValue(ValueOf(object, order, read))) {
            return false;
        }
    }
    return true;
}

// Positions by 64-bit keys, in open addressing: a batch looks up a hundred
// thousand objects at a time, where a node an entry would cost more than
// the look-ups.
class PositionIndex {
  public:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    explicit PositionIndex(std::size_t count)
        : slots_(std::bit_ceil(2 * count + 2), Slot{0, kNone}) {}

    // The position kept for `key`, kNone when there is none yet; the
    // caller may set it.
    std::uint32_t& At(std::uint64_t key) {
        std::size_t at = Mix(key) & (slots_.size() - 1);
        while (slots_[at].position != kNone && slots_[at].key != key) {
            at = (at + 1) & (slots_.size() - 1);
        }
        slots_[at].key = key;
        return slots_[at].position;
    }
    std::uint32_t Find(std::uint64_t key) const {
        std::size_t at = Mix(key) & (slots_.size() - 1);
        while (slots_[at].position != kNone) {
            if (slots_[at].key == key) {
                return slots_[at].position;
            }
            at = (at + 1) & (slots_.size() - 1);
        }
        return kNone;
    }

  private:
    struct Slot {
        std::uint64_t key;
        std::uint32_t position;
    };
    static std::uint64_t Mix(std::uint64_t key) {
        key ^= key >> 33;
        key *= 0xff51afd7ed558ccdULL;
        return key ^ (key >> 33);
    }
    std::vector<Slot> slots_;
};

std::uint64_t AddressKey(const VantObject* object) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(object));
}

// A primary key's values in the forms that a row and an object both give:
// a text's units, a whole number's 32 bits.
class KeyDigest {
  public:
    void AddText(std::u16string_view text) {
        for (const char16_t unit : text) {
            Add(unit);
        }
        // The end of a text, so that two texts never read as another two.
        Add(0x10000);
    }
    void AddNumber(std::uint32_t number) { Add(number); }
    std::uint64_t Value() const { return hash_; }

  private:
    void Add(std::uint64_t value) {
        hash_ ^= value;
        hash_ *= 0x100000001b3ULL;
    }
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

bool IsTextKey(const VantAttribute& attribute) {
    return attribute.GetNXType() == NXFT_STRING;
}

// The digest of the object's primary key.
std::uint64_t DigestOf(const VantObject& object) {
    KeyDigest digest;
    for (const VantAttribute* attribute : object.GetVantClass().GetKeyAttributes()) {
        ZTXData read;
        const ZTXData& value = ValueOf(object, static_cast<unsigned>(attribute->GetOrder()), read);
        if (IsTextKey(*attribute)) {
            digest.AddText(value.AsCharP(u""));
        } else {
            digest.AddNumber(static_cast<std::uint32_t>(value.AsInteger(0)));
        }
    }
    return digest.Value();
}

// The digest of a row of the primary key's fields; false for a row whose
// values are not all there.
bool DigestOf(const RecordInfo& record, const std::vector<const VantAttribute*>& keys,
              std::uint64_t& value) {
    if (record.fields == nullptr || record.fieldCount < keys.size()) {
        return false;
    }
    KeyDigest digest;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const RecordField& field = record.fields[i];
        if (IsTextKey(*keys[i]) && field.type == NXFT_STRING && field.value.text != nullptr) {
            digest.AddText(field.value.text);
        } else if (!IsTextKey(*keys[i]) && (field.type == NXFT_INT || field.type == NXFT_UNSIGNED ||
                                            field.type == NXFT_ULONG)) {
            digest.AddNumber(field.value.unsignedValue);
        } else {
            return false;
        }
    }
    value = digest.Value();
    return true;
}

// Whether the row holds the object's primary key.
bool RowHoldsKey(const RecordInfo& record, const VantObject& object) {
    const std::vector<VantAttribute*>& keys = object.GetVantClass().GetKeyAttributes();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const RecordField& field = record.fields[i];
        ZTXData read;
        const ZTXData& value = ValueOf(object, static_cast<unsigned>(keys[i]->GetOrder()), read);
        const bool same =
            IsTextKey(*keys[i])
                ? std::u16string_view(field.value.text) == std::u16string_view(value.AsCharP(u""))
                : field.value.unsignedValue == static_cast<std::uint32_t>(value.AsInteger(0));
        if (!same) {
            return false;
        }
    }
    return true;
}

// The condition that bounds the first key field by the values the objects
// have, so that reading their record ids back reads few others; null when
// the field's values cannot be ordered here.
NXCONDITION_HDLS* KeyRange(const VantAttribute& first, const std::vector<VantObject*>& objects) {
    if (objects.empty()) {
        return nullptr;
    }
    const auto order = static_cast<unsigned>(first.GetOrder());
    const KCString name(first.GetFieldInfo().name);
    KCCondition range;
    if (first.GetNXType() == NXFT_STRING) {
        ZTXData read;
        ZTXData low = ValueOf(*objects.front(), order, read);
        ZTXData high = low;
        for (const VantObject* object : objects) {
            const ZTXData& value = ValueOf(*object, order, read);
            const std::u16string_view text(value.AsCharP(u""));
            if (text < std::u16string_view(low.AsCharP(u""))) {
                low = value;
            } else if (std::u16string_view(high.AsCharP(u"")) < text) {
                high = value;
            }
        }
        range = KCCondition(name, KCCondition::kGreaterOrEqual, KCString(low.AsString()));
        range &= KCCondition(name, KCCondition::kLessOrEqual, KCString(high.AsString()));
    } else if (first.GetNXType() == NXFT_INT) {
        ZTXData read;
        LONG low = ValueOf(*objects.front(), order, read).AsInteger(0);
        LONG high = low;
        for (const VantObject* object : objects) {
            const LONG value = ValueOf(*object, order, read).AsInteger(0);
            low = std::min(low, value);
            high = std::max(high, value);
        }
        range = KCCondition(name, KCCondition::kGreaterOrEqual, low);
        range &= KCCondition(name, KCCondition::kLessOrEqual, high);
    } else {
        return nullptr;
    }
    return NXMakeNewConditionFromString(range.ToString(true).str().c_str());
}

// A cursor, released with its holder.
struct ReleaseCursor {
    void operator()(NXCURHDL_HDLS* cursor) const { NXReleaseCursor(cursor); }
};
using HeldCursor = std::unique_ptr<NXCURHDL_HDLS, ReleaseCursor>;

// Rows a window of the cursor that reads record ids back carries.
constexpr UINT kIdWindow = 4096;
// Up to this many objects of a class are found one request each; more are
// read back by one cursor.
constexpr std::size_t kFoundOneByOne = 2;

// A batch handle, released with its holder.
struct ReleaseBatch {
    void operator()(NXBATCH_HDLS* batch) const { NXReleaseBatch(batch); }
};
using HeldBatch = std::unique_ptr<NXBATCH_HDLS, ReleaseBatch>;

// Releases conditions that no batch took over.
void ReleaseConditions(const std::vector<RecordField>& fields) {
    for (const RecordField& field : fields) {
        if (field.type == NXFT_CONDITION && field.value.condition != nullptr) {
            NXReleaseCondition(field.value.condition);
        }
    }
}

}  // namespace

VantBatch::VantBatch(const VantTransaction& transaction)
    : lock_(transaction.GetVantConnection().GetBatchLock()), transaction_(transaction) {}

VantBatch::~VantBatch() {
    Clear();
}

ZTXStatus VantBatch::AddObject(VantObject& object) {
    if (transaction_.GetVantConnection().GetBufferingMode() == VantConnection::kBatch &&
        object.IsSaved()) {
        return ZTXStatus();
    }
    KCSemLock<KCCriticalSection> lock(lock_);
    queue_.push_back(object.NewObject());
    return ZTXStatus();
}

ZTXStatus VantBatch::RemoveObject(const VantObject& object) {
    KCSemLock<KCCriticalSection> lock(lock_);
    const auto queued =
        std::find_if(queue_.begin(), queue_.end(),
                     [&object](const ZTXObject& entry) { return entry.GetInternalP() == &object; });
    if (queued == queue_.end()) {
        return ZTXError(kBatchSource, __LINE__, 3037);
    }
    queue_.erase(queued);
    return ZTXStatus();
}

VantObject* VantBatch::FindObjectP(const VantClass* cls, unsigned keyNo,
                                   const std::vector<ZTXData>& keyValues) const {
    KCSemLock<KCCriticalSection> lock(lock_);
    for (const ZTXObject& entry : queue_) {
        auto* object = dynamic_cast<VantObject*>(entry.GetInternalP());
        if (object != nullptr &&
            (cls == nullptr || object->GetVantClass().IsDescendentOf(cls, true)) &&
            object->Match(keyNo, keyValues)) {
            return object;
        }
    }
    return nullptr;
}

void VantBatch::Clear() {
    KCSemLock<KCCriticalSection> lock(lock_);
    for (VantObject* object : made_) {
        object->Unmade();
    }
    made_.clear();
    sent_.clear();
    for (const ZTXObject& entry : queue_) {
        if (auto* object = dynamic_cast<VantObject*>(entry.GetInternalP())) {
            object->ReleaseHandle();
        }
    }
    queue_.clear();
}

void VantBatch::Committed() {
    KCSemLock<KCCriticalSection> lock(lock_);
    for (VantObject* object : sent_) {
        object->Stored();
    }
    made_.clear();
    sent_.clear();
}

unsigned VantBatch::GetNbObject() const {
    KCSemLock<KCCriticalSection> lock(lock_);
    return static_cast<unsigned>(queue_.size());
}

bool VantBatch::CompareClassByLevelAndName::operator()(const VantClass* a,
                                                       const VantClass* b) const {
    if (a->vGetLevel() != b->vGetLevel()) {
        return a->vGetLevel() < b->vGetLevel();
    }
    return a->GetName() < b->GetName();
}

ZTXStatus VantBatch::Send(int& code) {
    code = 0;
    KCSemLock<KCCriticalSection> lock(lock_);
    refused_ = {};
    Groups groups;
    for (const ZTXObject& entry : queue_) {
        if (auto* object = dynamic_cast<VantObject*>(entry.GetInternalP())) {
            groups[&object->GetVantClass()].push_back(object);
        }
    }
    Plan plan = PlanNewObjects(groups);
    std::size_t start = 0;
    for (const auto& [cls, objects] : groups) {
        const ZTXStatus made = MakeNewObjects(plan, start, start + objects.size());
        start += objects.size();
        if (made.IsError()) {
            return made;
        }
        const ZTXStatus sent = SendByClass(*cls, objects, code);
        if (sent.IsError()) {
            return sent;
        }
    }
    return ZTXStatus();
}

VantBatch::Plan VantBatch::PlanNewObjects(const Groups& groups) {
    std::vector<VantObject*> sendOrder;
    for (const auto& [cls, objects] : groups) {
        sendOrder.insert(sendOrder.end(), objects.begin(), objects.end());
    }
    PositionIndex positions(sendOrder.size());
    for (std::size_t i = 0; i < sendOrder.size(); ++i) {
        positions.At(AddressKey(sendOrder[i])) = static_cast<std::uint32_t>(i);
    }
    // The server resolves a key condition as it writes the reference: the
    // object it finds must have been sent before, key and all.  Any other
    // new object that is referred to is made before its first referrer is
    // sent, and referred to by id.
    std::vector<std::size_t> due(sendOrder.size(), SIZE_MAX);
    for (std::size_t i = 0; i < sendOrder.size(); ++i) {
        ForEachTarget(*sendOrder[i], [&](const VantObject& target) {
            const std::uint32_t sent = positions.Find(AddressKey(&target));
            if (target.GetRecordID() == -1 && sent != PositionIndex::kNone &&
                (sent >= i || !SendsItsKey(target))) {
                due[sent] = std::min(due[sent], i);
            }
        });
    }
    Plan plan;
    std::size_t i = 0;
    for (const auto& [cls, objects] : groups) {
        const int updateOrder = UpdateIfExistsOrder(*cls);
        for (VantObject* object : objects) {
            const std::size_t position = i++;
            if (cls->vGetType() == ZTX::kLinkClass) {
                continue;
            }
            // Sent, a record object waits for no other send.
            object->SetSaved(false);
            if (object->GetRecordID() != -1 || !object->vIsModified()) {
                continue;
            }
            if (UpdatesIfExists(updateOrder, *object) ||
                (due[position] == SIZE_MAX && SendsItsKey(*object))) {
                plan.sentNew.push_back(position);
            } else {
                plan.toMake.push_back({object, position, std::min(position, due[position])});
            }
        }
    }
    return plan;
}

ZTXStatus VantBatch::MakeNewObjects(Plan& plan, std::size_t start, std::size_t end) {
    // Objects take record ids in the order they are sent where references
    // allow: an object is made once every new object sent before it went.
    const auto unsent = std::lower_bound(plan.sentNew.begin(), plan.sentNew.end(), start);
    const std::size_t firstUnsent = unsent != plan.sentNew.end() ? *unsent : SIZE_MAX;
    NXTRNHDL_HDLS* trn = transaction_.GetTrnHandle();
    for (ToMake& entry : plan.toMake) {
        if (entry.object == nullptr || (entry.due >= end && entry.position > firstUnsent)) {
            continue;
        }
        if (!entry.object->MakeOnServer(trn)) {
            return ZTXError(kBatchSource, __LINE__, 3035);
        }
        made_.push_back(std::exchange(entry.object, nullptr));
    }
    return ZTXStatus();
}

void VantBatch::LearnRecordIds(const VantClass& cls, const std::vector<VantObject*>& objects) {
    if (objects.size() > kFoundOneByOne && cls.HasPlainKey()) {
        ReadRecordIds(cls, objects);
    }
    for (VantObject* object : objects) {
        if (object->GetRecordID() == -1) {
            object->FindOnServer(transaction_.GetTrnHandle());
        }
        if (object->GetRecordID() != -1) {
            made_.push_back(object);
        }
    }
}

void VantBatch::ReadRecordIds(const VantClass& cls, const std::vector<VantObject*>& objects) {
    std::vector<VantObject*> keyed;
    std::vector<std::uint64_t> digests;
    keyed.reserve(objects.size());
    digests.reserve(objects.size());
    for (VantObject* object : objects) {
        if (std::none_of(cls.GetKeyAttributes().begin(), cls.GetKeyAttributes().end(),
                         [object](const VantAttribute* key) {
                             ZTXData read;
                             return IsNullOrEmptyKeyValue(
                                 ValueOf(*object, static_cast<unsigned>(key->GetOrder()), read));
                         })) {
            keyed.push_back(object);
            digests.push_back(DigestOf(*object));
        }
    }
    // Objects whose keys look alike are left to be found one by one.
    constexpr std::uint32_t kShared = PositionIndex::kNone - 1;
    PositionIndex byKey(keyed.size());
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        std::uint32_t& at = byKey.At(digests[i]);
        at = at == PositionIndex::kNone ? static_cast<std::uint32_t>(i) : kShared;
    }
    const std::vector<const VantAttribute*> keys(cls.GetKeyAttributes().begin(),
                                                 cls.GetKeyAttributes().end());
    std::vector<const NXChar*> names;
    for (const VantAttribute* key : keys) {
        names.push_back(key->GetFieldInfo().name);
    }
    NXSORTHDL_HDLS* filter = nullptr;
    if (NXCONDITION_HDLS* range = KeyRange(*keys.front(), keyed)) {
        filter = NXGetNewSortHandle();
        if (filter != nullptr) {
            // The sort handle takes the condition over.
            NXSetFilterCondition(filter, range);
        } else {
            NXReleaseCondition(range);
        }
    }
    const HeldCursor cursor(NXCreateCursor(transaction_.GetTrnHandle(), cls.GetTableName().c_str(),
                                           names.data(), static_cast<UINT>(names.size()), u"",
                                           filter));
    if (filter != nullptr) {
        NXReleaseSortHandle(filter);
    }
    if (cursor == nullptr || NXSetFetchBuffer(cursor.get(), kIdWindow) != 0) {
        return;
    }
    RecordInfo record{};
    int code = NXGotoFirst(cursor.get());
    if (code == 0) {
        code = NXGetCurrentValues(cursor.get(), &record);
    }
    // The rows mostly come in the order the objects were sent: the next
    // object is tried before the index.
    std::size_t next = 0;
    for (; code == 0; code = NXGetNextRecord(cursor.get(), &record)) {
        std::uint64_t digest = 0;
        if (!DigestOf(record, keys, digest)) {
            continue;
        }
        std::uint32_t at = next < keyed.size() && digests[next] == digest
                               ? static_cast<std::uint32_t>(next)
                               : byKey.Find(digest);
        if (at >= keyed.size() || !RowHoldsKey(record, *keyed[at])) {
            continue;
        }
        next = at + 1;
        VantObject& object = *keyed[at];
        // A key that two rows hold names no one object.
        if (byKey.Find(digest) != at || object.GetRecordID() != -1) {
            object.Found(-1);
            byKey.At(digest) = kShared;
            continue;
        }
        object.Found(record.recordId);
    }
}

ZTXStatus VantBatch::SendByClass(VantClass& cls, const std::vector<VantObject*>& objects,
                                 int& code) {
    // Sized by the class, so that an object whose flags were never made
    // loses nothing of the others'.
    BoolVector changed;
    changed.Init(cls.GetNbVantAttribute());
    for (const VantObject* object : objects) {
        const BoolVector& flags = object->GetModifiedFlags();
        for (unsigned i = 0; i < flags.size(); ++i) {
            if (flags[i]) {
                changed.Set(i, true);
            }
        }
    }
    if (!changed) {
        return ZTXStatus();
    }
    BatchTrace trace(transaction_.GetVantConnection());
    if (trace.IsOn()) {
        trace.Line(u"\n ***** " + Text(KCDateTime::Now()) + u": Sending batch of " + cls.GetName() +
                   u" *****\n");
    }
    return cls.vGetType() == ZTX::kLinkClass ? SendLinks(cls, objects, code)
                                             : SendRecords(cls, objects, changed, code);
}

ZTXStatus VantBatch::Failed(unsigned line, int failure, int& code) const {
    code = failure;
    return VantAdapter::AnalyseError(transaction_.GetVantConnection(), kBatchSource, line, failure,
                                     3035);
}

ZTXStatus VantBatch::SendLinks(const VantClass& cls, const std::vector<VantObject*>& objects,
                               int& code) const {
    const VantAttribute& left = *cls.GetVantAttribute(0);
    const VantAttribute& right = *cls.GetVantAttribute(1);
    // Links between record ids and links between conditions cannot share a
    // stream.
    const HeldBatch byId(
        NXBatchPrepareLinks(transaction_.GetTrnHandle(), left.GetFieldInfo().refTable,
                            right.GetFieldInfo().name, right.GetFieldInfo().refTable, 1));
    const HeldBatch byCondition(
        NXBatchPrepareLinks(transaction_.GetTrnHandle(), left.GetFieldInfo().refTable,
                            right.GetFieldInfo().name, right.GetFieldInfo().refTable, 1));
    if (byId.get() == nullptr || byCondition.get() == nullptr) {
        return Failed(__LINE__, NXRC_UNDEFINED_ERROR, code);
    }
    BatchTrace trace(transaction_.GetVantConnection());
    for (const VantObject* link : objects) {
        LinkEnd ends[2] = {LinkEndOf(*link, left), LinkEndOf(*link, right)};
        if (ends[0].id != -1 && ends[1].id != -1) {
            if (trace.IsOn()) {
                trace.Line(u"\n  Linking " + Text(ends[0].id) + u" with " + Text(ends[1].id));
            }
            if (const int added = NXBatchNewLink(byId.get(), ends[0].id, ends[1].id); added != 0) {
                return Failed(__LINE__, added, code);
            }
            continue;
        }
        for (LinkEnd& end : ends) {
            if (end.condition == nullptr) {
                end.condition = ConditionOf(end);
            }
        }
        if (ends[0].condition == nullptr || ends[1].condition == nullptr) {
            for (const LinkEnd& end : ends) {
                if (end.condition != nullptr) {
                    NXReleaseCondition(end.condition);
                }
            }
            return Failed(__LINE__, NXRC_INVALID_HANDLE, code);
        }
        if (trace.IsOn()) {
            trace.Line(u"\n  " + Text(ends[0].object) + u": " + ConditionText(ends[0].condition));
            trace.Line(u"  " + Text(ends[1].object) + u": " + ConditionText(ends[1].condition));
        }
        // The batch takes both conditions over, whatever it answers.
        if (const int added =
                NXBatchNewLinkWFind(byCondition.get(), ends[0].condition, ends[1].condition);
            added != 0) {
            return Failed(__LINE__, added, code);
        }
    }
    UINT processed = 0;
    if (const int saved = NXBatchSaveLinks(byId.get(), &processed); saved != 0) {
        return Failed(__LINE__, saved, code);
    }
    if (const int saved = NXBatchSaveLinks(byCondition.get(), &processed); saved != 0) {
        return Failed(__LINE__, saved, code);
    }
    return ZTXStatus();
}

ZTXStatus VantBatch::SendRecords(const VantClass& cls, const std::vector<VantObject*>& objects,
                                 const BoolVector& changed, int& code) {
    // Record ids are always named, so that objects that have one are
    // written over; key fields too, for objects that are written over when
    // they exist.
    RecordRows rows;
    for (unsigned i = 0; i < cls.GetNbVantAttribute(); ++i) {
        const VantAttribute& attribute = *cls.GetVantAttribute(i);
        if (changed[i] || attribute.GetNXType() == NXFT_RECORD_ID ||
            (attribute.IsKeyField() && attribute.vIsWritable())) {
            rows.chosen.push_back(&attribute);
            rows.names.push_back(attribute.GetFieldInfo().name);
        }
    }
    rows.updateOrder = UpdateIfExistsOrder(cls);
    const HeldBatch batch(NXBatchPrepare(transaction_.GetTrnHandle(), cls.GetName().c_str(),
                                         rows.names.data(), static_cast<UINT>(rows.names.size())));
    if (batch.get() == nullptr) {
        return Failed(__LINE__, NXRC_UNDEFINED_ERROR, code);
    }
    BatchTrace trace(transaction_.GetVantConnection());
    std::vector<VantObject*> found;
    for (VantObject* object : objects) {
        int added = 0;
        const ZTXStatus converted = AddRecord(batch.get(), rows, *object, trace.IsOn(), added);
        if (!converted.IsSuccess()) {
            return converted;
        }
        if (added != 0) {
            return Failed(__LINE__, added, code);
        }
        sent_.push_back(object);
        if (object->GetRecordID() == -1) {
            found.push_back(object);
        }
    }
    UINT processed = 0;
    const VantConnection::FailureWatch watch(&transaction_.GetVantConnection());
    if (const int saved = NXBatchSaveRecords(batch.get(), &processed); saved != 0) {
        const ZTXStatus failed = Failed(__LINE__, saved, code);
        // A broken connection, or memory that ran out, refuses no one
        // object.
        if (watch.Failure().IsSuccess()) {
            FindRefused(cls, rows, objects, failed);
        }
        return failed;
    }
    LearnRecordIds(cls, found);
    return ZTXStatus();
}

ZTXStatus VantBatch::AddRecord(NXBATCH_HDLS* batch, const RecordRows& rows, VantObject& object,
                               bool traced, int& added) const {
    added = 0;
    if (traced) {
        glbDebugBatchFile.WriteLine(u"\n  " + Text(&object) + u": " +
                                    object.AsReadableCondition(nullptr));
    }
    const bool updateIfExists = UpdatesIfExists(rows.updateOrder, object);
    const BoolVector& modified = object.GetModifiedFlags();
    std::vector<RecordField> fields(rows.chosen.size());
    // The values that the fields' texts and blobs point into.
    std::vector<ZTXData> values(rows.chosen.size());
    for (std::size_t k = 0; k < rows.chosen.size(); ++k) {
        const VantAttribute& attribute = *rows.chosen[k];
        const auto i = static_cast<unsigned>(attribute.GetOrder());
        if (modified[i] ||
            (attribute.GetNXType() == NXFT_RECORD_ID && object.GetRecordID() != -1) ||
            (updateIfExists && attribute.IsKeyField() && attribute.vIsWritable())) {
            // A value its field cannot hold is refused, never sent as some
            // default.
            const ZTXStatus converted =
                object.ConvertDataToRecordField(attribute, fields[k], values[k]);
            if (!converted.IsSuccess()) {
                ReleaseConditions(fields);
                return converted;
            }
            if (traced) {
                glbDebugBatchFile.WriteLine(u"  " + attribute.GetName() + u": " +
                                            TraceValue(fields[k]));
            }
        } else {
            fields[k].type = NXFT_ANY;
        }
    }
    if (traced) {
        glbDebugBatchFile.WriteLine(ZTXString(u"  Update if exists: ") +
                                    (updateIfExists ? u"1" : u"0"));
    }
    // The batch takes the fields' conditions over, whatever it answers.
    added = NXBatchNewObject(batch, fields.data(), static_cast<UINT>(fields.size()),
                             updateIfExists ? 1 : 0);
    return ZTXStatus();
}

// The server refuses a batch as a whole, and its error need not name the
// object it refused for, which the commit hands the error to: that object
// is the first that a batch of its own is refused for.  The send fails all
// the same, and the rollback that follows drops what these batches wrote.
void VantBatch::FindRefused(const VantClass& cls, const RecordRows& rows,
                            const std::vector<VantObject*>& objects, const ZTXStatus& failed) {
    if (objects.size() == 1) {
        refused_ = {objects.front(), failed};
        return;
    }
    for (VantObject* object : objects) {
        const HeldBatch alone(NXBatchPrepare(transaction_.GetTrnHandle(), cls.GetName().c_str(),
                                             rows.names.data(),
                                             static_cast<UINT>(rows.names.size())));
        int added = 0;
        if (alone.get() == nullptr ||
            !AddRecord(alone.get(), rows, *object, false, added).IsSuccess() || added != 0) {
            return;
        }
        UINT processed = 0;
        if (const int saved = NXBatchSaveRecords(alone.get(), &processed); saved != 0) {
            int code = 0;
            refused_ = {object, Failed(__LINE__, saved, code)};
            return;
        }
    }
}
