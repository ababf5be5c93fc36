/*
 * Turns the server's description of a table into attributes, keys, access flags and a level, and
 * finds single objects through those keys. InitClass fills the state that the rest reads, so it
 * has to run before foreign keys, levels and lookups, which also expect the classes referred to to
 * be in the connection. Key values travel on two paths: ConditionFromKey writes them as text,
 * while PrimaryCondition builds client-API condition handles from them; both must select the same
 * object. Object handles found on the way end in ObjectOf, which releases them or gives them to a
 * new VantObject.
 */
#include "VantClass.h"

#include <algorithm>
#include <ostream>

#include "KCCondition.h"
#include "KCString.h"
#include "NXApi.h"
#include "VantAdapter.h"
#include "VantAttribute.h"
#include "VantConnection.h"
#include "VantObject.h"
#include "VantOutOfMemory.h"
#include "ZTXAdapter.h"
#include "ZTXAttribute.h"
#include "ZTXStatusHelpers.h"

namespace {

constexpr char16_t kClassSource[] = u"VantClass";
constexpr char16_t kForeignKeyPrefix[] = u"FK_";

// The field types whose values a row gives back exactly as they were set.
bool IsPlainKeyType(NXFieldType type) {
    switch (type) {
        case NXFT_INT:
        case NXFT_UNSIGNED:
        case NXFT_ULONG:
        case NXFT_STRING:
            return true;
        default:
            return false;
    }
}
// InitializeForeignKeys compares the name of a target's key 0 with this text, so the key has to be
// registered under exactly this name.
constexpr char16_t kIdKey[] = u"ID";
constexpr char16_t kPrimaryKeyName[] = u"Primary";
constexpr char16_t kLinkClassName[] = u"DBLObj";

// The client API gives null for a missing text; here that becomes the empty text, so callers test
// only for empty.
ZTXString TextOf(const NXChar* text) {
    return text != nullptr ? ZTXString(text) : ZTXString();
}

// The unchecked cast rests on the constructor, which accepts only a VantConnection. Without a
// connection the result is a null session.
NXSESSION_HDLS* SessionOf(const ZTXClass& cls) {
    const auto* connection = static_cast<const VantConnection*>(cls.GetConnection());
    return connection != nullptr ? connection->GetSession() : nullptr;
}

// How a key value is written in a condition.
ZTXString KeyValueText(const ZTXData& value) {
    // The result starts with a space so that it can be appended straight to a name: Name and a
    // null value give Name is Null, Name and the text ab give Name = "ab".
    switch (value.GetType()) {
        case ZTX::kEmpty:
        case ZTX::kNull:
            return u" is Null";
        // Texts are quoted with inner quotes doubled, so that a value can
        // only be compared, never end the text and add terms of its own.
        // Dates and times are quoted like date-times: bare, their text would
        // read as arithmetic ("2024-01-31" as 1993).
        case ZTX::kString:
        case ZTX::kWideString:
        case ZTX::kDateTime:
        case ZTX::kDate:
        case ZTX::kTime:
            return u" = " + value.AsString({}, u'"', 65535);
        default:
            return ZTXString(u" = ") + value.AsCharP(u"");
    }
}

// How a key attribute and its value are written in a condition.  An object
// is written as references to objects are written everywhere: its record
// id, or, for one the server has not made yet, the condition that selects
// it, read through the reference.  The text of an object value would be its
// address.
ZTXString KeyTermText(const ZTXAttribute& attribute, const ZTXData& value) {
    if (value.GetType() != ZTX::kObject) {
        return attribute.GetName() + KeyValueText(value);
    }
    // Stays in a local to the end of the function, because the raw pointer below is obtained from
    // it.
    const ZTXObject held = value.AsObject();
    const auto* object = dynamic_cast<const VantObject*>(held.GetInternalP());
    // An object with record id 42 under the attribute Owner gives Owner = 42. A value that holds
    // no VantObject gives Owner = 0, which selects nothing. Only an object whose id is still -1
    // goes on to the longer form.
    if (object == nullptr || object->GetRecordID() != -1) {
        // No object refers to record id 0.
        return attribute.GetName() +
               KeyValueText(ZTXData(object != nullptr ? object->GetRecordID() : 0));
    }
    KCCondition through;
    through.FromString(KCString(
        object->AsCondition(dynamic_cast<const VantClass*>(attribute.vGetVectorClassP()))));
    // The object's condition speaks of its own fields, so each name needs the path to it: with the
    // attribute Owner, a comparison of Name has to become one of Owner.Name.
    VantObject::InsertFieldNameInCondition(attribute.GetName() + u".", through);
    return through.ToString(false).str();
}

}  // namespace

