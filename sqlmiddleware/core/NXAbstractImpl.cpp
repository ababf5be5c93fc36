#include "core/NXAbstractImpl.h"

#include <limits>
#include <map>
#include <stdexcept>

#include "KCCriticalSection.h"

namespace {

// The process-wide table.  Built on first use, so that an object made while
// other static objects are being built still finds it.
struct HandleTable {
    // Guards the map, the next number and every object's parent and
    // children.  Re-entrant: DeleteChildren holds it while the children's
    // destructors take it again.
    KCCriticalSection glbCS;
    std::map<LONG, NXAbstractImpl*> glbHandleMAP;
    LONG glbNextHandle = 1;
};

HandleTable& Table() {
    static HandleTable table;
    return table;
}

}  // namespace

NXAbstractImpl::NXAbstractImpl(NXHandleKind kind, NXAbstractImpl* parent)
    : kind_(kind), parent_(parent) {
    HandleTable& table = Table();
    KCSemLock<KCCriticalSection> lock(table.glbCS);
    if (table.glbNextHandle <= 0) {
        throw std::overflow_error("every handle number has been issued");
    }
    handle_ = table.glbNextHandle;
    // Past the largest number the counter stays at 0, which is no handle.
    table.glbNextHandle = handle_ == std::numeric_limits<LONG>::max() ? 0 : table.glbNextHandle + 1;
    table.glbHandleMAP.emplace(handle_, this);
    if (parent_ != nullptr) {
        try {
            parent_->children_.insert(this);
        } catch (...) {
            // No destructor runs for an object whose construction fails: it
            // must not stay in the table, where a lookup would find it freed.
            table.glbHandleMAP.erase(handle_);
            throw;
        }
    }
}

NXAbstractImpl::~NXAbstractImpl() {
    HandleTable& table = Table();
    KCSemLock<KCCriticalSection> lock(table.glbCS);
    DeleteChildren();
    table.glbHandleMAP.erase(handle_);
    if (parent_ != nullptr) {
        parent_->children_.erase(this);
    }
}

NXAbstractImpl* NXAbstractImpl::GetParent() const {
    KCSemLock<KCCriticalSection> lock(Table().glbCS);
    return parent_;
}

void NXAbstractImpl::DeleteChildren() {
    KCSemLock<KCCriticalSection> lock(Table().glbCS);
    // Each child leaves this set in its own destructor.
    while (!children_.empty()) {
        delete *children_.begin();
    }
}

std::vector<LONG> NXAbstractImpl::DescendantHandles(NXHandleKind kind) const {
    KCSemLock<KCCriticalSection> lock(Table().glbCS);
    std::vector<LONG> handles;
    std::vector<const NXAbstractImpl*> pending(children_.begin(), children_.end());
    while (!pending.empty()) {
        const NXAbstractImpl* next = pending.back();
        pending.pop_back();
        if (next->kind_ == kind) {
            handles.push_back(next->handle_);
        }
        pending.insert(pending.end(), next->children_.begin(), next->children_.end());
    }
    return handles;
}

void NXAbstractImpl::SetParent(NXAbstractImpl* parent) {
    KCSemLock<KCCriticalSection> lock(Table().glbCS);
    for (NXAbstractImpl* above = parent; above != nullptr; above = above->parent_) {
        if (above == this) {
            throw std::invalid_argument("a handle object cannot be moved beneath itself");
        }
    }
    // Entered under the new parent first: when that runs out of memory the
    // object stays where it was.
    if (parent != nullptr) {
        parent->children_.insert(this);
    }
    if (parent_ != nullptr && parent_ != parent) {
        parent_->children_.erase(this);
    }
    parent_ = parent;
}

NXAbstractImpl* NXAbstractImpl::GetPtrFromHdl(LONG handle) {
    HandleTable& table = Table();
    KCSemLock<KCCriticalSection> lock(table.glbCS);
    auto found = table.glbHandleMAP.find(handle);
    return found != table.glbHandleMAP.end() ? found->second : nullptr;
}

LONG NXAbstractImpl::OwnerOf(LONG handle, NXHandleKind kind, NXHandleKind ownerKind) {
    HandleTable& table = Table();
    KCSemLock<KCCriticalSection> lock(table.glbCS);
    auto found = table.glbHandleMAP.find(handle);
    if (found == table.glbHandleMAP.end() || found->second->kind_ != kind) {
        return 0;
    }
    for (const NXAbstractImpl* above = found->second; above != nullptr; above = above->parent_) {
        if (above->kind_ == ownerKind) {
            return above->handle_;
        }
    }
    return 0;
}

LONG NXAbstractImpl::NumberOf(const void* handle) {
    auto bits = reinterpret_cast<std::uintptr_t>(handle);
    if (bits > static_cast<std::uintptr_t>(std::numeric_limits<LONG>::max())) {
        return 0;
    }
    return static_cast<LONG>(bits);
}

KCCriticalSection& NXAbstractImpl::TableLock() {
    return Table().glbCS;
}

void NXAbstractImpl::SetNextHandleForTesting(LONG handle) {
    HandleTable& table = Table();
    KCSemLock<KCCriticalSection> lock(table.glbCS);
    table.glbNextHandle = handle;
}
