/*
 * Keeps signal instances and their arguments as rows of two store classes, and provides the
 * procedures that create, change, delete and evaluate them. AddSignalProcedures registers two
 * procedures by name and, through a lookup for bracketed names, one for each signal of the schema.
 * Their handlers build an InstanceTables over the call's storage and do their row work in one
 * storage.Write on the Root transaction, whatever transaction the session is in. An instance is
 * looked up under both its id and its signal's name before it is touched, because the statements
 * that change it go by the id alone.
 */
#include "StoreSignals.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Cell.h"
#include "ProcedureCall.h"
#include "Refusals.h"
#include "Sqlite.h"
#include "StoreFailure.h"

namespace standin::store {

namespace {

constexpr LONG kRaised = 110;

// Where the instances and their arguments lie, and the statements on them.
class InstanceTables {
  public:
    // The schema has to hold both classes, as the results of FindClass are dereferenced directly;
    // the same goes for the field names passed to InstanceField and ParamField. The object keeps
    // references, so it must not outlive the storage.
    explicit InstanceTables(Storage& storage)
        : storage_(storage),
          instance_(*storage.GetSchema().FindClass(KCString(u"SIGInstance"))),
          param_(*storage.GetSchema().FindClass(KCString(u"SIGInstanceParam"))) {}

    const Field& InstanceField(const char16_t* name) const {
        return *instance_.FindField(KCString(name));
    }
    const Field& ParamField(const char16_t* name) const {
        return *param_.FindField(KCString(name));
    }

    // The instance's row, its columns read as `fields` give them; refused
    // (9014) when there is none of `signal`.
    std::vector<Cell> Find(LONG id, const KCString& signal,
                           const std::vector<const char16_t*>& fields) {
        // The signal's name is selected even when no field is asked for, since the check below
        // needs it.
        std::string sql = "SELECT " + Column(InstanceField(u"signalName"));
        for (const char16_t* field : fields) {
            sql += ", " + Column(InstanceField(field));
        }
        sql += " FROM " + Layout().TableName(instance_) + " WHERE id = ?";
        sqlite3_stmt* select = storage_.Db().Cached(sql);
        // The statement is cached and used again, so it is reset on every way out, a refusal by
        // exception included.
        ResetOnExit reset(select);
        BindCell(select, 1, Cell(std::int64_t{id}));
        if (!StepRow(storage_.Db().handle(), select)) {
            NoInstance(id, signal);
        }
        SQLValue name;
        // An id that exists under another signal is refused just like one that does not exist, and
        // so is a row whose name cannot be read as text.
        if (!ValueOfCell(ColumnCell(select, 0), SQLValueI::KCSTRING, name) ||
            name.AsString(nullptr).Compare(signal) != 0) {
            NoInstance(id, signal);
        }
        std::vector<Cell> cells;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Column 0 holds the signal's name, so the asked fields start at column 1: for
            // isSuspended and sendEventOnRaise, columns 1 and 2 become cells 0 and 1.
            cells.push_back(ColumnCell(select, static_cast<int>(i) + 1));
        }
        return cells;
    }

    // Goes by the id alone and changes nothing when no row has it, so callers run Find first.
    void Set(LONG id, const char16_t* field, const Cell& value) {
        sqlite3_stmt* update =
            storage_.Db().Cached("UPDATE " + Layout().TableName(instance_) + " SET " +
                                 Column(InstanceField(field)) + " = ? WHERE id = ?");
        ResetOnExit reset(update);
        BindCell(update, 1, value);
        BindCell(update, 2, Cell(std::int64_t{id}));
        StepRow(storage_.Db().handle(), update);
    }

    // Matches the instance's id in instanceP, not the id of the argument row, so one statement
    // removes all arguments of the instance, or none if it has none.
    void DropArguments(LONG id) {
        sqlite3_stmt* drop =
            storage_.Db().Cached("DELETE FROM " + Layout().TableName(param_) + " WHERE " +
                                 Column(ParamField(u"instanceP")) + " = ?");
        ResetOnExit reset(drop);
        BindCell(drop, 1, Cell(std::int64_t{id}));
        StepRow(storage_.Db().handle(), drop);
    }

    // Removes the arguments together with the instance, as nothing here would find them again once
    // their instance is gone.
    void Drop(LONG id) {
        DropArguments(id);
        sqlite3_stmt* drop =
            storage_.Db().Cached("DELETE FROM " + Layout().TableName(instance_) + " WHERE id = ?");
        ResetOnExit reset(drop);
        BindCell(drop, 1, Cell(std::int64_t{id}));
        StepRow(storage_.Db().handle(), drop);
    }

    const Class& Instance() const { return instance_; }
    const Class& Param() const { return param_; }

  private:
    const StoreLayout& Layout() const { return storage_.Layout(); }
    std::string Column(const Field& field) const { return Layout().ColumnName(field); }

