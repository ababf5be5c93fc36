/*
 * Turns a text of the store's dialect into a Program: the parsed statements become steps that hold
 * SQLite SQL, the values to bind and the columns to announce. Names are looked up in the schema
 * and written as the layout's tables and views, with references followed by joins in a FROM and by
 * nested SELECTs in an expression. While a statement is translated its values are numbered, and
 * later uses may still set their kinds; then the numbers become plain placeholders and the kinds
 * of the parameters are gathered. Nothing is run here, and a statement that is refused leaves the
 * whole text without a program.
 */
#include "Translator.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <utility>

#include "Cell.h"
#include "DeepStack.h"
#include "DialectParser.h"
#include "Refusals.h"
#include "StoreFailure.h"

namespace standin::store {

namespace {

using dialect::Expr;
using dialect::Qualifier;
using dialect::Segment;
using dialect::Source;
using dialect::Statement;

// BOOL counts as integral here, so that a SUM over a flag, or a flag added to a whole number, is
// announced as INT64 and not as DOUBLE.
bool IsIntegral(SQLValueI::Kind kind) {
    return kind == SQLValueI::BOOL || IsIntegerKind(kind);
}

// KCDURATION is absent on purpose of the split in ComparedAs: that kind is compared as a number,
// while KCDURATIONEX and the others here keep their own kind.
bool IsTemporal(SQLValueI::Kind kind) {
    switch (kind) {
        case SQLValueI::KCDATEEX:
        case SQLValueI::KCTIMEEX:
        case SQLValueI::KCDATETIME:
        case SQLValueI::KCDATETIMEEX:
        case SQLValueI::KCDURATIONEX:
            return true;
        default:
            return false;
    }
}

// What a value compared with one of `kind` is read as: a number as a
// number, a text as a text, a date, time or duration as one.  A value that
// cannot be read so is refused rather than compared to nothing.
SQLValueI::Kind ComparedAs(SQLValueI::Kind kind) {
    if (kind == SQLValueI::BOOL || kind == SQLValueI::KCSTRING) {
        return kind;
    }
    if (IsIntegerKind(kind) || kind == SQLValueI::DOUBLE || kind == SQLValueI::KCDOUBLE ||
        kind == SQLValueI::KCDURATION) {
        // Numbers of whatever width are widened to DOUBLE, so that a LONG field compared with 2.5
        // is compared with 2.5 and not with a value cut to the field's own kind.
        return SQLValueI::DOUBLE;
    }
    // UNDEFINED puts no demand on the value; ParamKinds then falls back on the binding's hint.
    return IsTemporal(kind) ? kind : SQLValueI::UNDEFINED;
}

// The kind a result column is announced with: one the wire can carry for
// any value the expression gives.
SQLValueI::Kind ColumnKind(SQLValueI::Kind kind) {
    // A bare NULL or a lone parameter in a select list has no kind of its own, so SELECT NULL
    // announces a text column. An OBJECTP goes out as LONG.
    if (kind == SQLValueI::UNDEFINED) {
        return SQLValueI::KCSTRING;
    }
    return kind == SQLValueI::OBJECTP ? SQLValueI::LONG : kind;
}

// An expression as SQLite's SQL, with what it gives.
struct Typed {
    std::string sql;
    SQLValueI::Kind kind = SQLValueI::UNDEFINED;
    // Column flags such as kColumnID. They go into the announced column, and Compared uses them to
    // tell a record id from an ordinary number.
    int flags = 0;
    // The field whose value the expression gives, null when it is worked out some other way.
    // Compared, InOf and EnumAsText rely on it, so code that wraps the SQL has to decide whether
    // the field still holds: MIN and MAX keep it, a cast or a minus sign drops it.
    const Field* field = nullptr;
    // The index of the binding when the expression is one bound value.
    int binding = -1;
};

// One element of a FROM: an object of `cls` under `alias`, reached by the
// dialect's `names`.  A raw element is the hierarchy table being updated,
// whose fields are its own columns.
struct Element {
    const Class* cls = nullptr;
    // Already quoted, ready to be put before a dot in the SQL; empty for a raw element, whose
    // columns are written without one.
    std::string alias;
    std::vector<KCString> names;
    bool raw = false;
    // A procedure's rows read as a table: their columns, and no class.
    const std::vector<Column>* columns = nullptr;
};

// What the names in one query can mean. A subquery's scope points at the enclosing one, which
// lives in the caller's frame, so a scope must not outlast the translation of its query.
struct Scope {
    const Scope* outer = nullptr;
    std::vector<Element> elements;
    // Filled as the select list is translated and read by OrderTerm afterwards.
    std::vector<KCString> outputNames;

    const Element* Named(const KCString& name) const {
        for (const Element& element : elements) {
            for (const KCString& known : element.names) {
                if (SameName(known, name)) {
                    return &element;
                }
            }
        }
        return nullptr;
    }
    // The last element, since a FROM path stands for the objects it ends at: in FROM Person.Father
    // a bare Name is the father's name, and the person's is reached as Person.Name.
    const Element* Default() const { return elements.empty() ? nullptr : &elements.back(); }
};

// Whether the expression (or a query within it) names `names` as a
// qualifier anywhere.  Walked with a list of its own: an expression may be
// far deeper than the stack.
bool Mentions(const Expr* expr, const std::vector<KCString>& names) {
    std::vector<const Expr*> pending = {expr};
    auto addQuery = [&pending](const dialect::Select& select) {
        for (const dialect::SelectItem& item : select.items) {
            pending.push_back(item.expr.get());
        }
        pending.push_back(select.where.get());
    };
    while (!pending.empty()) {
        const Expr* at = pending.back();
        pending.pop_back();
        // A query without a WHERE puts a null on the list, which is passed over here.
        if (at == nullptr) {
            continue;
        }
        // A name standing alone is a field and not a qualifier, and a bracketed first name never
        // qualifies. Chain reads names by the same rule, and the two must agree, or From would
        // take a query for correlated that names its own first element.
        if (at->kind == Expr::kChain && at->chain.size() >= 2 && !at->chain[0].bracketed) {
            for (const KCString& name : names) {
                if (SameName(at->chain[0].name, name)) {
                    return true;
                }
            }
        }
        for (const auto& arg : at->args) {
            pending.push_back(arg.get());
        }
        if (at->query) {
            addQuery(*at->query);
        }
    }
    return false;
}

bool MentionsIn(const dialect::Select& select, const std::vector<KCString>& names) {
    for (const dialect::SelectItem& item : select.items) {
        if (Mentions(item.expr.get(), names)) {
            return true;
        }
    }
    return Mentions(select.where.get(), names);
}

// Terms joined by `op` in a balanced tree of parentheses: SQLite parses
// and evaluates a run of thousands of terms within its limits of nesting,
// which a run nested one level a term would exceed.
std::string Balanced(const std::vector<std::string>& terms, std::size_t begin, std::size_t end,
                     const std::string& op) {
    // The range must hold at least one term. An empty one would be split into an empty half and
    // itself again, without end.
    if (end - begin == 1) {
        return terms[begin];
    }
    // Five terms split into two and three, giving ((a AND b) AND (c AND (d AND e))). The depth
    // grows with the logarithm of the count, so 4096 terms nest 12 deep.
    const std::size_t middle = begin + (end - begin) / 2;
    return "(" + Balanced(terms, begin, middle, op) + op + Balanced(terms, middle, end, op) + ")";
}

// Expressions nested deeper than SQLite evaluates are refused before they
// are written.
constexpr int kMaxNesting = 1000;
// Nesting read on the asking thread's own stack.
constexpr std::size_t kInlineNesting = 64;

// Translates one statement and is then thrown away: the transaction's qualifier, the alias counter
// and the nesting depth build up while it works and are not reset. The members sql_ and derived_
// point into the step that is being built, so they are good only until the method that set them
// returns.
class StatementTranslator {
  public:
    StatementTranslator(const Schema& schema, const StoreLayout& layout,
                        const ProcedureTable& procedures, const KCString& text)
        : schema_(schema), layout_(layout), procedures_(procedures), text_(text) {}

