// The comparison of framework values by which objects are matched by key.
#include "KCCondition.h"
#include "KCString.h"
#include "VantObject.h"
#include "ZTXAttribute.h"
#include "ZTXClass.h"
#include "ZTXKey.h"

namespace {

// 7 is a string like 6.
ZTX::DataType KindOf(const ZTXData& value) {
    return value.GetType() == ZTX::kWideString ? ZTX::kString : value.GetType();
}

// The VantObject an object value holds; null when it holds none (or one
// of another adapter), which is never followed.
const VantObject* ObjectOf(const ZTXData& value, ZTXObject& held) {
    held = value.AsObject();
    return dynamic_cast<const VantObject*>(held.GetInternalP());
}

// An object compared with a condition text: the text in native form, else
// read and written so.
bool MatchesCondition(const VantObject& object, const ZTXString& text) {
    KCString native(text);
    if (!KCCondition::IsNativeFormat(native)) {
        KCCondition condition;
        if (!condition.FromString(native)) {
            return false;
        }
        native = condition.ToString(true);
    }
    return KCString(object.AsCondition(nullptr)).Compare(native, 1) == 0;
}

bool CompareObject(const ZTXData& a, const ZTXData& b) {
    ZTXObject heldA;
    const VantObject* objectA = ObjectOf(a, heldA);
    switch (KindOf(b)) {
        case ZTX::kObject: {
            ZTXObject heldB;
            const VantObject* objectB = ObjectOf(b, heldB);
            // The same object, or no object on either side.
            if (heldA.GetInternalP() == heldB.GetInternalP()) {
                return true;
            }
            if (objectA == nullptr || objectB == nullptr) {
                return false;
            }
            if (objectA->GetRecordID() != -1 && objectB->GetRecordID() != -1) {
                return objectA->GetRecordID() == objectB->GetRecordID();
            }
            return objectA->AsCondition(nullptr) == objectB->AsCondition(nullptr);
        }
        case ZTX::kString:
            return objectA != nullptr && MatchesCondition(*objectA, VantObject::ReferenceText(b));
        case ZTX::kInteger:
            // No object is the reference to none, which reads as -1.
            return (objectA != nullptr ? objectA->GetRecordID() : -1) == b.AsInteger(-1);
        default:
            return false;
    }
}

}  // namespace

bool VantObject::CompareZTXData(const ZTXData& a, const ZTXData& b) {
    const ZTX::DataType kind = KindOf(a);
    const ZTX::DataType other = KindOf(b);
    if (kind == ZTX::kObject) {
        return CompareObject(a, b);
    }
    if (other == ZTX::kObject && kind != ZTX::kString) {
        return false;
    }
    switch (kind) {
        case ZTX::kEmpty:
        case ZTX::kVector:
        case ZTX::kNull:
            return other == kind;
        case ZTX::kBoolean:
            return (a.AsInteger(0) == 0) == (b.AsInteger(0) == 0);
        case ZTX::kInteger:
        case ZTX::kEnumeration:
            return a.AsInteger(-1) == b.AsInteger(-1);
        case ZTX::kFloat:
            return a.AsFloat(-1.0) == b.AsFloat(-1.0);
        case ZTX::kDateTime:
            return a.AsDateTime(KCDateTime::minimum) == b.AsDateTime(KCDateTime::minimum);
        case ZTX::kDuration:
            return a.AsInteger(0) == b.AsInteger(0);
        case ZTX::kString: {
            if (other == ZTX::kObject) {
                ZTXObject held;
                const VantObject* object = ObjectOf(b, held);
                return object != nullptr && a.AsString() == object->AsCondition(nullptr);
            }
            return a.AsString() == b.AsString();
        }
        // Blobs, dates and times are alike when their contents are.
        case ZTX::kBlob:
            return other == ZTX::kBlob && *a.AsBlobP() == *b.AsBlobP();
        case ZTX::kDate:
            return a.AsDate(KCDateEx::null) == b.AsDate(KCDateEx::null);
        case ZTX::kTime:
            return a.AsTime(KCTimeEx::null) == b.AsTime(KCTimeEx::null);
        default:
            return false;
    }
}

bool VantObject::Match(unsigned keyNo, const std::vector<ZTXData>& keyValues) const {
    if (keyNo == 0) {
        return !keyValues.empty() && recordId_ == keyValues.front().AsInteger(-1);
    }
    const ZTXKey* key = keyNo == 1 ? GetClassP()->GetKeyP(keyNo) : nullptr;
    if (key == nullptr) {
        return false;
    }
    for (unsigned i = 0; i < keyValues.size(); ++i) {
        const ZTXAttribute* attribute = key->GetAttributeP(i);
        if (attribute == nullptr ||
            !CompareZTXData(keyValues[i],
                            vGetData(static_cast<unsigned>(attribute->GetOrder()), 0, 0))) {
            return false;
        }
    }
    return true;
}
