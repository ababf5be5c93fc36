#include "VantBatch.h"

#include <algorithm>
#include <map>
#include <sstream>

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

constexpr char16_t kSource[] = u"VantBatch";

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
        return ZTXError(kSource, __LINE__, 3037);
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
    for (const ZTXObject& entry : queue_) {
        if (auto* object = dynamic_cast<VantObject*>(entry.GetInternalP())) {
            object->ReleaseHandle();
        }
    }
    queue_.clear();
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

ZTXStatus VantBatch::Send() {
    KCSemLock<KCCriticalSection> lock(lock_);
    std::map<VantClass*, std::vector<VantObject*>, CompareClassByLevelAndName> groups;
    for (const ZTXObject& entry : queue_) {
        if (auto* object = dynamic_cast<VantObject*>(entry.GetInternalP())) {
            groups[&object->GetVantClass()].push_back(object);
        }
    }
    ZTXStatus result;
    for (const auto& [cls, objects] : groups) {
        result.Add(SendByClass(transaction_, *cls, objects));
    }
    return result;
}

ZTXStatus VantBatch::SendByClass(const VantTransaction& transaction, VantClass& cls,
                                 const std::vector<VantObject*>& objects) {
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
    const VantConnection& connection = transaction.GetVantConnection();
    BatchTrace trace(connection);
    if (trace.IsOn()) {
        trace.Line(u"\n ***** " + Text(KCDateTime::Now()) + u": Sending batch of " + cls.GetName() +
                   u" *****\n");
    }
    const int code = cls.vGetType() == ZTX::kLinkClass
                         ? SendLinks(transaction, cls, objects)
                         : SendRecords(transaction, cls, objects, changed);
    return VantAdapter::AnalyseError(connection, kSource, __LINE__, code, 3035);
}

int VantBatch::SendLinks(const VantTransaction& transaction, const VantClass& cls,
                         const std::vector<VantObject*>& objects) {
    const VantAttribute& left = *cls.GetVantAttribute(0);
    const VantAttribute& right = *cls.GetVantAttribute(1);
    // Links between record ids and links between conditions cannot share a
    // stream.
    NXBATCH_HDLS* byId =
        NXBatchPrepareLinks(transaction.GetTrnHandle(), left.GetFieldInfo().refTable,
                            right.GetFieldInfo().name, right.GetFieldInfo().refTable, 1);
    NXBATCH_HDLS* byCondition =
        NXBatchPrepareLinks(transaction.GetTrnHandle(), left.GetFieldInfo().refTable,
                            right.GetFieldInfo().name, right.GetFieldInfo().refTable, 1);
    BatchTrace trace(transaction.GetVantConnection());
    for (const VantObject* link : objects) {
        LinkEnd ends[2] = {LinkEndOf(*link, left), LinkEndOf(*link, right)};
        if (ends[0].id != -1 && ends[1].id != -1) {
            if (trace.IsOn()) {
                trace.Line(u"\n  Linking " + Text(ends[0].id) + u" with " + Text(ends[1].id));
            }
            NXBatchNewLink(byId, ends[0].id, ends[1].id);
            continue;
        }
        for (LinkEnd& end : ends) {
            if (end.condition == nullptr) {
                end.condition = ConditionOf(end);
            }
        }
        if (trace.IsOn()) {
            trace.Line(u"\n  " + Text(ends[0].object) + u": " + ConditionText(ends[0].condition));
            trace.Line(u"  " + Text(ends[1].object) + u": " + ConditionText(ends[1].condition));
        }
        if (byCondition != nullptr) {
            NXBatchNewLinkWFind(byCondition, ends[0].condition, ends[1].condition);
        } else {
            NXReleaseCondition(ends[0].condition);
            NXReleaseCondition(ends[1].condition);
        }
    }
    UINT processed = 0;
    const int byIdCode = NXBatchSaveLinks(byId, &processed);
    const int byConditionCode = NXBatchSaveLinks(byCondition, &processed);
    NXReleaseBatch(byId);
    NXReleaseBatch(byCondition);
    return byIdCode != 0 ? byIdCode : byConditionCode;
}

int VantBatch::SendRecords(const VantTransaction& transaction, const VantClass& cls,
                           const std::vector<VantObject*>& objects, const BoolVector& changed) {
    // Record ids are always named, so that objects that have one are
    // written over; key fields too, for objects that are written over when
    // they exist.
    std::vector<const VantAttribute*> chosen;
    std::vector<const NXChar*> names;
    for (unsigned i = 0; i < cls.GetNbVantAttribute(); ++i) {
        const VantAttribute& attribute = *cls.GetVantAttribute(i);
        if (changed[i] || attribute.GetNXType() == NXFT_RECORD_ID ||
            (attribute.IsKeyField() && attribute.vIsWritable())) {
            chosen.push_back(&attribute);
            names.push_back(attribute.GetFieldInfo().name);
        }
    }
    NXBATCH_HDLS* batch = NXBatchPrepare(transaction.GetTrnHandle(), cls.GetName().c_str(),
                                         names.data(), static_cast<UINT>(names.size()));
    BatchTrace trace(transaction.GetVantConnection());
    const int updateOrder = cls.GetAttributeOrder(VantAttribute::updateIfExists_);
    for (VantObject* object : objects) {
        if (trace.IsOn()) {
            trace.Line(u"\n  " + Text(object) + u": " + object->AsReadableCondition(nullptr));
        }
        const bool updateIfExists =
            updateOrder >= 0 &&
            object->vGetData(static_cast<unsigned>(updateOrder), 0, 0).AsInteger(0) != 0;
        const BoolVector& modified = object->GetModifiedFlags();
        std::vector<RecordField> fields(chosen.size());
        // The values that the fields' texts and blobs point into.
        std::vector<ZTXData> values(chosen.size());
        for (std::size_t k = 0; k < chosen.size(); ++k) {
            const VantAttribute& attribute = *chosen[k];
            const auto i = static_cast<unsigned>(attribute.GetOrder());
            if (modified[i] ||
                (attribute.GetNXType() == NXFT_RECORD_ID && object->GetRecordID() != -1) ||
                (updateIfExists && attribute.IsKeyField() && attribute.vIsWritable())) {
                object->ConvertDataToRecordField(attribute, fields[k], values[k]);
                if (trace.IsOn()) {
                    trace.Line(u"  " + attribute.GetName() + u": " + TraceValue(fields[k]));
                }
            } else {
                fields[k].type = NXFT_ANY;
            }
        }
        if (trace.IsOn()) {
            trace.Line(ZTXString(u"  Update if exists: ") + (updateIfExists ? u"1" : u"0"));
        }
        if (batch != nullptr) {
            NXBatchNewObject(batch, fields.data(), static_cast<UINT>(fields.size()),
                             updateIfExists ? 1 : 0);
        } else {
            ReleaseConditions(fields);
        }
        object->SetSaved(false);
    }
    UINT processed = 0;
    const int code = NXBatchSaveRecords(batch, &processed);
    NXReleaseBatch(batch);
    return code;
}
