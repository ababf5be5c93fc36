/*
 * Keeps the tree of transactions and what hangs on each: children, services, database objects,
 * cursors and the latest errors. MarkAsValid lists a child with its parent and registers the
 * handle; FreeTransaction undoes both and, through KillDependents, frees what the transaction
 * holds. One process-wide mutex guards the links between parents and children; it is not
 * recursive, so it is let go before anything is freed that would take it again. Errors run from
 * the server's records through errors_ to errorArray_, whose texts point back into errors_.
 */
#include "transaction/APITransaction.h"

#include <algorithm>
#include <utility>

#include "cursor/APICursor.h"
#include "object/APIDBObject.h"
#include "registry/APIManager.h"
#include "registry/Shared.h"
#include "service/APIService.h"
#include "statement/APISQLStatement.h"

namespace {

// Compares by address and drops one entry at most; an item that is not in the list changes
// nothing, so objects already swapped out may still ask for their removal.
template <class Kind>
void EraseFirst(std::vector<KCSmartPtr<Kind>>& list, const Kind* item) {
    const auto found = std::find_if(
        list.begin(), list.end(), [&](const KCSmartPtr<Kind>& held) { return held.get() == item; });
    if (found != list.end()) {
        list.erase(found);
    }
}

}  // namespace

KCSmartPtr<APITransaction> APITransaction::New(const KCSmartPtr<APITransaction>& parent, LONG flags,
                                               const KCString& name) {
    if (!parent || parent->GetApiMgrP() == nullptr) {
        return {};
    }
    return parent->GetApiMgrP()->NewTransaction(parent, flags, name);
}

KCSmartPtr<APITransaction> APITransaction::GetAPIObject(NXTRNHDL_HDLS* handle) {
    return ::GetAPIObject<APITransaction>(handle);
}

APITransaction::APITransaction(NXSESSION_HDLS* session, NXTRNHDL_HDLS* handle, const KCString& name)
    : handle_(handle), name_(name), sessionH_(session), isRoot_(true) {}

// The session is read from parent_, since the parameter has been moved from by then; this relies
// on parent_ being declared before sessionH_. The parent must not be null.
APITransaction::APITransaction(KCSmartPtr<APITransaction> parent, const KCString& name)
    : parent_(std::move(parent)),
      name_(name),
      sessionH_(parent_->GetSessionHandle()),
      isRoot_(false) {}

APITransaction::~APITransaction() {
    if (parent_) {
        // The lock covers the removal only: KillDependents below takes it again for each child.
        std::lock_guard<std::mutex> tree(TreeLock());
        parent_->RemoveChild(this);
    }
    KillDependents();
}

std::mutex& APITransaction::TreeLock() {
    static std::mutex lock;
    return lock;
}

// Writes the parent's field directly, so the code climbs one level and a grandparent keeps its
// own.
void APITransaction::StartRefused(int code) {
    startError_ = code;
    if (parent_) {
        parent_->startError_ = code;
    }
}

void APITransaction::MarkAsValid() {
    // Listed by its parent before it registers, and forgotten again when the
    // registration runs out of memory: a transaction is registered and
    // listed, or neither, so that none stays registered after its making
    // failed.
    const bool child = !isRoot_ && parent_;
    if (child) {
        std::lock_guard<std::mutex> tree(TreeLock());
        parent_->children_.push_back(this);
    }
    try {
        Shared::Instance().Register(ComHandleKind::Transaction, handle_, KCSmartPtr<APIBase>(this));
    } catch (...) {
        if (child) {
            std::lock_guard<std::mutex> tree(TreeLock());
            parent_->RemoveChild(this);
        }
        throw;
    }
}

void APITransaction::RemoveChild(const APITransaction* child) {
    children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
}

void APITransaction::FreeTransaction() {
    // The map's reference may be the last one.
    KCSmartPtr<APITransaction> self(this);
    // Leaves the parent's list first; the parent's KillDependents loop relies on this to come to
    // its end.
    Detach();
    KillDependents();
    // Null for a child whose start was refused, which has nothing registered. The handle is not
    // cleared here, so a repeated call passes through again.
    if (handle_ != nullptr) {
        APISQLStatement::FreeStatementsOf(handle_);
        Shared::Instance().Unregister(ComHandleKind::Transaction, handle_);
    }
}

