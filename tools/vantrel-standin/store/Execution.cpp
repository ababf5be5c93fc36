/*
 * Runs the steps of a translated program for one session and gathers the outcome in a single
 * reply. Run goes through the steps in order, and RunStep hands each to the method for its kind.
 * Those methods find their transaction through TransactionOf or NamedOr and their values through
 * Evaluate, then read or write through the storage. Object writes end in CheckChanges, which
 * inspects the rows actually changed. A refusal anywhere is thrown as a StoreFailure, which Run
 * turns into the reply's error after undoing the text's work.
 */
#include "Execution.h"

#include <sqlite3.h>

#include <cmath>

#include "Cell.h"
#include "References.h"
#include "Refusals.h"
#include "ScriptWords.h"
#include "StoreFailure.h"

namespace standin::store {

namespace {

// Pragmas the store takes; the session keeps their values.
constexpr std::u16string_view kPragmas[] = {u"AutoVersionSubTrn",     u"PushTrnErrors",
                                            u"AllowInvalidDowncasts", u"SetSessionScenarioName",
                                            u"NoCommitImplicitTrns",  u"InitialTransaction",
                                            u"BatchProgression"};

// A value that can be a record id: an integer, or a real without a
// fraction (clients write the numbers of their conditions as reals).
bool IsWholeNumber(const SQLValue& value) {
    // A null is refused here, so a binding marked as a record id cannot be null.
    if (value.IsNull()) {
        return false;
    }
    if (IsIntegerKind(value.GetKind())) {
        return true;
    }
    // 5.0 passes and 5.5 does not; a value whose cell holds no real, such as a text, fails too.
    const Cell cell = CellOf(value);
    const auto* real = std::get_if<double>(&cell);
    return real != nullptr && std::trunc(*real) == *real;
}

bool SameOption(const KCString& name, std::u16string_view option) {
    return name.Compare(option, KCString::kNoCase) == 0;
}

}  // namespace

namespace {

// The text's writes are dropped unless it ends well.
class TextScope {
  public:
    explicit TextScope(Storage& storage) : storage_(storage) { storage_.BeginText(); }
    ~TextScope() { storage_.EndText(kept_); }
    TextScope(const TextScope&) = delete;
    TextScope& operator=(const TextScope&) = delete;

    void Keep() {
        // Set so that the destructor, which calls EndText again after this, passes true as well.
        // EndText must therefore bear a second call for the same text.
        kept_ = true;
        storage_.EndText(true);
    }

