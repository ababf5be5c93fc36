/*
 * Turns one SELECT into a single prepared step when built, then runs that step on whatever
 * connection Ids is given. The constructor refuses what Ids could not run, so Ids can bind and
 * read without checking the step again. BoundCell supplies the value for each placeholder.
 */
#include "DirectQuery.h"

#include <sqlite3.h>

#include "Cell.h"
#include "ScriptWords.h"
#include "StoreFailure.h"
#include "Translator.h"

namespace standin::store {

namespace {

// The value a binding gives, converted to the kind it is read as.
Cell BoundCell(const Binding& binding, const std::vector<BoundParam>& params) {
    SQLValue value = binding.constant;
    if (binding.source == Binding::kParam) {
        const BoundParam* found = nullptr;
        for (const BoundParam& param : params) {
            // The first parameter of a matching name wins; later duplicates are ignored.
            if (found == nullptr && SameName(param.name, binding.param)) {
                found = &param;
            }
        }
        if (found == nullptr) {
            Fail(kErrorBadParameter, "The parameter :" + binding.param.AsUTF8() + " has no value");
        }
        value = found->value;
    }
    // Constants pass through this conversion as well as parameters; UNDEFINED leaves the value as
    // it came.
    if (binding.kind != SQLValueI::UNDEFINED) {
        SQLValue converted;
        if (!ConvertValue(value, binding.kind, converted)) {
            Fail(kErrorBadParameter, "The value " + DescribeCell(CellOf(value)) +
                                         " does not fit what it is compared with (" +
                                         std::string(KindName(binding.kind)) + ")");
        }
        value = std::move(converted);
    }
    return CellOf(value);
}

}  // namespace

DirectQuery::DirectQuery(const Schema& schema, const StoreLayout& layout, const KCString& text)
    : step_(Step::kQuery) {
    // What it reads names no procedure.
    static const ProcedureTable kNoProcedures;
    Program program = Translator(schema, layout, kNoProcedures).Translate(text);
    // A derived table would have to be filled from a procedure before the query runs, which Ids
    // does not do.
    if (program.steps.size() != 1 || program.steps[0].kind != Step::kQuery ||
        !program.steps[0].derived.empty() || program.steps[0].columns.empty()) {
        Fail(kErrorUntranslatable, u"Not a single query of objects: " + text);
    }
    step_ = std::move(program.steps[0]);
}

std::vector<std::int64_t> DirectQuery::Ids(SqliteDatabase& db,
                                           const std::vector<BoundParam>& params) const {
    sqlite3_stmt* statement = db.Cached(step_.sql.sql, step_.sql.bindings.size());
    // Set up before the binding, so that it also covers a BoundCell that throws.
    ResetOnExit reset(statement);
    const std::vector<Binding>& bindings = step_.sql.bindings;
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        BindCell(statement, static_cast<int>(i) + 1, BoundCell(bindings[i], params));
    }
    std::vector<std::int64_t> ids;
    while (StepRow(db.handle(), statement)) {
        // SQLite reads a NULL here as 0, so a null first column comes back as id 0.
        ids.push_back(sqlite3_column_int64(statement, 0));
    }
    return ids;
}

}  // namespace standin::store
