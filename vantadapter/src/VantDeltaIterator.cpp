/*
 * Turns the delta's changed objects into before-and-after pairs for the iterated class. vGetNext
 * asks the delta for the change after the first position_ ones, passes over other classes, builds
 * the two sides with ImageBefore and ObjectNow, and leaves the pair in current_, which the
 * vGetData and vGetObject calls read. The constructor attaches the iterator to its delta and the
 * destructor detaches it, while DeltaGone clears delta_, so either of the two may go first.
 */
#include "VantDeltaIterator.h"

#include <algorithm>
#include <vector>

#include "NXApi.h"
#include "VantClass.h"
#include "VantConnection.h"
#include "VantDelta.h"
#include "VantObject.h"
#include "VantObjectImage.h"
#include "VantOutOfMemory.h"
#include "ZTXKey.h"
#include "ZTXStatusHelpers.h"

namespace {

constexpr char16_t kDeltaClassSource[] = u"VantClass";
constexpr char16_t kDeltaIteratorSource[] = u"VantDeltaIterator";
constexpr unsigned kPrimaryKey = 1;

ZTXData DataOf(const RecordField& field) {
    ZTXData value;
    VantObject::ConvertRecordFieldToData(field, value);
    return value;
}

}  // namespace

// A link class is refused with 3054, a delta of another kind with 3011, and a delta whose
// Initialize failed with the status it kept. The caller gets an empty iterator and finds the
// reason on the global error list.
ZTXIterator VantClass::vGetIterator(ZTXDelta& delta, const ZTXString&, const ZTXString&, unsigned) {
    return VantResultOr<ZTXIterator>(
        ZTXIterator(), kDeltaClassSource, __LINE__, [&]() -> ZTXIterator {
            if (vGetType() == ZTX::kLinkClass) {
                ZTXAdapter::gAddError(ZTXError(kDeltaClassSource, __LINE__, 3054));
                return ZTXIterator();
            }
            auto* vantDelta = dynamic_cast<VantDelta*>(&delta);
            if (vantDelta == nullptr) {
                ZTXAdapter::gAddError(ZTXError(kDeltaClassSource, __LINE__, 3011));
                return ZTXIterator();
            }
            if (vantDelta->GetStatus().IsError()) {
                ZTXAdapter::gAddError(vantDelta->GetStatus());
                return ZTXIterator();
            }
            return (new VantDeltaIterator(*vantDelta, *this))->NewIterator();
        });
}

VantDeltaIterator::VantDeltaIterator(VantDelta& delta, VantClass& iteratedClass)
    : ZTXInternalIterator(&iteratedClass), class_(iteratedClass), delta_(&delta) {
    delta_->Attach(this);
}

VantDeltaIterator::~VantDeltaIterator() {
    if (delta_ != nullptr) {
        delta_->Detach(this);
    }
}

// With the pointer cleared the next step answers 3051, and the destructor does not call Detach on
// a delta that no longer exists.
void VantDeltaIterator::DeltaGone() {
    delta_ = nullptr;
}

// vGetNext tests the same numbers to choose the sides, so the two must agree: 1 has no side
// before, 3 no side after.
ZTXDeltaObject::ZTXDeltaType VantDeltaIterator::DeltaTypeOf(INT status) {
    switch (status) {
        case 1:
            return ZTXDeltaObject::kInserted;
        case 2:
            return ZTXDeltaObject::kUpdated;
        case 3:
            return ZTXDeltaObject::kDeleted;
        default:
            return ZTXDeltaObject::kNoChange;
    }
}

