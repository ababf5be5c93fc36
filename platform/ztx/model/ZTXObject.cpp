/*
 * Implements counted handles and the default behaviour of the objects they hold. A call on a
 * handle goes to the object's virtual method; an empty handle gives empty values or 0 for readings
 * and 3011 for changes. The object's overloads by name turn the name into an order through OrderOf
 * and call the virtual overload by number, so an adapter that overrides the numbered one serves
 * both. Handles do the counting and the deleting, while the object only reports the count left.
 */
#include "ZTXObject.h"

#include <ostream>
#include <utility>

#include "KCInterlocked.h"
#include "ZTXAdapter.h"
#include "ZTXAttribute.h"
#include "ZTXClass.h"
#include "ZTXKey.h"
#include "ZTXStatusHelpers.h"

ZTXObject::ZTXObject(ZTXInternalObject* object) : object_(object) {
    // A new object has a count of 0, so its first handle brings it to 1. Copies come through here
    // too, each adding one.
    if (object_ != nullptr) {
        object_->AddRef();
    }
}

ZTXObject::ZTXObject(const ZTXObject& other) : ZTXObject(other.object_) {}

ZTXObject::ZTXObject(ZTXObject&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}

ZTXObject& ZTXObject::operator=(const ZTXObject& other) {
    // The copy takes the new reference before the old one is dropped, which happens when the copy
    // goes out of scope holding the swapped pointer. Assigning a handle to itself at count 1 thus
    // goes 1, 2, 1 and never reaches 0.
    ZTXObject copy(other);
    std::swap(object_, copy.object_);
    return *this;
}

