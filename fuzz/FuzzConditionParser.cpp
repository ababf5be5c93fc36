// The condition language's parser, with the native forms it reads after
// "@@", and the texts written from what it parses.  The input is the text in
// Latin-1, one character a byte, or, after a first byte 0xFF, in UTF-16LE.
//
// Beyond surviving every input, it checks that a parse fails exactly when it
// says so, that constants get names of their own, and that the condition
// text and the native form of a tree read back: the condition text as the
// same tree, the native form as some tree.  Neither holds for trees that the
// texts cannot express exactly (dates, numbers written with an exponent,
// nodes made by a native form), and a text written back may nest deeper
// than the parser's stack allows, which it then reports.
#include <set>
#include <vector>

#include "FuzzFrame.h"
#include "condition/NXCExpr.h"
#include "condition/NXCParser.h"
#include "testing/ConditionCatalogue.h"

namespace {

using fuzzframe::Check;

KCString Decode(const std::uint8_t* data, std::size_t size) {
    std::u16string text;
    if (size > 0 && data[0] == 0xFF) {
        for (std::size_t i = 1; i + 1 < size; i += 2) {
            text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        }
    } else {
        text.assign(data, data + size);
    }
    return KCString(std::move(text));
}

// Whether the condition text of `tree` stands for exactly `tree`.
bool WritesBackExactly(const NXCExpr& tree) {
    std::vector<const NXCExpr*> waiting{&tree};
    while (!waiting.empty()) {
        const NXCExpr* node = waiting.back();
        waiting.pop_back();
        if (node == nullptr) {
            continue;
        }
        if (node->kind == NXCExpr::EXPR_DATE) {
            return false;
        }
        if (node->kind == NXCExpr::EXPR_NUMBER &&
            NXCExpr::PrintNumber(node->number).FindFirstOf(u"eEinfa") != KCString::npos) {
            return false;
        }
        waiting.push_back(node->left.get());
        waiting.push_back(node->right.get());
    }
    return true;
}

// A parse either gives a tree or fails for depth.
KCSmartPtr<NXCExpr> ReadBack(const KCString& text) {
    NXCParser parser;
    KCSmartPtr<NXCExpr> tree = parser.Parse(text);
    Check(tree || parser.GetErrorCode() == NXCParser::kStackOverflow);
    return tree;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static sqlmwtest::ConditionCatalogue catalogue;
    const KCString text = Decode(data, size);
    NXCParser parser;
    const KCSmartPtr<NXCExpr> tree = parser.Parse(text);
    Check(!tree == (parser.GetErrorCode() != NXCParser::kNoError));
    Check(!tree == !parser.ErrorText().empty());
    if (!tree) {
        return 0;
    }

    NXCExpr::ConstValues constants;
    tree->PrintSQL(catalogue.Session(), catalogue.Class(u"Task"), false, KCString(), &constants);
    std::set<KCString, KCStringCompare<KCString::kExact>> names;
    for (const NXCExpr::ConstValue& constant : constants) {
        Check(names.insert(constant.name).second);
    }
    tree->PrintSQL(catalogue.Session(), nullptr, false, KCString(), nullptr);
    tree->PrintAsKC(false);

    const std::size_t end = text.view().find(u'\0');
    const bool hasNativeForm = text.view().substr(0, end).find(u"@@") != std::u16string_view::npos;
    if (hasNativeForm || !WritesBackExactly(*tree)) {
        return 0;
    }
    const KCString printed = tree->Print();
    if (KCSmartPtr<NXCExpr> again = ReadBack(printed)) {
        Check(again->Print() == printed);
    }
    const KCString native = tree->PrintAsKC(true);
    if (native.Find(u"[Invalid condition]") == KCString::npos) {
        ReadBack(native);
    }
    return 0;
}