// Only the id is asked for here. The table name, the base and the attributes wait for
// InitializeFields.
VantClass::VantClass(VantConnection& connection, const ZTXString& name)
    : ZTXClass(connection, name), classId_(NXGetClassID(connection.GetSession(), name.c_str())) {}

VantClass::~VantClass() {
    // The classes of a hierarchy go in any order: neither side keeps the
    // other's address once this one is gone.
    if (base_ != nullptr && listedByBase_) {
        std::erase(base_->descendents_, this);
    }
    // Clearing both members keeps a descendent's own destructor from reaching into this class's
    // list after it is gone.
    for (VantClass* descendent : descendents_) {
        descendent->base_ = nullptr;
        descendent->listedByBase_ = false;
    }
    // Removes the attributes last first, while the other members of the class still exist; a
    // vector's own destructor promises no order.
    while (!attributes_.empty()) {
        attributes_.pop_back();
    }
}

VantAttribute* VantClass::GetVantAttribute(unsigned index) const {
    return index < attributes_.size() ? attributes_[index].get() : nullptr;
}

ZTXStatus VantClass::InitializeFields() {
    if (classId_ != -1) {
        InitClass();
    }
    return ZTXStatus();
}

// The class owns the attribute and the framework gets the plain pointer. Storing comes first:
// should push_back throw, the framework has not yet been given a pointer to an attribute that is
// then destroyed.
VantAttribute* VantClass::Adopt(std::unique_ptr<VantAttribute> attribute) {
    VantAttribute* adopted = attribute.get();
    attributes_.push_back(std::move(attribute));
    AddAttribute(adopted);
    // The order can be looked up only after AddAttribute has registered the attribute, so the
    // question is repeated after each adoption until "id" has turned up.
    if (idOrder_ < 0) {
        idOrder_ = GetAttributeOrder(u"id");
    }
    return adopted;
}

// The cast also gives null for a class of the connection that is not a VantClass, so callers need
// only the one null test.
VantClass* VantClass::LoadedClass(const ZTXString& name) const {
    const ZTXConnection* connection = GetConnection();
    if (name.empty() || connection == nullptr) {
        return nullptr;
    }
    return dynamic_cast<VantClass*>(connection->GetClassP(name, true));
}

void VantClass::Warn(unsigned line, LONG message, const ZTXString& attribute,
                     const ZTXString& target) const {
    ZTXAdapter::gAddError(VantAdapter::MessageStatus(ZTX::kWarning, kClassSource, line, message,
                                                     attribute, GetName(), target));
}