  private:
    Storage& storage_;
    bool kept_ = false;
};

}  // namespace

// The reply carries the rows of the last step that set result_; earlier results are replaced.
// Because reply_ is moved out at the end, an Execution serves for one run.
Reply Execution::Run(const Program& program) {
    try {
        // Lives inside the try block, so on a failure it is destroyed, and the text's writes are
        // dropped, before the handler starts rolling back transactions.
        TextScope text(store_.storage);
        for (const Step& step : program.steps) {
            RunStep(step);
        }
        text.Keep();
        reply_.block = result_;
    } catch (const StoreFailure& failure) {
        // Transactions this text began are undone too. They are kept as numbers and looked up
        // again, because one may already have ended through a later step of the same text.
        for (const LONG number : begun_) {
            if (Transaction* transaction = store_.transactions.Tree().Find(number)) {
                store_.transactions.Rollback(*transaction);
            }
        }
        reply_.error = failure.error();
        reply_.rowsAffected = 0;
        reply_.block.reset();
    }
    return std::move(reply_);
}

void Execution::RunStep(const Step& step) {
    switch (step.kind) {
        case Step::kQuery:
            return Query(step);
        case Step::kNewObject:
            return NewObject(step);
        case Step::kInsert:
            return Insert(step);
        case Step::kWrite:
            return Write(step);
        case Step::kCall:
            return CallProcedure(step);
        case Step::kBegin:
            return Begin(step);
        case Step::kCommit:
            return Commit(step);
        case Step::kRollback:
            return store_.transactions.Rollback(NamedOr(step.name));
        case Step::kClose:
            return store_.transactions.Close(session_, NamedOr(step.name));
        // This kind needs step.name to be set: it is dereferenced without a fallback, unlike the
        // names that go through NamedOr.
        case Step::kOpen:
            // The form by which a session takes up another's transaction.
            return store_.transactions.Open(session_,
                                            store_.transactions.Named(TextOf(*step.name)));
        case Step::kPragma:
            return Pragma(step);
    }
}

// Runs a procedure, collects its rows in memory and loads them into a temporary table, which the
// query then reads like any other table.
void Execution::Fill(const DerivedTable& table, Transaction& transaction) {
    const Procedure& procedure = *table.procedure;
    std::vector<Row> rows;
    ProcedureCall call(store_, session_, transaction, procedure, Arguments(table.arguments), {},
                       reply_);
    // Set before the run so that the procedure's rows land in the local vector, to be copied into
    // the table afterwards.
    call.CaptureInto(&rows);
    procedure.run(call);
    SqliteDatabase& db = store_.storage.Db();
    const std::string name = "temp." + QuoteName(table.name);
    std::string columns;
    std::string places;
    for (std::size_t i = 0; i < procedure.columns.size(); ++i) {
        const Column& column = procedure.columns[i];
        columns +=
            (i == 0 ? "" : ", ") + QuoteName(U8(column.name)) + " " + StorageType(column.kind);
        // Three columns give "?1, ?2, ?3", matching the 1-based positions bound below.
        places += (i == 0 ? "?" : ", ?") + std::to_string(i + 1);
    }
    // The table outlives the query on its connection, so a later run finds it and empties it of
    // the old rows. Its columns stay as first created: a table name must keep standing for the
    // same columns.
    db.Exec("CREATE TABLE IF NOT EXISTS " + name + " (" + columns + ")");
    db.Exec("DELETE FROM " + name);
    sqlite3_stmt* insert = db.Cached("INSERT INTO " + name + " VALUES (" + places + ")");
    for (const Row& row : rows) {
        // SQLite takes new bindings only on a statement that has been reset, hence one guard for
        // each row rather than one for the loop.
        ResetOnExit reset(insert);
        for (std::size_t i = 0; i < row.size(); ++i) {
            BindCell(insert, static_cast<int>(i) + 1, CellOf(row[i]));
        }
        StepRow(db.handle(), insert);
    }
}

void Execution::Query(const Step& step) {
    Transaction& transaction = TransactionOf(step);
    auto rows = std::make_shared<EncodedRows>();
    Storage& storage = store_.storage;
    storage.Read(transaction, [&] {
        // Filled before the query is fetched, since SQLite cannot prepare a statement that names a
        // table which does not exist yet.
        for (const DerivedTable& table : step.derived) {
            Fill(table, transaction);
        }
        sqlite3_stmt* statement = storage.Db().Cached(step.sql.sql, step.sql.bindings.size());
        ResetOnExit reset(statement);
        BindAll(statement, step.sql);
        // One Row serves for the whole loop; Add encodes its values at once, so overwriting them
        // for the next row does no harm.
        Row row(step.columns.size());
        while (StepRow(storage.Db().handle(), statement)) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                const int column = static_cast<int>(i);
                if (!ReadColumn(statement, column, step.columns[i].kind, row[i])) {
                    Fail(kErrorStorage, "The column " + U8(step.columns[i].name) + " holds " +
                                            DescribeCell(ColumnCell(statement, column)) +
                                            ", which is no value of kind " +
                                            std::string(KindName(step.columns[i].kind)));
                }
            }
            rows->Add(row);
        }
    });
    // Assigned after the read has finished, so a query that fails halfway leaves no partial
    // result.
    result_ = rows;
}