ZTXStatus VantDeltaIterator::vGetNext() {
    return VantStatusOf(kDeltaIteratorSource, __LINE__, [&]() -> ZTXStatus {
        // Cleared before anything can fail, so that a step which ends or fails does not leave the
        // previous change to be read.
        current_ = ZTXObject();
        if (delta_ == nullptr || delta_->GetHandle() == nullptr) {
            return ZTXError(3051);
        }
        const VantConnection& connection = delta_->GetVantConnection();
        for (;;) {
            DeltaLObjInfo info{};
            const VantConnection::FailureWatch watch;
            if (delta_->NextChanged(this, position_, info) != 0) {
                // A broken connection ends the changes as their end does; the
                // framework is told which of the two it was.
                const ZTXStatus lost = watch.Failure();
                return lost.IsError() ? lost : ZTXError(3051);
            }
            // Counted before the class test, because NextChanged counts changes of every class. If
            // the first two changes are of other classes and the third fits, position_ is 3 and
            // the next step asks for the fourth.
            ++position_;
            auto* changedClass = dynamic_cast<VantClass*>(
                connection.GetClassP(info.className != nullptr ? info.className : u"", true));
            if (changedClass == nullptr || !changedClass->vIsDescendentOf(&class_, true)) {
                continue;
            }
            // ImageBefore reads from the delta's handle where it stands now, so it has to run
            // before NextChanged moves on. Status 2 fills both sides.
            const ZTXObject before = info.status != 1 ? ImageBefore(*changedClass) : ZTXObject();
            const ZTXObject after = info.status != 3 ? ObjectNow(info.objId) : ZTXObject();
            // An object that a broken connection kept from being read is not
            // one that is gone: the change would show neither side.
            if (const ZTXStatus lost = watch.Failure(); lost.IsError()) {
                return lost;
            }
            current_ = delta_->NewObject(DeltaTypeOf(info.status), before, after);
            return ZTXStatus();
        }
    });
}

ZTXObject VantDeltaIterator::ImageBefore(VantClass& changedClass) const {
    auto* image = new VantObjectImage(changedClass);
    ZTXObject held = image->NewObject();
    NXDELTA_HDLS* handle = delta_->GetHandle();
    int count = 0;
    const DeltaFieldInfo* fields = nullptr;
    if (NXDeltaLObjItrGetFieldInfoV(handle, &count, &fields) == 0) {
        for (int i = 0; i < count; ++i) {
            image->Hold(fields[i].fieldName != nullptr ? fields[i].fieldName : u"",
                        DataOf(fields[i].oldValue));
        }
    }
    // The key's values come in the order of the primary index, as the key
    // lists its attributes; a key field need not be among the fields the
    // delta records.
    const ZTXKey* key = changedClass.GetKeyP(kPrimaryKey);
    const RecordField* keyValues = nullptr;
    if (key != nullptr && NXDeltaLObjItrGetPrimaryValueV(handle, 1, &count, &keyValues) == 0) {
        // The smaller count bounds the loop, so that neither list is read past its end: three key
        // attributes with two values give two held values.
        const unsigned known = std::min(key->GetNbAttribute(), static_cast<unsigned>(count));
        for (unsigned i = 0; i < known; ++i) {
            image->Hold(key->GetAttributeP(i)->GetName(), DataOf(keyValues[i]));
        }
    }
    return held;
}

// Key 0 is searched with the record id, through the iterated class rather than the changed
// object's own.
ZTXObject VantDeltaIterator::ObjectNow(LONG recordId) const {
    VantObject* found = class_.FindObjectP(0, std::vector<ZTXData>{ZTXData(recordId)});
    return found != nullptr ? found->NewObject() : ZTXObject();
}

ZTXData VantDeltaIterator::vGetData(const ZTXString& attribute) const {
    return current_.IsValid() ? current_.GetData(attribute) : ZTXData();
}

ZTXData VantDeltaIterator::vGetData(unsigned attribute) const {
    return current_.IsValid() ? current_.GetData(attribute) : ZTXData();
}

ZTXObject VantDeltaIterator::vGetObject() const {
    return current_;
}

// The reading is ended before the position goes back to 0. If this iterator kept its turn, the
// delta would go on from where the handle stands instead of beginning again. Unlike the delta's
// own vReset, this drops no changes.
ZTXStatus VantDeltaIterator::vReset() {
    return VantStatusOf(kDeltaIteratorSource, __LINE__, [&]() -> ZTXStatus {
        if (delta_ != nullptr) {
            delta_->EndReading(this);
        }
        position_ = 0;
        current_ = ZTXObject();
        return ZTXStatus();
    });
}