// The steps depend on each other. The table name comes first because the later schema calls ask by
// it, the attributes come before the keys that name them, and the pointer list of fetched names
// comes last.
void VantClass::InitClass() {
    NXSESSION_HDLS* session = SessionOf(*this);
    tableName_ = TextOf(NXGetClassName(session, classId_));

    UINT globalIndexCount = 0;
    NXGetGlobalIndexes(session, tableName_.c_str(), &globalIndexCount);
    if (globalIndexCount == 0) {
        type_ = ZTX::kUnindexedClass;
    }
    // Tested after the index count so that the link type wins for a link table without global
    // indexes.
    if (tableName_ == kLinkClassName) {
        type_ = ZTX::kLinkClass;
    }

    // Access starts as readable and writable, 1 + 2 = 3. With flags 3, the first test makes it 7
    // and the second removes 2, leaving 5: readable and abstract.
    const LONG flags = NXGetClassFlags(session, tableName_.c_str());
    if ((flags & 1) != 0) {
        access_ |= kAbstract;
    }
    if ((flags & 2) != 0) {
        access_ &= ~kWritable;
    }
    // A second, independent ground to lose the write flag: the class stays writable only if flag 2
    // is clear and this access is neither 0 nor 3.
    const NXAccess rootAccess = NXGetClassRootAccess(session, tableName_.c_str());
    if (rootAccess == 0 || rootAccess == 3) {
        access_ &= ~kWritable;
    }

    const ZTXString baseName = TextOf(NXGetBaseClass(session, tableName_.c_str()));
    // Null for a class without a base and for a base the connection does not have. The base is not
    // looked up again by the later steps here, so it should be in the connection by now.
    base_ = LoadedClass(baseName);
    // A class read on its own (not the connection's) knows its base, but
    // the connection's hierarchy, which levels and deltas walk, stays as the
    // connection read it.
    listedByBase_ = base_ != nullptr && LoadedClass(GetName()) == this;
    if (listedByBase_) {
        // The base now holds this class's address, which the destructor has to take back.
        base_->descendents_.push_back(this);
    }

    UINT fieldCount = 0;
    const FieldInfo* fields = NXGetFields(session, tableName_.c_str(), 1, &fieldCount);
    UINT indexCount = 0;
    const NXChar** indexNames = NXGetIndexFields(session, tableName_.c_str(), u"", 0, &indexCount);
    // Copied at once: the client library reuses the memory of its results.
    std::vector<ZTXString> indexFields;
    for (UINT i = 0; i < indexCount; ++i) {
        indexFields.push_back(TextOf(indexNames[i]));
    }
    // Two more than the fields, for the pseudo attributes adopted after the loop.
    attributes_.reserve(fieldCount + 2);

    // Two separate counts, so that each kind of ordinal runs without gaps. For a plain field of
    // access 1, a link, a field of access 0 and another of access 1, the value ordinals are 0, -1,
    // 1, 2 and the write ordinals 0, -1, -1, 1.
    int valueCount = 0;
    int writeCount = 0;
    for (UINT i = 0; fields != nullptr && i < fieldCount; ++i) {
        const FieldInfo& field = fields[i];
        const ZTXString name = TextOf(field.name);
        const int valueOrdinal =
            field.rootAccess != 3 && field.type != NXFT_LINK ? valueCount++ : -1;
        const int writeOrdinal = valueOrdinal != -1 && field.rootAccess != 0 ? writeCount++ : -1;
        const bool keyField =
            std::find(indexFields.begin(), indexFields.end(), name) != indexFields.end();
        const bool fetched = keyField || field.type == NXFT_RECORD_ID || name == u"cls";
        // The size before the name is appended is the place the name will take: with two names in
        // the list, the next fetched field gets index 2.
        const int fetchIndex = fetched ? static_cast<int>(fetchNames_.size()) : -1;
        if (fetched) {
            fetchNames_.push_back(name);
        }
        VantAttribute* attribute = Adopt(std::make_unique<VantAttribute>(
            *this, field, valueOrdinal, writeOrdinal, fetchIndex, keyField));
        // Collected in field order, which may differ from the index's order. With fields a, b and
        // an index over b, a, this list is a, b while the key "Primary" is b, a; values for a key
        // must follow the key.
        if (keyField) {
            keyAttributes_.push_back(attribute);
        }
        // Appended exactly when a value ordinal was given out, so a name's place in the list
        // equals its ordinal. The name is read from the attribute because the client library
        // reuses the memory of `field`.
        if (valueOrdinal != -1) {
            rowList_.push_back(attribute->GetFieldInfo().name);
        }
    }
    // The pseudo attributes go last so that the attribute at index i below the field count is the
    // schema's field i.
    Adopt(std::make_unique<VantAttribute>(*this, VantAttribute::updateIfExists_, ZTX::kBoolean));
    Adopt(std::make_unique<VantAttribute>(*this, VantAttribute::loadAll_, ZTX::kBoolean));

    const ZTXString idField = u"id";
    // Added before "Primary" so that "ID" is key 0 and "Primary" key 1, the numbers that
    // FindObjectP, PrimaryCondition and InitializeForeignKeys use.
    AddKey(kIdKey, std::span<const ZTXString>(&idField, 1), true);
    if (indexCount != 0) {
        AddKey(kPrimaryKeyName, std::span<const ZTXString>(indexFields), false);
    }
    plainKey_ =
        !keyAttributes_.empty() && std::all_of(keyAttributes_.begin(), keyAttributes_.end(),
                                               [](const VantAttribute* attribute) {
                                                   return IsPlainKeyType(attribute->GetNXType()) &&
                                                          attribute->GetName() != u"cls";
                                               });

    // Taken only once fetchNames_ is complete: as that vector grows it may move its texts, and
    // pointers taken earlier would dangle.
    for (const ZTXString& name : fetchNames_) {
        fetchList_.push_back(name.c_str());
    }
}

