// The SQL form of a condition: a search condition of the server's dialect
// over the cursor alias, with field chains resolved in the session's
// catalogue.
//
// Constants are named after their place in the tree: the left operand of a
// node adds "A" to its name, the right operand "B", so that every name is
// unique within one translation; a long run of one letter is counted
// (ConstantName).  The right operand of a node is translated
// before the left one, so the constants of the right come first in the
// list; a comparison against a constant translates its other side first.
//
// A Count() or Contains() whose link the class does not have, or whose path
// leads to no class, is written as "[Invalid expression]".  The server
// would read that as a field of that name; the translation also says which
// name it was, so that the caller can refuse the condition in the words the
// server gives when it reads such a condition in the condition language.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "catalogue/NXClass.h"
#include "condition/NXCExpr.h"
#include "condition/NXCExprFrame.h"
#include "core/NXSqlText.h"
#include "errors/NXErrors.h"
#include "session/NXSESSIONImpl.h"

namespace {

using ConstValues = NXCExpr::ConstValues;

const KCString kInvalidExpression(u"[Invalid expression]");

const char16_t* ComparisonOperator(NXCExpr::ExprKind kind) {
    static constexpr const char16_t* kOperators[] = {u"=", u"!=", u"<", u"<=", u">", u">="};
    return kOperators[kind - NXCExpr::EXPR_EQ];
}

// The frame of a node whose left operand continues the walk of the SQL
// form.  Its operands are written with the value-side flag false, and the
// right operand of a pattern match as a literal.
bool SqlFrameOf(NXCExpr::ExprKind kind, NXCExprFrame& frame) {
    if (NXCExprCommonFrame(kind, frame)) {
        return true;
    }
    if (kind == NXCExpr::EXPR_LIKE || kind == NXCExpr::EXPR_NOTLIKE) {
        frame = {u"", kind == NXCExpr::EXPR_LIKE ? u" LIKE BINCMP(" : u" NOT LIKE BINCMP(", u")",
                 true};
        return true;
    }
    return false;
}

bool IsDateKind(SQLValueI::Kind kind) {
    return kind == SQLValueI::KCDATEEX || kind == SQLValueI::KCTIMEEX ||
           kind == SQLValueI::KCDATETIME || kind == SQLValueI::KCDATETIMEEX;
}

bool IsNumericField(NXFieldType type) {
    switch (type) {
        case NXFT_RECORD_ID:
        case NXFT_BOOL:
        case NXFT_INT:
        case NXFT_DURATION:
        case NXFT_DOUBLE:
        case NXFT_UNSIGNED:
        case NXFT_ULONG:
        case NXFT_ENUM:
        case NXFT_OBJECT_REF:
        case NXFT_MONEY:
        case NXFT_INT64:
        case NXFT_UINT64:
            return true;
        default:
            return false;
    }
}

// The number of a constant operand: a number, or a string that reads as
// one.
bool NumberOf(const NXCExpr& node, double& x) {
    if (node.kind == NXCExpr::EXPR_NUMBER) {
        x = node.number;
        return true;
    }
    return node.CvtStringToNumConstant(x);
}

// The name of the constants of a node: the caller's prefix followed by a
// letter for each step down the tree.  It is spelt out only for a constant
// that is written as a parameter: names grow with the depth of the tree,
// and most nodes have no constant.
class ConstantName {
  public:
    explicit ConstantName(const KCString& prefix) : prefix_(&prefix) {}
    // `count` times `letter` after `parent`.
    ConstantName(const ConstantName& parent, char16_t letter, std::size_t count = 1)
        : parent_(&parent), letter_(letter), count_(count) {}