    Step Translate(const Statement& statement) {
        switch (statement.kind) {
            case Statement::kSelect:
            case Statement::kExpression:
                return Query(statement);
            case Statement::kInsertObject:
                return NewObject(statement);
            case Statement::kInsertValues:
                return Insert(statement);
            case Statement::kUpdate:
                return Update(statement);
            case Statement::kDelete:
                return Delete(statement);
            case Statement::kCall:
                return Call(statement);
            case Statement::kBegin:
            case Statement::kCommit:
            case Statement::kRollback:
            case Statement::kClose:
            case Statement::kOpen:
                return TransactionStep(statement);
            case Statement::kPragma:
                return Pragma(statement);
        }
        Fail(kErrorUntranslatable, std::string("a statement the store does not know"));
    }

  private:
    // --- steps ----------------------------------------------------------------

    Step Query(const Statement& statement) {
        Step step(Step::kQuery);
        // Has to be set before the first call of Value or SelectSql, because Bind appends to the
        // step's bindings through it.
        sql_ = &step.sql;
        // Set for queries alone. In an UPDATE or a DELETE it stays null, and DerivedFrom takes
        // that as the sign to refuse a procedure's rows.
        derived_ = &step.derived;
        if (statement.kind == Statement::kSelect) {
            step.sql.sql = SelectSql(*statement.select, nullptr, step.columns);
        } else {
            // A bare expression has no objects to read, so a field's name in it is refused by
            // Chain. A subquery inside it brings elements of its own.
            const Scope none;
            const Typed value = Value(*statement.expr, none);
            const KCString name = TextOf(*statement.expr);
            step.sql.sql = "SELECT " + value.sql + " AS " + QuoteName(U8(name));
            step.columns.push_back(Column{name, ColumnKind(value.kind), value.flags});
        }
        // Copied last, because qualifiers are noted while the SQL is written, and one may turn up
        // only in a subquery deep in the WHERE.
        step.transaction = transaction_;
        return step;
    }

    Step NewObject(const Statement& statement) {
        Step step(Step::kNewObject);
        step.cls = TargetClass(statement.target);
        // No SQL goes with this step. The class says what to make, and the one announced column
        // carries the new object's record id.
        step.columns.push_back(Column{u"id", SQLValueI::LONG, kColumnID});
        step.transaction = transaction_;
        return step;
    }

    Step Insert(const Statement& statement) {
        Step step(Step::kInsert);
        step.cls = TargetClass(statement.target);
        // Checked before the loop, which reads both lists by the same index.
        if (statement.columns.size() != statement.values.size()) {
            Fail(kErrorUntranslatable,
                 std::string("an INSERT names ") + std::to_string(statement.columns.size()) +
                     " fields but gives " + std::to_string(statement.values.size()) + " values");
        }
        for (std::size_t i = 0; i < statement.columns.size(); ++i) {
            const Field& field = WritableField(*step.cls, statement.columns[i]);
            step.fields.push_back(&field);
            // An INSERT gives its values as bindings and not as SQL, so a parameter, a literal or
            // a signed number is accepted and a sum such as 1 + 1 is refused.
            Binding value = ValueBinding(*statement.values[i]);
            // The field decides the kind, whatever the literal was read as. For a parameter this
            // is also the kind that ParamKinds announces.
            value.kind = field.type->kind;
            value.field = &field;
            step.values.push_back(std::move(value));
        }
        step.transaction = transaction_;
        return step;
    }

    Step Update(const Statement& statement) {
        Step step(Step::kWrite);
        sql_ = &step.sql;
        const Class* cls = TargetClass(statement.target);
        // The SET clause reads the row that is being written, so its names become plain columns of
        // the table. The WHERE is translated apart, by Chosen, with a scope over the class's view.
        Scope raw;
        raw.elements.push_back(Element{cls, std::string(), {cls->name}, true});
        std::string sets;
        for (const dialect::SetItem& item : statement.sets) {
            // The record id and the class id are the store's own and never
            // written.  A client that names every field of the class in its
            // update names them too, as the catalogue lists them, with a
            // flag that leaves them as they are; one that asks for them to
            // be written is refused, not told that it wrote them.
            if (!item.field.cast &&
                (SameName(item.field.name, u"id") || SameName(item.field.name, u"cls"))) {
                // Without a flag the write is certain and is refused at once. With one the outcome
                // depends on a value known only when the step runs, so the flag and the ready
                // refusal text travel in the step and no SQL is written for the item.
                if (!item.when) {
                    Fail(kErrorBadParameter, UnwritableText(item.field.name, *cls));
                }
                Binding flag = ValueBinding(*item.when);
                flag.kind = SQLValueI::BOOL;
                step.unwritable.push_back(
                    UnwritableField{std::move(flag), UnwritableText(item.field.name, *cls)});
                continue;
            }
            const Field& field = WritableField(*cls, item.field);
            const std::string column = layout_.ColumnName(field);
            std::string when;
            if (item.when) {
                const Typed flag = Value(*item.when, raw);
                if (flag.binding >= 0) {
                    // A flag that is no Boolean would write nothing yet
                    // count the object as written.
                    step.sql.bindings[static_cast<std::size_t>(flag.binding)].kind =
                        SQLValueI::BOOL;
                }
                when = flag.sql;
            }
            Typed value = Value(*item.value, raw);
            // A lone parameter or literal can be turned into the field's kind before it is bound,
            // so the binding is marked with the field and the SQL stays a bare placeholder.
            if (value.binding >= 0) {
                Binding& bound = step.sql.bindings[static_cast<std::size_t>(value.binding)];
                bound.kind = field.type->kind;
                bound.field = &field;
            } else {
                // A literal with a sign, or a value worked out per object:
                // held to the field as it is written.
                value.sql = "standin_field_value(" + value.sql + ", " +
                            std::to_string(field.owner->id) + ", " +
                            std::to_string(&field - field.owner->fields.data()) + ")";
            }
            // With a flag the assignment has the form column = CASE WHEN flag THEN value ELSE
            // column END. A false flag, or a null one, writes the old value back, so one SQL text
            // serves whichever flags the client sends.
            std::string assigned = value.sql;
            if (item.when) {
                assigned = "CASE WHEN " + when + " THEN " + value.sql + " ELSE " + column + " END";
            }
            sets += (sets.empty() ? "" : ", ") + column + " = " + assigned;
        }
        // Happens when the items were all flagged id or cls entries. The assignment changes
        // nothing, but it keeps the UPDATE valid SQL and lets it still match the chosen objects.
        if (sets.empty()) {
            sets = "id = id";
        }
        // The rows are written in the hierarchy table but picked by id through the class's view,
        // so that the WHERE reads names just as a SELECT over that class does.
        step.sql.sql = "UPDATE " + layout_.TableName(*cls) + " SET " + sets + " WHERE id IN (" +
                       Chosen(*cls, statement.target, statement.where.get()) + ")";
        step.transaction = transaction_;
        return step;
    }

    Step Delete(const Statement& statement) {
        Step step(Step::kWrite);
        sql_ = &step.sql;
        const Class* cls = TargetClass(statement.target);
        step.sql.sql = "DELETE FROM " + layout_.TableName(*cls) + " WHERE id IN (" +
                       Chosen(*cls, statement.target, statement.where.get()) + ")";
        step.transaction = transaction_;
        return step;
    }

    // The ids of the class's objects that `where` chooses.
    std::string Chosen(const Class& cls, const Source& target, const Expr* where) {
        Scope scope;
        const std::string alias = NewAlias();
        // The object answers to its class's name, to SQLIndexChain1 and to the statement's alias
        // if there is one. In the SQL it has a generated alias, and Chain translates the one into
        // the other.
        scope.elements.push_back(Element{&cls, alias, {cls.name, u"SQLIndexChain1"}, false});
        if (!target.alias.empty()) {
            scope.elements.back().names.push_back(target.alias);
        }
        std::string sql = "SELECT " + alias + ".id FROM " + layout_.ViewName(cls) + " AS " + alias;
        // Without a WHERE the query gives the ids of the whole view, so the statement writes or
        // deletes all objects of the class.
        if (where != nullptr) {
            sql += " WHERE " + Value(*where, scope).sql;
        }
        return sql;
    }