// Asks each target for its key 0, so the fields of all classes must have been initialized before
// this runs on the first one.
ZTXStatus VantClass::InitializeForeignKeys() {
    for (const auto& attribute : attributes_) {
        const NXFieldType type = attribute->GetNXType();
        if (type != NXFT_OBJECT_REF && type != NXFT_CONDITION) {
            continue;
        }
        const ZTXString targetName = attribute->GetReferencedClassName();
        ZTXClass* target = attribute->vGetVectorClassP();
        if (target == nullptr) {
            // A field that names no class cannot have a foreign key; one
            // that names a class the connection did not load (hidden, or
            // unknown to the server) is worth a word, once, by the class
            // that defines it.
            if (!targetName.empty() && !attribute->IsInherited(nullptr)) {
                Warn(__LINE__, 7026, attribute->GetName(), targetName);
            }
            continue;
        }
        // The field holds record ids: only the key "ID" fits it.
        const ZTXKey* key = target->GetKeyP(0);
        if (key == nullptr || key->GetName() != kIdKey) {
            if (!attribute->IsInherited(nullptr)) {
                Warn(__LINE__, 7027, attribute->GetName(), target->GetName());
            }
            continue;
        }
        // The key consists of this one attribute, given by its order in the class, and leads to
        // key 0 of the target, the one just checked. A field Owner gets FK_Owner.
        const unsigned order = static_cast<unsigned>(attribute->GetOrder());
        AddForeignKey(kForeignKeyPrefix + attribute->GetName(), target, 0,
                      std::span<const unsigned>(&order, 1));
    }
    return ZTXStatus();
}

// A level only rises, and one pass sees the other classes as they stand. If C refers to B and B to
// A, all at 0, and C goes first, C gets 1, then B gets 1, and C reaches 2 in the next pass.
// References in a circle keep raising each other, so a caller cannot count on a pass without
// change.
bool VantClass::AdjustLevel() {
    const unsigned oldLevel = level_;
    // Inherited fields are skipped below; what they demand arrives through the base's level.
    if (base_ != nullptr) {
        level_ = std::max(level_, base_->level_);
    }
    for (const auto& attribute : attributes_) {
        const FieldInfo& field = attribute->GetFieldInfo();
        if (attribute->IsInherited(nullptr) || field.rootAccess == 0 ||
            field.type != NXFT_OBJECT_REF || field.computed != 0) {
            continue;
        }
        // A class that is not loaded is not written by this connection, so
        // it asks for no place below this one.
        const VantClass* target = LoadedClass(attribute->GetReferencedClassName());
        if (target == nullptr || target == this) {
            continue;
        }
        // A reference may hold an object of a descendent class, so the highest of them counts.
        // When that is this class itself, it is passed over: it would otherwise have to stand
        // above itself and rise by one in each pass.
        const VantClass* highest = target->GetMaxLevelDescendent();
        if (highest == this) {
            continue;
        }
        const ZTXString refField = TextOf(field.refField);
        // Fields of this kind ask for less. An optional one asks for nothing. When the field it
        // names in the target is required too, the same level is enough: a target at 3 asks for 3
        // instead of 4. A link field from this class to the target also lifts the demand;
        // otherwise the usual rule below applies.
        if (!refField.empty() && refField.back() == u'P') {
            if (field.required == 0) {
                continue;
            }
            const auto* targetField =
                dynamic_cast<const VantAttribute*>(target->GetAttribute(refField));
            if (targetField != nullptr && targetField->GetFieldInfo().required != 0) {
                level_ = std::max(level_, highest->level_);
                continue;
            }
            const bool linked =
                std::any_of(attributes_.begin(), attributes_.end(), [target](const auto& other) {
                    return other->GetNXType() == NXFT_LINK && other->vGetVectorClassP() == target;
                });
            if (linked) {
                continue;
            }
        }
        // With the target's highest at 3 this class gets at least 4; the maximum keeps a higher
        // place that another field or an earlier pass has given.
        level_ = std::max(level_, highest->level_ + 1);
    }
    return level_ != oldLevel;
}