    [[noreturn]] static void NoInstance(LONG id, const KCString& signal) {
        Fail(NoSignalInstance(id, signal));
    }

    Storage& storage_;
    const Class& instance_;
    const Class& param_;
};

Cell NumberCell(std::int64_t value) {
    return Cell(value);
}

Cell TextCell(const KCString& text) {
    return Cell(text.AsUTF8());
}

// The text an argument is kept as: the value in its declared kind's text
// form, a date-time as its seconds.
KCString ValueText(const SQLValue& given, const Type* declared) {
    // Without a declared type the value keeps the kind it came in, and its own text form is used.
    const SQLValueI::Kind kind = declared != nullptr ? declared->kind : given.GetKind();
    SQLValue value;
    if (!ConvertValue(given, kind, value)) {
        Fail(kErrorBadParameter,
             "A signal's argument does not fit its type: " + given.AsString(nullptr).AsUTF8());
    }
    // A null date-time has no seconds to give and takes the general text form below.
    if (kind == SQLValueI::KCDATETIME && !value.IsNull()) {
        return KCString::FromInt(value.As<SQLValueI::KCDATETIME>().Raw());
    }
    return value.AsString(nullptr);
}

// The options of a signal's CALL.
struct InstanceOptions {
    std::optional<LONG> id;
    std::optional<LONG> interval;
};

// Accepts the two known options, each with exactly one value that converts to a LONG, and refuses
// everything else. If an option is given twice, the later one counts.
InstanceOptions OptionsOf(const ProcedureCall& call) {
    InstanceOptions options;
    for (const Argument& option : call.Options()) {
        SQLValue number;
        if (option.values.size() != 1 || !ConvertValue(option.values[0], SQLValueI::LONG, number)) {
            Fail(kErrorBadParameter, "The option " + option.name.AsUTF8() + " wants a number");
        }
        const LONG value = number.As<SQLValueI::LONG>();
        if (SameName(option.name, KCString(u"SignalID"))) {
            options.id = value;
        } else if (SameName(option.name, KCString(u"SignalCheckInterval"))) {
            options.interval = value;
        } else {
            Fail(kErrorBadParameter, "A signal knows no option " + option.name.AsUTF8());
        }
    }
    return options;
}

// Writes the call's values as the arguments of instance `id`, which they
// replace whole: an instance left without an argument that its signal holds
// mandatory is refused.
void WriteArguments(ProcedureCall& call, const Signal& signal, InstanceTables& tables, LONG id) {
    Storage& storage = call.Store().storage;
    // Positional values are found under their index as name, "0", "1" and so on; the first index
    // without a value ends the list.
    for (std::size_t i = 0;; ++i) {
        const Argument* given = call.Find(KCString::FromInt(static_cast<std::int64_t>(i)));
        if (given == nullptr) {
            // The remaining declared arguments were not given. With three declared and two given,
            // i is 2 here and only the third is looked at: it is refused if mandatory, otherwise
            // it gets no row.
            for (; i < signal.args.size(); ++i) {
                if (signal.args[i].mandatory) {
                    Fail(MandatoryArgumentMissing(signal.args[i].name, signal.name));
                }
            }
            break;
        }
        if (i >= signal.args.size()) {
            Fail(TooManyArguments(signal.name, signal.args.size()));
        }
        const Type* declared = signal.args[i].type;
        // Each row carries both columns. A reference fills the object and leaves the text empty;
        // other values fill the text and leave the object 0.
        Cell text = TextCell(KCString());
        Cell object = NumberCell(0);
        // Lists are taken before references, so a list is kept as text even when its declared type
        // is a reference. The values 1, 2 and 3 become "(1, 2, 3)", an empty list "()".
        if (given->list) {
            KCString joined(u"(");
            for (std::size_t k = 0; k < given->values.size(); ++k) {
                joined += (k == 0 ? u"" : u", ") + ValueText(given->values[k], declared);
            }
            text = TextCell(joined + u")");
        } else if (declared != nullptr && declared->Has(kColumnFK)) {
            SQLValue reference;
            if (given->values.size() != 1 ||
                !ConvertValue(given->values[0], SQLValueI::LONG, reference)) {
                Fail(kErrorBadParameter, "A reference argument wants an object's id");
            }
            object = NumberCell(reference.As<SQLValueI::LONG>());
        } else if (given->values.size() == 1) {
            text = TextCell(ValueText(given->values[0], declared));
        }
        storage.InsertObject(tables.Param(), storage.NewId(),
                             {{&tables.ParamField(u"instanceP"), NumberCell(id)},
                              {&tables.ParamField(u"paramSeq"), NumberCell(static_cast<LONG>(i))},
                              {&tables.ParamField(u"valueAsStr"), text},
                              {&tables.ParamField(u"valueAsObjP"), object}});
    }
}

// Creates an instance of the signal or, when a SignalID is given, replaces the arguments of that
// instance; either way the call answers one row with the id. The options are read before the write
// begins, so a bad option is refused before a row is touched.
void Instantiate(ProcedureCall& call, const Signal& signal) {
    Storage& storage = call.Store().storage;
    InstanceTables tables(storage);
    const InstanceOptions options = OptionsOf(call);
    LONG id = 0;
    storage.Write(call.Store().transactions.Tree().Root(), [&] {
        if (options.id) {
            id = *options.id;
            // Called for its refusal only. It has to come before DropArguments, which would
            // otherwise delete the arguments of an instance that belongs to another signal.
            tables.Find(id, signal.name, {});
            tables.DropArguments(id);
            if (options.interval) {
                tables.Set(id, u"timeInterval", NumberCell(*options.interval));
            }
        } else {
            id = storage.NewId();
            // A new instance starts suspended, so EvaluateInstance does not raise it until its
            // isSuspended has been set to 0.
            storage.InsertObject(
                tables.Instance(), id,
                {{&tables.InstanceField(u"signalName"), TextCell(signal.name)},
                 {&tables.InstanceField(u"userName"), TextCell(call.Session().info.user)},
                 {&tables.InstanceField(u"trnName"), TextCell(KCString(u"Root"))},
                 {&tables.InstanceField(u"isSuspended"), NumberCell(1)},
                 {&tables.InstanceField(u"sendEventOnRaise"), NumberCell(1)},
                 {&tables.InstanceField(u"timeInterval"), NumberCell(options.interval.value_or(0))},
                 {&tables.InstanceField(u"hasBeenRaised"), NumberCell(0)}});
        }
        WriteArguments(call, signal, tables, id);
    });
    call.AddRow({SQLValue::Of<SQLValueI::LONG>(id)});
}

void DeleteInstance(ProcedureCall& call) {
    Storage& storage = call.Store().storage;
    InstanceTables tables(storage);
    const KCString signal = call.Text(u"SignalName");
    const LONG id = call.Number(u"SignalID");
    storage.Write(call.Store().transactions.Tree().Root(), [&] {
        // Makes sure that the id belongs to the named signal, since Drop deletes by id without
        // looking at the name.
        tables.Find(id, signal, {});
        tables.Drop(id);
    });
}

// Raises the instance outright unless it is suspended: neither its arguments nor its interval are
// consulted. A suspended one is left unchanged, without an error.
void EvaluateInstance(ProcedureCall& call) {
    Storage& storage = call.Store().storage;
    InstanceTables tables(storage);
    const KCString signal = call.Text(u"SignalName");
    const LONG id = call.Number(u"SignalID");
    bool sendsEvent = false;
    bool raised = false;
    storage.Write(call.Store().transactions.Tree().Root(), [&] {
        const std::vector<Cell> state =
            tables.Find(id, signal, {u"isSuspended", u"sendEventOnRaise"});
        // Only a stored 0 counts as not suspended, and only a stored 0 in sendEventOnRaise keeps
        // the event back.
        if (state[0] == NumberCell(0)) {
            tables.Set(id, u"hasBeenRaised", NumberCell(1));
            raised = true;
            sendsEvent = state[1] != NumberCell(0);
        }
    });
    // Notified after the write has returned, so a write that throws sends nothing.
    if (raised && sendsEvent) {
        call.Notify({kRaised, {SQLValue::Of<SQLValueI::LONG>(id), SQLValue(signal)}});
    }
}

}  // namespace

