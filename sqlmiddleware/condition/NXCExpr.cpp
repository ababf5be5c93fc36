// Condition nodes: their lifetime, the condition text, the native form and
// the quoting helpers.  The SQL form is in NXCExprSQL.cpp.
#include "condition/NXCExpr.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "KCInterlocked.h"
#include "condition/NXCExprFrame.h"
#include "condition/NXCLexer.h"
#include "core/NXSqlText.h"

namespace {

// The frame of a node that has a left operand in the condition text; false
// for the others.
bool FrameOf(const NXCExpr& node, NXCExprFrame& frame) {
    static constexpr const char16_t* kComparisons[] = {u" = ",  u" != ", u" < ",
                                                       u" <= ", u" > ",  u" >= "};
    if (NXCExprCommonFrame(node.kind, frame)) {
        return true;
    }
    if (NXCExpr::IsComparison(node.kind)) {
        frame = {u"", kComparisons[node.kind - NXCExpr::EXPR_EQ], u"", true};
        return true;
    }
    switch (node.kind) {
        case NXCExpr::EXPR_LIKE:
            frame = {u"", u" % ", u"", true};
            return true;
        case NXCExpr::EXPR_NOTLIKE:
            frame = {u"", u" /= ", u"", true};
            return true;
        case NXCExpr::EXPR_CONTAINS:
            frame = {u".Contains(", u"", u")", false};
            return true;
        default:
            return false;
    }
}

// The text of a node without a left operand.
void AppendLeafText(const NXCExpr* node, KCString& out) {
    if (node == nullptr) {
        return;
    }
    switch (node->kind) {
        case NXCExpr::EXPR_CHAIN:
            out += NXCExpr::PrintChain(node->chain);
            break;
        case NXCExpr::EXPR_ASTEXT:
            out += NXCExpr::PrintChain(node->chain) + KCString(u".AsText()");
            break;
        case NXCExpr::EXPR_COUNT:
            out += NXCExpr::PrintChain(node->chain) + KCString(u".Count()");
            break;
        case NXCExpr::EXPR_OLDVALUE:
            out += NXCExpr::PrintChain(node->chain) + KCString(u".OldValue()");
            break;
        case NXCExpr::EXPR_ASCONDITION:
            out += NXCExpr::PrintChain(node->chain) + KCString(u".AsCondition()");
            break;
        case NXCExpr::EXPR_ITEM:
            out += NXCExpr::PrintChain(node->chain) + KCString(u".Item(") +
                   KCString::FromInt(node->itemIndex) + KCString(u")");
            break;
        case NXCExpr::EXPR_NUMBER:
            out += NXCExpr::PrintNumber(node->number);
            break;
        case NXCExpr::EXPR_STRING:
            out += NXCExpr::PrintString(node->text);
            break;
        case NXCExpr::EXPR_DATE: {
            KCString date;
            node->date.AsString(date, KCDateTime::localTimeZone);
            out += KCString(u"TO_DATE(\"") + date + KCString(u"\")");
            break;
        }
        case NXCExpr::EXPR_BOOL:
            out += node->flag ? u"TRUE" : u"FALSE";
            break;
        default:
            out += u"[Unexpected error]";
            break;
    }
}

void AppendText(const NXCExpr* node, KCString& out) {
    // The chain of left operands is walked in a loop; only right operands
    // recurse.
    std::vector<std::pair<const NXCExpr*, NXCExprFrame>> spine;
    NXCExprFrame frame{};
    for (; node != nullptr && FrameOf(*node, frame); node = node->left.get()) {
        if (node->kind == NXCExpr::EXPR_CONTAINS) {
            out += NXCExpr::PrintChain(node->chain);
        }
        out += frame.prefix;
        spine.emplace_back(node, frame);
    }
    AppendLeafText(node, out);
    for (auto level = spine.rbegin(); level != spine.rend(); ++level) {
        out += level->second.infix;
        if (level->second.hasRight) {
            AppendText(level->first->right.get(), out);
        }
        out += level->second.suffix;
    }
}

const KCString kInvalidCondition(u"[Invalid condition]");

KCString DecimalText(std::int64_t value) {
    return KCString::FromInt(value);
}

// A text with its length in front: "5@hello@".
KCString Counted(const KCString& text) {
    return DecimalText(static_cast<std::int64_t>(text.length())) + KCString(u"@") + text +
           KCString(u"@");
}

// The native body of a comparison or a pattern match; empty when the form
// has no place for it, a pattern that is no string.  A value that is no
// field, string, number or date goes as an expression: its condition text,
// which the reader parses back.
KCString NativeComparison(const NXCExpr& node) {
    static constexpr char16_t kOperatorCodes[] = u"341265";
    const NXCExpr* right = node.right.get();
    if (!node.left || right == nullptr) {
        return KCString();
    }
    KCString body = Counted(node.left->Print());
    if (node.kind == NXCExpr::EXPR_LIKE || node.kind == NXCExpr::EXPR_NOTLIKE) {
        if (right->kind != NXCExpr::EXPR_STRING) {
            return KCString();
        }
        body += node.kind == NXCExpr::EXPR_LIKE ? u"3@4@" : u"4@4@";
        return body + Counted(right->text);
    }
    body += kOperatorCodes[node.kind - NXCExpr::EXPR_EQ];
    body += u'@';
    switch (right->kind) {
        case NXCExpr::EXPR_CHAIN:
            return body + KCString(u"5@") + Counted(NXCExpr::PrintChain(right->chain));
        case NXCExpr::EXPR_STRING:
            // As a string, not as an expression: a text that reads as a name
            // or a number stays a text.
            return body + KCString(u"1@") + Counted(right->text);
        case NXCExpr::EXPR_NUMBER:
            return body + KCString(u"2@") + NXCExpr::PrintNumber(right->number) + KCString(u"@");
        case NXCExpr::EXPR_DATE:
            return body + KCString(u"3@") + DecimalText(right->date.Raw()) + KCString(u"@");
        default:
            return body + KCString(u"5@") + Counted(right->Print());
    }
}

// The native form of an AND or OR.  Its body is its first operand, then the
// others as terms that the reader combines from the left.  A first operand
// that is itself a junction of the other kind lends its own first operand
// and terms, so that a body always holds a single count of terms and every
// tree reads back.
KCString NativeJunction(const NXCExpr& node, bool withPrefix) {
    struct Group {
        const char16_t* conjunction;
        std::vector<const NXCExpr*> terms;
    };
    std::vector<Group> groups;
    const NXCExpr* first = &node;
    while (first != nullptr && NXCExpr::IsJunction(first->kind)) {
        std::vector<const NXCExpr*> operands;
        first->AggregateANDsORs(operands);
        groups.push_back({first->kind == NXCExpr::EXPR_AND ? u"1@" : u"0@",
                          {operands.begin() + 1, operands.end()}});
        first = operands.front();
    }
    std::size_t count = 0;
    for (const Group& group : groups) {
        count += group.terms.size();
    }
    KCString text(withPrefix ? u"@@" : u"");
    text += first != nullptr ? first->PrintAsKC(false) : kInvalidCondition;
    text += DecimalText(static_cast<std::int64_t>(count)) + KCString(u"@");
    for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
        for (const NXCExpr* term : group->terms) {
            text += group->conjunction;
            text += term != nullptr ? term->PrintAsKC(true) : kInvalidCondition;
        }
    }
    return text;
}

}  // namespace

