/*
 * Supplies what a framework class does when an adapter overrides nothing: tables of attributes,
 * keys and foreign keys, and virtual operations that answer a neutral value or refuse with 3011.
 * Attributes have to be added first, because keys and foreign keys are resolved against them, and
 * a foreign key also needs its target's key to exist. An adapter that overrides vNewObject and the
 * keyed vGetObject gets duplication and the iterator over several keys from the code here. Errors
 * come back as a ZTXStatus, or go to ZTXAdapter::gAddError where the return type is an object or
 * an iterator.
 */
#include "ZTXClass.h"

#include <ostream>
#include <utility>

#include "ZTXAdapter.h"
#include "ZTXAttribute.h"
#include "ZTXConnection.h"
#include "ZTXInternalIterator.h"
#include "ZTXStatusHelpers.h"

namespace {

// The framework's iterator over the objects of several keys.
class KeyArrayIterator : public ZTXInternalIterator {
  public:
    // The value sets are taken by value and moved in, so the iterator keeps its own copy and does
    // not depend on the caller's vector while it runs.
    KeyArrayIterator(ZTXClass& iteratedClass, unsigned keyNo,
                     std::vector<std::vector<ZTXData>> keyValueSets)
        : ZTXInternalIterator(&iteratedClass),
          keyNo_(keyNo),
          keyValueSets_(std::move(keyValueSets)) {}

    // Tries the sets from next_ on until one finds an object. With three sets of which the second
    // finds nothing, the first call stops with next_ at 1, the second skips a set and stops with
    // next_ at 3, and the third returns 3051.
    ZTXStatus vGetNext() override {
        while (next_ < keyValueSets_.size()) {
            // next_ moves on before the result is known, so a set that finds nothing is not tried
            // again. The call is virtual and reaches the adapter's lookup.
            ZTXObject found = GetClassP()->vGetObject(keyNo_, keyValueSets_[next_++]);
            if (found.IsValid()) {
                current_ = std::move(found);
                return ZTXStatus();
            }
        }
        // current_ is not cleared here: after the end, vGetObject still gives the last object
        // found, until vReset runs.
        return ZTXError(3051);
    }
    using ZTXInternalIterator::vGetData;
    ZTXData vGetData(unsigned attribute) const override { return current_.GetData(attribute); }
    ZTXObject vGetObject() const override { return current_; }
    // Goes back to before the first set; no object is looked up until the next vGetNext.
    ZTXStatus vReset() override {
        next_ = 0;
        current_ = ZTXObject();
        return ZTXStatus();
    }

  private:
    unsigned keyNo_;
    std::vector<std::vector<ZTXData>> keyValueSets_;
    std::size_t next_ = 0;
    ZTXObject current_;
};

}  // namespace

// Only records the connection. The class is not listed there, and holds no reference from it,
// until ZTXConnection::AddClass runs.
ZTXClass::ZTXClass(ZTXConnection& connection, const ZTXString& name)
    : connection_(&connection), name_(name) {}

// The keys and foreign keys go with their vectors; the attributes are plain pointers and are not
// deleted.
ZTXClass::~ZTXClass() = default;

ZTXStatus ZTXClass::AddAttribute(ZTXAttribute* attribute) {
    if (attribute == nullptr) {
        return ZTXError(3011);
    }
    if (attributeOrders_.contains(attribute->GetName())) {
        return ZTXError(u"ZTXClass", __LINE__, 3048, attribute->GetName());
    }
    // The order is the index the attribute is about to take, so the third one added gets 2. The
    // map, the vector index and the attribute's own order_ must agree, since a lookup by name uses
    // the mapped order as index into the vector.
    attribute->order_ = static_cast<int>(attributes_.size());
    attributeOrders_[attribute->GetName()] = attribute->order_;
    attributes_.push_back(attribute);
    return ZTXStatus();
}

ZTXAttribute* ZTXClass::GetAttributeP(unsigned order) const {
    return order < attributes_.size() ? attributes_[order] : nullptr;
}

ZTXAttribute* ZTXClass::GetAttributeP(const ZTXString& name) const {
    const int order = GetAttributeOrder(name);
    return order < 0 ? nullptr : attributes_[order];
}

// The result is signed so that -1 can mean not found; test it before using it as an index, as
// GetAttributeP does.
int ZTXClass::GetAttributeOrder(const ZTXString& name) const {
    auto found = attributeOrders_.find(name);
    return found == attributeOrders_.end() ? -1 : found->second;
}

// Every name is resolved before TakeKey touches the key list, so one unknown name leaves the class
// as it was.
ZTXStatus ZTXClass::AddKey(const ZTXString& name, std::span<const ZTXString> attributeNames,
                           bool internal) {
    std::vector<ZTXAttribute*> attributes;
    for (const ZTXString& attributeName : attributeNames) {
        ZTXAttribute* attribute = GetAttributeP(attributeName);
        if (attribute == nullptr) {
            return ZTXError(u"ZTXClass", __LINE__, 3071, attributeName);
        }
        attributes.push_back(attribute);
    }
    return TakeKey(name, std::move(attributes), internal);
}