    Step Call(const Statement& statement) {
        Step step(Step::kCall);
        NoteQualifier(statement.callQualifier);
        step.callee = statement.procedure;
        // Asked before the lookup, so that a store with no bracketed procedures at all says that
        // it does not support them, and not that this one name is unknown.
        if (statement.bracketed && !procedures_.HasBracketed()) {
            Fail(kErrorNotSupported,
                 "The store runs no signal or service: CALL [" + U8(statement.procedure) + "]");
        }
        step.procedure = statement.bracketed ? procedures_.FindBracketed(statement.procedure)
                                             : procedures_.Find(statement.procedure);
        if (step.procedure == nullptr) {
            Fail(kErrorUnknownName,
                 "The store knows no " +
                     std::string(statement.bracketed ? "signal or service " : "procedure ") +
                     U8(statement.procedure));
        }
        step.columns = step.procedure->columns;
        const std::vector<KCString>& known = step.procedure->arguments;
        // A lone * in a procedure's argument list means that it takes whatever it is given, under
        // any name and also by position. Other procedures take named arguments only, and an
        // unknown name is refused.
        const bool anything = known.size() == 1 && known[0] == u"*";
        for (const dialect::NamedArg& arg : statement.namedArgs) {
            const bool takes = std::any_of(known.begin(), known.end(), [&](const KCString& name) {
                return SameName(name, arg.name);
            });
            if (!takes && !anything) {
                Fail(kErrorBadParameter,
                     U8(statement.procedure) + " knows no argument " + U8(arg.name));
            }
            step.arguments.push_back(Argument(arg.name, arg.value.get()));
        }
        if (!statement.positionalArgs.empty() && !anything) {
            Fail(kErrorBadParameter, U8(statement.procedure) + " takes its arguments by name");
        }
        for (std::size_t i = 0; i < statement.positionalArgs.size(); ++i) {
            // An argument given by position is named by its index from 0, so the first one arrives
            // as 0 and the second as 1.
            step.arguments.push_back(Argument(KCString::FromInt(static_cast<std::int64_t>(i)),
                                              statement.positionalArgs[i].get()));
        }
        for (const dialect::NamedArg& option : statement.options) {
            step.options.push_back(Argument(option.name, option.value.get()));
        }
        step.transaction = transaction_;
        return step;
    }

    ArgumentBinding Argument(const KCString& name, const Expr* value) {
        ArgumentBinding argument;
        argument.name = name;
        // An argument without a value keeps its name and has no values. That differs from a list,
        // which sets the list mark even when it is empty, and from NULL, which is one value.
        if (value == nullptr) {
            return argument;
        }
        if (value->kind == Expr::kList) {
            argument.list = true;
            for (const auto& element : value->args) {
                argument.values.push_back(ValueBinding(*element));
            }
        } else {
            argument.values.push_back(ValueBinding(*value));
        }
        return argument;
    }

    Step TransactionStep(const Statement& statement) {
        static constexpr std::pair<Statement::Kind, Step::Kind> kKinds[] = {
            {Statement::kBegin, Step::kBegin},
            {Statement::kCommit, Step::kCommit},
            {Statement::kRollback, Step::kRollback},
            {Statement::kClose, Step::kClose},
            {Statement::kOpen, Step::kOpen}};
        // The kind is a placeholder until the loop finds the pair. Translate sends just the five
        // kinds of the table here, so one of them matches.
        Step step(Step::kBegin);
        for (const auto& [from, to] : kKinds) {
            if (statement.kind == from) {
                step.kind = to;
            }
        }
        // Left unset when the statement names no transaction. The name is kept apart from
        // step.transaction, which these steps do not fill: that one says where a statement reads
        // or writes.
        if (statement.name) {
            step.name = NameBinding(*statement.name);
        }
        if (statement.under) {
            step.under = NameBinding(*statement.under);
        }
        for (const dialect::NamedArg& option : statement.options) {
            step.options.push_back(Argument(option.name, option.value.get()));
        }
        return step;
    }

    Step Pragma(const Statement& statement) {
        Step step(Step::kPragma);
        step.pragma = statement.pragma;
        if (statement.expr) {
            step.name = statement.expr->kind == Expr::kChain && statement.expr->chain.size() == 1
                            ? ConstantBinding(SQLValue(statement.expr->chain[0].name))
                            : ValueBinding(*statement.expr);
        }
        return step;
    }

    // --- bindings --------------------------------------------------------------

    static Binding ConstantBinding(SQLValue value) {
        Binding binding;
        binding.source = Binding::kConstant;
        binding.constant = std::move(value);
        return binding;
    }

    // A transaction's name: a parameter, or a text as written.
    Binding NameBinding(const Expr& expr) {
        Binding binding = ValueBinding(expr);
        // Makes a parameter in this place be announced as text, too.
        binding.kind = SQLValueI::KCSTRING;
        return binding;
    }

    SQLValue NumberOf(const Expr& expr, bool negate) const {
        const KCString& text = expr.text;
        bool ok = false;
        // A point or an exponent makes the literal a double, so 1e3 is a DOUBLE though its value
        // is whole.
        if (text.FindFirstOf(u".eE") != KCString::npos) {
            const double number = text.AsDouble(&ok);
            if (ok) {
                return SQLValue(negate ? -number : number);
            }
        } else {
            const std::int64_t number = text.AsInt64(&ok);
            if (ok) {
                // The sign is applied to the 64-bit value before the range is tested. So
                // 2147483648 with a minus fits a LONG exactly, while without one it stays a 64-bit
                // number.
                const std::int64_t value = negate ? -number : number;
                if (value >= INT32_MIN && value <= INT32_MAX) {
                    return SQLValue::Of<SQLValueI::LONG>(static_cast<LONG>(value));
                }
                return SQLValue(value);
            }
        }
        Fail(kErrorUntranslatable, "the number " + U8(text) + " is too large");
    }

    // A value given as it is: a parameter or a constant.
    Binding ValueBinding(const Expr& expr) {
        switch (expr.kind) {
            case Expr::kParam: {
                // The kind is left undefined. The caller sets it from the field or the place the
                // parameter stands in, or Compared does so later.
                Binding binding;
                binding.source = Binding::kParam;
                binding.param = expr.text;
                return binding;
            }
            case Expr::kNumber:
                return ConstantBinding(NumberOf(expr, false));
            case Expr::kString:
                return ConstantBinding(SQLValue(expr.text));
            case Expr::kBool:
                return ConstantBinding(SQLValue(expr.flag));
            case Expr::kNull: {
                SQLValue null;
                null.SetNull(true);
                return ConstantBinding(std::move(null));
            }
            case Expr::kUnary:
                // A minus right before a number is folded into the constant. A minus before
                // anything else, a parameter for one, is no plain value and falls through to the
                // refusal.
                if (expr.text == u"-" && expr.args[0]->kind == Expr::kNumber) {
                    return ConstantBinding(NumberOf(*expr.args[0], true));
                }
                break;
            default:
                break;
        }
        Fail(kErrorUntranslatable, "a value or a parameter expected, not " + U8(TextOf(expr)));
    }

    std::string Bind(Binding binding) {
        sql_->bindings.push_back(std::move(binding));
        // The count is taken after the append, so placeholders are numbered from 1: the first
        // binding is ?1. PlainParameters undoes this by subtracting one.
        return "?" + std::to_string(sql_->bindings.size());
    }

    Typed Bound(Binding binding, SQLValueI::Kind kind) {
        Typed typed;
        typed.kind = kind;
        // The index counts from 0 and has to be taken before Bind appends. With three bindings
        // present the new one has index 3 and the SQL ?4.
        typed.binding = static_cast<int>(sql_->bindings.size());
        typed.sql = Bind(std::move(binding));
        return typed;
    }

    // --- names ----------------------------------------------------------------

    void NoteQualifier(const Qualifier& qualifier) {
        if (qualifier.kind == Qualifier::kNone) {
            return;
        }
        // The first qualifier met sets the statement's transaction, and later ones must repeat it.
        // A class without a qualifier agrees with whatever the others say.
        if (transaction_.kind == Qualifier::kNone) {
            transaction_ = qualifier;
            return;
        }
        if (transaction_.kind != qualifier.kind || !(transaction_.text == qualifier.text)) {
            Fail(kErrorUntranslatable, std::string("one statement reads one transaction"));
        }
    }