// Inserts an object without field values and answers with one row holding its new id, so the
// caller can fill it in by later statements.
void Execution::NewObject(const Step& step) {
    Transaction& transaction = TransactionOf(step);
    Storage& storage = store_.storage;
    LONG id = 0;
    storage.Write(transaction, [&] {
        id = storage.NewId();
        storage.InsertObject(*step.cls, id, {});
        // Runs after the insert but still inside the write, because it judges the changes the
        // storage has caught.
        CheckChanges(transaction);
    });
    auto rows = std::make_shared<EncodedRows>();
    rows->Add({SQLValue::Of<SQLValueI::LONG>(id)});
    result_ = rows;
    reply_.rowsAffected += 1;
}

void Execution::Insert(const Step& step) {
    Transaction& transaction = TransactionOf(step);
    std::vector<std::pair<const Field*, Cell>> values;
    // fields and values run in parallel, value i belonging to field i. They are evaluated before
    // the write starts, so a bad value fails before a row is touched.
    for (std::size_t i = 0; i < step.fields.size(); ++i) {
        values.emplace_back(step.fields[i], CellOf(Evaluate(step.values[i])));
    }
    Storage& storage = store_.storage;
    storage.Write(transaction, [&] {
        storage.InsertObject(*step.cls, storage.NewId(), values);
        CheckChanges(transaction);
    });
    reply_.rowsAffected += 1;
}

void Execution::Write(const Step& step) {
    // Such a field is refused when its flag evaluates to true; a null or false flag lets the
    // statement go on.
    for (const UnwritableField& field : step.unwritable) {
        const SQLValue flag = Evaluate(field.flag);
        if (!flag.IsNull() && flag.As<SQLValueI::BOOL>()) {
            Fail(kErrorBadParameter, field.refusal);
        }
    }
    Transaction& transaction = TransactionOf(step);
    Storage& storage = store_.storage;
    int changed = 0;
    storage.Write(transaction, [&] {
        sqlite3_stmt* statement = storage.Db().Cached(step.sql.sql, step.sql.bindings.size());
        ResetOnExit reset(statement);
        BindAll(statement, step.sql);
        while (StepRow(storage.Db().handle(), statement)) {
        }
        // Must be read before CheckChanges: SQLite reports the count of the latest statement, and
        // CheckChanges may delete links with statements of its own.
        changed = sqlite3_changes(storage.Db().handle());
        CheckChanges(transaction);
    });
    reply_.rowsAffected += static_cast<DWORD>(changed);
}

void Execution::CallProcedure(const Step& step) {
    ProcedureCall call(store_, session_, TransactionOf(step), *step.procedure,
                       Arguments(step.arguments), Arguments(step.options), reply_);
    step.procedure->run(call);
    // A call that declares no columns leaves the result of an earlier step in place.
    if (!step.columns.empty()) {
        result_ = call.Rows();
    }
}

void Execution::Begin(const Step& step) {
    const KCString name = step.name ? TextOf(*step.name) : KCString();
    // Without an UNDER name, the parent is the transaction the text would otherwise work in.
    Transaction& parent = NamedOr(step.under);
    TransactionFlags flags;
    // Ties each option name to the flag it sets, so a new option needs one more entry here and
    // nothing in the loop.
    const std::pair<std::u16string_view, bool*> known[] = {
        {u"Version", &flags.version},       {u"ReadOnly", &flags.readOnly},
        {u"NoCommit", &flags.noCommit},     {u"AllowNoCommit", &flags.allowNoCommit},
        {u"Persistent", &flags.persistent}, {u"Private", &flags.isPrivate},
        {u"Protected", &flags.isProtected}, {u"AdjustIfErrors", &flags.adjustIfErrors}};
    for (const ArgumentBinding& option : step.options) {
        bool* flag = nullptr;
        for (const auto& [optionName, target] : known) {
            flag = SameOption(option.name, optionName) ? target : flag;
        }
        if (flag == nullptr) {
            Fail(kErrorBadParameter, "BEGIN TRANSACTION knows no option " + U8(option.name));
        }
        *flag = FlagOf(option);
    }
    // Recorded so that Run can roll this transaction back if a later step fails. An unknown option
    // has thrown before this point, with nothing begun.
    begun_.push_back(store_.transactions.Begin(session_, name, parent, flags).number);
}