bool NXCExprCommonFrame(NXCExpr::ExprKind kind, NXCExprFrame& frame) {
    switch (kind) {
        case NXCExpr::EXPR_ADD:
            frame = {u"(", u"+", u")", true};
            return true;
        case NXCExpr::EXPR_SUB:
            frame = {u"(", u"-", u")", true};
            return true;
        case NXCExpr::EXPR_MUL:
            frame = {u"(", u"*", u")", true};
            return true;
        case NXCExpr::EXPR_DIV:
            frame = {u"(", u"/", u")", true};
            return true;
        case NXCExpr::EXPR_NEG:
            frame = {u"-", u"", u"", false};
            return true;
        case NXCExpr::EXPR_AND:
            frame = {u"(", u" AND ", u")", true};
            return true;
        case NXCExpr::EXPR_OR:
            frame = {u"(", u" OR ", u")", true};
            return true;
        case NXCExpr::EXPR_NOT:
            frame = {u"NOT ", u"", u"", false};
            return true;
        case NXCExpr::EXPR_ISNULL:
            frame = {u"", u" IS NULL", u"", false};
            return true;
        default:
            return false;
    }
}

KCSmartPtr<NXCExpr> NXCExpr::New(ExprKind kind) {
    // Where allocation gives null instead of throwing, no node is made.
    auto* node = new NXCExpr(kind);
    if (node == nullptr) {
        throw std::bad_alloc();
    }
    return KCSmartPtr<NXCExpr>(node);
}

KCSmartPtr<NXCExpr> NXCExpr::New(ExprKind kind, KCSmartPtr<NXCExpr> left,
                                 KCSmartPtr<NXCExpr> right) {
    KCSmartPtr<NXCExpr> node = New(kind);
    node->left = std::move(left);
    node->right = std::move(right);
    return node;
}

KCSmartPtr<NXCExpr> NXCExpr::NewChain(ExprKind kind, std::vector<KCString> chain) {
    KCSmartPtr<NXCExpr> node = New(kind);
    node->chain = std::move(chain);
    return node;
}

KCSmartPtr<NXCExpr> NXCExpr::NewNumber(double number) {
    KCSmartPtr<NXCExpr> node = New(EXPR_NUMBER);
    node->number = number;
    return node;
}

KCSmartPtr<NXCExpr> NXCExpr::NewString(const KCString& text) {
    KCSmartPtr<NXCExpr> node = New(EXPR_STRING);
    node->text = text;
    return node;
}

KCSmartPtr<NXCExpr> NXCExpr::NewDate(KCDateTime date) {
    KCSmartPtr<NXCExpr> node = New(EXPR_DATE);
    node->date = date;
    return node;
}

