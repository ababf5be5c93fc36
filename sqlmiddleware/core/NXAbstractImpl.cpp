#include "core/NXAbstractImpl.h"

#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>

#include "KCCriticalSection.h"

namespace {

// The process-wide table.  Built on first use, so that an object made while
// other static objects are being built still finds it.
struct HandleTable {
    // Guards the map, the next number and every object's parent, children
    // and withdrawal.  Re-entrant: DeleteChildren holds it while the
    // children's destructors take it again.
    KCCriticalSection glbCS;
    std::map<LONG, NXAbstractImpl*> glbHandleMAP;
    LONG glbNextHandle = 1;

    // What a thread that waits for other threads' uses waits on: every use
    // given back and every object deleted counts a change, while any thread
    // waits.  Taken after glbCS, never before.
    std::mutex changeLock;
    std::condition_variable changed;
    std::uint64_t changes = 0;
    std::atomic<int> waiting{0};
};

HandleTable& Table() {
    static HandleTable table;
    return table;
}

// The uses the calling thread holds, the latest first.
thread_local NXHandleUse* usesHere = nullptr;

}  // namespace

// ---- Uses ----------------------------------------------------------------------

NXHandleUse::NXHandleUse(NXAbstractImpl* object) noexcept : object_(object) {
    object_->uses_.fetch_add(1);
    next_ = usesHere;
    if (next_ != nullptr) {
        next_->previous_ = this;
    }
    usesHere = this;
}

NXHandleUse::NXHandleUse(NXHandleUse&& other) noexcept {
    TakePlaceOf(other);
}

NXHandleUse& NXHandleUse::operator=(NXHandleUse&& other) noexcept {
    if (this != &other) {
        Release();
        TakePlaceOf(other);
    }
    return *this;
}

NXHandleUse::~NXHandleUse() {
    Release();
}

void NXHandleUse::TakePlaceOf(NXHandleUse& other) noexcept {
    object_ = other.object_;
    if (object_ == nullptr) {
        return;
    }
    previous_ = other.previous_;
    next_ = other.next_;
    if (previous_ != nullptr) {
        previous_->next_ = this;
    } else {
        usesHere = this;
    }
    if (next_ != nullptr) {
        next_->previous_ = this;
    }
    other.object_ = nullptr;
    other.previous_ = nullptr;
    other.next_ = nullptr;
}

void NXHandleUse::Release() noexcept {
    if (object_ == nullptr) {
        return;
    }
    Unlink();
    object_->uses_.fetch_sub(1);
    object_ = nullptr;
    NXAbstractImpl::NoteChange();
}

void NXHandleUse::Unlink() noexcept {
    if (previous_ != nullptr) {
        previous_->next_ = next_;
    } else {
        usesHere = next_;
    }
    if (next_ != nullptr) {
        next_->previous_ = previous_;
    }
    previous_ = nullptr;
    next_ = nullptr;
}

// ---- The table -------------------------------------------------------------------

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
    // What a straggling call makes under an object that is going goes too.
    withdrawn_ = parent_ != nullptr && parent_->withdrawn_;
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
    // A thread that ends an object above this one may wait for it to go.
    NoteChange();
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

void NXAbstractImpl::DestroyChildren(const std::function<void()>& finishWork) {
    Withdraw(false);
    AwaitOtherThreads(false);
    finishWork();
    ForgetUsesHere(false);
    DeleteChildren();
}

bool NXAbstractImpl::ClaimEnd() {
    std::thread::id unclaimed;
    return endClaimedBy_.compare_exchange_strong(unclaimed, std::this_thread::get_id());
}

bool NXAbstractImpl::EndClaimedElsewhere() const {
    KCSemLock<KCCriticalSection> lock(Table().glbCS);
    for (const NXAbstractImpl* above = this; above != nullptr; above = above->parent_) {
        const std::thread::id claimant = above->endClaimedBy_.load();
        if (claimant != std::thread::id() && claimant != std::this_thread::get_id()) {
            return true;
        }
    }
    return false;
}

bool NXAbstractImpl::Destroy(NXAbstractImpl& object) {
    if (!object.ClaimEnd()) {
        return false;
    }
    DestroyClaimed(object);
    return true;
}