    const Class* ClassNamed(const KCString& name) const {
        const Class* cls = schema_.FindClass(name);
        if (cls == nullptr) {
            Fail(UnknownClass(name));
        }
        return cls;
    }

    const Class* TargetClass(const Source& target) {
        NoteQualifier(target.qualifier);
        // A path or a cast would leave open which object is to be written, so the target is one
        // plain class name. Its qualifier is noted first, as the transaction the step writes in.
        if (target.path.size() != 1 || target.path[0].cast) {
            Fail(kErrorUntranslatable, std::string("a statement that writes names one class"));
        }
        return ClassNamed(target.path[0].name);
    }

    static std::string UnwritableText(const KCString& name, const Class& cls) {
        return "An UPDATE of " + U8(cls.name) + " does not write " + U8(name) + ": the " +
               (SameName(name, u"id") ? "record id" : "class id") +
               " of an object is the store's own";
    }

    const Field& WritableField(const Class& cls, const Segment& segment) const {
        // A cast is treated like an unknown field, since a write goes to the target object itself.
        const Field* field = segment.cast ? nullptr : cls.FindField(segment.name);
        if (field == nullptr) {
            Fail(UnknownField(cls.name, segment.name));
        }
        return *field;
    }

    // The counter runs on through the whole statement, subqueries included. Were it restarted in a
    // subquery, an inner t1 would hide the outer one that a correlated condition refers to.
    std::string NewAlias() { return QuoteName("t" + std::to_string(++aliases_)); }

    KCString TextOf(const Expr& expr) const {
        // The offsets count from the start of the whole text and not of the statement, which is
        // why text_ has to be the complete text. The result names unnamed columns and appears in
        // refusals.
        KCString text = text_.Mid(expr.begin, expr.end - expr.begin);
        text.RTrim(u" \t\r\n");
        return text;
    }

    // --- SELECT ---------------------------------------------------------------

    std::string SelectSql(const dialect::Select& select, const Scope* outer,
                          std::vector<Column>& columns) {
        // The order of the steps matters: the FROM fills the scope that the other clauses look
        // names up in, and the select list fills the output names that ORDER BY needs. The
        // bindings need no such care, as PlainParameters sorts them by place.
        Scope scope;
        scope.outer = outer;
        std::vector<std::string> conditions;
        std::string from;
        if (select.from) {
            // May add a condition of its own, when the path starts at the enclosing query's
            // object.
            from = From(*select.from, select, scope, conditions);
        }
        std::string items;
        for (const dialect::SelectItem& item : select.items) {
            const Typed value = Value(*item.expr, scope);
            const KCString name = item.alias ? *item.alias : ColumnNameOf(*item.expr);
            columns.push_back(Column{name, ColumnKind(value.kind), value.flags});
            scope.outputNames.push_back(name);
            items += (items.empty() ? "" : ", ") + value.sql + " AS " + QuoteName(U8(name));
        }
        std::string sql = std::string("SELECT ") + (select.distinct ? "DISTINCT " : "") + items;
        if (select.from) {
            sql += " FROM " + from;
        }
        if (select.where) {
            conditions.push_back(Value(*select.where, scope).sql);
        }
        // The terms can be joined by a plain AND because Value puts comparisons and runs of AND or
        // OR in parentheses. An OR in the WHERE therefore cannot swallow the join condition before
        // it.
        for (std::size_t i = 0; i < conditions.size(); ++i) {
            sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
        }
        for (std::size_t i = 0; i < select.groupBy.size(); ++i) {
            sql += (i == 0 ? " GROUP BY " : ", ") + Value(*select.groupBy[i], scope).sql;
        }
        for (std::size_t i = 0; i < select.orderBy.size(); ++i) {
            sql += (i == 0 ? " ORDER BY " : ", ") + OrderTerm(*select.orderBy[i].expr, scope) +
                   (select.orderBy[i].descending ? " DESC" : "");
        }
        // The dialect's TOP stands at the front, while SQLite wants LIMIT after ORDER BY, where it
        // cuts the sorted rows.
        if (select.top) {
            sql += " LIMIT " + Value(*select.top, scope).sql;
        }
        return sql;
    }

    KCString ColumnNameOf(const Expr& expr) const {
        // Expressions other than names are called by their text as written. A path is put together
        // again from its segments, so Owner, a cast to Firm and Name give Owner.[<Firm>].Name
        // however it was spaced.
        if (expr.kind != Expr::kChain) {
            return TextOf(expr);
        }
        KCString name;
        for (const Segment& segment : expr.chain) {
            name += (name.empty() ? u"" : u".") +
                    (segment.cast ? u"[<" + segment.name + u">]" : segment.name);
        }
        return name;
    }

    // A name of the select list (an alias) that is no field orders by that
    // column.
    std::string OrderTerm(const Expr& expr, const Scope& scope) {
        if (expr.kind == Expr::kChain && expr.chain.size() == 1 && !expr.chain[0].cast) {
            const Element* element = scope.Default();
            // A field of the default element wins over an alias of the same name. Over a
            // procedure's rows there is no class to ask, so a matching output name is used.
            const bool field = element != nullptr && element->cls != nullptr &&
                               element->cls->FindField(expr.chain[0].name);
            for (const KCString& name : scope.outputNames) {
                if (!field && SameName(name, expr.chain[0].name)) {
                    // In SELECT A + B AS Total with ORDER BY Total the order is by the output
                    // column. Value would look Total up as a field and refuse it.
                    return QuoteName(U8(name));
                }
            }
        }
        return Value(expr, scope).sql;
    }

    // One view in the making of a FROM. The condition ties it to an element before it and is empty
    // for a start that depends on nothing.
    struct Join {
        std::string view;
        std::string alias;
        std::string on;
    };

    // A procedure's rows as a table of the query, filled when it runs.
    std::string DerivedFrom(const Source& source, Scope& scope) {
        if (derived_ == nullptr) {
            Fail(kErrorUntranslatable,
                 std::string("a FROM over a procedure's rows is read by a SELECT only"));
        }
        const Statement& call = *source.call;
        // A bracketed call is never a source of rows. It ends in the same refusal as an unknown
        // procedure or one that declares no columns.
        const Procedure* procedure = call.bracketed ? nullptr : procedures_.Find(call.procedure);
        if (procedure == nullptr || procedure->columns.empty()) {
            Fail(kErrorUnknownName, "The store knows no procedure with rows " + U8(call.procedure));
        }
        DerivedTable table;
        // The count of derived tables so far keeps two uses of one procedure apart:
        // p:ListTransactions:0 and p:ListTransactions:1 may have different arguments and so
        // different rows.
        table.name = "p:" + U8(procedure->name) + ":" + std::to_string(derived_->size());
        table.procedure = procedure;
        for (const dialect::NamedArg& arg : call.namedArgs) {
            table.arguments.push_back(Argument(arg.name, arg.value.get()));
        }
        const std::string alias = source.alias.empty() ? NewAlias() : QuoteName(U8(source.alias));
        Element element{nullptr, alias, {}, false, &procedure->columns};
        // Without an alias the rows have no name to qualify by, and their columns can be read by
        // bare name only.
        if (!source.alias.empty()) {
            element.names.push_back(source.alias);
        }
        scope.elements.push_back(std::move(element));
        const std::string sql = "temp." + QuoteName(table.name) + " AS " + alias;
        derived_->push_back(std::move(table));
        return sql;
    }

