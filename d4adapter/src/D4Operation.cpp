#include "D4Operation.h"

#include <algorithm>
#include <ostream>

#include "KCString.h"

D4Operation::D4Operation(D4Manager& manager, const ZTXString& name)
    : manager_(manager), name_(name) {}

D4Operation::~D4Operation() = default;

D4Operand* D4Operation::NewOperand(const ZTXString& name, D4Operand::Scope scope) {
    unsigned position = GetNbOperand();
    if (scope != D4Operand::kOut) {
        position = GetNbInOperand();
        for (auto& [operandName, at] : positions_) {
            if (at >= position && operands_[at]->GetScope() == D4Operand::kOut) {
                ++at;
            }
        }
    }
    positions_[name] = position;
    auto operand = std::make_unique<D4Operand>(position, name, scope);
    D4Operand* made = operand.get();
    operands_.insert(operands_.begin() + position, std::move(operand));
    return made;
}

D4Operand* D4Operation::GetOperand(const ZTXString& name) const {
    auto found = positions_.find(name);
    return found != positions_.end() ? operands_[found->second].get() : nullptr;
}

unsigned D4Operation::GetNbInOperand() const {
    return static_cast<unsigned>(
        std::count_if(operands_.begin(), operands_.end(),
                      [](const auto& operand) { return operand->GetScope() != D4Operand::kOut; }));
}

void D4Operation::GetDispatchInfo(IDispatch* object) {
    dispid_ = GetIDsOfNames(object, name_, true);
    addDispid_ = dispid_ == -1 ? -1 : GetIDsOfNames(object, u"add" + name_, true);
}

void D4Operation::Dump(std::ostream& out, bool verbose) const {
    if (!verbose) {
        out << KCString(name_).AsUTF8() << " has " << operands_.size() << " operand(s)"
            << std::endl;
        return;
    }
    returnType_.Dump(out);
    out << " " << KCString(name_).AsUTF8() << "(";
    for (std::size_t i = 0; i < operands_.size(); ++i) {
        out << (i == 0 ? "\n      " : "\n    , ");
        operands_[i]->Dump(out);
    }
    out << "\n)" << std::endl;
}