ZTXStatus VantClass::InitNNClass(const FieldInfo& linkField) {
    type_ = ZTX::kLinkClass;
    tableName_ = GetName();

    const ZTXString ownerName = TextOf(linkField.refTable);
    const ZTXString ownerFieldName = TextOf(linkField.refField);
    // The ends are reached in a chain: refTable gives the owner, refField the owner's field, and
    // that field the other class. Each step yields null after a failed one, so the tests below, in
    // the same order, report the first step that failed.
    const VantClass* owner = LoadedClass(ownerName);
    const auto* ownerField =
        owner != nullptr ? dynamic_cast<const VantAttribute*>(owner->GetAttribute(ownerFieldName))
                         : nullptr;
    const VantClass* other =
        ownerField != nullptr ? LoadedClass(ownerField->GetReferencedClassName()) : nullptr;
    // Without both ends the link class would stand nowhere among the levels
    // and its objects could not be written.
    if (owner == nullptr) {
        return VantAdapter::MessageStatus(ZTX::kWarning, kClassSource, __LINE__, 7028, GetName(),
                                          ownerName);
    }
    // Kept apart from the next case because there is no field name to put into the message.
    if (ownerField == nullptr && ownerFieldName.empty()) {
        return VantAdapter::MessageStatus(ZTX::kWarning, kClassSource, __LINE__, 7062, GetName(),
                                          ownerName);
    }
    if (ownerField == nullptr) {
        return VantAdapter::MessageStatus(ZTX::kWarning, kClassSource, __LINE__, 7032, GetName(),
                                          ownerName, ownerFieldName);
    }
    if (other == nullptr) {
        return VantAdapter::MessageStatus(ZTX::kWarning, kClassSource, __LINE__, 7028, GetName(),
                                          ownerField->GetReferencedClassName());
    }
    // Computed once from the levels as they are now, so both ends should have their final levels
    // first. With highest levels 2 and 4 the result is the larger of 3 and 5, which is 5.
    level_ = std::max(owner->GetMaxLevelDescendent()->level_ + 1,
                      other->GetMaxLevelDescendent()->level_ + 1);
    // The two fields take value and write ordinals 0 and 1. The fetch index is -1 because the
    // class adds nothing to its list of fetched names.
    Adopt(std::make_unique<VantAttribute>(*this, linkField, 0, 0, -1, false));
    Adopt(std::make_unique<VantAttribute>(*this, ownerField->GetFieldInfo(), 1, 1, -1, false));
    access_ &= ~kReadable;
    return ZTXStatus();
}

bool VantClass::IsDescendentOf(const VantClass* other, bool includeSelf) const {
    if (includeSelf && other == this) {
        return true;
    }
    // Follows base_ and not the descendent lists, so the answer also holds for a class that its
    // base does not list.
    for (const VantClass* base = base_; base != nullptr; base = base->base_) {
        if (base == other) {
            return true;
        }
    }
    return false;
}

// Searches depth first and downwards only, so a search through the whole hierarchy has to start at
// its root.
VantClass* VantClass::FindLoaded(int classId) {
    if (classId_ == classId) {
        return this;
    }
    for (VantClass* descendent : descendents_) {
        if (VantClass* found = descendent->FindLoaded(classId)) {
            return found;
        }
    }
    return nullptr;
}

bool VantClass::vIsDescendentOf(const ZTXClass* other, bool includeSelf) const {
    // A class of another kind becomes null in the cast; null equals no base, so the answer is
    // false.
    return IsDescendentOf(dynamic_cast<const VantClass*>(other), includeSelf);
}

const VantClass* VantClass::GetMaxLevelDescendent() const {
    const VantClass* highest = this;
    for (const VantClass* descendent : descendents_) {
        const VantClass* candidate = descendent->GetMaxLevelDescendent();
        if (candidate->level_ > highest->level_) {
            highest = candidate;
        }
    }
    return highest;
}

bool VantClass::vIsValid() const {
    return classId_ != -1 || type_ == ZTX::kVirtualClass;
}

void VantClass::vDump(std::ostream& out, bool deep) const {
    VantRun(kClassSource, __LINE__, [&] {
        out << KCString(GetName()).AsUTF8();
        if (vIsValid()) {
            // The number includes the pseudo attributes: a table with 5 fields is shown with 7.
            out << " has " << attributes_.size() << " field(s)";
        } else {
            out << " Invalid object";
        }
        out << '\n';
        if (deep) {
            for (const auto& attribute : attributes_) {
                out << '\t';
                attribute->vDump(out);
                out << '\n';
            }
        }
    });
}