void NXAbstractImpl::DestroyClaimed(NXAbstractImpl& object) noexcept {
    // Calls that began before the release end untouched by it.
    object.AwaitOtherThreads(true);
    object.FinishPendingWork();
    // A call that found the object meanwhile ends before it goes; after
    // the withdrawal no call can find it.
    object.Withdraw(true);
    object.AwaitOtherThreads(true);
    object.ForgetUsesHere(true);
    delete &object;
}

NXHandleUse NXAbstractImpl::Use(LONG handle, NXHandleKind kind) {
    HandleTable& table = Table();
    KCSemLock<KCCriticalSection> lock(table.glbCS);
    auto found = table.glbHandleMAP.find(handle);
    if (found == table.glbHandleMAP.end() || found->second->kind_ != kind ||
        found->second->withdrawn_) {
        return {};
    }
    return NXHandleUse(found->second);
}

bool NXAbstractImpl::HeldElsewhere(bool self) const {
    if (self) {
        const std::thread::id claimant = endClaimedBy_.load();
        if (claimant != std::thread::id() && claimant != std::this_thread::get_id()) {
            return true;
        }
        int usesOfThisThread = 0;
        for (const NXHandleUse* use = usesHere; use != nullptr; use = use->next_) {
            usesOfThisThread += use->object_ == this ? 1 : 0;
        }
        if (uses_.load() > usesOfThisThread) {
            return true;
        }
    }
    for (const NXAbstractImpl* child : children_) {
        if (child->HeldElsewhere(true)) {
            return true;
        }
    }
    return false;
}

void NXAbstractImpl::AwaitOtherThreads(bool self) const {
    HandleTable& table = Table();
    table.waiting.fetch_add(1);
    for (;;) {
        std::uint64_t seen = 0;
        {
            std::lock_guard<std::mutex> hold(table.changeLock);
            seen = table.changes;
        }
        {
            KCSemLock<KCCriticalSection> lock(table.glbCS);
            if (!HeldElsewhere(self)) {
                break;
            }
        }
        std::unique_lock<std::mutex> hold(table.changeLock);
        table.changed.wait(hold, [&] { return table.changes != seen; });
    }
    table.waiting.fetch_sub(1);
}

void NXAbstractImpl::Withdraw(bool self) {
    KCSemLock<KCCriticalSection> lock(Table().glbCS);
    withdrawn_ = withdrawn_ || self;
    for (NXAbstractImpl* child : children_) {
        child->Withdraw(true);
    }
}

void NXAbstractImpl::ForgetUsesHere(bool self) {
    KCSemLock<KCCriticalSection> lock(Table().glbCS);
    NXHandleUse* use = usesHere;
    while (use != nullptr) {
        NXHandleUse* const next = use->next_;
        const NXAbstractImpl* above = self ? use->object_ : use->object_->parent_;
        while (above != nullptr && above != this) {
            above = above->parent_;
        }
        if (above == this) {
            use->Unlink();
            use->object_ = nullptr;
        }
        use = next;
    }
}

void NXAbstractImpl::NoteChange() {
    HandleTable& table = Table();
    if (table.waiting.load() == 0) {
        return;
    }
    {
        std::lock_guard<std::mutex> hold(table.changeLock);
        ++table.changes;
    }
    table.changed.notify_all();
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
    if (parent_ != nullptr && parent_->withdrawn_) {
        Withdraw(true);
    }
}

NXAbstractImpl* NXAbstractImpl::GetPtrFromHdl(LONG handle) {
    HandleTable& table = Table();
    KCSemLock<KCCriticalSection> lock(table.glbCS);
    auto found = table.glbHandleMAP.find(handle);
    return found != table.glbHandleMAP.end() && !found->second->withdrawn_ ? found->second
                                                                           : nullptr;
}

LONG NXAbstractImpl::OwnerOf(LONG handle, NXHandleKind kind, NXHandleKind ownerKind) {
    HandleTable& table = Table();
    KCSemLock<KCCriticalSection> lock(table.glbCS);
    auto found = table.glbHandleMAP.find(handle);
    if (found == table.glbHandleMAP.end() || found->second->kind_ != kind ||
        found->second->withdrawn_) {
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

void NXAbstractImpl::SetNextHandleForTesting(LONG handle) {
    HandleTable& table = Table();
    KCSemLock<KCCriticalSection> lock(table.glbCS);
    table.glbNextHandle = handle;
}
