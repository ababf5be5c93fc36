/*
 * Keeps the tree of open transactions. The list open_ owns them, while parent, children and root_
 * are plain pointers into it, so a reference to a transaction lasts until Remove takes it or one
 * above it. Root is made by the constructor and Remove leaves it alone; names and numbers are
 * found by walking the list.
 */
#include "Transactions.h"

#include <algorithm>
#include <functional>

#include "Schema.h"

namespace standin::store {

std::vector<Transaction*> Transaction::Path() {
    std::vector<Transaction*> path;
    for (Transaction* at = this; at != nullptr && !at->IsRoot(); at = at->parent) {
        path.push_back(at);
    }
    std::reverse(path.begin(), path.end());
    return path;
}

bool Transaction::IsWithin(const Transaction& ancestor) const {
    for (const Transaction* at = this; at != nullptr; at = at->parent) {
        if (at == &ancestor) {
            return true;
        }
    }
    return false;
}

TransactionTree::TransactionTree() {
    open_.push_back(std::make_unique<Transaction>(nextNumber_++, KCString(u"Root"), nullptr));
    root_ = open_.back().get();
}

Transaction* TransactionTree::Find(const KCString& name) {
    for (const auto& transaction : open_) {
        if (SameName(transaction->name, name)) {
            return transaction.get();
        }
    }
    return nullptr;
}

Transaction* TransactionTree::Find(LONG number) {
    for (const auto& transaction : open_) {
        if (transaction->number == number) {
            return transaction.get();
        }
    }
    return nullptr;
}

Transaction& TransactionTree::Begin(const KCString& name, Transaction& parent) {
    open_.push_back(std::make_unique<Transaction>(nextNumber_++, name, &parent));
    parent.children.push_back(open_.back().get());
    return *open_.back();
}

KCString TransactionTree::NewName() {
    KCString name;
    // With nextNumber_ at 5 this tries standin:5 and, if that is taken, goes on to standin:6.
    // Nothing is reserved: a second call before Begin gives the same name.
    do {
        name = u"standin:" + KCString::FromInt(nextNumber_);
    } while (Find(name) != nullptr && ++nextNumber_ > 0);
    return name;
}

void TransactionTree::Remove(Transaction& transaction) {
    if (transaction.IsRoot()) {
        return;
    }
    // The inner call erases the child from this list, which is what ends the loop.
    while (!transaction.children.empty()) {
        Remove(*transaction.children.back());
    }
    // The parent's pointer goes first, since the next erase destroys the transaction.
    std::erase(transaction.parent->children, &transaction);
    std::erase_if(open_, [&](const auto& held) { return held.get() == &transaction; });
}

std::vector<Transaction*> TransactionTree::All() {
    std::vector<Transaction*> all;
    std::function<void(Transaction&)> add = [&](Transaction& transaction) {
        all.push_back(&transaction);
        for (Transaction* child : transaction.children) {
            add(*child);
        }
    };
    add(*root_);
    return all;
}

}  // namespace standin::store
