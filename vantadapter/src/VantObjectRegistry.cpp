/*
 * Links live entries into a doubly linked list whose pointers sit in the entries, so listing and
 * unlisting need no allocation or search. Add puts an entry at the head, and Entry's destructor
 * takes it off through Remove. DropAll walks the list and collects the cached objects.
 */
#include "VantObjectRegistry.h"

#include <vector>

#include "VantObjectCache.h"
#include "ZTXObject.h"

VantObjectRegistry::Entry::~Entry() {
    if (registry_ != nullptr) {
        registry_->Remove(*this);
    }
}

VantObjectRegistry::~VantObjectRegistry() {
    const std::lock_guard<std::mutex> held(lock_);
    for (Entry* entry = first_; entry != nullptr;) {
        Entry* next = entry->next_;
        entry->registry_ = nullptr;
        entry->previous_ = nullptr;
        entry->next_ = nullptr;
        entry = next;
    }
    first_ = nullptr;
}

void VantObjectRegistry::Add(Entry& entry) {
    const std::lock_guard<std::mutex> held(lock_);
    // Adding the head again would make its next_ point to itself, and DropAll would never reach
    // the end.
    if (entry.registry_ != nullptr) {
        return;
    }
    entry.registry_ = this;
    entry.next_ = first_;
    if (first_ != nullptr) {
        first_->previous_ = &entry;
    }
    first_ = &entry;
}

void VantObjectRegistry::Remove(Entry& entry) {
    const std::lock_guard<std::mutex> held(lock_);
    if (entry.previous_ != nullptr) {
        entry.previous_->next_ = entry.next_;
    } else {
        first_ = entry.next_;
    }
    if (entry.next_ != nullptr) {
        entry.next_->previous_ = entry.previous_;
    }
    entry.registry_ = nullptr;
    entry.previous_ = nullptr;
    entry.next_ = nullptr;
}

void VantObjectRegistry::DropAll() {
    // Stands outside the inner block so that it is destroyed after the guard: Remove locks the
    // same std::mutex, which is not recursive.
    std::vector<ZTXObject> dropped;
    {
        const std::lock_guard<std::mutex> held(lock_);
        for (Entry* entry = first_; entry != nullptr; entry = entry->next_) {
            entry->cache_.TakeObjects(dropped);
        }
    }
}