    std::string From(const Source& source, const dialect::Select& select, Scope& scope,
                     std::vector<std::string>& conditions) {
        if (source.call) {
            return DerivedFrom(source, scope);
        }
        NoteQualifier(source.qualifier);
        const Segment& first = source.path[0];
        if (first.cast) {
            Fail(kErrorUntranslatable, std::string("a FROM begins with a class's name"));
        }
        const Class* start = ClassNamed(first.name);
        // The first element can be named by its class or by its place in the path. The same two
        // names decide whether the query is correlated.
        const std::vector<KCString> startNames = {first.name, u"SQLIndexChain1"};
        const Element* outer = scope.outer != nullptr ? scope.outer->Default() : nullptr;
        // A path under a query that does not name its first element starts
        // at the enclosing query's object.
        const bool correlated = outer != nullptr && outer->cls != nullptr &&
                                source.path.size() >= 2 && outer->cls->IsOrDescendsFrom(*start) &&
                                !MentionsIn(select, startNames);
        const std::size_t last = source.path.size() - 1;
        // The statement's alias belongs to the end of the path, so the elements before it get
        // generated ones.
        auto aliasFor = [&](std::size_t index) {
            return index == last && !source.alias.empty() ? QuoteName(U8(source.alias))
                                                          : NewAlias();
        };

        std::vector<Join> joins;
        Element startElement{start, std::string(), startNames, false};
        // A correlated path adds no view for its first element but borrows the enclosing alias.
        // Inside a query over Person, with Cars a link from it, FROM Person.Cars reads the cars'
        // view alone, and the condition that ties a car to the outer person goes into the WHERE.
        if (correlated) {
            startElement.alias = outer->alias;
        } else {
            startElement.alias = aliasFor(0);
            joins.push_back(Join{layout_.ViewName(*start), startElement.alias, std::string()});
        }
        scope.elements.push_back(startElement);
        for (std::size_t i = 1; i <= last; ++i) {
            const Element previous = scope.elements.back();
            // Path elements are counted from 1, so the second segment, with i at 1, answers to
            // SQLIndexChain2.
            Element next{nullptr,
                         std::string(),
                         {u"SQLIndexChain" + KCString::FromInt(static_cast<LONG>(i + 1))},
                         false};
            PathStep(
                previous, source.path[i], [&] { return aliasFor(i); }, next, joins);
            scope.elements.push_back(std::move(next));
        }
        if (!source.alias.empty()) {
            scope.elements.back().names.push_back(source.alias);
        }
        std::string sql;
        for (std::size_t i = 0; i < joins.size(); ++i) {
            if (i == 0) {
                sql = joins[i].view + " AS " + joins[i].alias;
                // The first view has nothing before it to JOIN, so its condition is handed to the
                // WHERE. This is the link to the outer object in a correlated path.
                if (!joins[i].on.empty()) {
                    conditions.push_back(joins[i].on);
                }
            } else {
                sql += " JOIN " + joins[i].view + " AS " + joins[i].alias + " ON " + joins[i].on;
            }
        }
        return sql;
    }

    // One step of a FROM path from `previous` by `segment`.
    template <class AliasFor>
    void PathStep(const Element& previous, const Segment& segment, AliasFor aliasFor, Element& next,
                  std::vector<Join>& joins) {
        const Class& from = *previous.cls;
        // A segment is tried in this order: a cast, a link, a global index, then a reference
        // field. The first that fits decides, so a link hides a field of the same name.
        if (segment.cast) {
            next.cls = ClassNamed(segment.name);
            next.alias = aliasFor();
            // The cast joins the other class's view on the same id. As it is an inner join,
            // objects that are not in that view drop out of the result.
            joins.push_back(Join{layout_.ViewName(*next.cls), next.alias,
                                 next.alias + ".id = " + previous.alias + ".id"});
            return;
        }
        if (const LocalIndex* link = from.FindLink(segment.name)) {
            FollowLink(previous, *link, aliasFor, next, joins);
            return;
        }
        // Indexes declared by an ancestor count too, so the search climbs to the top of the
        // hierarchy.
        for (const Class* at = &from; at != nullptr; at = at->parent) {
            for (const GlobalIndex& index : at->globalIndexes) {
                if (SameName(index.name, segment.name)) {
                    // A global index orders the class's own objects.
                    next.cls = previous.cls;
                    // The object stays the same, so no view is joined and no alias used up. An
                    // alias given to such a last segment is still known to the scope as another
                    // name for this element.
                    next.alias = previous.alias;
                    return;
                }
            }
        }
        const Field* field = from.FindField(segment.name);
        const Class* target = field != nullptr ? schema_.FindClass(field->refClass) : nullptr;
        // Catches an unknown name and also a field that refers to no class.
        if (target == nullptr) {
            Fail(UnknownPath(from.name, segment.name));
        }
        next.cls = target;
        next.alias = aliasFor();
        // An inner join again: an object whose reference is empty, or leads to nothing in the
        // target's view, gives no row.
        joins.push_back(
            Join{layout_.ViewName(*target), next.alias,
                 next.alias + ".id = " + previous.alias + "." + QuoteName(U8(field->name))});
    }

    template <class AliasFor>
    void FollowLink(const Element& previous, const LocalIndex& link, AliasFor aliasFor,
                    Element& next, std::vector<Join>& joins) {
        // A plain link is a reference read backwards, from the object referred to to those that
        // refer. An nn link passes through the objects of a link class, which takes two joins.
        if (!link.nn) {
            // The objects that refer are those of the class, or of its
            // descendant that has the field.
            const Class* named = schema_.FindClass(link.refClass);
            const Class* referring = named != nullptr ? named->HolderOf(link.refField) : nullptr;
            const Field* field =
                referring != nullptr ? referring->FindField(link.refField) : nullptr;
            if (field == nullptr) {
                Fail(CannotFollowLink(link.name, link.refClass, link.refField));
            }
            // This may be a descendant of the class the link names, so that the segments after it
            // can use that descendant's fields.
            next.cls = referring;
            next.alias = aliasFor();
            joins.push_back(Join{
                layout_.ViewName(*referring), next.alias,
                next.alias + "." + QuoteName(U8(field->name)) + " = " + previous.alias + ".id"});
            return;
        }
        const Class* linkClass = schema_.FindLinkClass(link.nnLink);
        const Class* target = schema_.FindClass(link.target);
        std::vector<const Field*> ends;
        if (linkClass != nullptr) {
            for (const Field& field : linkClass->fields) {
                if (field.IsReference()) {
                    ends.push_back(&field);
                }
            }
        }
        // A link class has to have exactly two reference fields of its own, one for each side.
        // With more or fewer there would be no telling which field leads where.
        if (target == nullptr || ends.size() != 2) {
            Fail(CannotFollowNNLink(link.name));
        }
        // The end that refers to the class the path comes from is the
        // near end; with both ends on that class, the first is.
        const Class* nearClass = schema_.FindClass(ends[0]->refClass);
        if (nearClass == nullptr || !previous.cls->IsOrDescendsFrom(*nearClass)) {
            // If the fields refer to Firm and then Person, and the path comes from a Person, the
            // first end does not fit and the swap brings the Person end to the front. If neither
            // fits, the second swap restores the declared order.
            std::swap(ends[0], ends[1]);
            nearClass = schema_.FindClass(ends[0]->refClass);
            if (nearClass == nullptr || !previous.cls->IsOrDescendsFrom(*nearClass)) {
                std::swap(ends[0], ends[1]);
            }
        }
        // The link object is joined but gets no element in the scope, so the text of a query
        // cannot name it and SQLIndexChain numbers do not count it.
        const std::string middle = NewAlias();
        joins.push_back(
            Join{layout_.ViewName(*linkClass), middle,
                 middle + "." + QuoteName(U8(ends[0]->name)) + " = " + previous.alias + ".id"});
        next.cls = target;
        next.alias = aliasFor();
        joins.push_back(Join{layout_.ViewName(*target), next.alias,
                             next.alias + ".id = " + middle + "." + QuoteName(U8(ends[1]->name))});
    }

    // --- expressions ------------------------------------------------------------

    Typed Value(const Expr& expr, const Scope& scope) {
        // The count includes the levels of the queries around a subquery, since SelectSql comes
        // back here with the same counter. A refusal leaves it raised, which does no harm because
        // the translator is given up with it. A run of ANDs counts as one level, its terms being
        // side by side.
        if (nesting_ == kMaxNesting) {
            Fail(kErrorUntranslatable, "an expression nested more than " +
                                           std::to_string(kMaxNesting) + " deep (near " +
                                           U8(TextOf(expr).Left(40)) + ")");
        }
        ++nesting_;
        Typed typed = Unnested(expr, scope);
        --nesting_;
        return typed;
    }