// Values beyond the key's attributes are ignored here, while PrimaryCondition refuses them and
// accepts fewer. For a key over Name and No, the values ab and 5 give Name = "ab" AND No = 5. On
// failure the condition is left empty.
ZTXStatus VantClass::ConditionFromKey(const ZTXKey& key, const std::vector<ZTXData>& values,
                                      ZTXString& condition) {
    condition.clear();
    if (values.size() < key.GetNbAttribute()) {
        return ZTXError(kClassSource, __LINE__, 3024);
    }
    condition.reserve(128);
    for (unsigned i = 0; i < key.GetNbAttribute(); ++i) {
        if (i != 0) {
            condition += u" AND ";
        }
        condition += KeyTermText(*key.GetAttributeP(i), values[i]);
    }
    return ZTXStatus();
}

ZTXString VantClass::vConditionFromKey(const ZTXKey& key, const std::vector<ZTXData>& values) {
    return VantResultOr<ZTXString>(ZTXString(), kClassSource, __LINE__, [&]() -> ZTXString {
        ZTXString condition;
        const ZTXStatus status = ConditionFromKey(key, values, condition);
        if (!status.IsSuccess()) {
            ZTXAdapter::gAddError(status);
        }
        return condition;
    });
}

ZTXObject VantClass::vNewObject() {
    return VantResultOr<ZTXObject>(ZTXObject(), kClassSource, __LINE__, [&]() -> ZTXObject {
        // The null handle stands for an object the server does not have yet. The plain pointer is
        // not kept here; the returned ZTXObject is the only way to it.
        return (new VantObject(*this, nullptr))->NewObject();
    });
}

ZTXObject VantClass::vGetObject(unsigned keyNo, const std::vector<ZTXData>& keyValues) {
    return VantResultOr<ZTXObject>(ZTXObject(), kClassSource, __LINE__, [&]() -> ZTXObject {
        if (type_ == ZTX::kLinkClass) {
            ZTXAdapter::gAddError(ZTXError(kClassSource, __LINE__, 3054));
            return ZTXObject();
        }
        // Has to exist before the lookup, so that a failure during the lookup falls within its
        // watch.
        const VantConnection::FailureWatch watch;
        VantObject* found = FindObjectP(keyNo, keyValues);
        if (found == nullptr) {
            // A broken connection finds no object either; the framework learns
            // which of the two it was.
            if (const ZTXStatus lost = watch.Failure(); lost.IsError()) {
                ZTXAdapter::gAddError(lost);
            }
            return ZTXObject();
        }
        return found->NewObject();
    });
}

// Finds a handle by one of the two keys and leaves the check of the object's class to ObjectOf.
// Any other key number leaves the handle null, which ends like an object not found.
VantObject* VantClass::FindObjectP(unsigned keyNo, const std::vector<ZTXData>& keyValues) const {
    const auto* connection = static_cast<const VantConnection*>(GetConnection());
    if (connection == nullptr) {
        return nullptr;
    }
    NXOBJHDL_HDLS* handle = nullptr;
    if (keyNo == 0) {
        // -1 is the mark of an object without record id, so it also serves for a missing or
        // unusable value, and the server is not asked.
        const LONG recordId = keyValues.empty() ? -1 : keyValues[0].AsInteger(-1);
        if (recordId == -1) {
            return nullptr;
        }
        handle = NXGetObject(connection->GetReadTrnHandle(), recordId);
    } else if (keyNo == 1) {
        NXCONDITION_HDLS* condition = PrimaryCondition(keyValues);
        if (condition == nullptr) {
            return nullptr;
        }
        handle = NXFindObject(connection->GetReadTrnHandle(), tableName_.c_str(), condition);
    }
    if (handle == nullptr) {
        return nullptr;
    }
    return ObjectOf(handle);
}

VantObject* VantClass::ObjectOf(NXOBJHDL_HDLS* handle) const {
    // Read before either release below, because the warning still needs the name after the handle
    // has been given up.
    const ZTXString table = TextOf(NXGetObjectTable(handle));
    auto* own = dynamic_cast<VantClass*>(GetConnection()->GetClassP(table, false));
    // A record id may name an object of any class; only this class's own
    // and its descendents' are found through it.
    if (own != nullptr && !own->IsDescendentOf(this, true)) {
        NXReleaseObject(handle);
        return nullptr;
    }
    if (own == nullptr) {
        // An object the connection has no class for cannot be shown.
        NXReleaseObject(handle);
        ZTXAdapter::gAddError(VantAdapter::MessageStatus(ZTX::kWarning, kClassSource, __LINE__,
                                                         7037, table, GetName()));
        return nullptr;
    }
    // Built on the object's own class and not on this one, so that an object of a descendent has
    // all its attributes.
    return new VantObject(*own, handle);
}