void Execution::Commit(const Step& step) {
    Transaction& transaction = NamedOr(step.name);
    CommitOptions options;
    for (const ArgumentBinding& option : step.options) {
        if (SameOption(option.name, u"PHASE")) {
            SQLValue phase;
            // The order matters: the value is converted, then tested for null, and then read as a
            // LONG. PHASE 2 passes; 3, a null or two values are refused.
            if (option.values.size() != 1 ||
                !ConvertValue(Evaluate(option.values[0]), SQLValueI::LONG, phase) ||
                phase.IsNull() || phase.As<SQLValueI::LONG>() < 0 ||
                phase.As<SQLValueI::LONG>() > 2) {
                Fail(kErrorBadParameter, std::string("COMMIT's PHASE is 0, 1 or 2"));
            }
            options.phase = phase.As<SQLValueI::LONG>();
        } else if (SameOption(option.name, u"WITHRESTART")) {
            options.restart = FlagOf(option);
        } else if (SameOption(option.name, u"PROGRESSION")) {
            options.progression = FlagOf(option);
        } else {
            Fail(kErrorBadParameter, "COMMIT knows no option " + U8(option.name));
        }
    }
    store_.transactions.Commit(session_, transaction, options, reply_.notifications);
}

void Execution::Pragma(const Step& step) {
    bool known = false;
    for (std::u16string_view pragma : kPragmas) {
        known = known || SameOption(step.pragma, pragma);
    }
    if (!known) {
        Fail(kErrorNotSupported, "The store knows no PRAGMA " + U8(step.pragma));
    }
    const KCString value = step.name ? TextOf(*step.name) : KCString();
    if (SameOption(step.pragma, u"InitialTransaction")) {
        initial_ = store_.transactions.Usable(session_, value).number;
        return;
    }
    if (SameOption(step.pragma, u"SetSessionScenarioName")) {
        session_.scenario = value;
    }
    session_.pragmas[step.pragma] = value;
}

// Picks the transaction in a fixed order: the one the step itself names, then the text's initial
// one, then the session's current one.
Transaction& Execution::TransactionOf(const Step& step) {
    switch (step.transaction.kind) {
        case dialect::Qualifier::kParam: {
            // The parameter is wrapped in a Binding so that TextOf can look it up and convert it
            // like any other value.
            Binding param;
            param.source = Binding::kParam;
            param.param = step.transaction.text;
            return store_.transactions.Usable(session_, TextOf(param));
        }
        case dialect::Qualifier::kLiteral:
            return store_.transactions.Usable(session_, step.transaction.text);
        case dialect::Qualifier::kNone:
            break;
    }
    if (initial_) {
        // If the initial transaction has ended, the step fails rather than falling back to the
        // session's current one, where its work was not meant to go.
        if (Transaction* initial = store_.transactions.Tree().Find(*initial_)) {
            return *initial;
        }
        Fail(kErrorUnknownTransaction, std::string("The text's initial transaction has ended"));
    }
    return store_.transactions.Current(session_);
}

Transaction& Execution::NamedOr(const std::optional<Binding>& name) {
    if (name) {
        return store_.transactions.Usable(session_, TextOf(*name));
    }
    return TransactionOf(Step(Step::kQuery));
}