    Typed Unnested(const Expr& expr, const Scope& scope) {
        switch (expr.kind) {
            case Expr::kNumber: {
                SQLValue number = NumberOf(expr, false);
                const SQLValueI::Kind kind = number.GetKind();
                // Numbers and texts are bound and not written into the SQL, so they need no
                // quoting and Compared can still change the kind they are read as.
                return Bound(ConstantBinding(std::move(number)), kind);
            }
            case Expr::kString:
                return Bound(ConstantBinding(SQLValue(expr.text)), SQLValueI::KCSTRING);
            case Expr::kBool:
                // Written out as a digit with no binding, so a comparison does not give a literal
                // TRUE another kind.
                return Typed{expr.flag ? "1" : "0", SQLValueI::BOOL};
            case Expr::kNull:
                return Typed{"NULL"};
            case Expr::kParam:
                // The kind is unknown until the place it stands in tells it: Compared or Update
                // fills it in through the index that Typed carries.
                return Bound(ValueBinding(expr), SQLValueI::UNDEFINED);
            case Expr::kChain:
                return Chain(expr.chain, scope);
            case Expr::kUnary:
                return UnaryOf(expr, scope);
            case Expr::kBinary:
                return BinaryOf(expr, scope);
            case Expr::kCall:
                return Function(expr, scope);
            case Expr::kCast:
                return CastOf(expr, scope);
            case Expr::kCase:
                return CaseOf(expr, scope);
            case Expr::kSubquery: {
                std::vector<Column> columns;
                // This scope becomes the outer one of the subquery, whose qualifiers can then name
                // objects out here. Its columns go to a list of their own, or they would be
                // announced as columns of the result.
                const std::string sql = SelectSql(*expr.query, &scope, columns);
                if (columns.size() != 1) {
                    Fail(kErrorUntranslatable, std::string("a subquery gives one column"));
                }
                return Typed{"(" + sql + ")", columns[0].kind, columns[0].flags};
            }
            case Expr::kExists: {
                // Only whether a row exists counts, so the columns are collected and dropped, and
                // any number of them is allowed.
                std::vector<Column> columns;
                return Typed{"EXISTS (" + SelectSql(*expr.query, &scope, columns) + ")",
                             SQLValueI::BOOL};
            }
            case Expr::kIn:
                return InOf(expr, scope);
            case Expr::kLike:
                return LikeOf(expr, scope);
            case Expr::kIsNull:
                return Typed{"(" + Value(*expr.args[0], scope).sql +
                                 (expr.negated ? " IS NOT NULL)" : " IS NULL)"),
                             SQLValueI::BOOL};
            case Expr::kList:
                break;
        }
        Fail(kErrorUntranslatable,
             "a list of values is an argument of a procedure only: " + U8(TextOf(expr)));
    }

    Typed UnaryOf(const Expr& expr, const Scope& scope) {
        const Typed operand = Value(*expr.args[0], scope);
        if (expr.text == u"NOT") {
            return Typed{"NOT (" + operand.sql + ")", SQLValueI::BOOL};
        }
        if (expr.text == u"-") {
            // The index of the binding is dropped: the placeholder now stands inside a larger
            // expression. Update therefore sends a signed literal through standin_field_value and
            // does not retype the bare number.
            return Typed{"-(" + operand.sql + ")", operand.kind};
        }
        // What is left is a plus sign, which changes nothing; the operand keeps its field and its
        // binding.
        return operand;
    }

    Typed BinaryOf(const Expr& expr, const Scope& scope) {
        const KCString& op = expr.text;
        if (op == u"AND" || op == u"OR") {
            // A run of one operator arrives as a flat list of arguments, which Balanced then
            // nests.
            std::vector<std::string> terms;
            for (const auto& arg : expr.args) {
                terms.push_back(Value(*arg, scope).sql);
            }
            return Typed{Balanced(terms, 0, terms.size(), " " + U8(op) + " "), SQLValueI::BOOL};
        }
        Typed left = Value(*expr.args[0], scope);
        Typed right = Value(*expr.args[1], scope);
        if (op == u"+" || op == u"-" || op == u"*" || op == u"/") {
            // Two whole numbers give a whole number, division included: 7 / 2 is 3 in SQLite. A
            // parameter has no kind yet, so a sum with one in it is announced as DOUBLE.
            const SQLValueI::Kind kind = IsIntegral(left.kind) && IsIntegral(right.kind)
                                             ? SQLValueI::INT64
                                             : SQLValueI::DOUBLE;
            return Typed{"(" + left.sql + " " + U8(op) + " " + right.sql + ")", kind};
        }
        // Called both ways round, so that a parameter learns its kind from the field whether it
        // stands to the left or to the right. The first call may rewrite the left side's SQL, but
        // the second reads only its kind, flags and field.
        Compared(left, right);
        Compared(right, left);
        const std::string sqlOp = op == u"!=" ? "<>" : U8(op);
        return Typed{"(" + left.sql + " " + sqlOp + " " + right.sql + ")", SQLValueI::BOOL};
    }

    // A side of a comparison: a reference without an object reads as 0 (as
    // "no object" is written), and a value compared with a field is read as
    // the field's values are (ComparedAs).
    void Compared(Typed& side, const Typed& other) {
        if (side.field != nullptr && side.field->IsReference()) {
            side.sql = "ifnull(" + side.sql + ", 0)";
        }
        if (side.binding >= 0) {
            Binding& bound = sql_->bindings[static_cast<std::size_t>(side.binding)];
            // The hint is always left, the kind set only for a field or a date, time or duration.
            // In count(*) > :n the parameter is announced as INT64 by the hint, but no conversion
            // is asked for.
            bound.hint = other.kind;
            // True when the other side is the record id itself. A reference field has a field set
            // and is told apart by that.
            bound.recordId = other.field == nullptr && (other.flags & kColumnID) != 0;
            if (other.field != nullptr || IsTemporal(other.kind)) {
                bound.kind = ComparedAs(other.kind);
                bound.comparedWith = other.field;
            }
        }
    }

    Typed InOf(const Expr& expr, const Scope& scope) {
        Typed value = Value(*expr.args[0], scope);
        // The same rule as in Compared, applied by hand because the tested value faces a whole
        // list and has no single partner: Owner IN (0, 5) also finds objects without an owner.
        if (value.field != nullptr && value.field->IsReference()) {
            value.sql = "ifnull(" + value.sql + ", 0)";
        }
        std::string list;
        if (expr.query) {
            std::vector<Column> columns;
            list = SelectSql(*expr.query, &scope, columns);
        } else {
            // The first argument is the tested value, so the list starts at 1. Each element is
            // compared with that value and takes its kind from it.
            for (std::size_t i = 1; i < expr.args.size(); ++i) {
                Typed element = Value(*expr.args[i], scope);
                Compared(element, value);
                list += (i == 1 ? "" : ", ") + element.sql;
            }
        }
        return Typed{"(" + value.sql + (expr.negated ? " NOT IN (" : " IN (") + list + "))",
                     SQLValueI::BOOL};
    }

    // "x LIKE BINCMP(p)" compares letter case as it stands; a plain LIKE
    // ignores it, as SQL's does.
    Typed LikeOf(const Expr& expr, const Scope& scope) {
        const Typed value = Value(*expr.args[0], scope);
        const Expr& pattern = *expr.args[1];
        std::string test;
        // BINCMP has a meaning only as the whole pattern of a LIKE. Anywhere else it reaches
        // Function, which does not know it.
        if (pattern.kind == Expr::kCall && SameName(pattern.text, u"BINCMP") &&
            pattern.args.size() == 1) {
            test = "standin_like(" + value.sql + ", " + Value(*pattern.args[0], scope).sql + ")";
        } else {
            test = "(" + value.sql + " LIKE " + Value(pattern, scope).sql + ")";
        }
        // NOT can be put straight in front because the test is either one function call or wholly
        // in parentheses.
        return Typed{expr.negated ? "NOT " + test : test, SQLValueI::BOOL};
    }

    Typed CastOf(const Expr& expr, const Scope& scope) {
        const Typed value = Value(*expr.args[0], scope);
        auto kind = static_cast<SQLValueI::Kind>(expr.castKind);
        // An object reference is handled as its id, so the cast yields the LONG.
        if (kind == SQLValueI::OBJECTP) {
            kind = SQLValueI::LONG;
        }
        return Typed{"CAST(" + value.sql + " AS " + StorageType(kind) + ")", kind, value.flags};
    }

