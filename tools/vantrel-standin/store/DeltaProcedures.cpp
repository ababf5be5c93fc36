/*
 * Offers the delta operations to clients as stored procedures and turns recorded changes into
 * result rows. AddDeltas makes one DeltaRegistry, hooks it to the store's changes as an observer,
 * and binds it into each procedure it adds. The procedures keep no state of their own: they read
 * their arguments, find the delta by its name or by the id of its open merger, and leave the rules
 * about its state to the registry. A client creates a delta, adds classes and operations, starts
 * it, and then takes changes in rounds of DeltaMergerBegin, the listings and DeltaMergerEnd.
 */
#include "DeltaProcedures.h"

#include <algorithm>
#include <memory>

#include "Cell.h"
#include "DeltaRegistry.h"
#include "KCFormatContext.h"
#include "KCTimeZone.h"
#include "ObjectStore.h"
#include "PrimaryKey.h"
#include "Refusals.h"
#include "StoreFailure.h"

namespace standin::store {

namespace {

using DeltaProcedure = void (*)(ProcedureCall&, DeltaRegistry&);

const Class& SchemaClass(const ProcedureCall& call, const KCString& name) {
    const Class* cls = call.GetSchema().FindClass(name);
    if (cls == nullptr) {
        Fail(UnknownClass(name));
    }
    return *cls;
}

// The delta that the call's DeltaName names, whose base transaction it names
// too (TrnName must be open).
Delta& CalledDelta(ProcedureCall& call, DeltaRegistry& deltas) {
    call.TransactionArgument(u"TrnName");
    return deltas.Named(call.Text(u"DeltaName"));
}

// An argument left out and an empty one look alike in the result; ListDeltas has to ask Find again
// to tell them apart.
KCString OptionalText(const ProcedureCall& call, const KCString& name) {
    return call.Find(name) != nullptr ? call.Text(name) : KCString();
}

void CreateDelta(ProcedureCall& call, DeltaRegistry& deltas) {
    deltas.Create(call.Text(u"DeltaName"), call.TransactionArgument(u"TrnName"));
}

void DeleteDelta(ProcedureCall& call, DeltaRegistry& deltas) {
    call.TransactionArgument(u"TrnName");
    deltas.Delete(call.Text(u"DeltaName"));
}

void DeltaAddClass(ProcedureCall& call, DeltaRegistry& deltas) {
    // Without MemberName the list stays empty, and the registry then takes a difference anywhere
    // in an object's image as a change. A null among the names is refused like a value that does
    // not convert to text.
    Delta& delta = CalledDelta(call, deltas);
    std::vector<KCString> members;
    if (const Argument* names = call.Find(u"MemberName")) {
        for (const SQLValue& value : names->values) {
            SQLValue text;
            if (!ConvertValue(value, SQLValueI::KCSTRING, text) || text.IsNull()) {
                Fail(kErrorBadParameter, std::string("DeltaAddClass wants member names as texts"));
            }
            members.push_back(text.As<SQLValueI::KCSTRING>());
        }
    }
    deltas.AddClass(delta, SchemaClass(call, call.Text(u"ClassName")),
                    OptionalText(call, u"FilterCondition"), members);
}

void DeltaAddOper(ProcedureCall& call, DeltaRegistry& deltas) {
    deltas.AddOper(CalledDelta(call, deltas), call.Text(u"OperName"));
}

void DeltaStart(ProcedureCall& call, DeltaRegistry& deltas) {
    deltas.Start(CalledDelta(call, deltas));
}

void ListDeltas(ProcedureCall& call, DeltaRegistry& deltas) {
    call.DatabaseArgument();
    // A name given asks for that delta alone, and no delta has an empty
    // name: only a name left out lists them all.
    const KCString named = OptionalText(call, u"DeltaName");
    if (named.empty() && call.Find(u"DeltaName") != nullptr) {
        return;
    }
    // Cells that do not apply to a row hold empty text, not null. A delta with two operations and
    // one class with three members gives 2 + 3 = 5 rows; the same class without members gives 2 +
    // 1 = 3.
    const SQLValue none{KCString()};
    for (const Delta* delta : deltas.Listed(named)) {
        const SQLValue name(delta->name);
        const SQLValue base(delta->baseName);
        for (const KCString& oper : delta->opers) {
            call.AddRow({name, base, SQLValue(oper), none, none, none});
        }
        for (const FollowedClass& followed : delta->classes) {
            const SQLValue cls(followed.cls->name);
            const SQLValue filter(followed.filterText);
            if (followed.members.empty()) {
                call.AddRow({name, base, none, cls, filter, none});
            }
            for (const Field* member : followed.members) {
                call.AddRow({name, base, none, cls, filter, SQLValue(member->name)});
            }
        }
        // Listed even before anything is added to it.
        if (delta->opers.empty() && delta->classes.empty()) {
            call.AddRow({name, base, none, none, none, none});
        }
    }
}

void DeltaMergerBegin(ProcedureCall& call, DeltaRegistry& deltas) {
    Delta& delta = CalledDelta(call, deltas);
    const LONG merger = deltas.BeginMerger(delta);
    call.AddRow({LongValue(merger), SQLValue(delta.baseName)});
}

void DeltaMergerListOpers(ProcedureCall& call, DeltaRegistry& deltas) {
    for (const KCString& oper : deltas.OfMerger(call.Number(u"MergerID")).opers) {
        call.AddRow({SQLValue(oper)});
    }
}

void DeltaMergerTruncate(ProcedureCall& call, DeltaRegistry& deltas) {
    // Drops the changes the merger holds but leaves it open, so DeltaMergerEnd is still needed
    // before another merger can begin on the delta.
    deltas.Truncate(deltas.OfMerger(call.Number(u"MergerID")));
}

void DeltaMergerEnd(ProcedureCall& call, DeltaRegistry& deltas) {
    // Changes not truncated before this go back to the delta and come up again in its next merger,
    // so a client that breaks off its work can end the merger and start over.
    deltas.EndMerger(deltas.OfMerger(call.Number(u"MergerID")));
}

// One value of an object's image as the listing gives it.
struct ListedValue {
    LONG type = 0;
    bool isNull = true;
    KCString text;
};

class ObjectLister {
  public:
    ObjectLister(ProcedureCall& call, const Delta& delta)
        : call_(call),
          delta_(delta),
          layout_(call.Store().storage.Layout()),
          // Values are written as the client reads them: in UTC.
          context_(KCFormatContext(KCString(), KCString(),
                                   KCTimeZone::GetPredefined(KCTimeZone::UTC))) {}