void APITransaction::Detach() {
    // Declared before the lock and so destroyed after it: letting go of the parent may run its
    // destructor, which takes the same lock.
    KCSmartPtr<APITransaction> parent;
    std::lock_guard<std::mutex> tree(TreeLock());
    DetachLocked(parent);
}

void APITransaction::DetachLocked(KCSmartPtr<APITransaction>& parent) {
    if (parent_) {
        parent_->RemoveChild(this);
        parent = std::move(parent_);
    }
}

void APITransaction::FreeTransactionsOf(NXSESSION_HDLS* session) {
    for (const KCSmartPtr<APIBase>& object :
         Shared::Instance().Objects(ComHandleKind::Transaction)) {
        auto* transaction = static_cast<APITransaction*>(object.get());
        // A child freed with its parent earlier in the sweep is freed again
        // to no effect.
        if (transaction->GetSessionHandle() == session) {
            transaction->FreeTransaction();
        }
    }
}

void APITransaction::KillDependents() {
    // Each child leaves the list while it is freed.
    for (;;) {
        KCSmartPtr<APITransaction> child;
        {
            std::lock_guard<std::mutex> tree(TreeLock());
            if (children_.empty()) {
                break;
            }
            // The counted reference keeps the child alive once the lock is left, as the list
            // itself holds bare pointers.
            child = children_.front();
        }
        child->FreeTransaction();
    }
    APIService::FreeServicesOf(handle_);
    errorArray_.clear();
    // Taken out first: each one, freed, looks for itself in a list that no
    // longer holds it.
    std::vector<KCSmartPtr<APIDBObject>> objects;
    objects.swap(objects_);
    for (const KCSmartPtr<APIDBObject>& object : objects) {
        object->FreeDBObject();
    }
    std::vector<KCSmartPtr<APICursor>> cursors;
    cursors.swap(cursors_);
    for (const KCSmartPtr<APICursor>& cursor : cursors) {
        cursor->FreeCursor();
    }
}

void APITransaction::AddObject(const KCSmartPtr<APIDBObject>& object) {
    objects_.push_back(object);
}

void APITransaction::RemoveObject(const APIDBObject* object) {
    EraseFirst(objects_, object);
}

int APITransaction::MakeNewObjects() {
    // A copy: a creation's error event may run a callback that releases
    // objects of the transaction.
    const std::vector<KCSmartPtr<APIDBObject>> objects = objects_;
    for (const KCSmartPtr<APIDBObject>& object : objects) {
        // Stops at the first refusal; objects made before it stay made. With codes 0, 5, 0 the
        // answer is 5 and the third is not tried.
        if (const int code = object->MakeIfNew(); code != 0) {
            return code;
        }
    }
    return 0;
}

void APITransaction::AddCursor(const KCSmartPtr<APICursor>& cursor) {
    cursors_.push_back(cursor);
}

void APITransaction::RemoveCursor(const APICursor* cursor) {
    EraseFirst(cursors_, cursor);
}

void APITransaction::ConvertErrors(const VS_ErrorInfoVector& records) {
    errors_.clear();
    // A record with a count but no data is read as holding no errors.
    for (ULONG i = 0; i < records.count && records.data != nullptr; ++i) {
        errors_.push_back(APIError::FromRecord(records.data[i]));
    }
}

bool APITransaction::KeepsErrors() const {
    return std::any_of(errors_.begin(), errors_.end(),
                       [](const APIError& error) { return error.severity != 0; });
}

bool APITransaction::KeepsWarnings() const {
    return std::any_of(errors_.begin(), errors_.end(),
                       [](const APIError& error) { return error.severity == 0; });
}

const ErrorInfo* APITransaction::GetLastErrors(UINT& count, bool noLoad) {
    // Emptied before the reading, which may replace errors_ and leave the old entries' text
    // pointers dangling.
    errorArray_.clear();
    if (!errorsFinal_ && !noLoad) {
        LoadLastErrors();
    }
    // Sized after the reading, one entry per error kept: two errors give a count of 2, none gives
    // 0 and a null array.
    errorArray_.resize(errors_.size());
    for (std::size_t i = 0; i < errors_.size(); ++i) {
        errors_[i].BuildError(errorArray_[i]);
    }
    count = static_cast<UINT>(errorArray_.size());
    return errorArray_.empty() ? nullptr : errorArray_.data();
}