ZTXStatus ZTXClass::AddKey(const ZTXString& name, std::span<const unsigned> attributeOrders,
                           bool internal) {
    std::vector<ZTXAttribute*> attributes;
    for (unsigned order : attributeOrders) {
        ZTXAttribute* attribute = GetAttributeP(order);
        if (attribute == nullptr) {
            return ZTXError(u"ZTXClass", __LINE__, 3071, order);
        }
        attributes.push_back(attribute);
    }
    return TakeKey(name, std::move(attributes), internal);
}

// Both forms of AddKey end here. A key's number is its index in keys_, which is only ever appended
// to, so numbers given out earlier stay valid.
ZTXStatus ZTXClass::TakeKey(const ZTXString& name, std::vector<ZTXAttribute*> attributes,
                            bool internal) {
    if (GetKeyP(name) != nullptr) {
        return ZTXError(u"ZTXClass", __LINE__, 3048, name);
    }
    keys_.push_back(std::make_unique<ZTXKey>(name, std::move(attributes), internal));
    return ZTXStatus();
}

ZTXKey* ZTXClass::GetKeyP(unsigned keyNo) const {
    return keyNo < keys_.size() ? keys_[keyNo].get() : nullptr;
}

ZTXKey* ZTXClass::GetKeyP(const ZTXString& name) const {
    for (const auto& key : keys_) {
        if (ZTXNoCase::IsEqual(key->GetName(), name)) {
            return key.get();
        }
    }
    return nullptr;
}

ZTXStatus ZTXClass::AddForeignKey(const ZTXString& name, ZTXClass* target, unsigned targetKey,
                                  std::span<const unsigned> attributeOrders) {
    if (GetForeignKeyP(name) != nullptr) {
        return ZTXError(u"ZTXClass", __LINE__, 3048, name);
    }
    // A null target gives a null key and so ends in the same 3071 as a key number the target does
    // not have.
    const ZTXKey* key = target != nullptr ? target->GetKeyP(targetKey) : nullptr;
    // The attribute list must be as long as the target key: a key of two attributes refuses a list
    // of one or of three.
    if (key == nullptr || key->GetNbAttribute() != attributeOrders.size()) {
        return ZTXError(u"ZTXClass", __LINE__, 3071, name);
    }
    std::vector<ZTXAttribute*> attributes;
    for (unsigned order : attributeOrders) {
        ZTXAttribute* attribute = GetAttributeP(order);
        if (attribute == nullptr) {
            return ZTXError(u"ZTXClass", __LINE__, 3071, name);
        }
        attributes.push_back(attribute);
    }
    foreignKeys_.push_back(
        std::make_unique<ZTXForeignKey>(name, *target, targetKey, std::move(attributes)));
    return ZTXStatus();
}

ZTXForeignKey* ZTXClass::GetForeignKeyP(unsigned foreignKeyNo) const {
    return foreignKeyNo < foreignKeys_.size() ? foreignKeys_[foreignKeyNo].get() : nullptr;
}

ZTXForeignKey* ZTXClass::GetForeignKeyP(const ZTXString& name) const {
    for (const auto& key : foreignKeys_) {
        if (ZTXNoCase::IsEqual(key->GetName(), name)) {
            return key.get();
        }
    }
    return nullptr;
}

ZTXStatus ZTXClass::Disconnect() {
    // Cleared first, because RemoveClass may delete this object and no member may be touched after
    // it. A second Disconnect finds null here and does nothing.
    ZTXConnection* connection = std::exchange(connection_, nullptr);
    if (connection != nullptr) {
        // Last: the connection's reference may have been the only one.
        connection->RemoveClass(this);
    }
    return ZTXStatus();
}

// The search scope is ignored: whatever it is, the lookup is the same vGetObject call.
ZTXObject ZTXClass::GetObject(unsigned keyNo, const std::vector<ZTXData>& keyValues,
                              ZTX::SearchScope) {
    return vGetObject(keyNo, keyValues);
}

unsigned ZTXClass::vGetLevel() const {
    return 0;
}

ZTX::ClassType ZTXClass::vGetType() {
    return ZTX::kRegularClass;
}

ZTX::ClassScope ZTXClass::vGetScope() {
    return ZTX::ClassScope(0);
}

bool ZTXClass::vIsReadable() const {
    return true;
}

bool ZTXClass::vIsWritable() const {
    return true;
}

bool ZTXClass::vIsAbstract() const {
    return false;
}

// The base knows of no parent class, so the only possible match is the class itself, and that only
// when includeSelf is set.
bool ZTXClass::vIsDescendentOf(const ZTXClass* other, bool includeSelf) const {
    return includeSelf && other == this;
}

// This and the support queries below answer no by default; an adapter that implements one of these
// features has to override the matching query too.
bool ZTXClass::vHasIteratorSupport() const {
    return false;
}

bool ZTXClass::vHasPerformantCustomIteratorSupport() const {
    return false;
}

bool ZTXClass::vHasOrderBySupport() const {
    return false;
}

bool ZTXClass::vHasNetChangeIteratorSupport() const {
    return false;
}

bool ZTXClass::vHasFilterSupport() const {
    return false;
}

