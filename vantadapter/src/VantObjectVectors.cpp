// VantObject's vectors (the objects linked to it) and the objects its
// references point to.
#include <memory>

#include "NXApi.h"
#include "VantAttribute.h"
#include "VantClass.h"
#include "VantConnection.h"
#include "VantIterator.h"
#include "VantObject.h"
#include "VantOutOfMemory.h"
#include "VantTransaction.h"
#include "ZTXAdapter.h"
#include "ZTXKey.h"
#include "ZTXStatusHelpers.h"
#include "ZTXVector.h"

namespace {

constexpr char16_t kObjectVectorsSource[] = u"VantObject";

// The fetch window of a cursor that only moves to one row.
constexpr UINT kPositionWindow = 512;

ZTXString VectorFieldText(const NXChar* text) {
    return text != nullptr ? ZTXString(text) : ZTXString();
}

// Decides how elements are attached: a nonzero nnLink means a separate link object between owner
// and element, zero a reference field in the element itself.
bool IsNNVector(const VantAttribute& vector) {
    return vector.GetFieldInfo().nnLink != 0;
}

}  // namespace

// Sets elementClass in every case and returns null whenever it is null, so a caller that got a
// vector may dereference elementClass without a test of its own. An unknown attribute, one of
// another type and an element class that is not a VantClass all end as null.
const VantAttribute* VantObject::VectorAt(unsigned attribute, VantClass*& elementClass) const {
    const VantAttribute* described = AttributeAt(attribute);
    elementClass = described != nullptr && described->GetType() == ZTX::kVector
                       ? dynamic_cast<VantClass*>(described->vGetVectorClassP())
                       : nullptr;
    // A vector whose element class the connection has not loaded has no
    // elements to show.
    return elementClass != nullptr ? described : nullptr;
}

// Writes out what the batch holds for the owner's class and the element class, because the server
// answers counts and searches from what has reached it. Outside a transaction nothing is done.
void VantObject::FlushForVector(const VantClass& elementClass) const {
    if (VantTransaction* transaction = CurrentTransaction()) {
        transaction->FlushBatch(&GetVantClass());
        transaction->FlushBatch(&elementClass);
    }
}

unsigned VantObject::vGetCount(unsigned attribute) const {
    return VantResultOr<unsigned>(0, kObjectVectorsSource, __LINE__, [&]() -> unsigned {
        VantClass* elementClass = nullptr;
        const VantAttribute* vector = VectorAt(attribute, elementClass);
        if (vector == nullptr) {
            return 0;
        }
        if (!GetObjectHandle()) {
            // Nothing links to a new object yet; an object the server no
            // longer gives has a count that could not be read, not none.
            if (recordId_ != -1) {
                ZTXAdapter::gAddError(ZTXError(kObjectVectorsSource, __LINE__, 3021));
            }
            return 0;
        }
        FlushForVector(*elementClass);
        const ZTXString counted = vector->GetName() + u".Count()";
        RecordField field{};
        field.type = NXFT_NONE;
        const int code = NXGetValue(handle_, counted.c_str(), &field);
        if (code != 0) {
            // A vector that could not be counted is not an empty one.
            ZTXAdapter::gAddError(Failure(__LINE__, code, 3021));
            return 0;
        }
        ZTXData value;
        ConvertRecordFieldToData(field, value);
        const int count = value.AsInteger(0);
        // A value that does not read as an integer has become 0 above; a negative one is cut to 0
        // here, since the cast alone would turn -1 into a huge count.
        return count > 0 ? static_cast<unsigned>(count) : 0;
    });
}

// Collects at most count elements from position first, and gives an empty vector rather than an
// empty value when there is nothing to read. With first 10 and count 3 the loop starts at 10,
// appends three objects and stops without a fourth move.
ZTXData VantObject::VectorElements(unsigned attribute, unsigned first, unsigned count) const {
    auto elements = std::make_unique<ZTXVector>();
    VantClass* elementClass = nullptr;
    const VantAttribute* vector = VectorAt(attribute, elementClass);
    // A count of 0 must be kept out here: taken is raised before it is compared, so it would miss
    // 0 and the loop would run on to the end of the vector. A record id of -1 belongs to an object
    // not on the server, which has no elements there.
    if (vector != nullptr && count != 0 && recordId_ != -1) {
        VantIterator iterator(*elementClass, recordId_, vector->GetName(), ZTXString(), ZTXString(),
                              0);
        unsigned taken = 0;
        for (ZTXStatus moved = iterator.Goto(first); moved.IsSuccess();
             moved = iterator.vGetNext()) {
            elements->Append(iterator.vGetObject());
            if (++taken == count) {
                break;
            }
        }
    }
    // Until here the unique_ptr frees the vector should the iterator or Append throw; now the
    // ZTXData owns it.
    return ZTXData(elements.release(), ZTX::kTakeOwnership);
}