    // A run of more than kRun steps of one letter is written as the letter,
    // the run's length and "_" ("A1200_B"), so that a name grows with the
    // number of turns down the tree, not with its depth: a long run of ANDs
    // would otherwise give its first constant a name as long as the run.
    // The letters alone never hold a digit, so no two paths share a name.
    KCString Text() const {
        std::vector<const ConstantName*> path;
        const ConstantName* root = this;
        for (; root->parent_ != nullptr; root = root->parent_) {
            path.push_back(root);
        }
        std::u16string text(root->prefix_->view());
        char16_t letter = u'\0';
        std::size_t run = 0;
        for (auto step = path.rbegin(); step != path.rend(); ++step) {
            if ((*step)->count_ == 0) {
                continue;
            }
            if ((*step)->letter_ != letter) {
                AppendRun(text, letter, run);
                letter = (*step)->letter_;
                run = 0;
            }
            run += (*step)->count_;
        }
        AppendRun(text, letter, run);
        return KCString(std::move(text));
    }

  private:
    static constexpr std::size_t kRun = 8;

    static void AppendRun(std::u16string& text, char16_t letter, std::size_t run) {
        if (run <= kRun) {
            text.append(run, letter);
            return;
        }
        text += letter;
        text += KCString::FromInt(static_cast<std::int64_t>(run)).view();
        text += u'_';
    }

    const KCString* prefix_ = nullptr;
    const ConstantName* parent_ = nullptr;
    char16_t letter_ = u'\0';
    std::size_t count_ = 0;
};

// The constant of a comparison as it is to be written: a parameter (when
// the translation collects constants) with its literal for a translation
// that does not, or a literal alone.
struct ConstantText {
    KCString literal;
    std::optional<SQLValue> parameter;
};

class SqlWriter {
  public:
    explicit SqlWriter(NXSESSIONImpl& session) : session_(session) {}

    KCString Write(const NXCExpr* node, NXClass* cls, bool valueSide, const ConstantName& name,
                   ConstValues* constants);

    // The refusal of the first link in the text that leads nowhere; null
    // when every link leads somewhere.
    SQLErrorPtr UnknownLink() const { return unknownLink_; }

  private:
    KCString Leaf(const NXCExpr& node, NXClass* cls, bool valueSide, const ConstantName& name,
                  ConstValues* constants);
    KCString Comparison(const NXCExpr& node, NXClass* cls, const ConstantName& name,
                        ConstValues* constants);
    // The writing of a constant `x` compared with `other`; none when the
    // comparison is written as a general one.
    std::optional<ConstantText> NumberConstant(const NXCExpr& other, NXClass* cls, double x,
                                               bool isEquality);
    std::optional<ConstantText> StringConstant(const NXCExpr& other, NXClass* cls,
                                               const KCString& text);
    KCString Chain(const NXCExpr& node, NXClass* cls, bool valueSide);
    KCString AsText(const NXCExpr& node, NXClass* cls);
    KCString CountOrContains(const NXCExpr& node, NXClass* cls, const ConstantName& name,
                             ConstValues* constants);
    // Notes that a link leads nowhere, in the server's `words`.  The writer
    // goes from the right of the text to its left, so each link met is
    // further left than the one noted before it, and replaces it.
    KCString LeadsNowhere(const KCString& words);

    NXField* FieldOf(const NXCExpr& node, NXClass* cls) {
        return node.kind == NXCExpr::EXPR_CHAIN && cls != nullptr
                   ? session_.FindField(cls, node.chain)
                   : nullptr;
    }