    Typed CaseOf(const Expr& expr, const Scope& scope) {
        std::string sql = "CASE";
        SQLValueI::Kind kind = SQLValueI::UNDEFINED;
        // The arguments are WHEN and THEN by turns, with the ELSE last when the flag is set. Five
        // arguments with the flag make (5 - 1) / 2 = 2 pairs and an ELSE.
        const std::size_t pairs = (expr.args.size() - (expr.flag ? 1 : 0)) / 2;
        for (std::size_t i = 0; i < pairs; ++i) {
            sql += " WHEN " + Value(*expr.args[2 * i], scope).sql;
            const Typed then = Value(*expr.args[2 * i + 1], scope);
            // The first branch with a known kind decides for the whole CASE. A THEN NULL is passed
            // over, so with ELSE 5 the result is a LONG.
            kind = kind == SQLValueI::UNDEFINED ? then.kind : kind;
            sql += " THEN " + then.sql;
        }
        if (expr.flag) {
            const Typed otherwise = Value(*expr.args.back(), scope);
            kind = kind == SQLValueI::UNDEFINED ? otherwise.kind : kind;
            sql += " ELSE " + otherwise.sql;
        }
        return Typed{sql + " END", kind};
    }

    Typed Function(const Expr& expr, const Scope& scope) {
        const KCString& name = expr.text;
        auto arity = [&](std::size_t count) {
            // The star is refused here too, so COUNT has to deal with its own star before it asks
            // for one argument.
            if (expr.args.size() != count || expr.star) {
                Fail(kErrorUntranslatable, U8(name) + " wants " + std::to_string(count) +
                                               " argument" + (count == 1 ? "" : "s"));
            }
        };
        auto arg = [&](std::size_t i) { return Value(*expr.args[i], scope); };
        if (SameName(name, u"COUNT")) {
            if (expr.star) {
                return Typed{"count(*)", SQLValueI::INT64};
            }
            arity(1);
            return Typed{"count(" + arg(0).sql + ")", SQLValueI::INT64};
        }
        if (SameName(name, u"MIN") || SameName(name, u"MAX")) {
            arity(1);
            Typed value = arg(0);
            value.sql = (SameName(name, u"MIN") ? "min(" : "max(") + value.sql + ")";
            // The placeholder is now inside min() or max(), so the result must no longer pass for
            // a bare bound value. The field is kept: MAX of a date field compared with a parameter
            // still reads the parameter as that field's values.
            value.binding = -1;
            return value;
        }
        if (SameName(name, u"SUM")) {
            arity(1);
            const Typed value = arg(0);
            return Typed{"sum(" + value.sql + ")",
                         IsIntegral(value.kind) ? SQLValueI::INT64 : SQLValueI::DOUBLE};
        }
        if (SameName(name, u"AVG")) {
            arity(1);
            return Typed{"avg(" + arg(0).sql + ")", SQLValueI::DOUBLE};
        }
        if (SameName(name, u"EnumAsText")) {
            arity(1);
            const Typed value = arg(0);
            if (value.field == nullptr || !value.field->type->Has(kColumnEnum)) {
                Fail(kErrorUntranslatable,
                     "EnumAsText wants a field of an enumeration: " + U8(TextOf(expr)));
            }
            // The type's number is bound after the value but stands before it in the SQL. Numbered
            // placeholders allow that, and PlainParameters puts the bindings in the order of the
            // text.
            const std::string type =
                Bind(ConstantBinding(SQLValue::Of<SQLValueI::LONG>(value.field->type->uniqueNo)));
            return Typed{"standin_enum_text(" + type + ", " + value.sql + ")", SQLValueI::KCSTRING};
        }
        if (SameName(name, u"DurationAsText")) {
            arity(2);
            const Typed value = arg(0);
            const std::string format = arg(1).sql;
            // Tells the SQL function which kind the value has, since SQLite passes on the stored
            // value without it.
            const std::string kind =
                Bind(ConstantBinding(SQLValue::Of<SQLValueI::LONG>(value.kind)));
            return Typed{"standin_duration_text(" + value.sql + ", " + format + ", " + kind + ")",
                         SQLValueI::KCSTRING};
        }
        if (SameName(name, u"GetClassHierDepth")) {
            arity(1);
            return Typed{"standin_class_depth(" + arg(0).sql + ")", SQLValueI::INT};
        }
        if (SameName(name, u"OldValue")) {
            Fail(kErrorNotSupported, "The store keeps no old values: " + U8(TextOf(expr)));
        }
        if (SameName(name, u"TO_DATE")) {
            arity(1);
            return ToDate(*expr.args[0], scope);
        }
        if (SameName(name, u"TO_CHAR")) {
            // Takes one argument or two. With none or more than two, asking for exactly two is
            // bound to fail, and the call is there for its refusal.
            if (expr.args.empty() || expr.args.size() > 2) {
                arity(2);
            }
            return Typed{"CAST(" + arg(0).sql + " AS TEXT)", SQLValueI::KCSTRING};
        }
        if (SameName(name, u"GetMetaName") || SameName(name, u"GetMetaVersion")) {
            arity(0);
            const KCString& value =
                SameName(name, u"GetMetaName") ? schema_.metaName : schema_.metaVersion;
            // Read from the schema while the statement is translated and bound as a constant, so a
            // run of the step does not look it up again.
            return Bound(ConstantBinding(SQLValue(value)), SQLValueI::KCSTRING);
        }
        Fail(kErrorUntranslatable,
             "The store knows no function " + U8(name) + " (in " + U8(TextOf(expr)) + ")");
    }

    Typed ToDate(const Expr& value, const Scope& scope) {
        SQLValue date(SQLValueI::KCDATETIME);
        // A literal is turned into a date here, so that a bad one is refused with its text before
        // anything runs. Other expressions are known only per row and are cast in the SQL.
        if (value.kind == Expr::kString) {
            if (!date.FromString(value.text, nullptr)) {
                Fail(kErrorUntranslatable, "TO_DATE of a text that is no date: " + U8(value.text));
            }
            return Bound(ConstantBinding(std::move(date)), SQLValueI::KCDATETIME);
        }
        if (value.kind == Expr::kNumber ||
            (value.kind == Expr::kUnary && value.text == u"-" && !value.args.empty() &&
             value.args[0]->kind == Expr::kNumber)) {
            // ValueBinding folds the minus into the number, so both forms give one finished
            // constant.
            SQLValue number = ValueBinding(value).constant;
            if (!ConvertValue(number, SQLValueI::KCDATETIME, date)) {
                Fail(kErrorUntranslatable,
                     "TO_DATE of a number out of range: " + U8(TextOf(value)));
            }
            return Bound(ConstantBinding(std::move(date)), SQLValueI::KCDATETIME);
        }
        return Typed{"CAST(" + Value(value, scope).sql + " AS INTEGER)", SQLValueI::KCDATETIME};
    }