// Yields the value in stages that depend on their order: find it, check it as a record id, turn
// "no object" into null, convert it to the wanted kind, and last test it against its field.
SQLValue Execution::Evaluate(const Binding& binding) const {
    SQLValue value = binding.constant;
    if (binding.source == Binding::kParam) {
        const BoundParam* found = FindParam(binding.param);
        if (found == nullptr) {
            Fail(kErrorBadParameter, "The parameter :" + U8(binding.param) + " has no value");
        }
        value = found->value;
    }
    // Tested on the value as given, before a conversion could change it: 7.0 is accepted, 7.5 is
    // refused.
    if (binding.recordId && !IsWholeNumber(value)) {
        Fail(kErrorBadParameter,
             "The value " + DescribeCell(CellOf(value)) +
                 (binding.source == Binding::kParam ? " of :" + U8(binding.param) : "") +
                 " is no record id: a record id is a whole number");
    }
    if (binding.field != nullptr && binding.field->IsReference()) {
        // 0 and -1 both stand for no object.
        const Cell cell = CellOf(value);
        const auto* number = std::get_if<std::int64_t>(&cell);
        if (number != nullptr && (*number == 0 || *number == -1)) {
            // An id of 0 written to a reference thus becomes a null of the reference's kind, and
            // skips being taken for the id of an object.
            value = SQLValue(binding.field->type->kind);
            value.SetNull(true);
        }
    }
    if (binding.kind != SQLValueI::UNDEFINED) {
        SQLValue converted;
        if (!ConvertValue(value, binding.kind, converted)) {
            // The field being written takes precedence over one it is merely compared with; with
            // neither, the message falls back to the parameter's name.
            const Field* field = binding.field != nullptr ? binding.field : binding.comparedWith;
            const std::string where =
                field == nullptr
                    ? std::string("its place")
                    : std::string(binding.field != nullptr ? "" : "a comparison with ") +
                          "the field " + U8(field->name) + " of " + U8(field->owner->name);
            // A field names the place in the user's own words; a parameter's
            // name may be one its client made up (a condition's constant).
            Fail(kErrorBadParameter, "The value " + DescribeCell(CellOf(value)) +
                                         (binding.source == Binding::kParam && field == nullptr
                                              ? " of :" + U8(binding.param)
                                              : "") +
                                         " does not fit " + where + " (" +
                                         std::string(KindName(binding.kind)) + ")");
        }
        value = std::move(converted);
    }
    if (binding.field != nullptr) {
        // Sees the converted value, so its test works on the field's own kind.
        RefuseUnfit(*binding.field, value);
    }
    return value;
}

const BoundParam* Execution::FindParam(const KCString& name) const {
    // A few are looked through; a call of thousands is not looked through
    // once for each of them.
    constexpr std::size_t kLookedThrough = 16;
    if (call_.params.size() <= kLookedThrough) {
        for (const BoundParam& param : call_.params) {
            if (SameName(param.name, name)) {
                return &param;
            }
        }
        return nullptr;
    }
    // Built at the first lookup and kept. emplace keeps the first of two equal names, as the scan
    // above does. The map points into call_.params, which must not change while this object is in
    // use.
    if (params_.empty()) {
        for (const BoundParam& param : call_.params) {
            params_.emplace(param.name, &param);
        }
    }
    const auto found = params_.find(name);
    return found != params_.end() ? found->second : nullptr;
}

// Works on a copy of the binding whose kind is forced to text, so Evaluate does the conversion. A
// null becomes the empty string.
KCString Execution::TextOf(const Binding& binding) const {
    Binding text = binding;
    text.kind = SQLValueI::KCSTRING;
    const SQLValue value = Evaluate(text);
    return value.IsNull() ? KCString() : value.As<SQLValueI::KCSTRING>();
}

bool Execution::FlagOf(const ArgumentBinding& option) const {
    // An option written without a value counts as switched on; one with a null value counts as
    // off.
    if (option.values.empty()) {
        return true;
    }
    Binding flag = option.values[0];
    flag.kind = SQLValueI::BOOL;
    const SQLValue value = Evaluate(flag);
    return !value.IsNull() && value.As<SQLValueI::BOOL>();
}

