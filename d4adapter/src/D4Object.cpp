/*
 * Reads and writes a business object's attributes through late-bound COM calls, and hands
 * additions and removals to the manager of its class. Reads run from vGetData to ValueOf for a
 * single value or to ReadVector for a vector, and the image kind picks the state and elements that
 * come back. Writes pass CheckWrite, then a guarded call, then Written, which raises the modified
 * flag that a successful vSave lowers. The guard turns raised errors into a status; the reading
 * methods have none to return, so they record it with the adapter. Saves and deletes need a
 * transaction already open on the class's connection.
 */
#include "D4Object.h"

#include <memory>

#include "D4Adapter.h"
#include "D4Class.h"
#include "D4Guard.h"
#include "D4Manager.h"
#include "ZTXAdapter.h"
#include "ZTXConnection.h"
#include "ZTXStatusHelpers.h"
#include "ZTXVector.h"

namespace {

constexpr char16_t kObjectSource[] = u"D4Object";
constexpr LONG kNoBusinessObject = 3021;
constexpr LONG kNoAttribute = 3071;
constexpr LONG kBeyondTheElements = 3081;
constexpr LONG kObjectNotSupported = 3011;
constexpr LONG kNoOpenTransaction = 3042;

// The state of a business object that an image of kind `kind` shows; the
// elements it reaches are plain objects for a plain object and images of
// the current state otherwise.
D4Object::DeltaType ElementKind(D4Object::DeltaType kind) {
    // An image of kind kDeleted hands on business objects already swapped for their previous
    // state, so they are wrapped as kNoChange: kept as kDeleted, they would be swapped a second
    // time when read.
    return kind == D4Object::kNoDelta ? D4Object::kNoDelta : ZTXDeltaObject::kNoChange;
}

// The value of an attribute of a business object, as an object of kind
// `kind` shows it.  Raises what the calls raise.
ZTXData ValueOf(D4Class& owner, IDispatch* businessObject, D4Attribute& attribute,
                D4Object::DeltaType kind) {
    const ZTX::DataType type = attribute.GetD4Type().GetType();
    IDispatchPtr source(businessObject);
    // Only plain values are read from the previous state here. A reference is read from the
    // business object itself, and the object it leads to is swapped for its previous state further
    // down.
    if (kind == ZTXDeltaObject::kDeleted && type != ZTX::kObject) {
        source = owner.GetPrevious(businessObject);
    }
    const com::Variant value =
        DispatchCall(source.Get(), attribute.GetDispID(D4Attribute::kGet), variant_tag);
    // A date and time may also arrive as a dispatch object; it is a value, not a reference, and
    // goes on to the conversion below.
    if (value.Type() == VT_DISPATCH && type != ZTX::kDateTime) {
        IDispatchPtr object(value.Get().pdispVal);
        auto* referenced = static_cast<D4Class*>(attribute.vGetVectorClassP());
        // A null reference, or an attribute with no class to wrap the object in, reads as a null
        // value rather than as an error.
        if (!object || referenced == nullptr) {
            return ZTXData(0, ZTX::kNull);
        }
        if (kind == ZTXDeltaObject::kDeleted) {
            object = referenced->GetPrevious(object.Get());
        }
        return ZTXData(referenced->NewObject(object.Get(), false, ElementKind(kind)));
    }
    ZTXData data;
    ZTXVariantAsData(data, value.Get(), type,
                     attribute.vIsStripped() ? ZTXD4::kStripBoth : ZTXD4::kStripTrailing);
    return data;
}

}  // namespace

D4Object::D4Object(D4Class& owner, IDispatch* businessObject, bool isNew, DeltaType kind)
    : ZTXInternalObject(owner), businessObject_(businessObject), new_(isNew), kind_(kind) {
    // An object without a business object can still be made: it skips the lookup, and the calls
    // that need the business object refuse it later with 3021.
    if (businessObject_) {
        owner.GetDispatchInfo(businessObject);
    }
}

D4Object::~D4Object() = default;

D4Class& D4Object::Class() const {
    // The cast holds because the constructor accepts no owner but a D4Class.
    return static_cast<D4Class&>(*GetClassP());
}

