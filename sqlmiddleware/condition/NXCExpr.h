// NXCExpr: one node of a parsed condition, and the texts written from a
// tree of them.
//
// A condition is a tree of nodes shared through counted references
// (KCSmartPtr<NXCExpr>): the parser builds it, condition handles combine and
// clone it by reference, and whatever keeps a condition keeps a reference to
// its root.  Once a tree is handed out its nodes are not changed.
//
// Four texts are written from a tree:
//   Print      the condition language again (NXCParser reads it);
//   PrintSQL   a search condition of the server's dialect, with field chains
//              resolved in the session's catalogue and constants passed as
//              named statement parameters;
//   PrintAsKC  the core library's native '@' form, which the server reads
//              and the parser reads after "@@";
// and the quoting of strings and identifiers that every statement builder
// of the middleware uses.  A name or text that a caller gives enters a
// statement only through these: as a string literal, as a name or
// identifier, or printed from the tree the parser read of it, so that
// nothing it holds (";", quotes, "--", brackets) is read as more SQL.
//
// Trees may be deep: a long chain of AND, OR or arithmetic operators is a
// tree as deep as the chain is long.  Releasing a tree and the printers walk
// such chains in loops, so the depth costs no stack; they recurse only into
// right operands and into the operands of nodes outside those chains, whose
// nesting the parser bounds.
#ifndef SQLMIDDLEWARE_NXCEXPR_H_
#define SQLMIDDLEWARE_NXCEXPR_H_

#include <vector>

#include "KCDateTime.h"
#include "KCSmartPtr.h"
#include "KCString.h"
#include "SQLClient.h"
#include "SQLValue.h"
#include "WinTypes.h"

class NXClass;
class NXSESSIONImpl;

class NXCExpr {
  public:
    enum ExprKind : LONG {
        EXPR_ADD = 0,
        EXPR_SUB = 1,
        EXPR_MUL = 2,
        EXPR_DIV = 3,
        EXPR_NEG = 4,  // left only
        EXPR_EQ = 5,
        EXPR_NE = 6,
        EXPR_LT = 7,
        EXPR_LE = 8,
        EXPR_GT = 9,
        EXPR_GE = 10,
        EXPR_AND = 11,
        EXPR_OR = 12,
        EXPR_NOT = 13,  // left only
        EXPR_LIKE = 14,
        EXPR_NOTLIKE = 15,
        EXPR_CHAIN = 16,        // chain: a.b.c
        EXPR_ASTEXT = 17,       // chain.AsText()
        EXPR_COUNT = 18,        // chain.Count()
        EXPR_ITEM = 19,         // chain.Item(itemIndex)
        EXPR_OLDVALUE = 20,     // chain.OldValue()
        EXPR_ASCONDITION = 21,  // chain.AsCondition()
        EXPR_CONTAINS = 22,     // chain.Contains(left)
        EXPR_NUMBER = 23,
        EXPR_STRING = 24,
        EXPR_DATE = 25,
        EXPR_BOOL = 26,
        EXPR_SQLTEXT = 27,  // text copied into the SQL form as it stands
        EXPR_ISNULL = 28,   // left IS NULL: the value is missing
    };

    // A constant of a condition's SQL form: the statement parameter `name`
    // (without its colon) and its value.
    struct ConstValue {
        KCString name;
        SQLValue value;
    };
    using ConstValues = std::vector<ConstValue>;

    // A node of `kind` with an empty chain and text, the date 0, no
    // operands and no reference; the caller sets what the kind uses.
    // Throws std::bad_alloc when memory runs out.
    static KCSmartPtr<NXCExpr> New(ExprKind kind);
    static KCSmartPtr<NXCExpr> New(ExprKind kind, KCSmartPtr<NXCExpr> left,
                                   KCSmartPtr<NXCExpr> right = {});
    static KCSmartPtr<NXCExpr> NewChain(ExprKind kind, std::vector<KCString> chain);
    static KCSmartPtr<NXCExpr> NewNumber(double number);
    static KCSmartPtr<NXCExpr> NewString(const KCString& text);
    static KCSmartPtr<NXCExpr> NewDate(KCDateTime date);
    static KCSmartPtr<NXCExpr> NewBool(bool flag);