void AddSignalProcedures(ProcedureTable& table, const Schema& schema) {
    table.Add({u"DeleteSignalInstance", {u"SignalName", u"SignalID"}, {}, DeleteInstance});
    table.Add({u"EvaluateSignalInstanceNow", {u"SignalName", u"SignalID"}, {}, EvaluateInstance});
    // A store without signals runs no bracketed CALL at all.
    if (schema.signals.empty()) {
        return;
    }
    // One procedure per signal, kept as long as the table that finds them.
    auto signals =
        std::make_shared<std::map<KCString, Procedure, KCStringCompare<KCString::kExact>>>();
    // Each handler refers to the schema's own signal rather than a copy, so the schema has to live
    // as long as the table.
    for (const Signal& signal : schema.signals) {
        (*signals)[signal.name] =
            Procedure{signal.name,
                      {u"*"},
                      {{u"SignalID", SQLValueI::LONG, 0}},
                      [&signal](ProcedureCall& call) { Instantiate(call, signal); }};
    }
    // The lookup shares ownership of the map, which keeps the returned pointers valid for as long
    // as the lookup itself exists. A name that no signal bears gives null.
    table.SetBracketed([signals](const KCString& name) -> const Procedure* {
        auto found = signals->find(name);
        return found != signals->end() ? &found->second : nullptr;
    });
}

}  // namespace standin::store
