/*
 * Keeps a connection's properties, its list of classes and its open transactions, and gives
 * defaults for the operations an adapter may override. Classes sit in two containers that must
 * change together: a vector in the order added and a map for lookup by name. AddClass takes one
 * reference on a class, and RemoveClass or ClearClasses gives it back. Transactions form a stack
 * whose last entry is the current one.
 */
#include "ZTXConnection.h"

#include <algorithm>
#include <utility>

#include "ZTXAdapter.h"
#include "ZTXClass.h"
#include "ZTXService.h"
#include "ZTXStatusHelpers.h"
#include "ZTXTransaction.h"

ZTXConnection::Transaction::Transaction(ZTXConnection& connection, ZTXTransaction* transaction)
    : connection_(connection), transaction_(transaction) {}

ZTXConnection::Transaction::~Transaction() = default;

// Both ways of ending a transaction refuse with 3011 here, so an adapter's transaction has to
// override vCommit and vRollback.
ZTXStatus ZTXConnection::Transaction::vCommit(ZTXObjectsStatus&) {
    return ZTXError(3011);
}

ZTXStatus ZTXConnection::Transaction::vRollback() {
    return ZTXError(3011);
}

ZTXConnection::ZTXConnection(ZTXAdapter& adapter, const ZTXString& name,
                             const ZTXCollection<ZTXProperty>& properties)
    : ZTXCounted(1), adapter_(adapter), name_(name), properties_(properties) {}

ZTXConnection::~ZTXConnection() {
    ClearClasses();
    // The delta class is not in classes_, so ClearClasses does not reach it. Its pointer is cut
    // here because the class may be held elsewhere and outlive the connection.
    if (deltaClass_) {
        deltaClass_->connection_ = nullptr;
    }
}

ZTXStatus ZTXConnection::SetConnectionProperty(const ZTXString& name, const ZTXData& value) {
    if (ZTXProperty* property = properties_.GetP(name)) {
        return property->Set(value);
    }
    // The collection is opened for this one Add and then put back as it was, whether or not the
    // Add succeeded.
    const bool modifiable = properties_.IsModifiable();
    properties_.SetModifiable(true);
    ZTXStatus status = properties_.Add(
        ZTXProperty(name, value, ZTXProperty::kReadable | ZTXProperty::kWritable, u""));
    properties_.SetModifiable(modifiable);
    return status;
}

ZTXStatus ZTXConnection::AddClass(ZTXClass* newClass) {
    if (newClass == nullptr) {
        return ZTXError(3011);
    }
    if (classesByName_.contains(newClass->GetName())) {
        return ZTXError(u"ZTXConnection", __LINE__, 3048, newClass->GetName());
    }
    // Listed whole or not at all, whatever runs out of memory: the caller
    // keeps a class that was not listed.
    classes_.push_back(newClass);
    try {
        classesByName_[newClass->GetName()] = newClass;
    } catch (...) {
        classes_.pop_back();
        throw;
    }
    // Taken last, when nothing can fail any more; no error path above has a reference to give
    // back.
    newClass->AddRef();
    return ZTXStatus();
}

void ZTXConnection::ClearClasses() {
    // The list is moved out first, so the connection already lists nothing while the releases
    // below delete classes.
    std::vector<ZTXClass*> classes = std::move(classes_);
    classes_.clear();
    classesByName_.clear();
    for (ZTXClass* listed : classes) {
        // A class that objects still hold outlives the list, and may outlive
        // the connection: it must not reach the connection any more.
        listed->connection_ = nullptr;
        // Must follow the line above, since this may delete the class.
        listed->Release();
    }
}

// The map ignores letter case, so there is at most one candidate, and an exact search only checks
// its spelling. With "Order" listed, "ORDER" finds it when ignoreCase is set and gives null
// otherwise.
ZTXClass* ZTXConnection::GetClassP(const ZTXString& name, bool ignoreCase) const {
    auto found = classesByName_.find(name);
    if (found == classesByName_.end()) {
        return nullptr;
    }
    return ignoreCase || found->second->GetName() == name ? found->second : nullptr;
}

ZTXClass* ZTXConnection::GetClassP(unsigned index) const {
    return index < classes_.size() ? classes_[index] : nullptr;
}

ZTXConnection::Transaction* ZTXConnection::CurrentTransactionP() const {
    return openTransactions_.empty() ? nullptr : openTransactions_.back()->GetAdapterTransactionP();
}

bool ZTXConnection::vIsReadable() const {
    return adapter_.vIsReadable();
}

bool ZTXConnection::vIsWritable() const {
    return adapter_.vIsWritable();
}

bool ZTXConnection::vHasDeltaSupport() const {
    return adapter_.vHasDeltaSupport();
}

void* ZTXConnection::vGetPhysicalConnection() const {
    return nullptr;
}

ZTXStatus ZTXConnection::vGetClassList(std::vector<ZTXString>& names) const {
    for (const ZTXClass* listed : classes_) {
        names.push_back(listed->GetName());
    }
    return ZTXStatus();
}

// The pointers are handed out without a reference of their own; they hold only as long as the
// class stays listed or is otherwise referenced.
ZTXStatus ZTXConnection::vGetClassList(std::vector<ZTXClass*>& classes) const {
    classes.insert(classes.end(), classes_.begin(), classes_.end());
    return ZTXStatus();
}

KCSmartPtr<ZTXService> ZTXConnection::vCreateServiceInstance(const ZTXString&) {
    ZTXAdapter::gAddError(ZTXError(3011));
    return KCSmartPtr<ZTXService>();
}

ZTXStatus ZTXConnection::vListService(std::vector<ZTXString>&) const {
    return ZTXError(3011);
}

ZTXStatus ZTXConnection::vGetServiceInfo(const ZTXString&, bool&,
                                         ZTXCollection<ZTXParameter>&) const {
    return ZTXError(3011);
}

ZTXDelta* ZTXConnection::vGetDelta(const ZTXCollection<ZTXProperty>&, DeltaContext) {
    ZTXAdapter::gAddError(ZTXError(3011));
    return nullptr;
}

ZTXStatus ZTXConnection::vClose() {
    return ZTXStatus();
}

ZTXClass* ZTXConnection::vNewClass(const ZTXString&) {
    ZTXAdapter::gAddError(ZTXError(3011));
    return nullptr;
}

ZTXConnection::Transaction* ZTXConnection::vNewTransaction(ZTXTransaction*) {
    ZTXAdapter::gAddError(ZTXError(3011));
    return nullptr;
}

bool ZTXConnection::vIsValid() const {
    return true;
}

void ZTXConnection::RemoveClass(ZTXClass* listed) {
    auto position = std::find(classes_.begin(), classes_.end(), listed);
    // A class that is not listed has no reference from this connection, so none may be released.
    if (position == classes_.end()) {
        return;
    }
    classes_.erase(position);
    // Matched by pointer rather than by name, so the entry goes even if its key no longer equals
    // the class's name.
    std::erase_if(classesByName_, [listed](const auto& entry) { return entry.second == listed; });
    // Last, because it may delete the class; by now neither container points to it.
    listed->Release();
}

void ZTXConnection::BeginTransaction(ZTXTransaction* transaction) {
    openTransactions_.push_back(transaction);
}

// Removes the transaction wherever it stands, so the order of ending is free: with A and then B
// open, ending A leaves B current.
void ZTXConnection::EndTransaction(ZTXTransaction* transaction) {
    std::erase(openTransactions_, transaction);
}
