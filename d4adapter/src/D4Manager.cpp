#include "D4Manager.h"

#include <algorithm>
#include <iterator>

#include "D4Adapter.h"
#include "ZTXAdapter.h"
#include "ZTXConnection.h"

namespace {

constexpr char16_t kManagerSource[] = u"D4Manager";
constexpr const char16_t* kSelectionClasses[] = {u"In",        u"Out",    u"OutParameter",
                                                 u"Parameter", u"Period", u"SelectionCriteria"};

bool IsNull(const GUID& guid) {
    return guid == GUID{};
}

}  // namespace

const char16_t D4Manager::managerSuffix[] = u"Manager";

D4Manager::D4Manager(ZTXConnection& connection, const ZTXString& libraryPath)
    : connection_(connection), libraryPath_(libraryPath) {}

D4Manager::~D4Manager() {
    Exit();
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

void D4Manager::GetServices(std::vector<ZTXString>& names) const {
    for (const auto& [name, operation] : operations_) {
        if ((operation->GetOpType() & 0x0F) == D4Operation::kOtherLibrary) {
            names.push_back(name_ + u"::" + operation->GetName());
        }
    }
}

bool D4Manager::IgnoreSelectionClass(const ZTXString& name) {
    return std::find(std::begin(kSelectionClasses), std::end(kSelectionClasses), name) !=
           std::end(kSelectionClasses);
}

bool D4Manager::IsValid() const {
    // Each reason is told on its own, naming what is lacking or in the way,
    // so that the user knows which entry of which library to mend.
    bool valid = true;
    const auto refuse = [&valid](unsigned line, const ZTXString& text) {
        ZTXAdapter::gAddError(ZTXErrorStr(kManagerSource, line, 3059, text));
        valid = false;
    };
    if (IsNull(clsid_)) {
        refuse(__LINE__, D4Adapter::GetMessage(12083, libraryPath_, name_));
    }
    for (const auto& [name, owned] : ownedClasses_) {
        const ZTXString formalName = owned->GetFormalName();
        if (!IgnoreSelectionClass(name)) {
            if (const ZTXClass* known = connection_.GetClassP(formalName, false)) {
                const auto* other = dynamic_cast<const D4Class*>(known);
                refuse(__LINE__,
                       D4Adapter::GetMessage(
                           12085, formalName, libraryPath_,
                           other != nullptr ? other->GetManager().GetDllName() : ZTXString()));
            }
        }
        if (IsNull(owned->GetCLSID())) {
            refuse(__LINE__, D4Adapter::GetMessage(12084, libraryPath_, formalName, name));
        }
    }
    return valid;
}
