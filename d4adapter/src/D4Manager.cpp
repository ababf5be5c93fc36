#include "D4Manager.h"

const char16_t D4Manager::managerSuffix[] = u"Manager";

D4Manager::D4Manager(ZTXConnection& connection, const ZTXString& libraryPath)
    : connection_(connection), libraryPath_(libraryPath) {}

D4Manager::~D4Manager() {
    for (auto& [name, owned] : ownedClasses_) {
        delete owned;
    }
}

D4Class* D4Manager::NewClass(const ZTXString& name) {
    if (D4Class* owned = GetOwnedClass(name)) {
        return owned;
    }
    auto made = std::make_unique<D4Class>(connection_, *this, name);
    ownedClasses_.emplace(name, made.get());
    return made.release();
}

D4Operation* D4Manager::NewOperation(const ZTXString& name) {
    auto made = std::make_unique<D4Operation>(*this, name);
    D4Operation* operation = made.get();
    operations_[name] = std::move(made);
    return operation;
}

D4Class* D4Manager::GetOwnedClass(const ZTXString& name) const {
    auto found = ownedClasses_.find(name);
    return found != ownedClasses_.end() ? found->second : nullptr;
}

D4Operation* D4Manager::GetOperation(const ZTXString& name) const {
    auto found = operations_.find(name);
    return found != operations_.end() ? found->second.get() : nullptr;
}