KCSmartPtr<NXCExpr> NXCExpr::NewBool(bool flag) {
    KCSmartPtr<NXCExpr> node = New(EXPR_BOOL);
    node->flag = flag;
    return node;
}

NXCExpr::~NXCExpr() {
    NXCExpr* doomed = nullptr;
    Unlink(right, doomed);
    Unlink(left, doomed);
    while (doomed != nullptr) {
        NXCExpr* node = doomed;
        doomed = node->nextDoomed_;
        Unlink(node->right, doomed);
        Unlink(node->left, doomed);
        // Its operands are gone: deleting it deletes nothing else.
        node->Release();
    }
}

void NXCExpr::Unlink(KCSmartPtr<NXCExpr>& operand, NXCExpr*& doomed) {
    NXCExpr* node = operand.get();
    if (node != nullptr && node->AddRef() == 2) {
        // No one else held it, so no one else can take it now.
        operand = nullptr;
        node->nextDoomed_ = doomed;
        doomed = node;
        return;
    }
    if (node != nullptr) {
        node->Release();
    }
    operand = nullptr;
}

LONG NXCExpr::AddRef() const {
    return KCInterlockedIncrement(&refCount_);
}

LONG NXCExpr::Release() const {
    const LONG count = KCInterlockedDecrement(&refCount_);
    if (count == 0) {
        delete this;
    }
    return count;
}

KCString NXCExpr::Print() const {
    KCString text;
    AppendText(this, text);
    return text;
}

KCString NXCExpr::PrintAsKC(bool withPrefix) const {
    if (NXCExpr::IsJunction(kind)) {
        return NativeJunction(*this, withPrefix);
    }
    KCString body;
    if (IsComparison(kind) || kind == EXPR_LIKE || kind == EXPR_NOTLIKE) {
        body = NativeComparison(*this);
    }
    if (body.empty()) {
        // The form's operators compare a field with a value; any other
        // condition (NOT, a test for a missing value, a flag alone, a
        // pattern that is no string) goes as a condition text of its own,
        // with no operator and no value, which the reader parses.
        body = Counted(Print()) + KCString(u"0@0@@");
    }
    return withPrefix ? KCString(u"@@") + body + KCString(u"0@") : body;
}

KCString NXCExpr::PrintNumber(double number) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", number);
    return KCString::FromUTF8(text);
}

KCString NXCExpr::PrintString(const KCString& text) {
    return NXQuoteString(text);
}

KCString NXCExpr::PrintIdentifier(const KCString& text) {
    KCString identifier(u"[");
    for (char16_t unit : text.view()) {
        identifier += unit;
        if (unit == u']') {
            identifier += unit;
        }
    }
    identifier += u']';
    return identifier;
}

KCString NXCExpr::PrintName(const KCString& text) {
    const std::u16string_view units = text.view();
    const auto isWordUnit = [](char16_t unit) {
        return NXCLexer::IsLetter(unit) || unit == u'_' || (unit >= u'0' && unit <= u'9');
    };
    const bool isWord = !units.empty() && !(units[0] >= u'0' && units[0] <= u'9') &&
                        std::all_of(units.begin(), units.end(), isWordUnit);
    return isWord ? text : PrintIdentifier(text);
}

KCString NXCExpr::PrintChain(const std::vector<KCString>& chain) {
    KCString text;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (i > 0) {
            text += u'.';
        }
        text += chain[i];
    }
    return text;
}

KCString NXCExpr::PrintChainSQL(const std::vector<KCString>& chain) {
    KCString text;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const KCString& segment = chain[i];
        if (i > 0) {
            text += u'.';
        }
        KCString className;
        text += IsClassSegment(segment, className)
                    ? PrintIdentifier(KCString(u"<") + className + KCString(u">"))
                    : PrintIdentifier(segment);
    }
    return text;
}

bool NXCExpr::IsClassSegment(const KCString& segment, KCString& className) {
    const std::size_t length = segment.length();
    if (length < 3 || segment[0] != u'[' || segment[length - 1] != u']') {
        return false;
    }
    className = segment.Mid(1, length - 2);
    return true;
}

void NXCExpr::AggregateANDsORs(std::vector<const NXCExpr*>& operands) const {
    // An in-order walk of the subtree of nodes of this kind, with the right
    // operands waiting on a list instead of the stack.
    std::vector<const NXCExpr*> waiting{this};
    while (!waiting.empty()) {
        const NXCExpr* node = waiting.back();
        waiting.pop_back();
        if (node != nullptr && node->kind == kind) {
            waiting.push_back(node->right.get());
            waiting.push_back(node->left.get());
        } else {
            operands.push_back(node);
        }
    }
}

bool NXCExpr::CvtStringToNumConstant(double& value) const {
    if (kind != EXPR_STRING) {
        return false;
    }
    bool isNumber = false;
    const double read = text.AsDouble(&isNumber);
    if (isNumber) {
        value = read;
    }
    return isNumber;
}