bool ZTXClass::vHasFastCountSupport() const {
    return false;
}

bool ZTXClass::vIsInternalKeyAvailableOnNewObject() const {
    return false;
}

bool ZTXClass::vHasDeltaSupport() const {
    return false;
}

ZTXStatus ZTXClass::vAddVectorAttribute(const ZTXString&, ZTXClass&) {
    return ZTXError(3011);
}

// The parentheses keep an OR inside its own part: "a = 1 OR b = 2" merged with "c = 3" gives "(a =
// 1 OR b = 2) AND (c = 3)". An empty condition adds nothing and the other is returned unchanged,
// so two empty ones give an empty one.
ZTXString ZTXClass::vMergeConditions(const ZTXString& first, const ZTXString& second) const {
    if (first.empty()) {
        return second;
    }
    if (second.empty()) {
        return first;
    }
    return u"(" + first + u") AND (" + second + u")";
}

// Answers -1, which no real count can be, so a caller can tell it from a count of 0.
int ZTXClass::vGetCount(const ZTXString&) const {
    return -1;
}

void ZTXClass::vDump(std::ostream& out, bool deep) const {
    out << KCString(name_).AsUTF8() << " has " << attributes_.size() << " attribute(s)\n";
    if (deep) {
        for (const ZTXAttribute* attribute : attributes_) {
            out << '\t';
            attribute->Dump(out);
            out << '\n';
        }
    }
}

bool ZTXClass::vIsValid() const {
    return true;
}

ZTXObject ZTXClass::vNewObject() {
    ZTXAdapter::gAddError(ZTXError(3011));
    return ZTXObject();
}

// The iterator over several keys calls this once per value set, so a class that keeps this version
// adds one 3011 for each set and the iteration then ends without an object.
ZTXObject ZTXClass::vGetObject(unsigned, const std::vector<ZTXData>&) {
    ZTXAdapter::gAddError(ZTXError(3011));
    return ZTXObject();
}

ZTXObject ZTXClass::vGetObject(const ZTXString&) {
    ZTXAdapter::gAddError(ZTXError(3011));
    return ZTXObject();
}

ZTXStatus ZTXClass::vDeleteObject(unsigned, const std::vector<ZTXData>&) {
    return ZTXError(3011);
}

ZTXStatus ZTXClass::vDeleteObjects(const ZTXString&) {
    return ZTXError(3011);
}

ZTXIterator ZTXClass::vGetIterator(const ZTXString&, const ZTXString&, unsigned) {
    ZTXAdapter::gAddError(ZTXError(3011));
    return ZTXIterator();
}

// Nothing is looked up here: the sets are copied and each lookup waits for the iterator's
// vGetNext. The fetch size is ignored.
ZTXIterator ZTXClass::vGetIterator(unsigned keyNo,
                                   const std::vector<std::vector<ZTXData>>& keyValueSets,
                                   unsigned) {
    return ZTXIterator(new KeyArrayIterator(*this, keyNo, keyValueSets));
}

ZTXIterator ZTXClass::vGetIterator(ZTXDelta&, const ZTXString&, const ZTXString&, unsigned) {
    ZTXAdapter::gAddError(ZTXError(3011));
    return ZTXIterator();
}

ZTXObject ZTXClass::vDuplicateObject(const ZTXObject& original) {
    ZTXObject copy = vNewObject();
    // Without a new object there is nothing to fill, and an invalid original has no class to ask
    // below; in that case the new object is returned unfilled.
    if (!copy.IsValid() || !original.IsValid()) {
        return copy;
    }
    for (const ZTXAttribute* attribute : attributes_) {
        // The original may be of another class, so attributes are matched by name, and those its
        // class lacks are skipped.
        if (!attribute->vIsReadable() || !attribute->vIsWritable() ||
            original.GetClassP()->GetAttributeOrder(attribute->GetName()) < 0) {
            continue;
        }
        // Read by name but written by order, since the same attribute may have order 2 in the
        // original's class and order 0 in this one.
        const ZTXData value = original.GetData(attribute->GetName());
        // An empty value is not written, so the attribute keeps whatever vNewObject gave it.
        if (!value.IsEmpty()) {
            copy.SetData(static_cast<unsigned>(attribute->GetOrder()), value);
        }
    }
    return copy;
}

ZTXStatus ZTXClass::vFlushObjects() {
    return ZTXStatus();
}

ZTXString ZTXClass::vConditionFromKey(const ZTXKey& key, const std::vector<ZTXData>& values) {
    ZTXString condition;
    // Stops at the shorter of the two lists: a key of two attributes with one value gives a
    // condition on the first attribute only, and no values give an empty condition.
    for (unsigned i = 0; i < key.GetNbAttribute() && i < values.size(); ++i) {
        if (i != 0) {
            condition += u" AND ";
        }
        condition += key.GetAttributeP(i)->GetName();
        // A null value needs its own form, as a comparison with "=" does not match nulls in
        // SQL-like conditions.
        condition += values[i].IsNull() ? u" is Null" : u" = " + values[i].AsString({}, u'"');
    }
    return condition;
}