NXCONDITION_HDLS* VantClass::PrimaryCondition(const std::vector<ZTXData>& keyValues) const {
    const ZTXKey* key = GetKeyP(1);
    if (key == nullptr || keyValues.empty()) {
        return nullptr;
    }
    if (keyValues.size() > key->GetNbAttribute()) {
        ZTXAdapter::gAddError(ZTXError(kClassSource, __LINE__, 3024));
        return nullptr;
    }
    NXCONDITION_HDLS* condition = nullptr;
    for (std::size_t i = 0; i < keyValues.size(); ++i) {
        // The cast holds because the key's attributes come from this class, which adopts nothing
        // but VantAttribute objects.
        NXCONDITION_HDLS* term = KeyTerm(
            static_cast<const VantAttribute&>(*key->GetAttributeP(static_cast<unsigned>(i))),
            keyValues[i]);
        // The terms joined so far belong to this function until it returns them, so they are
        // released before giving up.
        if (term == nullptr) {
            if (condition != nullptr) {
                NXReleaseCondition(condition);
            }
            return nullptr;
        }
        NXCONDITION_HDLS* joined =
            condition == nullptr ? term : NXMakeANDConditions(condition, term);
        // Can be null only when a join failed, since a first term is taken over as it is and was
        // tested above. Both parts therefore exist here, and both still have to be released.
        if (joined == nullptr) {
            NXReleaseCondition(condition);
            NXReleaseCondition(term);
            return nullptr;
        }
        condition = joined;
    }
    return condition;
}

// There are three ways to a term: a test for null, a condition read through a reference, and a
// comparison with a converted value. Null means that no term could be made, and PrimaryCondition
// then drops the whole condition.
NXCONDITION_HDLS* VantClass::KeyTerm(const VantAttribute& attribute, const ZTXData& value) const {
    const NXFieldType type = attribute.GetNXType();
    const bool isReference = type == NXFT_OBJECT_REF || type == NXFT_CONDITION;
    // A comparison with a missing value holds for no object; the key that
    // holds none (written as null or as empty, which writes store alike) is
    // found by its own test, as the key's condition text writes it.
    if (value.IsEmpty() || value.IsNull()) {
        return NXMakeNewConditionFromString(
            (ZTXString(attribute.GetFieldInfo().name) + KeyValueText(value)).c_str());
    }
    const auto* target =
        isReference ? dynamic_cast<const VantClass*>(attribute.vGetVectorClassP()) : nullptr;
    // A reference given as a condition (an object without record id, a
    // text) is a term that reads through the reference.
    KCString through;
    if (isReference && (value.GetType() == ZTX::kString || value.GetType() == ZTX::kWideString)) {
        through = VantObject::ReferenceText(value);
    } else if (isReference && value.GetType() == ZTX::kObject) {
        const ZTXObject held = value.AsObject();
        const auto* object = dynamic_cast<const VantObject*>(held.GetInternalP());
        // An object that has a record id leaves `through` empty and is compared by value further
        // down.
        if (object != nullptr && object->GetRecordID() == -1) {
            through = object->AsCondition(target);
        }
    }
    if (!through.empty()) {
        KCCondition condition;
        if (!condition.FromString(through)) {
            ZTXAdapter::gAddError(
                VantAdapter::MessageStatus(ZTX::kError, kClassSource, __LINE__, 7001, through));
            return nullptr;
        }
        // The same prefixing as in KeyTermText, so that the handle and the text of a key select
        // alike.
        VantObject::InsertFieldNameInCondition(attribute.GetName() + u".", condition);
        return NXMakeNewConditionFromString(condition.ToString(true).c_str());
    }
    RecordField field{};
    // Set before the conversion, which receives the wanted type through the field itself.
    field.type = type;
    const ZTXStatus converted = VantObject::ConvertDataToRecordField(value, field, target);
    if (!converted.IsSuccess()) {
        ZTXAdapter::gAddError(converted);
        return nullptr;
    }
    return NXMakeNewCondition(attribute.GetFieldInfo().name, CD_EQUAL, &field, CMPA_VALUE);
}