void Execution::BindAll(sqlite3_stmt* statement, const SqlText& sql) const {
    // The bindings must stand in the order of the statement's placeholders: bindings[0] goes to
    // ?1.
    for (std::size_t i = 0; i < sql.bindings.size(); ++i) {
        BindCell(statement, static_cast<int>(i) + 1, CellOf(Evaluate(sql.bindings[i])));
    }
}

std::vector<Argument> Execution::Arguments(const std::vector<ArgumentBinding>& bindings) const {
    std::vector<Argument> arguments;
    for (const ArgumentBinding& binding : bindings) {
        // Name and list mark are carried over as they are; just the values are evaluated.
        Argument argument{binding.name, {}, binding.list};
        for (const Binding& value : binding.values) {
            argument.values.push_back(Evaluate(value));
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

void Execution::CheckChanges(Transaction& transaction) {
    // Comes first, so that the links of a deleted object are gone by the time RefuseReferred looks
    // for rows that still point to it.
    DropLinksOfDeleted();
    Storage& storage = store_.storage;
    for (const RowChange* change : storage.Caught().Changes()) {
        const Class* cls = ClassOfChange(store_.schema, *change);
        if (cls == nullptr) {
            continue;
        }
        store_.transactions.CheckWrite(transaction, *cls);
        // A deleted row is checked for what refers to it, an inserted or updated one for what it
        // refers to.
        if (change->kind == ChangeKind::kDelete) {
            RefuseReferred(store_.schema, storage, *cls, change->id);
        } else {
            RefuseDanglingReferences(store_.schema, storage, *change, *cls);
        }
    }
}

// A link of an NN link class stands for its two ends being linked, which
// an end deleted no longer is: the links go with the objects they link.
void Execution::DropLinksOfDeleted() {
    Storage& storage = store_.storage;
    // Collected before any link is deleted, so the walk over the caught changes is over when the
    // deletes below add changes of their own.
    std::vector<std::pair<const Class*, std::int64_t>> deleted;
    for (const RowChange* change : storage.Caught().Changes()) {
        const Class* cls =
            change->kind == ChangeKind::kDelete ? ClassOfChange(store_.schema, *change) : nullptr;
        // Deleted links are left out: they are not treated as ends of other links.
        if (cls != nullptr && !cls->nn) {
            deleted.emplace_back(cls, change->id);
        }
    }
    if (deleted.empty()) {
        return;
    }
    const StoreLayout& layout = storage.Layout();
    for (const auto& link : store_.schema.classes) {
        if (!link->nn) {
            continue;
        }
        for (const Field& end : link->fields) {
            // A field whose refClass names no class of the schema cannot be an end, so it is
            // passed over.
            const Class* target = store_.schema.FindClass(end.refClass);
            if (target == nullptr) {
                continue;
            }
            // Built and fetched once per end, for the first deleted object it reaches.
            sqlite3_stmt* drop = nullptr;
            for (const auto& [cls, id] : deleted) {
                // An end declared for a base class also matches deleted objects of its
                // descendants, while an end for an unrelated class is skipped.
                if (!cls->IsOrDescendsFrom(*target)) {
                    continue;
                }
                if (drop == nullptr) {
                    // The id is bound for each object, so one statement serves them all. The cls
                    // condition confines the delete to rows of this link class's family.
                    drop =
                        storage.Db().Cached("DELETE FROM " + layout.TableName(*link) + " WHERE " +
                                            layout.ColumnName(end) + " = ?1 AND cls IN (" +
                                            layout.FamilyIds(*link) + ")");
                }
                ResetOnExit reset(drop);
                BindCell(drop, 1, Cell(id));
                while (StepRow(storage.Db().handle(), drop)) {
                }
            }
        }
    }
}

}  // namespace standin::store