ZTXObject VantObject::vGetVectorData(unsigned attribute, unsigned keyNo,
                                     const std::vector<ZTXData>& keyValues) {
    return VantResultOr<ZTXObject>(ZTXObject(), kObjectVectorsSource, __LINE__, [&]() -> ZTXObject {
        VantClass* elementClass = nullptr;
        if (VectorAt(attribute, elementClass) == nullptr) {
            ZTXAdapter::gAddError(ZTXError(kObjectVectorsSource, __LINE__, 3071, attribute));
            return ZTXObject();
        }
        // Flushed before the search, so that an element saved into the batch in this transaction
        // can be found by its key.
        FlushForVector(*elementClass);
        VantObject* found = elementClass->FindObjectP(keyNo, keyValues);
        if (found == nullptr) {
            ZTXAdapter::gAddError(ZTXError(kObjectVectorsSource, __LINE__, 3021));
            return ZTXObject();
        }
        return found->NewObject();
    });
}

ZTXStatus VantObject::vAddVectorData(unsigned attribute, const ZTXObject& element, int) {
    return VantStatusOf(kObjectVectorsSource, __LINE__, [&]() -> ZTXStatus {
        VantClass* elementClass = nullptr;
        const VantAttribute* vector = VectorAt(attribute, elementClass);
        if (vector == nullptr) {
            return ZTXError(kObjectVectorsSource, __LINE__, 3071, attribute);
        }
        if (!element.IsValid()) {
            return ZTXError(kObjectVectorsSource, __LINE__, 3027);
        }
        FlushForVector(*elementClass);
        const auto* added = dynamic_cast<const VantObject*>(element.GetInternalP());
        // Refused before anything is linked: an element that is no VantObject gives null from the
        // cast, and one of an unrelated class does not belong in this vector.
        if (added == nullptr || !added->GetVantClass().IsDescendentOf(elementClass, true)) {
            return ZTXError(kObjectVectorsSource, __LINE__, 3027);
        }
        const ZTXObject owner = NewObject();
        if (Traces()) {
            Trace(TraceName() + u"." + vector->GetName() + u".Append " + added->TraceName());
        }
        return IsNNVector(*vector) ? AddLink(*vector, owner, element)
                                   : AddChild(*vector, owner, *added);
    });
}

// Links owner and element through a new object of the link class. The end that bears the vector's
// name takes the element and the other end the owner: with named 0, the owner goes into attribute
// 1 and the element into attribute 0. The first step that fails ends the chain, so a link with an
// end missing is not saved.
ZTXStatus VantObject::AddLink(const VantAttribute& vector, const ZTXObject& owner,
                              const ZTXObject& element) const {
    const ZTXConnection* connection = GetClassP()->GetConnection();
    ZTXClass* linkClass =
        connection != nullptr
            ? connection->GetClassP(VectorFieldText(vector.GetFieldInfo().linkName), true)
            : nullptr;
    const int named = linkClass != nullptr ? linkClass->GetAttributeOrder(vector.GetName()) : -1;
    // A link class made for this vector has two ends, one named like it.
    if (named < 0 || named > 1 || linkClass->GetNbAttribute() < 2) {
        return ZTXError(kObjectVectorsSource, __LINE__, 3071, vector.GetName());
    }
    ZTXObject link = linkClass->NewObject();
    ZTXStatus status = link.SetData(named == 0 ? 1u : 0u, ZTXData(owner));
    if (status.IsSuccess()) {
        status = link.SetData(static_cast<unsigned>(named), ZTXData(element));
    }
    if (status.IsSuccess()) {
        status = link.Save();
    }
    return status;
}

ZTXStatus VantObject::AddChild(const VantAttribute& vector, const ZTXObject& owner,
                               const VantObject& element) const {
    // The element's own class is asked, not the vector's element class: the element may be of a
    // descendant, and the foreign key number found is used on the element itself.
    const VantClass& elementClass = element.GetVantClass();
    const int order =
        elementClass.GetAttributeOrder(VectorFieldText(vector.GetFieldInfo().refField));
    const VantAttribute* back =
        order >= 0 ? elementClass.GetVantAttribute(static_cast<unsigned>(order)) : nullptr;
    // An order of -1 leaves back null and thereby foreignKey at -1, so a missing field and a field
    // without a foreign key end in the same 3071.
    const int foreignKey = back != nullptr ? element.ForeignKeyOf(*back) : -1;
    if (foreignKey < 0) {
        return ZTXError(kObjectVectorsSource, __LINE__, 3071, vector.GetName());
    }
    ZTXObject child = const_cast<VantObject&>(element).NewObject();
    const ZTXStatus status = child.SetForeignKey(static_cast<unsigned>(foreignKey), owner);
    if (!status.IsSuccess()) {
        return status;
    }
    // Pointing to the owner links nothing until the element is saved: the
    // caller learns whether that save held (outside a transaction there is
    // none).
    return child.Save();
}