D4Attribute* D4Object::Attribute(unsigned attribute) const {
    return attribute < Class().GetNbAttribute() ? Class().GetAttribute(attribute) : nullptr;
}

bool D4Object::vIsWritable() const {
    return Class().vIsWritable();
}

// The layer writes a manager's work only when a transaction commits, so a
// save or a delete with none open has nothing to go into: told as done, it
// would wait in the manager's session for whichever commit came next, or
// be dropped with the session.
ZTXStatus D4Object::CheckTransaction(LONG message) const {
    const ZTXConnection* connection = Class().GetConnection();
    // A class without a connection counts as having no open transaction.
    if (connection == nullptr || connection->CurrentTransactionP() == nullptr) {
        return ZTXErrorStr(kObjectSource, __LINE__, kNoOpenTransaction,
                           D4Adapter::GetMessage(message));
    }
    return ZTXStatus();
}

ZTXStatus D4Object::vDelete() {
    if (!businessObject_) {
        return ZTXError(kObjectSource, __LINE__, kNoBusinessObject);
    }
    if (ZTXStatus refused = CheckTransaction(12139); !refused.IsSuccess()) {
        return refused;
    }
    return D4Guard(kObjectSource, Class().GetConnection(),
                   [&] { Class().GetManager().remove(businessObject_.Get()); });
}

ZTXStatus D4Object::vSave() {
    if (!businessObject_) {
        return ZTXError(kObjectSource, __LINE__, kNoBusinessObject);
    }
    if (ZTXStatus refused = CheckTransaction(12121); !refused.IsSuccess()) {
        return refused;
    }
    if (!new_) {
        // Its changes are the transaction's now, which the commit writes.
        modified_ = false;
        return ZTXStatus();
    }
    // Both flags change only once the manager has accepted the object, so after a failed save it
    // is still new and a second vSave tries the add again.
    ZTXStatus status = D4Guard(kObjectSource, Class().GetConnection(),
                               [&] { Class().GetManager().add(businessObject_.Get()); });
    if (status.IsSuccess()) {
        new_ = false;
        modified_ = false;
    }
    return status;
}

unsigned D4Object::vGetCount(unsigned attribute) const {
    if (!businessObject_) {
        // A result of 0 stands for an empty vector as well as for a failure; only the recorded
        // error tells them apart.
        ZTXAdapter::gAddError(ZTXError(kObjectSource, __LINE__, kNoBusinessObject));
        return 0;
    }
    D4Attribute* found = Attribute(attribute);
    if (found == nullptr || !found->IsVector()) {
        ZTXAdapter::gAddError(ZTXError(kObjectSource, __LINE__, kNoAttribute));
        return 0;
    }
    unsigned count = 0;
    const ZTXStatus status =
        D4Guard(kObjectSource, Class().GetConnection(), [&] { count = CountVisible(*found); });
    if (!status.IsSuccess()) {
        ZTXAdapter::gAddError(status);
        return 0;
    }
    return count;
}

// A plain object shows the elements that are not null; an image hides the
// elements that its change does not show (those it inserted, for the
// state before, or deleted, for the state after).
unsigned D4Object::CountVisible(D4Attribute& attribute) const {
    IDispatch* object = businessObject_.Get();
    const LONG size = DispatchCall(object, attribute.GetDispID(D4Attribute::kSize), long_tag);
    if (size <= 0) {
        return 0;
    }
    auto& elementClass = static_cast<D4Class&>(*attribute.vGetVectorClassP());
    LONG hidden = 0;
    // Finding what is hidden takes a call to the layer for each element, so a count costs as much
    // as a walk over the whole vector. With 5 elements of which 2 are hidden, the result is 3.
    for (LONG at = 0; at < size; ++at) {
        const IDispatchPtr element =
            DispatchCall(object, attribute.GetDispID(D4Attribute::kGetAt), IDispatchPtr_tag, at);
        const bool shown = kind_ == kNoDelta ? static_cast<bool>(element)
                                             : elementClass.IsCandidate(element.Get(), kind_);
        hidden += shown ? 0 : 1;
    }
    return static_cast<unsigned>(size - hidden);
}