ZTXObject& ZTXObject::operator=(ZTXObject&& other) noexcept {
    // A move onto itself would otherwise drop the reference, perhaps the last one, and leave the
    // handle empty.
    if (this != &other) {
        DeleteRef();
        object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
}

ZTXObject::~ZTXObject() {
    DeleteRef();
}

ZTXClass* ZTXObject::GetClassP() const {
    return object_ != nullptr ? object_->GetClassP() : nullptr;
}

void ZTXObject::AddRef() {
    if (object_ != nullptr) {
        object_->AddRef();
    }
}

void ZTXObject::DeleteRef() {
    // The handle is empty before the object can run any code of its own.
    ZTXInternalObject* object = std::exchange(object_, nullptr);
    // The decision rests on the count this call returned, not on a second read: another thread
    // could change the count in between, and two handles might then both see 0.
    if (object != nullptr && object->DeleteRef() == 0) {
        delete object;
    }
}

ZTXData ZTXObject::GetData(unsigned attribute, unsigned first, unsigned count) const {
    return object_ != nullptr ? object_->vGetData(attribute, first, count) : ZTXData();
}

ZTXData ZTXObject::GetData(const ZTXString& attribute, unsigned first, unsigned count) const {
    return object_ != nullptr ? object_->vGetData(attribute, first, count) : ZTXData();
}

ZTXStatus ZTXObject::SetData(unsigned attribute, const ZTXData& value) {
    return object_ != nullptr ? object_->vSetData(attribute, value) : ZTXError(3011);
}

ZTXStatus ZTXObject::SetData(const ZTXString& attribute, const ZTXData& value) {
    return object_ != nullptr ? object_->vSetData(attribute, value) : ZTXError(3011);
}

unsigned ZTXObject::GetCount(unsigned attribute) const {
    return object_ != nullptr ? object_->vGetCount(attribute) : 0;
}

ZTXStatus ZTXObject::Save() {
    return object_ != nullptr ? object_->vSave() : ZTXError(3011);
}

// Asks the object to delete what it stands for. The handle keeps its reference, so the object in
// memory lives on until DeleteRef or the destructor.
ZTXStatus ZTXObject::Delete() {
    return object_ != nullptr ? object_->vDelete() : ZTXError(3011);
}

ZTXStatus ZTXObject::SetForeignKey(unsigned foreignKey, const ZTXObject& target) {
    return object_ != nullptr ? object_->vSetForeignKey(foreignKey, target) : ZTXError(3011);
}

ZTXStatus ZTXObject::SetForeignKey(unsigned foreignKey, const ZTXString& condition) {
    return object_ != nullptr ? object_->vSetForeignKey(foreignKey, condition) : ZTXError(3011);
}

ZTXStatus ZTXObject::SetForeignKey(unsigned foreignKey, unsigned keyNo,
                                   const std::vector<ZTXData>& values) {
    return object_ != nullptr ? object_->vSetForeignKey(foreignKey, keyNo, values) : ZTXError(3011);
}

ZTXObject ZTXObject::GetForeignObject(unsigned foreignKey) const {
    return object_ != nullptr ? object_->GetForeignObject(foreignKey) : ZTXObject();
}

std::ostream& operator<<(std::ostream& out, const ZTXObject& object) {
    if (!object.IsValid()) {
        return out << "NULL";
    }
    const ZTXClass* objectClass = object.GetClassP();
    // An object made with the pointer constructor may have no class; only the address in
    // parentheses is then written.
    if (objectClass != nullptr) {
        out << KCString(objectClass->GetName()).AsUTF8();
    }
    return out << '(' << static_cast<const void*>(object.GetInternalP()) << ')';
}

ZTXInternalObject::ZTXInternalObject(ZTXClass& objectClass) : class_(&objectClass) {}

// With a null class OrderOf finds no name and the foreign key lookups find no key, so those calls
// end as for an unknown name or number.
ZTXInternalObject::ZTXInternalObject(ZTXClass* objectClass) : class_(objectClass) {}

ZTXInternalObject::~ZTXInternalObject() = default;

bool ZTXInternalObject::vIsValid() const {
    return true;
}

bool ZTXInternalObject::vIsNew() const {
    return false;
}

bool ZTXInternalObject::vIsModified() const {
    return false;
}

bool ZTXInternalObject::vIsReadable() const {
    return true;
}

bool ZTXInternalObject::vIsWritable() const {
    return true;
}

ZTXStatus ZTXInternalObject::vDelete() {
    return ZTXError(3011);
}

ZTXStatus ZTXInternalObject::vSave() {
    return ZTXError(3011);
}

ZTXStatus ZTXInternalObject::vDeepLoad(ZTXVector&) {
    return ZTXError(3011);
}

ZTXStatus ZTXInternalObject::vDeepLoad() {
    return ZTXError(3011);
}

unsigned ZTXInternalObject::vGetCount(const ZTXString& attribute) const {
    const int order = OrderOf(attribute);
    return order < 0 ? 0 : vGetCount(static_cast<unsigned>(order));
}

unsigned ZTXInternalObject::vGetCount(unsigned) const {
    return 0;
}

// A derived class that overrides only the numbered overload hides this one from calls on its own
// type, unless it brings it back with a using declaration as ZTXDeltaObject does.
ZTXData ZTXInternalObject::vGetData(const ZTXString& attribute, unsigned first,
                                    unsigned count) const {
    const int order = OrderOf(attribute);
    if (order < 0) {
        // The return value has no room for a status, so the error list is what tells an unknown
        // attribute from one with an empty value.
        ZTXAdapter::gAddError(ZTXError(3071, attribute));
        return ZTXData();
    }
    return vGetData(static_cast<unsigned>(order), first, count);
}

ZTXData ZTXInternalObject::vGetData(unsigned, unsigned, unsigned) const {
    return ZTXData();
}

ZTXStatus ZTXInternalObject::vSetData(const ZTXString& attribute, const ZTXData& value) {
    const int order = OrderOf(attribute);
    return order < 0 ? ZTXError(3071, attribute) : vSetData(static_cast<unsigned>(order), value);
}

ZTXStatus ZTXInternalObject::vSetData(unsigned, const ZTXData&) {
    return ZTXError(3011);
}

ZTXObject ZTXInternalObject::vGetVectorData(const ZTXString& attribute, unsigned keyNo,
                                            const std::vector<ZTXData>& keyValues) {
    const int order = OrderOf(attribute);
    if (order < 0) {
        ZTXAdapter::gAddError(ZTXError(3071, attribute));
        return ZTXObject();
    }
    return vGetVectorData(static_cast<unsigned>(order), keyNo, keyValues);
}

ZTXObject ZTXInternalObject::vGetVectorData(unsigned, unsigned, const std::vector<ZTXData>&) {
    // A refusal is recorded here too, because an empty handle alone would look like an element
    // that was not found.
    ZTXAdapter::gAddError(ZTXError(3011));
    return ZTXObject();
}

ZTXStatus ZTXInternalObject::vAddVectorData(const ZTXString& attribute, const ZTXObject& element,
                                            int position) {
    const int order = OrderOf(attribute);
    return order < 0 ? ZTXError(3071, attribute)
                     : vAddVectorData(static_cast<unsigned>(order), element, position);
}

ZTXStatus ZTXInternalObject::vAddVectorData(unsigned, const ZTXObject&, int) {
    return ZTXError(3011);
}

ZTXStatus ZTXInternalObject::vDelVectorData(const ZTXString& attribute, unsigned keyNo,
                                            const std::vector<ZTXData>& keyValues) {
    const int order = OrderOf(attribute);
    return order < 0 ? ZTXError(3071, attribute)
                     : vDelVectorData(static_cast<unsigned>(order), keyNo, keyValues);
}

ZTXStatus ZTXInternalObject::vDelVectorData(unsigned, unsigned, const std::vector<ZTXData>&) {
    return ZTXError(3011);
}

ZTXStatus ZTXInternalObject::vDelVectorData(const ZTXString& attribute, int position) {
    const int order = OrderOf(attribute);
    return order < 0 ? ZTXError(3071, attribute)
                     : vDelVectorData(static_cast<unsigned>(order), position);
}

ZTXStatus ZTXInternalObject::vDelVectorData(unsigned, int) {
    return ZTXError(3011);
}

ZTXStatus ZTXInternalObject::vSetForeignKey(unsigned, const ZTXString&) {
    return ZTXError(3011);
}

ZTXStatus ZTXInternalObject::vSetForeignKey(unsigned, const ZTXObject&) {
    return ZTXError(3011);
}

ZTXStatus ZTXInternalObject::vSetForeignKey(unsigned foreignKey, unsigned keyNo,
                                            const std::vector<ZTXData>& keyValues) {
    // A missing class and an unknown foreign key number both end as a null key, and so as 3071.
    const ZTXForeignKey* key = class_ ? class_->GetForeignKeyP(foreignKey) : nullptr;
    if (key == nullptr) {
        return ZTXError(3071, foreignKey);
    }
    // The local handle keeps its reference on the target until the overload below has returned.
    const ZTXObject target =
        key->GetTargetClassP()->GetObject(keyNo, keyValues, ZTX::SearchScope(3));
    if (!target.IsValid()) {
        return ZTXError(3021);
    }
    // Goes to the virtual overload that takes an object. An adapter that overrides that one gets
    // setting by key values as well; with the base version the answer is 3011 even though the
    // target was found.
    return vSetForeignKey(foreignKey, target);
}

ZTXObject ZTXInternalObject::GetForeignObject(unsigned) {
    return ZTXObject();
}

// Returns the value the decrement itself produced: from 2 it gives 1 and the object stays, from 1
// it gives 0 and the calling handle deletes it. The object never deletes itself here.
ULONG ZTXInternalObject::DeleteRef() {
    return static_cast<ULONG>(KCInterlockedDecrement(&count_));
}

ULONG ZTXInternalObject::AddRef() {
    return static_cast<ULONG>(KCInterlockedIncrement(&count_));
}

// Other threads may change the count right after the read, so the result must not decide whether
// to delete.
ULONG ZTXInternalObject::GetRefCount() const {
    return static_cast<ULONG>(KCInterlockedRead(&count_));
}

// The object must have been created with new, since the last handle uses delete on it. Calling
// this in a constructor is dangerous: if that handle is dropped there, the count returns to 0 and
// the object is deleted while still being built.
ZTXObject ZTXInternalObject::NewObject() {
    return ZTXObject(this);
}

ZTXStatus ZTXInternalObject::GetForeignKey(unsigned foreignKey,
                                           std::vector<ZTXData>& values) const {
    const ZTXForeignKey* key = class_ ? class_->GetForeignKeyP(foreignKey) : nullptr;
    if (key == nullptr) {
        return ZTXError(3071, foreignKey);
    }
    // Cleared only after the key was found, so a 3071 leaves the caller's values as they were.
    values.clear();
    for (unsigned i = 0; i < key->GetNbAttribute(); ++i) {
        // The position in the foreign key is translated to the attribute's order in the class. For
        // a key over the attributes of order 4 and 2, values[0] comes from attribute 4 and
        // values[1] from attribute 2.
        values.push_back(
            vGetData(static_cast<unsigned>(key->GetAttributeP(i)->GetOrder()), 0, kZTXAllElements));
    }
    return ZTXStatus();
}

int ZTXInternalObject::OrderOf(const ZTXString& attribute) const {
    // Callers must test for a negative result before the cast to unsigned, which would turn -1
    // into 4294967295.
    return class_ ? class_->GetAttributeOrder(attribute) : -1;
}