    void List(const RowChange& change, const Class* only, bool all) {
        // A deleted object has its last state in `before`, the others in `after`. The second cell
        // of an image holds the class id; a change whose class id is no integer or names no class
        // of the schema is passed over, as is one whose class the delta does not follow.
        const std::vector<Cell>& image =
            change.kind == ChangeKind::kDelete ? change.before : change.after;
        const auto* classId = std::get_if<std::int64_t>(&image[1]);
        const Class* cls =
            classId != nullptr ? call_.GetSchema().FindClass(static_cast<LONG>(*classId)) : nullptr;
        const FollowedClass* followed = cls != nullptr ? delta_.Following(*cls) : nullptr;
        if (followed == nullptr || (only != nullptr && !cls->IsOrDescendsFrom(*only))) {
            return;
        }
        // Admits made this test on each change as it was heard; here it is made on the change as
        // the merger holds it, which may span several. A field that went from 5 to 7 and back to 5
        // has the same value in both images.
        if (change.kind == ChangeKind::kUpdate && !all &&
            !ChangesRecordedFields(layout_, *cls, *followed, change)) {
            return;
        }
        const LONG status = change.kind == ChangeKind::kInsert   ? 1
                            : change.kind == ChangeKind::kUpdate ? 2
                                                                 : 3;
        const std::vector<const Field*> keys = PrimaryKeyFields(*cls);
        const std::vector<const Field*>& members = followed->members;
        // One key field and three members give three rows, the last two with filler in the key
        // cells; with neither, the 1 still gives one row. The explicit std::size_t is needed
        // because the sizes and the int 1 would not deduce to one type.
        const std::size_t rows = std::max<std::size_t>({keys.size(), members.size(), 1});
        for (std::size_t i = 0; i < rows; ++i) {
            // These three cells, four for the key and six for the member make up the 13 columns
            // AddDeltas declares for this procedure. Both branches of each part below must
            // therefore add equally many cells, in that order.
            Row row{LongValue(static_cast<LONG>(change.id)), SQLValue(cls->name),
                    LongValue(status)};
            if (i < keys.size()) {
                const ListedValue before = ValueOf(*keys[i], change.before);
                const ListedValue after = ValueOf(*keys[i], change.after);
                row.insert(row.end(), {LongValue(before.type), KeyText(*keys[i], before),
                                       LongValue(after.type), KeyText(*keys[i], after)});
            } else {
                row.insert(row.end(), {LongValue(-1), SQLValue(KCString()), LongValue(-1),
                                       SQLValue(KCString())});
            }
            if (i < members.size()) {
                const ListedValue before = ValueOf(*members[i], change.before);
                const ListedValue after = ValueOf(*members[i], change.after);
                row.insert(row.end(),
                           {SQLValue(members[i]->name), LongValue(members[i]->type->uniqueNo),
                            SQLValue(before.isNull), SQLValue(before.text), SQLValue(after.isNull),
                            SQLValue(after.text)});
            } else {
                row.insert(row.end(), {SQLValue(KCString()), LongValue(0), SQLValue(true),
                                       SQLValue(KCString()), SQLValue(true), SQLValue(KCString())});
            }
            call_.AddRow(row);
        }
    }

