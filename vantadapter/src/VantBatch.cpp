#include "VantBatch.h"

#include <algorithm>
#include <map>
#include <memory>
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

// Whether the object is written over when an object with its key exists
// (its pseudo attribute "batchUpdateIfExists").
bool UpdatesIfExists(const VantClass& cls, const VantObject& object) {
    const int order = cls.GetAttributeOrder(VantAttribute::updateIfExists_);
    return order >= 0 && object.vGetData(static_cast<unsigned>(order), 0, 0).AsInteger(0) != 0;
}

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
    Groups groups;
    for (const ZTXObject& entry : queue_) {
        if (auto* object = dynamic_cast<VantObject*>(entry.GetInternalP())) {
            groups[&object->GetVantClass()].push_back(object);
        }
    }
    const ZTXStatus made = MakeNewObjects(groups);
    if (made.IsError()) {
        return made;
    }
    for (const auto& [cls, objects] : groups) {
        const ZTXStatus sent = SendByClass(*cls, objects, code);
        if (sent.IsError()) {
            return sent;
        }
    }
    return ZTXStatus();
}

ZTXStatus VantBatch::MakeNewObjects(const Groups& groups) {
    NXTRNHDL_HDLS* trn = transaction_.GetTrnHandle();
    for (const auto& [cls, objects] : groups) {
        if (cls->vGetType() == ZTX::kLinkClass) {
            continue;
        }
        for (VantObject* object : objects) {
            // Sent, a record object waits for no other send.
            object->SetSaved(false);
            if (object->GetRecordID() != -1 || !object->vIsModified() ||
                UpdatesIfExists(*cls, *object)) {
                continue;
            }
            if (!object->MakeOnServer(trn)) {
                return ZTXError(kSource, __LINE__, 3035);
            }
            made_.push_back(object);
        }
    }
    return ZTXStatus();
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
    return VantAdapter::AnalyseError(transaction_.GetVantConnection(), kSource, line, failure,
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
    const HeldBatch batch(NXBatchPrepare(transaction_.GetTrnHandle(), cls.GetName().c_str(),
                                         names.data(), static_cast<UINT>(names.size())));
    if (batch.get() == nullptr) {
        return Failed(__LINE__, NXRC_UNDEFINED_ERROR, code);
    }
    BatchTrace trace(transaction_.GetVantConnection());
    std::vector<VantObject*> found;
    for (VantObject* object : objects) {
        if (trace.IsOn()) {
            trace.Line(u"\n  " + Text(object) + u": " + object->AsReadableCondition(nullptr));
        }
        const bool updateIfExists = UpdatesIfExists(cls, *object);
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
                // A value its field cannot hold is refused, never sent as
                // some default.
                const ZTXStatus converted =
                    object->ConvertDataToRecordField(attribute, fields[k], values[k]);
                if (!converted.IsSuccess()) {
                    ReleaseConditions(fields);
                    return converted;
                }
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
        // The batch takes the fields' conditions over, whatever it answers.
        const int added = NXBatchNewObject(
            batch.get(), fields.data(), static_cast<UINT>(fields.size()), updateIfExists ? 1 : 0);
        if (added != 0) {
            return Failed(__LINE__, added, code);
        }
        sent_.push_back(object);
        if (object->GetRecordID() == -1) {
            found.push_back(object);
        }
    }
    UINT processed = 0;
    if (const int saved = NXBatchSaveRecords(batch.get(), &processed); saved != 0) {
        return Failed(__LINE__, saved, code);
    }
    for (VantObject* object : found) {
        object->FindOnServer(transaction_.GetTrnHandle());
        if (object->GetRecordID() != -1) {
            made_.push_back(object);
        }
    }
    return ZTXStatus();
}