    // A dotted name: a qualifier naming an element of this query or an
    // enclosing one, then fields, following references from one object to
    // the next, and classes in angle brackets.
    Typed Chain(const std::vector<Segment>& chain, const Scope& scope) {
        const Element* element = nullptr;
        std::size_t next = 0;
        if (chain.size() >= 2 && !chain[0].bracketed) {
            // Looks from the inside out, so a name of the inner query hides the same name further
            // out.
            for (const Scope* at = &scope; at != nullptr && element == nullptr; at = at->outer) {
                element = at->Named(chain[0].name);
            }
            // If the first segment names an element it is used up, and reading starts at the
            // second. If not, it is itself a field: in Father.Name it is the reference to follow.
            next = element != nullptr ? 1 : 0;
        }
        if (element == nullptr) {
            // Only this query's own element is the default. A field of an enclosing query has to
            // be qualified to be found.
            element = scope.Default();
        }
        if (element == nullptr) {
            Fail(kErrorUnknownName, "The name " + U8(chain[0].name) + " names no field here");
        }
        if (element->columns != nullptr) {
            return DerivedColumn(*element, chain, next);
        }
        const Class* cls = element->cls;
        // The walk keeps three things: the class of the object reached, the SQL that gives its id,
        // and whether its row is at hand in the FROM. The first step away from that row ends the
        // last for good.
        std::string id = element->raw ? std::string("id") : element->alias + ".id";
        bool direct = true;
        // For Father.Name on alias t1 the first segment makes t1.Father the id, and the second
        // reads (SELECT Name FROM view WHERE id = t1.Father). An empty reference gives NULL there
        // and keeps the row, unlike the same step in a FROM.
        auto read = [&](const std::string& column, const std::string& rawColumn) {
            if (!direct) {
                return "(SELECT " + column + " FROM " + layout_.ViewName(*cls) +
                       " WHERE id = " + id + ")";
            }
            // The view names its columns after the fields; the table uses the layout's column
            // names, hence the two spellings passed in.
            return element->raw ? rawColumn : element->alias + "." + column;
        };
        for (std::size_t i = next; i < chain.size(); ++i) {
            const Segment& segment = chain[i];
            const bool last = i + 1 == chain.size();
            if (segment.cast) {
                cls = ClassNamed(segment.name);
                // From here on values are read through the view of the named class, where an
                // object of another class has no row and so gives NULL.
                direct = false;
                if (last) {
                    return Typed{id, SQLValueI::LONG, kColumnID};
                }
                continue;
            }
            const Field* field = cls->FindField(segment.name);
            // A field that the class itself declares under this name comes first. The built-in id,
            // like cls below it, ends a path and cannot be followed.
            if (field == nullptr && SameName(segment.name, u"id") && last) {
                return Typed{id, SQLValueI::LONG, kColumnID};
            }
            if (field == nullptr && SameName(segment.name, u"cls") && last) {
                return Typed{read("cls", "cls"), SQLValueI::INT};
            }
            if (field == nullptr) {
                Fail(UnknownField(cls->name, segment.name));
            }
            const std::string value = read(QuoteName(U8(field->name)), layout_.ColumnName(*field));
            if (last) {
                Typed typed{value, field->type->kind, field->type->flags};
                typed.field = field;
                return typed;
            }
            const Class* target = schema_.FindClass(field->refClass);
            if (target == nullptr) {
                Fail(NotAReference(cls->name, field->name));
            }
            // The value of a reference is the id of the object it leads to, so it becomes the id
            // for the next segment, and each further reference nests one SELECT deeper.
            id = value;
            cls = target;
            direct = false;
        }
        return Typed{id, SQLValueI::LONG, kColumnID};
    }

    // A column of a procedure's rows.
    Typed DerivedColumn(const Element& element, const std::vector<Segment>& chain,
                        std::size_t next) const {
        // After the qualifier, if any, exactly one segment may be left, since a procedure's column
        // leads to no object.
        if (next + 1 != chain.size()) {
            Fail(kErrorUnknownName,
                 "A procedure's rows have columns, not paths: " + U8(chain.back().name));
        }
        for (const Column& column : *element.columns) {
            if (SameName(column.name, chain[next].name)) {
                return Typed{element.alias + "." + QuoteName(U8(column.name)), column.kind,
                             column.flags};
            }
        }
        Fail(kErrorUnknownName, "The procedure's rows have no column " + U8(chain[next].name));
    }

    const Schema& schema_;
    const StoreLayout& layout_;
    const ProcedureTable& procedures_;
    // A reference to the caller's text, which has to outlive the translator.
    const KCString& text_;
    // Null in the steps that write no SQL, such as INSERT, CALL and the transaction statements.
    // Those may use ValueBinding, which only makes a binding, but not Value or Bind, which append
    // through this pointer.
    SqlText* sql_ = nullptr;
    std::vector<DerivedTable>* derived_ = nullptr;
    // The one transaction that the statement names, if it names any; see NoteQualifier.
    Qualifier transaction_;
    int aliases_ = 0;
    // How deep Value is in an expression.
    int nesting_ = 0;
};

// The kinds of a program's parameters, each named once, in order of first
// appearance.
class ParamKinds {
  public:
    explicit ParamKinds(Program& program) : program_(program) {}

    void Add(const KCString& name, SQLValueI::Kind kind) {
        // The first known kind wins. A use without a kind is not recorded, so a later use of the
        // same parameter can still supply one; a parameter that never gets a kind is not listed.
        if (kind != SQLValueI::UNDEFINED && named_.insert(name.str()).second) {
            program_.paramKinds.emplace_back(name, kind);
        }
    }
    void AddAll(const std::vector<Binding>& bindings) {
        for (const Binding& binding : bindings) {
            if (binding.source == Binding::kParam) {
                // A kind that was set for the place outranks the hint a comparison left behind.
                Add(binding.param,
                    binding.kind != SQLValueI::UNDEFINED ? binding.kind : binding.hint);
            }
        }
    }

  private:
    Program& program_;
    std::unordered_set<std::u16string> named_;
};

// SQLite looks a numbered parameter ("?7") up among those before it each
// time it reads or writes one, which a condition of thousands of terms,
// each with a value of its own, pays for with the square of their count;
// plain "?" parameters are numbered as they stand, at no cost.  The
// bindings are put in the order their places stand in, one for each place
// (a value that stands twice is bound twice).  Quoted names are passed
// over: no value stands in the text.
SqlText PlainParameters(const SqlText& numbered) {
    const std::string& sql = numbered.sql;
    SqlText plain;
    plain.sql.reserve(sql.size());
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        // A question mark in a quoted name is part of the name and has to be copied untouched.
        if (c == '"' || c == '\'') {
            std::size_t end = i + 1;
            // A doubled quote stands for one quote inside the name, so it is stepped over as a
            // pair and does not end it.
            while (end < sql.size() &&
                   (sql[end] != c || (end + 1 < sql.size() && sql[end + 1] == c))) {
                end += sql[end] == c ? 2 : 1;
            }
            // Takes in the closing quote, and stays within the text if there is none.
            end = std::min(end + 1, sql.size());
            plain.sql.append(sql, i, end - i);
            i = end;
        } else if (c == '?' && i + 1 < sql.size() && isDigit(sql[i + 1])) {
            std::size_t number = 0;
            for (++i; i < sql.size() && isDigit(sql[i]); ++i) {
                number = number * 10 + static_cast<std::size_t>(sql[i] - '0');
            }
            plain.sql += '?';
            // Placeholders count from 1 and the list from 0. For f(?2, ?1) the result is f(?, ?)
            // with the second binding first. After this the indexes held in Typed no longer apply,
            // so it may run only on a finished statement.
            plain.bindings.push_back(numbered.bindings.at(number - 1));
        } else {
            plain.sql += c;
            ++i;
        }
    }
    return plain;
}

}  // namespace

Program Translator::Translate(const KCString& text) const {
    // Most texts nest a few levels; one that may nest deeper is read where
    // its nesting cannot exhaust the stack before the limits refuse it.
    if (NestingBound(text.view()) > kInlineNesting) {
        // The lambda fills this object by reference on the other stack, and the finished program
        // is returned from here.
        Program program;
        RunOnDeepStack([&] { program = TranslateHere(text); });
        return program;
    }
    return TranslateHere(text);
}

Program Translator::TranslateHere(const KCString& text) const {
    Program program;
    ParamKinds params(program);
    for (const Statement& statement : dialect::Parse(text)) {
        // A new translator for each statement, so that one statement may read another transaction
        // than the one before it and aliases start afresh.
        StatementTranslator translator(schema_, layout_, procedures_, text);
        Step step = translator.Translate(statement);
        // Done before the parameters are gathered, so that they are met in the order in which they
        // stand in the SQL.
        step.sql = PlainParameters(step.sql);
        step.text = text.Mid(statement.begin, statement.end - statement.begin);
        // A transaction named by a parameter appears in no binding of the SQL, so its parameter is
        // announced here, as text.
        if (step.transaction.kind == Qualifier::kParam) {
            params.Add(step.transaction.text, SQLValueI::KCSTRING);
        }
        params.AddAll(step.sql.bindings);
        params.AddAll(step.values);
        for (const UnwritableField& field : step.unwritable) {
            params.AddAll({field.flag});
        }
        for (const std::optional<Binding>* name : {&step.name, &step.under}) {
            if (*name) {
                params.AddAll({**name});
            }
        }
        // The program announces the columns of the last step that has any; later steps without
        // columns leave them in place.
        if (!step.columns.empty()) {
            program.columns = step.columns;
        }
        program.steps.push_back(std::move(step));
    }
    // A text that is empty or yields no statement is refused, so a program that is returned has at
    // least one step.
    if (program.steps.empty()) {
        Fail(kErrorUntranslatable, std::string("a text without a statement"));
    }
    return program;
}

}  // namespace standin::store
