// Program: a text of the dialect as the store runs it, made once when the
// text is prepared (Translator.h): its steps, each with its SQLite statement
// or its procedure, and where each value comes from.  Values never enter
// the SQLite text: each is bound to a numbered parameter.
#ifndef TOOLS_VANTREL_STANDIN_STORE_PROGRAM_H_
#define TOOLS_VANTREL_STANDIN_STORE_PROGRAM_H_

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DialectAst.h"
#include "KCString.h"
#include "SQLValue.h"
#include "Schema.h"
#include "StandinTypes.h"

namespace standin::store {

struct Procedure;

// A value bound to an SQLite parameter: a client's parameter, or a constant
// of the text.  A value written to a field is first converted to the
// field's kind (a value that does not fit is refused).
struct Binding {
    enum Source { kParam, kConstant };
    Source source = kConstant;
    KCString param;
    SQLValue constant;
    // The kind the value is converted to; UNDEFINED leaves it as it is.
    SQLValueI::Kind kind = SQLValueI::UNDEFINED;
    // The kind a parameter is announced with when it is not converted: that
    // of what it is compared with.
    SQLValueI::Kind hint = SQLValueI::UNDEFINED;
    // The field the value is written to, if any.
    const Field* field = nullptr;
    // The field the value is compared with, if any.
    const Field* comparedWith = nullptr;
    // Compared with a record id: only a whole number is taken, as a value
    // of another kind would find nothing without a word.
    bool recordId = false;
};

// An SQLite statement and its parameters ?1, ?2, ... in order.
struct SqlText {
    std::string sql;
    std::vector<Binding> bindings;
};

// A procedure's argument: one value, or a list of values.
struct ArgumentBinding {
    KCString name;
    std::vector<Binding> values;
    bool list = false;
};

// The rows of a procedure that a query reads as a table ("FROM (CALL
// ListFields())"): a temporary table filled anew at each run.
struct DerivedTable {
    std::string name;
    const Procedure* procedure = nullptr;
    std::vector<ArgumentBinding> arguments;
};

// A built-in field (the record id, the class id) that an UPDATE names with
// a flag, as a client that names every field of a class names them: the
// step is refused when the flag asks for the field to be written.
struct UnwritableField {
    Binding flag;
    // What the refusal says.
    std::string refusal;
};

struct Step {
    enum Kind {
        // A SELECT: rows in `columns`.
        kQuery,
        // SELECT (INSERT INTO class): a new object of `cls`, answering its id.
        kNewObject,
        // INSERT INTO class (fields) VALUES (values).
        kInsert,
        // UPDATE or DELETE: `sql` changes rows; its count is the answer.
        kWrite,
        kCall,
        kBegin,
        kCommit,
        kRollback,
        kClose,
        kOpen,
        kPragma,
    };

    explicit Step(Kind kind) : kind(kind) {}

    Kind kind;
    // The transaction the step works in: none (the session's current one),
    // a parameter or a name.
    dialect::Qualifier transaction;
    SqlText sql;
    std::vector<Column> columns;
    const Class* cls = nullptr;
    std::vector<const Field*> fields;
    std::vector<Binding> values;
    std::vector<UnwritableField> unwritable;
    const Procedure* procedure = nullptr;
    // A bracketed CALL ("CALL [Signal](...)"): the name as written.
    KCString callee;
    std::vector<ArgumentBinding> arguments;
    std::vector<ArgumentBinding> options;
    std::optional<Binding> name;
    std::optional<Binding> under;
    // The procedures' rows a query reads, filled before it runs.
    std::vector<DerivedTable> derived;
    KCString pragma;
    // The step's own text, for messages.
    KCString text;
};

struct Program {
    std::vector<Step> steps;
    // The columns of the result: those of the last step that answers rows.
    std::vector<Column> columns;
    // The kinds of the parameters that the text's use of them tells.
    std::vector<std::pair<KCString, SQLValueI::Kind>> paramKinds;
};

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_PROGRAM_H_
