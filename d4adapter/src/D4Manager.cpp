/*
 * Keeps the classes and operations of one manager library and checks that they can be used in the
 * connection. NewClass and NewOperation fill the two maps, the getters read them, and IsValid
 * tests the result. What it finds goes to D4ManagerFaults, which supplies the message numbers and
 * texts and leaves the counting to D4Faults.
 */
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
    // Exit runs while the classes still exist. They are deleted by hand because the map holds
    // plain pointers; the operations are held by unique_ptr and go later, with the members.
    Exit();
    for (auto& [name, owned] : ownedClasses_) {
        delete owned;
    }
}

D4Class* D4Manager::NewClass(const ZTXString& name) {
    // A name met twice gives the same class, so pointers handed out earlier stay good.
    if (D4Class* owned = GetOwnedClass(name)) {
        return owned;
    }
    auto made = std::make_unique<D4Class>(connection_, *this, name);
    ownedClasses_.emplace(name, made.get());
    // Ownership is given up only after the map has the pointer, so the class is not leaked if
    // emplace throws.
    return made.release();
}

D4Operation* D4Manager::NewOperation(const ZTXString& name) {
    auto made = std::make_unique<D4Operation>(*this, name);
    D4Operation* operation = made.get();
    // Unlike NewClass, a repeated name replaces the operation and destroys the earlier one, along
    // with the use of pointers to it.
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
        // Only the low four bits are compared, so higher bits in the type do not matter: 0x13
        // counts as 0x03.
        if ((operation->GetOpType() & 0x0F) == D4Operation::kOtherLibrary) {
            names.push_back(name_ + u"::" + operation->GetName());
        }
    }
}

// These names are exempt from the clash test in IsValid, so several libraries may each describe a
// class of that name.
bool D4Manager::IgnoreSelectionClass(const ZTXString& name) {
    return std::find(std::begin(kSelectionClasses), std::end(kSelectionClasses), name) !=
           std::end(kSelectionClasses);
}

// Does not stop at the first fault, so that one pass reports everything wrong with the library.
bool D4Manager::IsValid(D4ManagerFaults& faults) const {
    bool valid = true;
    if (IsNull(clsid_)) {
        faults.ManagerWithoutCoclass(name_);
        valid = false;
    }
    for (const auto& [name, owned] : ownedClasses_) {
        const ZTXString formalName = owned->GetFormalName();
        if (!IgnoreSelectionClass(name)) {
            // A class found here counts as a clash, so the check belongs before this manager's own
            // classes are made known to the connection.
            if (const ZTXClass* known = connection_.GetClassP(formalName, false)) {
                const auto* other = dynamic_cast<const D4Class*>(known);
                // A known class that is not a D4Class has no manager library to name, so the name
                // stays empty.
                faults.ClassKnown(
                    formalName, other != nullptr ? other->GetManager().GetDllName() : ZTXString());
                valid = false;
            }
        }
        // Outside the exemption above: a selection class needs its coclass too.
        if (IsNull(owned->GetCLSID())) {
            faults.ClassWithoutCoclass(formalName, name);
            valid = false;
        }
    }
    return valid;
}

void D4ManagerFaults::ManagerKnown(const ZTXString& name, const ZTXString& keptLibrary,
                                   const ZTXString& keptName) {
    // The first number tells the fault alone, the second several in this library. The lambdas
    // capture by reference, which holds because Add runs them before it returns and keeps only
    // what they make.
    faults_.Add(
        12086, 12116, libraryPath_,
        [&] {
            return ZTXErrorStr(
                kManagerSource, __LINE__, 3059,
                D4Adapter::GetMessage(12086, name, libraryPath_, keptLibrary, keptName));
        },
        [&] { return name + u" (" + keptLibrary + u": " + keptName + u")"; });
}

void D4ManagerFaults::ManagerWithoutCoclass(const ZTXString& name) {
    faults_.Add(
        12083, 12117, libraryPath_,
        [&] {
            return ZTXErrorStr(kManagerSource, __LINE__, 3059,
                               D4Adapter::GetMessage(12083, libraryPath_, name));
        },
        [&] { return name; });
}

void D4ManagerFaults::ClassKnown(const ZTXString& formalName, const ZTXString& otherLibrary) {
    // Two clashes in one library become a single line from 12118, with the count 2 and both names,
    // each followed by the other library in brackets.
    faults_.Add(
        12085, 12118, libraryPath_,
        [&] {
            return ZTXErrorStr(
                kManagerSource, __LINE__, 3059,
                D4Adapter::GetMessage(12085, formalName, libraryPath_, otherLibrary));
        },
        [&] { return formalName + u" (" + otherLibrary + u")"; });
}

void D4ManagerFaults::ClassWithoutCoclass(const ZTXString& formalName, const ZTXString& id) {
    faults_.Add(
        12084, 12119, libraryPath_,
        [&] {
            return ZTXErrorStr(kManagerSource, __LINE__, 3059,
                               D4Adapter::GetMessage(12084, libraryPath_, formalName, id));
        },
        [&] { return formalName + u" (" + id + u")"; });
}
