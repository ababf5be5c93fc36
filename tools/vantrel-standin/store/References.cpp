/*
 * Guards references between objects from both ends by probing the database. One check refuses a
 * written reference whose target is not there; the other refuses to delete an object that a
 * required field still refers to. Both throw StoreFailure at the first offence found, and return
 * quietly otherwise.
 */
#include "References.h"

#include <sqlite3.h>

#include <string>

#include "Cell.h"
#include "StoreFailure.h"

namespace standin::store {

const Class* ClassOfChange(const Schema& schema, const RowChange& change) {
    // A deleted row has its values in the before image only. Cell 1 of an image is the class id; a
    // short image, a cell that is no integer or an unknown id gives null.
    const std::vector<Cell>& image =
        change.kind == ChangeKind::kDelete ? change.before : change.after;
    const auto* classId = image.size() > 1 ? std::get_if<std::int64_t>(&image[1]) : nullptr;
    return classId != nullptr ? schema.FindClass(static_cast<LONG>(*classId)) : nullptr;
}

// Needs a change with an after image, so an insert or an update.
void RefuseDanglingReferences(const Schema& schema, Storage& storage, const RowChange& change,
                              const Class& cls) {
    const StoreLayout& layout = storage.Layout();
    const StoreLayout::Table& table = layout.Tables()[static_cast<std::size_t>(change.table)];
    for (std::size_t i = 0; i < table.fields.size(); ++i) {
        const Field& field = *table.fields[i];
        const Class* target = schema.FindClass(field.refClass);
        // The table's own fields start at cell 2, so field 0 is in cell 2 and field 3 in cell 5.
        const Cell& now = change.after[i + 2];
        // A reference that an update leaves as it was is not probed again, so an object can still
        // be changed in its other fields when an old reference leads nowhere.
        if (target == nullptr || IsNullCell(now) ||
            (change.kind == ChangeKind::kUpdate && change.before[i + 2] == now)) {
            continue;
        }
        sqlite3_stmt* probe =
            storage.Db().Cached("SELECT 1 FROM " + layout.ViewName(*target) + " WHERE id = ?1");
        // The cached statement is used again for later probes, so it must be reset on every way
        // out, including the throw below.
        ResetOnExit reset(probe);
        BindCell(probe, 1, now);
        if (!StepRow(storage.Db().handle(), probe)) {
            Fail(kErrorNoSuchObject, cls.name.AsUTF8() + " " + std::to_string(change.id) +
                                         ": the field " + field.name.AsUTF8() + " refers to " +
                                         DescribeCell(now) + ", which is no " +
                                         target->name.AsUTF8() + " here");
        }
    }
}

// An object database keeps its required references whole: an object that
// one leads to is not deleted while the referring object is there, so that
// nothing is left pointing at nothing.
void RefuseReferred(const Schema& schema, Storage& storage, const Class& cls, std::int64_t id) {
    const StoreLayout& layout = storage.Layout();
    for (const auto& referring : schema.classes) {
        for (const Field& field : referring->fields) {
            const Class* target = field.required ? schema.FindClass(field.refClass) : nullptr;
            // A field that refers to an ancestor can hold this object too: with a field of class A
            // and B descending from A, deleting a B must look at that field.
            if (target == nullptr || !cls.IsOrDescendsFrom(*target)) {
                continue;
            }
            // The lowest id is taken, so the refusal names the same object each time while the
            // data is unchanged.
            sqlite3_stmt* probe = storage.Db().Cached(
                "SELECT id, cls FROM " + layout.TableName(*referring) + " WHERE " +
                layout.ColumnName(field) + " = ?1 ORDER BY id LIMIT 1");
            ResetOnExit reset(probe);
            BindCell(probe, 1, Cell(id));
            if (!StepRow(storage.Db().handle(), probe)) {
                continue;
            }
            // The row's own class is named, as it can differ from the class that declares the
            // field; that one serves when the id is unknown.
            const Class* holder =
                schema.FindClass(static_cast<LONG>(sqlite3_column_int64(probe, 1)));
            Fail(kErrorConstraint,
                 cls.name.AsUTF8() + " " + std::to_string(id) +
                     " is not deleted: the required field " + field.name.AsUTF8() + " of " +
                     (holder != nullptr ? holder->name : referring->name).AsUTF8() + " " +
                     std::to_string(sqlite3_column_int64(probe, 0)) + " refers to it");
        }
    }
}

}  // namespace standin::store