    NXSESSIONImpl& session_;
    SQLErrorPtr unknownLink_;
};

// Names the constant after `name` and collects it when constants are
// collected; otherwise writes it as a literal.
KCString Emit(ConstantText constant, const ConstantName& name, ConstValues* constants) {
    if (!constant.parameter || constants == nullptr) {
        return constant.literal;
    }
    // A constant that is the whole text, translated with an empty prefix,
    // is the one constant of its translation: it is named "A", so that its
    // parameter has a name that the server reads.
    KCString text = name.Text();
    if (text.empty()) {
        text = KCString(u"A");
    }
    constants->push_back({text, std::move(*constant.parameter)});
    return KCString(u":") + text;
}

KCString SqlWriter::Write(const NXCExpr* node, NXClass* cls, bool valueSide,
                          const ConstantName& name, ConstValues* constants) {
    // The chain of left operands is walked in a loop; only right operands
    // and the operands of other nodes recurse.  Right operands are written
    // on the way down, so that their constants come first.
    struct Level {
        NXCExprFrame frame;
        KCString right;
    };
    std::vector<Level> spine;
    NXCExprFrame frame{};
    NXCExpr::ExprKind above = NXCExpr::EXPR_SQLTEXT;
    for (; node != nullptr && SqlFrameOf(node->kind, frame); node = node->left.get()) {
        // A run of ANDs, or of ORs, stands in one pair of parentheses
        // however long it is, so that it does not nest a level deeper for
        // each term ("(a AND b AND c)", not "((a AND b) AND c)").
        if (NXCExpr::IsJunction(node->kind) && node->kind == above) {
            frame.prefix = u"";
            frame.suffix = u"";
        }
        above = node->kind;
        Level level{frame, {}};
        const ConstantName here(name, u'A', spine.size());
        if (node->kind == NXCExpr::EXPR_LIKE || node->kind == NXCExpr::EXPR_NOTLIKE) {
            // A pattern is always a literal.
            const KCString noPrefix;
            level.right = Write(node->right.get(), cls, true, ConstantName(noPrefix), nullptr);
        } else if (frame.hasRight) {
            level.right = Write(node->right.get(), cls, false, ConstantName(here, u'B'), constants);
        }
        spine.push_back(std::move(level));
        valueSide = false;
    }
    KCString text;
    for (const Level& level : spine) {
        text += level.frame.prefix;
    }
    if (node != nullptr) {
        text += Leaf(*node, cls, valueSide, ConstantName(name, u'A', spine.size()), constants);
    }
    for (auto level = spine.rbegin(); level != spine.rend(); ++level) {
        text += level->frame.infix;
        text += level->right;
        text += level->frame.suffix;
    }
    return text;
}

KCString SqlWriter::Leaf(const NXCExpr& node, NXClass* cls, bool valueSide,
                         const ConstantName& name, ConstValues* constants) {
    if (NXCExpr::IsComparison(node.kind)) {
        return Comparison(node, cls, name, constants);
    }
    switch (node.kind) {
        case NXCExpr::EXPR_CHAIN:
            return Chain(node, cls, valueSide);
        case NXCExpr::EXPR_ASTEXT:
            return AsText(node, cls);
        case NXCExpr::EXPR_COUNT:
        case NXCExpr::EXPR_CONTAINS:
            return CountOrContains(node, cls, name, constants);
        case NXCExpr::EXPR_ITEM:
            return KCString(u"[Item() is not supported]");
        case NXCExpr::EXPR_OLDVALUE:
            return KCString(u"OldValue(") + NXCExpr::PrintChainSQL(node.chain) + KCString(u")");
        case NXCExpr::EXPR_ASCONDITION:
            return KCString(u"[AsCondition() is not supported]");
        case NXCExpr::EXPR_NUMBER:
            return Emit({NXCExpr::PrintNumber(node.number), SQLValue(node.number)}, name,
                        constants);
        case NXCExpr::EXPR_STRING:
            return Emit({NXCExpr::PrintString(node.text), SQLValue(node.text)}, name, constants);
        case NXCExpr::EXPR_DATE:
            return Emit(
                {KCString(u"TO_DATE(") + KCString::FromInt(node.date.Raw()) + KCString(u")"),
                 SQLValue(node.date)},
                name, constants);
        case NXCExpr::EXPR_BOOL:
            return Emit({KCString(node.flag ? u"TRUE" : u"FALSE"), SQLValue(node.flag)}, name,
                        constants);
        case NXCExpr::EXPR_SQLTEXT:
            return node.text;
        default:
            return KCString(u"[Unexpected error]");
    }
}

KCString SqlWriter::Comparison(const NXCExpr& node, NXClass* cls, const ConstantName& name,
                               ConstValues* constants) {
    const KCString op(ComparisonOperator(node.kind));
    const NXCExpr* left = node.left.get();
    const NXCExpr* right = node.right.get();
    const ConstantName leftName(name, u'A');
    const ConstantName rightName(name, u'B');

    // A constant on one side and a field on the other: the constant is
    // written in the field's terms.
    auto withConstant = [&](bool constantLeft,
                            std::optional<ConstantText> constant) -> std::optional<KCString> {
        if (!constant) {
            return std::nullopt;
        }
        const NXCExpr* other = constantLeft ? right : left;
        const KCString otherText =
            Write(other, cls, true, constantLeft ? rightName : leftName, constants);
        const KCString constantText =
            Emit(std::move(*constant), constantLeft ? leftName : rightName, constants);
        return constantLeft ? constantText + op + otherText : otherText + op + constantText;
    };

    if (left != nullptr && right != nullptr) {
        double x = 0;
        const bool numberLeft = NumberOf(*left, x);
        if (numberLeft || NumberOf(*right, x)) {
            const NXCExpr& other = numberLeft ? *right : *left;
            if (auto text = withConstant(
                    numberLeft, NumberConstant(other, cls, x, node.kind == NXCExpr::EXPR_EQ))) {
                return *text;
            }
        }
        const bool stringLeft = left->kind == NXCExpr::EXPR_STRING;
        if (stringLeft || right->kind == NXCExpr::EXPR_STRING) {
            const NXCExpr& other = stringLeft ? *right : *left;
            const KCString& text = stringLeft ? left->text : right->text;
            if (auto written = withConstant(stringLeft, StringConstant(other, cls, text))) {
                return *written;
            }
        }
    }

    // The left side names what is compared: a name there that the class
    // does not have reaches the server as a name, which refuses it, instead
    // of a text that compares with nothing.
    const KCString rightText = Write(right, cls, true, rightName, constants);
    const KCString leftText = Write(left, cls, false, leftName, constants);
    return leftText + op + rightText;
}

std::optional<ConstantText> SqlWriter::NumberConstant(const NXCExpr& other, NXClass* cls, double x,
                                                      bool isEquality) {
    if (other.kind == NXCExpr::EXPR_CONTAINS) {
        // Whether the condition holds for some linked object: never a
        // parameter.
        if (x == 0 || x == 1) {
            return ConstantText{KCString(x == 1 ? u"TRUE" : u"FALSE"), std::nullopt};
        }
        return std::nullopt;
    }
    const NXField* field = FieldOf(other, cls);
    // A field without a type record is taken for one of no special type.
    if (field == nullptr || !field->type) {
        return std::nullopt;
    }
    if (field->type->kind == SQLValueI::BOOL && (x == 0 || x == 1)) {
        return ConstantText{KCString(x == 1 ? u"TRUE" : u"FALSE"), SQLValue(x != 0)};
    }
    const NXFieldType type = field->type->fieldType;
    if (!IsNumericField(type)) {
        return std::nullopt;
    }
    const bool isReference = type == NXFT_RECORD_ID || type == NXFT_OBJECT_REF;
    // -1 and 0 both stand for no object.
    if (isReference && x == -1) {
        x = 0;
    }
    ConstantText constant{NXCExpr::PrintNumber(x), std::nullopt};
    if (!(isReference && isEquality && x == 0)) {
        constant.parameter = SQLValue(x);
    }
    return constant;
}

std::optional<ConstantText> SqlWriter::StringConstant(const NXCExpr& other, NXClass* cls,
                                                      const KCString& text) {
    const NXField* field = FieldOf(other, cls);
    if (field == nullptr || !field->type || !IsDateKind(field->type->kind)) {
        return std::nullopt;
    }
    SQLValue date(SQLValueI::KCDATETIME);
    date.FromString(text, nullptr);
    return ConstantText{KCString(u"TO_DATE(") + NXCExpr::PrintString(text) + KCString(u")"),
                        std::move(date)};
}

KCString SqlWriter::Chain(const NXCExpr& node, NXClass* cls, bool valueSide) {
    if (!valueSide || node.chain.empty()) {
        return NXCExpr::PrintChainSQL(node.chain);
    }
    // Beside a comparison operator a name that is neither a field of the
    // class nor a class is a word of text.
    const KCString& first = node.chain.front();
    KCString className;
    const bool known = (cls != nullptr && session_.FindField(cls, first) != nullptr) ||
                       (NXCExpr::IsClassSegment(first, className) && session_.FindClass(className));
    return known ? NXCExpr::PrintChainSQL(node.chain)
                 : NXCExpr::PrintString(NXCExpr::PrintChain(node.chain));
}

KCString SqlWriter::AsText(const NXCExpr& node, NXClass* cls) {
    const NXField* field = cls != nullptr ? session_.FindField(cls, node.chain) : nullptr;
    const KCString chain = NXCExpr::PrintChainSQL(node.chain);
    if (field != nullptr && field->type &&
        (field->type->kind == SQLValueI::KCDURATION ||
         field->type->kind == SQLValueI::KCDURATIONEX)) {
        return KCString(u"DurationAsText(") + chain +
               KCString(
                   u", '[%w week(s) ][%d day(s) ][%h hour(s) ][%m minute(s) ][%s second(s) ]')");
    }
    return KCString(u"EnumAsText(") + chain + KCString(u")");
}

KCString SqlWriter::CountOrContains(const NXCExpr& node, NXClass* cls, const ConstantName& name,
                                    ConstValues* constants) {
    // All segments but the last lead from the class to the class whose
    // index the last one names; without a class there is no such path, not
    // even through a class segment.
    if (node.chain.empty() || cls == nullptr) {
        return kInvalidExpression;
    }
    const std::vector<KCString> path(node.chain.begin(), node.chain.end() - 1);
    const KCString& indexName = node.chain.back();
    NXClass* target = session_.FindTargetClass(cls, path);
    if (target == nullptr) {
        return LeadsNowhere(KCString(u"Class ") + cls->name +
                            KCString(u" has no link or reference ") + NXCExpr::PrintChain(path));
    }
    const NXIndex* index = session_.FindIndex(target, indexName);
    const KCString noIndex = KCString(u"Class ") + target->name + KCString(u" has no index ");
    if (index == nullptr) {
        return LeadsNowhere(noIndex + indexName);
    }
    const KCString alias(glbCursorAlias);
    if (node.kind == NXCExpr::EXPR_COUNT) {
        if (path.empty()) {
            return NXFormatSql(u"(SELECT CAST(COUNT(*) AS 5) FROM {:TrnName}.%s.%s)",
                               {target->name, indexName});
        }
        return NXFormatSql(
            u"(SELECT CAST(COUNT(*) AS 5) FROM {:TrnName}.%s.%s WHERE %s.id=%s.%s)",
            {target->name, indexName, target->name, alias, NXCExpr::PrintChainSQL(path)});
    }
    NXClass* linked = session_.FindClass(index->refClassName);
    if (linked == nullptr) {
        // An index over the class's own objects links to no class.
        return LeadsNowhere(index->isGlobal
                                ? noIndex + indexName
                                : KCString(u"The store knows no class ") + index->refClassName);
    }
    const KCString condition =
        Write(node.left.get(), linked, false, ConstantName(name, u'A'), constants);
    if (path.empty()) {
        return NXFormatSql(u"EXISTS (SELECT id FROM {:TrnName}.%s.%s WHERE %s)",
                           {target->name, indexName, condition});
    }
    return NXFormatSql(
        u"EXISTS (SELECT id FROM {:TrnName}.%s.%s WHERE %s.id=%s.%s AND (%s))",
        {target->name, indexName, target->name, alias, NXCExpr::PrintChainSQL(path), condition});
}

KCString SqlWriter::LeadsNowhere(const KCString& words) {
    unknownLink_ = NXUnknownNameError(words);
    return kInvalidExpression;
}

}  // namespace

KCString NXCExpr::PrintSQL(NXSESSIONImpl& session, NXClass* cls, bool valueSide,
                           const KCString& prefix, ConstValues* constants,
                           SQLErrorPtr* unknownLink) const {
    SqlWriter writer(session);
    KCString text = writer.Write(this, cls, valueSide, ConstantName(prefix), constants);
    if (unknownLink != nullptr) {
        *unknownLink = writer.UnknownLink();
    }
    return text;
}