  private:
    // The field's value in the image; type 0 when there is no image.
    ListedValue ValueOf(const Field& field, const std::vector<Cell>& image) const {
        ListedValue listed;
        // An insert has no `before` image and a deletion no `after`, so this test must come before
        // the cell is indexed.
        if (image.empty()) {
            return listed;
        }
        listed.type = field.type->uniqueNo;
        const Cell& cell = image[static_cast<std::size_t>(layout_.ColumnIndex(field))];
        SQLValue value;
        if (!IsNullCell(cell) && ValueOfCell(cell, field.type->kind, value)) {
            listed.isNull = false;
            listed.text = value.AsString(&context_);
        }
        return listed;
    }

    // A key value carries no null flag: a null one reads "<NULL>".
    SQLValue KeyText(const Field& field, const ListedValue& listed) const {
        // A present value gives its text, and a missing side, known by type 0, the empty text.
        // What is left is a null in an existing image, written by formatting a null value of the
        // field's kind.
        if (!listed.isNull || listed.type == 0) {
            return SQLValue(listed.text);
        }
        SQLValue none(field.type->kind);
        none.SetNull(true);
        return SQLValue(none.AsString(&context_));
    }

    ProcedureCall& call_;
    const Delta& delta_;
    const StoreLayout& layout_;
    const KCExecContext context_;
};

void DeltaMergerListObjs(ProcedureCall& call, DeltaRegistry& deltas) {
    const Delta& delta = deltas.OfMerger(call.Number(u"MergerID"));
    const KCString className = OptionalText(call, u"ClassName");
    // A null pointer stands for every class here, so an empty name and one left out mean the same.
    // An unknown name is refused before any row is added.
    const Class* only = className.empty() ? nullptr : &SchemaClass(call, className);
    const bool all = call.Flag(u"All", false);
    ObjectLister lister(call, delta);
    for (const RowChange* change : delta.merging.Changes()) {
        lister.List(*change, only, all);
    }
}

}  // namespace

void AddDeltas(ObjectStore& store) {
    std::shared_ptr<DeltaRegistry> registry;
    store.Inspect([&](StoreContext& context) {
        registry = std::make_shared<DeltaRegistry>(context.schema, context.storage);
    });
    // The observer and the procedures share ownership of the registry, so it lives on after this
    // function returns, for as long as one of them is held.
    store.AddObserver(
        [registry](const Transaction& where, const std::vector<const RowChange*>& changes) {
            registry->Hear(where, changes);
        });
    const auto with = [registry](DeltaProcedure run) {
        return [registry, run](ProcedureCall& call) { run(call, *registry); };
    };
    const std::vector<KCString> named = {u"TrnName", u"DeltaName"};
    const std::vector<KCString> merger = {u"MergerID"};
    // An entry gives the name, the parameter names, the result columns and the function to run.
    // The columns must match what the function passes to AddRow in number and order; procedures
    // that add no rows declare none.
    ProcedureTable& table = store.Procedures();
    table.Add({u"CreateDelta", named, {}, with(CreateDelta)});
    table.Add({u"DeleteDelta", named, {}, with(DeleteDelta)});
    table.Add({u"DeltaAddClass",
               {u"TrnName", u"DeltaName", u"ClassName", u"FilterCondition", u"MemberName"},
               {},
               with(DeltaAddClass)});
    table.Add({u"DeltaAddOper", {u"TrnName", u"DeltaName", u"OperName"}, {}, with(DeltaAddOper)});
    table.Add({u"DeltaStart", named, {}, with(DeltaStart)});
    table.Add({u"ListDeltas",
               {u"DatabaseName", u"DeltaName"},
               {TextColumn(u"deltaName"), TextColumn(u"baseTrnName"), TextColumn(u"operName"),
                TextColumn(u"className"), TextColumn(u"filterCondition"), TextColumn(u"fieldName")},
               with(ListDeltas)});
    table.Add({u"DeltaMergerBegin",
               named,
               {NumberColumn(u"MergerID"), TextColumn(u"ReadTrnName")},
               with(DeltaMergerBegin)});
    table.Add(
        {u"DeltaMergerListOpers", merger, {TextColumn(u"operName")}, with(DeltaMergerListOpers)});
    table.Add({u"DeltaMergerListObjs",
               {u"MergerID", u"ClassName", u"All"},
               {NumberColumn(u"objID"), TextColumn(u"className"), NumberColumn(u"status"),
                NumberColumn(u"pk_OldTypeUniqueNo"), TextColumn(u"pk_OldValue"),
                NumberColumn(u"pk_NewTypeUniqueNo"), TextColumn(u"pk_NewValue"),
                TextColumn(u"mbr_MemberName"), NumberColumn(u"mbr_TypeUniqueNo"),
                FlagColumn(u"mbr_OldIsNull"), TextColumn(u"mbr_OldValue"),
                FlagColumn(u"mbr_NewIsNull"), TextColumn(u"mbr_NewValue")},
               with(DeltaMergerListObjs)});
    table.Add({u"DeltaMergerTruncate", merger, {}, with(DeltaMergerTruncate)});
    table.Add({u"DeltaMergerEnd", merger, {}, with(DeltaMergerEnd)});
}

}  // namespace standin::store