ZTXData D4Object::vGetData(unsigned attribute, unsigned first, unsigned count) const {
    D4Attribute* found = Attribute(attribute);
    // Here a missing business object or an unknown index gives an empty value and records no
    // error, unlike in vGetCount.
    if (!businessObject_ || found == nullptr) {
        return ZTXData();
    }
    ZTXData value;
    // `first` and `count` matter to vectors only; a single value ignores them.
    const ZTXStatus status = D4Guard(kObjectSource, Class().GetConnection(), [&] {
        value = found->IsVector() ? ReadVector(*found, first, count)
                                  : ValueOf(Class(), businessObject_.Get(), *found, kind_);
    });
    if (!status.IsSuccess()) {
        ZTXAdapter::gAddError(status);
        return ZTXData();
    }
    return value;
}

ZTXData D4Object::ReadVector(D4Attribute& attribute, unsigned first, unsigned count) const {
    auto* elementClass = static_cast<D4Class*>(attribute.vGetVectorClassP());
    const unsigned visible = CountVisible(attribute);
    // A start equal to the visible count is allowed and gives an empty vector; only one beyond it
    // is an error. The error is recorded here and nothing is raised, so the guard in vGetData
    // reports success and does not record it twice.
    if (visible < first) {
        ZTXAdapter::gAddError(ZTXError(kObjectSource, __LINE__, kBeyondTheElements));
        return ZTXData();
    }
    // The check above keeps this subtraction from wrapping below zero. With 3 visible elements,
    // `first` 1 and `count` 10, 2 elements are left to read.
    count = std::min(count, visible - first);
    IDispatch* object = businessObject_.Get();
    const LONG size = DispatchCall(object, attribute.GetDispID(D4Attribute::kSize), long_tag);
    auto elements = std::make_unique<ZTXVector>();
    // `first` counts the elements shown, as the count does: an element
    // left out before it must not move the start.
    unsigned passed = 0;
    // `at` runs over the layer's elements, hidden ones included, while `passed` and `count` move
    // for shown ones only. For a plain object holding A, null, B, C with `first` 1 and `count` 2,
    // A is passed over, null is skipped, and B and C are appended. The walk stops as soon as
    // `count` reaches 0.
    for (LONG at = 0; count > 0 && at < size; ++at) {
        IDispatchPtr element =
            DispatchCall(object, attribute.GetDispID(D4Attribute::kGetAt), IDispatchPtr_tag, at);
        if (!element || (kind_ != kNoDelta && !elementClass->IsCandidate(element.Get(), kind_))) {
            continue;
        }
        if (passed < first) {
            ++passed;
            continue;
        }
        // The choice above needs the element as the vector holds it, so the swap for its previous
        // state comes after it.
        if (kind_ == ZTXDeltaObject::kDeleted) {
            element = elementClass->GetPrevious(element.Get());
        }
        elements->Append(elementClass->NewObject(element.Get(), false, ElementKind(kind_)));
        --count;
    }
    // The vector passes to the returned value, which owns it from here on; until then the
    // unique_ptr frees it if a call raises.
    return ZTXData(elements.release(), ZTX::kTakeOwnership);
}

ZTXData D4Object::GetDataS(IDispatch* businessObject, D4Attribute& attribute) {
    // No guard surrounds this read: what the calls raise reaches the caller, who must be ready to
    // catch it.
    return ValueOf(static_cast<D4Class&>(*attribute.GetClassP()), businessObject, attribute,
                   kNoDelta);
}

ZTXStatus D4Object::CheckWrite(unsigned attribute, bool vector) const {
    if (!businessObject_) {
        return ZTXError(kObjectSource, __LINE__, kNoBusinessObject);
    }
    const D4Attribute* found = Attribute(attribute);
    if (found == nullptr || (vector && !found->IsVector())) {
        return ZTXError(kObjectSource, __LINE__, kNoAttribute);
    }
    // A read-only attribute has no setter looked up: a call would fail as
    // if the layer could not be reached.
    if (!found->vIsWritable()) {
        return ZTXErrorStr(kObjectSource, __LINE__, kNoAttribute,
                           D4Adapter::GetMessage(12088, found->GetName(), Class().GetName()));
    }
    return ZTXStatus();
}