ZTXStatus VantObject::vDelVectorData(unsigned attribute, unsigned keyNo,
                                     const std::vector<ZTXData>& keyValues) {
    return VantStatusOf(kObjectVectorsSource, __LINE__, [&]() -> ZTXStatus {
        VantClass* elementClass = nullptr;
        if (VectorAt(attribute, elementClass) == nullptr) {
            return ZTXError(kObjectVectorsSource, __LINE__, 3071, attribute);
        }
        FlushForVector(*elementClass);
        VantObject* found = elementClass->FindObjectP(keyNo, keyValues);
        if (found == nullptr) {
            return ZTXError(kObjectVectorsSource, __LINE__, 3037);
        }
        // Held by a reference of its own while it is deleted, since vDelete takes the object out
        // of the batch. No transaction is tested here: vDelete answers 3042 without one.
        ZTXObject held = found->NewObject();
        return held.Delete();
    });
}

ZTXStatus VantObject::vDelVectorData(unsigned attribute, int position) {
    return VantStatusOf(kObjectVectorsSource, __LINE__, [&]() -> ZTXStatus {
        VantTransaction* transaction = CurrentTransaction();
        if (transaction == nullptr) {
            return ZTXError(kObjectVectorsSource, __LINE__, 3042);
        }
        // The record id is used below to reach the elements, so an object the server does not give
        // is refused first.
        if (!GetObjectHandle()) {
            return ZTXError(kObjectVectorsSource, __LINE__, 3021);
        }
        VantClass* elementClass = nullptr;
        const VantAttribute* vector = VectorAt(attribute, elementClass);
        if (vector == nullptr) {
            return ZTXError(kObjectVectorsSource, __LINE__, 3071, attribute);
        }
        // -1 is every element; no other negative number is a position.
        if (position < -1) {
            return ZTXError(kObjectVectorsSource, __LINE__, 3037);
        }
        FlushForVector(*elementClass);
        transaction->GetVantConnection().GetChanges().WroteAny();
        const bool nn = IsNNVector(*vector);
        int code = 0;
        if (position == -1) {
            code = nn ? transaction->DeleteNNLinks(*this, vector->GetName())
                      : transaction->DeleteChildObjects(recordId_, *vector);
            return Failure(__LINE__, code, 3037);
        }
        NXTRNHDL_HDLS* trn = transaction->GetTrnHandle();
        NXCURHDL_HDLS* cursor = NXCreateChildCursor(recordId_, trn, vector->GetName().c_str(), u"",
                                                    nullptr, 0, nullptr);
        if (cursor == nullptr) {
            return Failure(__LINE__, NXGetLastCursorError(), 3037);
        }
        NXSetFetchBuffer(cursor, kPositionWindow);
        code = NXGoto(cursor, position);
        if (code == 0) {
            // In an N:N vector the link between the two record ids is destroyed and the element's
            // record is left; otherwise the element's own record is deleted. Both need the
            // cursor's current row, so the cursor is released after them.
            code = nn ? NXDestroyLink(trn, recordId_, vector->GetName().c_str(),
                                      NXGetCurrentRecordID(cursor))
                      : NXDeleteCurrentRecord(cursor);
        }
        NXReleaseCursor(cursor);
        return Failure(__LINE__, code, 3037);
    });
}

// Answers from the first source that has something: the cached object, the cached condition, this
// object when the reference points to it, then a search by the target's key. Only results of the
// last two are put into the cache.
ZTXObject VantObject::GetForeignObject(unsigned foreignKey) {
    return VantResultOr<ZTXObject>(ZTXObject(), kObjectVectorsSource, __LINE__, [&]() -> ZTXObject {
        const ZTXForeignKey* key = nullptr;
        const VantAttribute* described = ForeignKeyAttribute(foreignKey, key);
        if (described == nullptr || key->GetTargetClassP() == nullptr) {
            ZTXAdapter::gAddError(ZTXError(kObjectVectorsSource, __LINE__, 3071, foreignKey));
            return ZTXObject();
        }
        if (!IsDirect()) {
            PrepareCaches();
        }
        VantObjectCache::Target* cached = CachedTarget(static_cast<int>(foreignKey));
        if (cached != nullptr && cached->Object() != nullptr) {
            return *cached->Object();
        }
        ZTXClass& target = *key->GetTargetClassP();
        if (cached != nullptr && cached->Condition() != nullptr) {
            // A reference set to a condition is written as that condition: the
            // entry stays, also when the object it selects is not made yet.
            return target.GetObject(cached->Condition()->AsString());
        }
        ZTXObject found;
        const LONG pointsTo =
            vGetData(static_cast<unsigned>(described->GetOrder()), 0, 0).AsInteger(-1);
        // The test against -1 keeps a new object from pointing to itself: its recordId_ is -1, and
        // an unset reference also reads as -1 through AsInteger(-1). With record id 42 and a
        // stored 42 the object is handed out without a search.
        if (recordId_ != -1 && pointsTo == recordId_) {
            found = NewObject();
        } else {
            std::vector<ZTXData> values;
            GetForeignKey(foreignKey, values);
            found = target.GetObject(key->GetTargetKeyNo(), values, ZTX::SearchScope(3));
        }
        if (cached != nullptr) {
            // The entry now holds a counted reference, in the case of a self-reference on this
            // very object: the shortest ring that VantObjectRegistry::DropAll has to break.
            cached->SetObject(found);
        }
        return found;
    });
}
