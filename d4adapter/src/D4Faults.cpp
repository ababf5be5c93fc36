/*
 * Words the gathered faults and passes them on: Report asks each kind for its status, Kind::Status
 * builds the text, and Names::List supplies the names quoted in it.
 */
#include "D4Faults.h"

#include "D4Adapter.h"
#include "ZTXAdapter.h"

namespace {

constexpr LONG kMoreOfTheSame = 12123;
constexpr LONG kOnceMore = 12127;

}  // namespace

// Separated by commas, and an ellipsis for the others.
ZTXString D4Faults::Names::List() const {
    ZTXString list;
    for (const ZTXString& name : first) {
        list += (list.empty() ? u"" : u", ") + name;
    }
    if (others) {
        list += u", \u2026";
    }
    return list;
}

// The pointer leads into kinds_, so it holds only until Add appends another kind.
D4Faults::Kind* D4Faults::Find(LONG kind) {
    for (Kind& known : kinds_) {
        if (known.kind == kind) {
            return &known;
        }
    }
    return nullptr;
}

ZTXStatus D4Faults::Kind::Status() const {
    if (count == 1 && more == 0) {
        return first;
    }
    const ZTXStatus::Condition& alone = first.GetVal(0);
    // A kind whose `several` is 0 never gets past a count of 1, so GetMessage is not asked for
    // message 0. With count 1 and more 3, the first fault's own text is kept and wrapped below
    // with the 3.
    ZTXString text =
        count == 1 ? alone.text : D4Adapter::GetMessage(several, place, count, names.List());
    if (more == 1) {
        text = D4Adapter::GetMessage(kOnceMore, text, moreNames.List());
    } else if (more > 1) {
        text = D4Adapter::GetMessage(kMoreOfTheSame, text, more, moreNames.List());
    }
    // The contexts, such as the system's reason, are those of the first.
    ZTXStatus told =
        ZTXErrorCondition(alone.type, alone.code, alone.file.c_str(), alone.line, text);
    for (const ZTXStatus::Context& context : alone.contexts) {
        told.SetContext(context.name, context.value);
    }
    return told;
}

void D4Faults::Report() {
    for (const Kind& kind : kinds_) {
        ZTXAdapter::gAddError(kind.Status());
    }
    kinds_.clear();
}