ZTXStatus D4Object::vSetData(unsigned attribute, const ZTXData& value) {
    if (ZTXStatus refused = CheckWrite(attribute, false); !refused.IsSuccess()) {
        return refused;
    }
    // CheckWrite has ruled out a null attribute, so the dereference holds; the check must stay
    // first.
    D4Attribute& found = *Attribute(attribute);
    const ZTXStatus status = D4Guard(kObjectSource, Class().GetConnection(), [&] {
        com::Variant argument;
        try {
            // The conversion runs before the call, so a value that does not fit the attribute's
            // type is refused without touching the business object. The refusal is caught by
            // reference and rethrown, so it carries the attribute's name along.
            found.GetD4Type().AsVariant(argument, value, found.GetName());
        } catch (ZTXStatus& refused) {
            refused.SetContext(D4Adapter::GetMessage(12058), ZTXData(found.GetName()));
            throw;
        }
        try {
            DispatchCall(businessObject_.Get(), found.GetDispID(D4Attribute::kSet), long_tag,
                         argument);
        } catch (const ZTXCOMExceptionWithStack& error) {
            // Other failures go on to the guard unchanged; only a missing member gets the more
            // telling status built below.
            if (error.GetResult() != DISP_E_MEMBERNOTFOUND) {
                throw;
            }
            // The class's setter is not this object's: say which is lacking.
            ZTXConnection* connection = Class().GetConnection();
            ZTXStatus missing = ZTXSetComContext(
                error, ZTXD4MapComStatus(kObjectSource, __LINE__, error, connection), connection);
            missing.SetContext(D4Adapter::GetMessage(12042), ZTXData(D4Adapter::GetMessage(12076)));
            throw missing;
        }
    });
    return Written(status);
}

ZTXStatus D4Object::Written(const ZTXStatus& status) {
    // A failed write leaves the flag as it was, so changes made earlier still count as unsaved.
    if (status.IsSuccess()) {
        modified_ = true;
    }
    return status;
}

ZTXObject D4Object::vGetVectorData(unsigned, unsigned, const std::vector<ZTXData>&) {
    ZTXAdapter::gAddError(ZTXError(kObjectSource, __LINE__, kObjectNotSupported));
    return ZTXObject();
}

ZTXStatus D4Object::vAddVectorData(unsigned attribute, const ZTXObject& element, int) {
    if (ZTXStatus refused = CheckWrite(attribute, true); !refused.IsSuccess()) {
        return refused;
    }
    // Only an object of this adapter has a business object to add.
    const auto* added = dynamic_cast<const D4Object*>(element.GetInternalP());
    // The cast also gives null for an empty element, which is refused the same way.
    if (added == nullptr) {
        return ZTXError(kObjectSource, __LINE__, kNoAttribute);
    }
    D4Attribute& found = *Attribute(attribute);
    return Written(D4Guard(kObjectSource, Class().GetConnection(), [&] {
        // The call takes the element alone: the position that the caller gives is not used.
        DispatchCall(businessObject_.Get(), found.GetDispID(D4Attribute::kAdd), void_tag,
                     added->GetBusinessObject());
    }));
}

ZTXStatus D4Object::vDelVectorData(unsigned, unsigned, const std::vector<ZTXData>&) {
    // Elements can be removed by position only; removal by key is refused whatever the attribute,
    // as the lookup by key in vGetVectorData is.
    return ZTXError(kObjectSource, __LINE__, kObjectNotSupported);
}

ZTXStatus D4Object::vDelVectorData(unsigned attribute, int position) {
    if (ZTXStatus refused = CheckWrite(attribute, true); !refused.IsSuccess()) {
        return refused;
    }
    D4Attribute& found = *Attribute(attribute);
    return Written(D4Guard(kObjectSource, Class().GetConnection(), [&] {
        // The position goes to the layer as given; a failure there comes back as the returned
        // status.
        DispatchCall(businessObject_.Get(), found.GetDispID(D4Attribute::kRemoveAt), long_tag,
                     static_cast<LONG>(position));
    }));
}
