// The server's SQL dialect as the store reads it: a text is a list of
// statements separated by ";", each a tree of these nodes.  DialectParser
// builds them; the translator turns them into SQLite's SQL and the store's
// steps.
#ifndef TOOLS_VANTREL_STANDIN_STORE_DIALECTAST_H_
#define TOOLS_VANTREL_STANDIN_STORE_DIALECTAST_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "KCString.h"

namespace standin::store::dialect {

// One element of a dotted name: a name, a [bracketed] name, or a class in
// angle brackets ("[<Customer>]") that continues in that class.
struct Segment {
    KCString name;
    bool bracketed = false;
    bool cast = false;
};

struct Select;

struct Expr {
    enum Kind {
        kNumber,
        kString,
        kBool,
        kNull,
        kParam,
        // A dotted name: a field, a path through references, a built-in
        // column (id, cls), or a name qualified by a FROM element.
        kChain,
        // "-x", "NOT x".
        kUnary,
        // Arithmetic and comparisons, two operands; AND and OR, two or
        // more (a run of one of them, parenthesised or not, is one node).
        // `text` names the operator.
        kBinary,
        // A function: `name` and `args`; `star` for COUNT(*).
        kCall,
        // CAST(x AS kind): `castKind` is a value kind's number.
        kCast,
        // CASE WHEN a THEN b ... [ELSE c] END: args are a, b, ..., then c.
        kCase,
        kSubquery,
        kExists,
        // x [NOT] IN (list) or x [NOT] IN (SELECT ...): args[0] is x.
        kIn,
        // x [NOT] LIKE p: args are x and p.
        kLike,
        // x IS [NOT] NULL.
        kIsNull,
        // A parenthesised list of values, as a procedure's argument.
        kList,
    };

    explicit Expr(Kind kind) : kind(kind) {}
    // Takes its operands apart one by one: a tree as deep as a long text
    // can make is freed without a stack frame a level.
    ~Expr();
    Expr(const Expr&) = delete;
    Expr& operator=(const Expr&) = delete;

    Kind kind;
    // The number as written, a string's text, a parameter's or function's
    // name, an operator.
    KCString text;
    bool flag = false;
    bool negated = false;
    bool star = false;
    int castKind = 0;
    std::vector<Segment> chain;
    std::vector<std::unique_ptr<Expr>> args;
    std::unique_ptr<Select> query;
    // Where the expression stands in the statement's text.
    std::size_t begin = 0;
    std::size_t end = 0;
};

using ExprPtr = std::unique_ptr<Expr>;

// {:TrnName}, {'Root'} or {"Root"} before a FROM or a target: the
// transaction the statement works in.
struct Qualifier {
    enum Kind { kNone, kParam, kLiteral };
    Kind kind = kNone;
    KCString text;
};

struct Statement;

// What a FROM, INSERT, UPDATE or DELETE names: a class and the path that
// leads on from it, under an optional transaction qualifier; or, in a FROM,
// the rows a procedure answers ("FROM (CALL ListFields())").
struct Source {
    Qualifier qualifier;
    std::vector<Segment> path;
    KCString alias;
    std::shared_ptr<const Statement> call;
};

struct SelectItem {
    ExprPtr expr;
    std::optional<KCString> alias;
};

struct OrderItem {
    ExprPtr expr;
    bool descending = false;
};

struct Select {
    ExprPtr top;
    bool distinct = false;
    std::vector<SelectItem> items;
    std::optional<Source> from;
    ExprPtr where;
    std::vector<ExprPtr> groupBy;
    std::vector<OrderItem> orderBy;
};

inline Expr::~Expr() {
    std::vector<std::unique_ptr<Expr>> pending = std::move(args);
    while (!pending.empty()) {
        std::unique_ptr<Expr> next = std::move(pending.back());
        pending.pop_back();
        if (!next) {
            continue;
        }
        for (std::unique_ptr<Expr>& arg : next->args) {
            pending.push_back(std::move(arg));
        }
        next->args.clear();
    }
}

struct NamedArg {
    KCString name;
    // Null for an option given by its name alone ("OPTIONS PROGRESSION").
    ExprPtr value;
};

// "[field] (:Set_field) = :Val_field": `when` is the part in parentheses.
struct SetItem {
    Segment field;
    ExprPtr when;
    ExprPtr value;
};

struct Statement {
    enum Kind {
        kSelect,
        // SELECT (INSERT INTO class): a new object, answering its id.
        kInsertObject,
        kInsertValues,
        kUpdate,
        kDelete,
        kCall,
        kBegin,
        kCommit,
        kRollback,
        kClose,
        kOpen,
        kPragma,
        // A bare expression ("1+1").
        kExpression,
    };

    explicit Statement(Kind kind) : kind(kind) {}

    Kind kind;
    std::unique_ptr<Select> select;
    Source target;
    std::vector<Segment> columns;
    std::vector<ExprPtr> values;
    std::vector<SetItem> sets;
    ExprPtr where;
    // CALL: the procedure (bracketed for a signal or service), its named or
    // positional arguments and its options.  BEGIN: its options after AS.
    // COMMIT: its options.
    KCString procedure;
    bool bracketed = false;
    bool nonBlocking = false;
    Qualifier callQualifier;
    std::vector<NamedArg> namedArgs;
    std::vector<ExprPtr> positionalArgs;
    std::vector<NamedArg> options;
    // The transaction a transaction statement names (null: the current one)
    // and the one a BEGIN is UNDER.
    ExprPtr name;
    ExprPtr under;
    // PRAGMA: its name and value; a bare expression.
    KCString pragma;
    ExprPtr expr;
    std::size_t begin = 0;
    std::size_t end = 0;
};

}  // namespace standin::store::dialect

#endif  // TOOLS_VANTREL_STANDIN_STORE_DIALECTAST_H_
