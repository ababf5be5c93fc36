#include "D4Class.h"

#include <utility>

#include "D4Manager.h"
#include "D4Operation.h"
#include "ZTXAdapter.h"
#include "ZTXConnection.h"
#include "ZTXKey.h"
#include "ZTXStatusHelpers.h"

namespace {

constexpr char16_t kClassSource[] = u"D4Class";

// An attribute that leads to other objects rather than holding a value.
bool LeadsToObjects(const D4Attribute& attribute) {
    const ZTX::DataType type = attribute.GetD4Type().GetType();
    return type == ZTX::kVector || type == ZTX::kObject;
}

bool IsBlank(const ZTXString& text) {
    return text.find_first_not_of(u" \t\r\n") == ZTXString::npos;
}

}  // namespace

D4Class::D4Class(ZTXConnection& connection, D4Manager& manager, const ZTXString& name)
    : ZTXClass(connection, name), manager_(manager), packageName_(&manager.KeepPackage({})) {}

D4Class::~D4Class() = default;

ZTX::ClassType D4Class::vGetType() {
    return level_ == kNoLevel ? kNotIterable : ZTX::kRegularClass;
}

bool D4Class::vHasDeltaSupport() const {
    return netChangeOperation_ != nullptr && GetConnection() != nullptr &&
           GetConnection()->vHasDeltaSupport();
}

void D4Class::SetPackageName(const ZTXString& packageName) {
    packageName_ = &manager_.KeepPackage(packageName);
}

ZTXString D4Class::GetFormalName() const {
    return FormalName(*packageName_, GetName());
}

ZTXString D4Class::FormalName(const ZTXString& packageName, const ZTXString& name) {
    static constexpr std::u16string_view kLayerPackage = u"com.vorlan.dqx.";
    ZTXString package = packageName;
    if (package.empty()) {
        package = u"unknown";
    } else if (package.starts_with(kLayerPackage)) {
        package.erase(0, kLayerPackage.size());
    }
    return package + u"." + name;
}

ZTXString D4Class::GetBaseName() const {
    const ZTXString& name = GetName();
    const std::size_t dot = name.rfind(u'.');
    return dot == ZTXString::npos ? name : name.substr(dot + 1);
}

D4Attribute* D4Class::NewAttribute(const ZTXString& name) {
    attributes_.push_back(std::make_unique<D4Attribute>(*this, GetNbAttribute(), name));
    return attributes_.back().get();
}

D4Attribute* D4Class::GetAttribute(const ZTXString& name) {
    for (auto attribute = attributes_.rbegin(); attribute != attributes_.rend(); ++attribute) {
        if (ZTXNoCase::IsEqual((*attribute)->GetName(), name)) {
            return attribute->get();
        }
    }
    return nullptr;
}

D4Attribute* D4Class::GetAttributeByNativeName(const ZTXString& nativeName) {
    // An attribute without native name is found by its name only: an
    // operand without native name must not find it by the empty text.
    if (nativeName.empty()) {
        return nullptr;
    }
    for (auto attribute = attributes_.rbegin(); attribute != attributes_.rend(); ++attribute) {
        if (ZTXNoCase::IsEqual((*attribute)->GetNativeName(), nativeName)) {
            return attribute->get();
        }
    }
    return nullptr;
}

void D4Class::Register() {
    for (const std::unique_ptr<D4Attribute>& attribute : attributes_) {
        attribute->SetFrameworkType(attribute->GetD4Type().GetType());
        AddAttribute(attribute.get());
    }
}

void D4Class::ListOperation(D4Operation* operation) {
    ReachFrom(*operation);
    if (listOperation_ == nullptr) {
        listOperation_ = operation;
    }
}

void D4Class::NetChangeOperation(D4Operation* operation) {
    ReachFrom(*operation);
    if (netChangeOperation_ == nullptr) {
        netChangeOperation_ = operation;
    }
}

// A library call's result object is a class of its own, which holds the
// batch of this class's objects.
void D4Class::ReachFrom(const D4Operation& operation) {
    ComputeLevels(0);
    D4Class* result = operation.GetReturnType().GetClass();
    if (operation.IsLibraryCall() && result != nullptr) {
        result->ComputeLevels(1);
    }
}

void D4Class::ShowOperation(D4Operation* operation) {
    std::vector<unsigned> indices;
    for (unsigned i = 0; i < operation->GetNbOperand(); ++i) {
        const D4Operand* operand = operation->GetOperand(i);
        if (operand->GetScope() == D4Operand::kOut) {
            continue;
        }
        D4Attribute* attribute = GetAttributeByNativeName(operand->GetNativeName());
        if (attribute == nullptr) {
            attribute = GetAttribute(operand->GetName());
        }
        if (attribute != nullptr && !LeadsToObjects(*attribute)) {
            indices.push_back(attribute->GetIndex());
        }
    }
    // A key the framework refuses takes no place among the key operations,
    // so that key number k and the k-th key operation stay one key.
    if (!indices.empty() && !AddKey(operation->GetName(), indices, false).IsError()) {
        keyOperations_.push_back(operation);
    }
    ComputeLevels(0);
    if (showOperation_ == nullptr) {
        showOperation_ = operation;
    }
}

void D4Class::ServiceOperation(D4Operation* operation) {
    for (unsigned i = 0; i < operation->GetNbOperand(); ++i) {
        const D4Type& type = operation->GetOperand(i)->GetType();
        if (type.GetType() == ZTX::kObject && type.GetClass() != nullptr) {
            type.GetClass()->ComputeLevels(1);
        }
    }
    ComputeLevels(1);
}

D4Operation* D4Class::GetKeyOperation(unsigned keyNo) const {
    return keyNo < keyOperations_.size() ? keyOperations_[keyNo] : nullptr;
}

// Classes may refer to each other in cycles; a class is walked again only
// when it is reached by a shorter road, so the walk ends.  It keeps its own
// stack, as a long chain of references would exhaust the call stack.
void D4Class::ComputeLevels(unsigned level) {
    std::vector<std::pair<D4Class*, unsigned>> pending{{this, level}};
    while (!pending.empty()) {
        auto [reached, at] = pending.back();
        pending.pop_back();
        if (reached->level_ != kNoLevel && at >= reached->level_) {
            continue;
        }
        reached->level_ = at;
        for (const std::unique_ptr<D4Attribute>& attribute : reached->attributes_) {
            D4Class* next = attribute->GetD4Type().GetClass();
            if (next != nullptr && LeadsToObjects(*attribute)) {
                pending.emplace_back(next, at + 1);
            }
        }
    }
}

ZTXString D4Class::vMergeConditions(const ZTXString& first, const ZTXString& second) const {
    if (IsBlank(first)) {
        return IsBlank(second) ? ZTXString() : second;
    }
    return IsBlank(second) ? first : first + u"," + second;
}

ZTXString D4Class::vConditionFromKey(const ZTXKey& key, const std::vector<ZTXData>& values) {
    // Each value belongs to the key's attribute at its position: a count
    // that differs leaves an attribute without value or a value without
    // attribute, and no condition selects the key then.
    if (values.size() != key.GetNbAttribute()) {
        ZTXAdapter::gAddError(ZTXError(kClassSource, __LINE__, 3024));
        return ZTXString();
    }
    ZTXString condition;
    for (unsigned i = 0; i < key.GetNbAttribute(); ++i) {
        const ZTXString& name = key.GetAttributeP(i)->GetName();
        const ZTXString text = values[i].AsString({}, u'"');
        if (i != 0) {
            condition += u", ";
        }
        condition += u"From" + name + u"=" + text + u", To" + name + u"=" + text;
    }
    return condition;
}