    NXCExpr(const NXCExpr&) = delete;
    NXCExpr& operator=(const NXCExpr&) = delete;

    // Interlocked, so that trees can be shared between threads; the release
    // of the last reference deletes the node and every operand that no one
    // else holds.
    LONG AddRef() const;
    LONG Release() const;

    // The condition language: a text that reads back as the same tree.
    KCString Print() const;
    // A search condition over the class `cls` (may be null: then no chain
    // names a field) in the catalogue of `session`.  `valueSide` is set for
    // an operand of a comparison; callers pass false.  Constants are named
    // from `prefix` (callers pass it empty) and, when `constants` is given,
    // written as parameters and appended to it; otherwise written as
    // literals.  When `unknownLink` is given it receives the server's
    // refusal (9011, "Class Order has no index lines") of the first Count()
    // or Contains() of the text whose link the class does not have or whose
    // path leads to no class, null when there is none: a statement of such a
    // text is refused before it is sent.
    KCString PrintSQL(NXSESSIONImpl& session, NXClass* cls, bool valueSide, const KCString& prefix,
                      ConstValues* constants, SQLErrorPtr* unknownLink = nullptr) const;
    // The native form, preceded by "@@" when `withPrefix` is set.  A
    // condition that is no comparison of the form goes as its condition
    // text, so that every tree is written and reads back.
    KCString PrintAsKC(bool withPrefix) const;

    // A number as the condition language and the dialect write it: "%.15g".
    static KCString PrintNumber(double number);
    // A string literal of the condition language and of the dialect: in
    // double quotes, each double quote inside doubled.
    static KCString PrintString(const KCString& text);
    // An identifier of the dialect: in square brackets, each "]" doubled.
    static KCString PrintIdentifier(const KCString& text);
    // A name of the dialect: as it stands when it is one word of the
    // condition language (a letter or "_", then letters, digits and "_"),
    // else as an identifier.
    static KCString PrintName(const KCString& text);
    // The segments joined by ".".
    static KCString PrintChain(const std::vector<KCString>& chain);
    // The same for the dialect: each segment an identifier, a class segment
    // ("[Order]") as "[<Order>]".
    static KCString PrintChainSQL(const std::vector<KCString>& chain);

    // A segment that names a class: "[" + name + "]", at least one
    // character between the brackets; `className` receives the name.
    static bool IsClassSegment(const KCString& segment, KCString& className);

    // EXPR_EQ to EXPR_GE.
    static bool IsComparison(ExprKind kind) { return kind >= EXPR_EQ && kind <= EXPR_GE; }
    // EXPR_AND and EXPR_OR.
    static bool IsJunction(ExprKind kind) { return kind == EXPR_AND || kind == EXPR_OR; }

    // Of an AND or OR node: the operands of the largest subtree of nodes of
    // its kind, left to right.
    void AggregateANDsORs(std::vector<const NXCExpr*>& operands) const;
    // Of a string constant that reads as a number: sets `number`, true.
    bool CvtStringToNumConstant(double& number) const;

    ExprKind kind;
    std::vector<KCString> chain;
    LONG itemIndex = 0;
    double number = 0;
    KCString text;
    KCDateTime date;
    bool flag = false;
    // The left operand is also the only operand of EXPR_NEG, EXPR_NOT and
    // EXPR_ISNULL, and the condition of EXPR_CONTAINS.
    KCSmartPtr<NXCExpr> left;
    KCSmartPtr<NXCExpr> right;

  private:
    explicit NXCExpr(ExprKind kind) : kind(kind) {}
    ~NXCExpr();

    // Releases `operand`; when that was its last reference, the node is
    // put on the list `doomed` instead of being deleted, so that its own
    // operands are unlinked in the caller's loop.
    static void Unlink(KCSmartPtr<NXCExpr>& operand, NXCExpr*& doomed);

    mutable LONG refCount_ = 0;
    // Links the nodes that a release is deleting, so that a deep tree goes
    // in a loop instead of a recursion.
    NXCExpr* nextDoomed_ = nullptr;
};

#endif  // SQLMIDDLEWARE_NXCEXPR_H_
