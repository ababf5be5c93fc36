// The Tivano adapter's reading of a condition text (UTF-8 here) and the
// argument values an operation takes from it: whatever the text, both end
// with a validity, and the values are one per operand that takes one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "D4Manager.h"
#include "KCString.h"
#include "ZTXAdapter.h"
#include "ZTXTestDoubles.h"

namespace {

// A list operation over a range, a company, a text, a date held as text
// and an Out operand between them.
D4Operation& ListOperation() {
    static ztxtest::TestAdapter adapter;
    static ztxtest::TestConnection connection(adapter);
    static D4Manager manager(connection, u"fuzz.dll");
    static D4Operation* operation = [] {
        D4Class* order = manager.NewClass(u"Order");
        D4Operation* made = manager.NewOperation(u"listOrders");
        made->GetReturnType().RefersTo(D4Type::kZeroOrMore, order);
        made->NewOperand(u"Company", D4Operand::kIn)->GetType().SetVarType(VT_I4);
        made->NewOperand(u"fromId", D4Operand::kIn)->GetType().SetVarType(VT_I4);
        made->NewOperand(u"Total", D4Operand::kOut)->GetType().SetVarType(VT_R8);
        made->NewOperand(u"toId", D4Operand::kIn)->GetType().SetVarType(VT_I4);
        made->NewOperand(u"Customer", D4Operand::kInOut)->GetType().SetVarType(VT_BSTR);
        D4Type& day = made->NewOperand(u"Day", D4Operand::kIn)->GetType();
        day.SetVarType(VT_BSTR);
        day.SetStringType(D4Type::kDateString);
        return made;
    }();
    return *operation;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const D4ParsedCondition parsed = ParseCondition(KCString::FromUTF8(input).str());
    D4Operation& operation = ListOperation();
    operation.MatchCondition(parsed);
    for (bool report : {false, true}) {
        const D4Operation::Arguments arguments = operation.ParseCondition(parsed, report);
        if (arguments.values.size() != operation.GetNbInOperand() ||
            (arguments.valid && !parsed.valid)) {
            std::abort();
        }
        ZTXAdapter::gGetError(true);
    }
    return 0;
}
