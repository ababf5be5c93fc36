// VantObject's save and delete: where the buffering modes part ways.
#include "NXApi.h"
#include "VantClass.h"
#include "VantConnection.h"
#include "VantObject.h"
#include "VantOutOfMemory.h"
#include "VantTransaction.h"
#include "ZTXStatusHelpers.h"

namespace {

constexpr char16_t kObjectSaveSource[] = u"VantObject";

}  // namespace

VantTransaction* VantObject::CurrentTransaction() const {
    const VantConnection* connection = Connection();
    return connection != nullptr ? connection->CurrentVantTransactionP() : nullptr;
}

ZTXStatus VantObject::vSave() {
    return VantStatusOf(kObjectSaveSource, __LINE__, [&]() -> ZTXStatus {
        if (!vIsModified()) {
            return ZTXStatus();
        }
        VantTransaction* transaction = CurrentTransaction();
        if (transaction == nullptr) {
            return ZTXError(kObjectSaveSource, __LINE__, 3042);
        }
        if (Traces()) {
            Trace(TraceName() + u".SaveObject()\n");
        }
        ZTXStatus status;
        // In Direct mode a link object, and an object made outside a
        // transaction, have kept their values until now: the save writes
        // them.
        const VantConnection::BufferingMode mode = Connection()->GetBufferingMode();
        if (mode == VantConnection::kByRecord || (mode == VantConnection::kDirect && !IsDirect())) {
            status = SaveNow();
        }
        status.Add(transaction->AddObjectToBatch(*this));
        if (status.IsSuccess()) {
            saved_ = true;
        }
        return status;
    });
}

ZTXStatus VantObject::vDelete() {
    return VantStatusOf(kObjectSaveSource, __LINE__, [&]() -> ZTXStatus {
        saved_ = false;
        VantTransaction* transaction = CurrentTransaction();
        if (transaction == nullptr) {
            return ZTXError(kObjectSaveSource, __LINE__, 3042);
        }
        if (!GetObjectHandle()) {
            if (recordId_ != -1) {
                return NotInTransaction(__LINE__, 3037);
            }
            // Never written: the object only leaves the batch.
            return transaction->RemoveObjectFromBatch(*this);
        }
        transaction->FlushBatch(&GetVantClass());
        const int code = NXDestroyObject(handle_);
        NoteWrite();
        if (code == 0) {
            // A destroyed object takes its handle with it.
            handle_ = nullptr;
        }
        transaction->RemoveObjectFromBatch(*this);
        ReleaseHandle();
        SetID(-1);
        if (Traces()) {
            Trace(TraceName() + u".Delete()\n");
        }
        return Failure(__LINE__, code, 3037);
    });
}

bool VantObject::MakeOnServer(NXTRNHDL_HDLS* trn) {
    NXOBJHDL_HDLS* handle = NXGetNewObject(trn, GetClassP()->GetName().c_str());
    if (handle == nullptr) {
        return false;
    }
    const LONG recordId = NXGetRecordID(handle);
    NXReleaseObject(handle);
    if (recordId == -1) {
        return false;
    }
    SetID(recordId);
    return true;
}

void VantObject::FindOnServer(NXTRNHDL_HDLS* trn) {
    NXCONDITION_HDLS* condition = NXMakeNewConditionFromString(AsCondition(nullptr).c_str());
    if (condition == nullptr) {
        return;
    }
    // The search takes the condition over.
    NXOBJHDL_HDLS* handle = NXFindObject(trn, GetClassP()->GetName().c_str(), condition);
    if (handle != nullptr) {
        SetID(NXGetRecordID(handle));
        NXReleaseObject(handle);
    }
}

void VantObject::Unmade() {
    ReleaseHandle();
    SetID(-1);
    // A condition made while the object had the record id would select an
    // object that is gone.
    conditions_.clear();
}
