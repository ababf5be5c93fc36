/*
 * Derives the SQLite names and positions of a schema's classes and fields, and writes the DDL for
 * them. The constructor fixes the tables and the order of their fields once; naming, column
 * numbering, the fingerprint and Create all read that same order, so they must change together.
 * Create then runs statements on the connection it is given, going table by table and, within a
 * table, class by class. Its temporary triggers call the SQL function standin_unique_taken, which
 * the connection has to provide before rows are written.
 */
#include "StoreLayout.h"

#include <set>

#include "Cell.h"
#include "Sqlite.h"

namespace standin::store {

namespace {

std::string Joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string joined;
    for (const std::string& part : parts) {
        joined += (joined.empty() ? "" : separator) + part;
    }
    return joined;
}

std::string Utf8(const KCString& text) {
    return text.AsUTF8();
}

}  // namespace

// Walks from the class up to its root, so the nearest declaration of a name is met first and any
// later one counts as hidden. The view in Create relies on this to avoid two columns of one name.
std::vector<const Field*> StoreLayout::VisibleFields(const Class& cls) {
    std::vector<const Field*> visible;
    for (const Class* at = &cls; at != nullptr; at = at->parent) {
        for (const Field& field : at->fields) {
            bool hidden = false;
            for (const Field* shown : visible) {
                hidden = hidden || SameName(shown->name, field.name);
            }
            if (!hidden) {
                visible.push_back(&field);
            }
        }
    }
    return visible;
}

// For example, a"b becomes "a""b", with the outer quotes included.
std::string QuoteName(std::string_view name) {
    std::string quoted = "\"";
    for (const char c : name) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

// Keeps pointers into the schema's classes and their field lists, so the schema must outlive the
// layout and those lists must not be changed or moved.
StoreLayout::StoreLayout(const Schema& schema) : schema_(schema) {
    for (const auto& cls : schema.classes) {
        if (cls->parent != nullptr) {
            continue;
        }
        Table table;
        table.root = cls.get();
        table.name = "h:" + Utf8(cls->name);
        for (const Class* member : schema.Family(*cls)) {
            for (const Field& field : member->fields) {
                table.fields.push_back(&field);
            }
            // The table is pushed only after this loop, so the current size is already the index
            // it will get.
            tableOf_[member] = static_cast<int>(tables_.size());
        }
        tables_.push_back(std::move(table));
    }
}

const StoreLayout::Table& StoreLayout::TableOf(const Class& cls) const {
    return tables_[static_cast<std::size_t>(TableIndex(cls))];
}

// Throws std::out_of_range for a class that is not part of this schema.
int StoreLayout::TableIndex(const Class& cls) const {
    return tableOf_.at(&cls);
}

// Takes the bare name, such as h:Party, not the quoted form that TableName returns.
int StoreLayout::TableIndex(std::string_view name) const {
    for (std::size_t i = 0; i < tables_.size(); ++i) {
        if (tables_[i].name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string StoreLayout::TableName(const Class& cls) const {
    return QuoteName(TableOf(cls).name);
}

std::string StoreLayout::ViewName(const Class& cls) const {
    return QuoteName("c:" + Utf8(cls.name));
}

// The owner's name keeps fields of the same name apart when several classes of one hierarchy
// declare them.
std::string StoreLayout::ColumnName(const Field& field) const {
    return QuoteName(Utf8(field.owner->name) + "." + Utf8(field.name));
}

// Fields are matched by address, so a copy of a Field yields -1 even if its name is the same.
int StoreLayout::ColumnIndex(const Field& field) const {
    const Table& table = TableOf(*field.owner);
    for (std::size_t i = 0; i < table.fields.size(); ++i) {
        if (table.fields[i] == &field) {
            // Skips id and cls: fields[0] is column 2, fields[3] column 5.
            return static_cast<int>(i) + 2;
        }
    }
    return -1;
}

std::string StoreLayout::FamilyIds(const Class& cls) const {
    std::string ids;
    for (const Class* member : schema_.Family(cls)) {
        ids += (ids.empty() ? "" : ",") + std::to_string(member->id);
    }
    return ids;
}

// Fields appear in column order, so merely reordering them changes the text; that matters because
// columns are also addressed by position.
std::string StoreLayout::Fingerprint() const {
    std::string print;
    for (const Table& table : tables_) {
        print += table.name + "(";
        for (const Field* field : table.fields) {
            print += Utf8(field->owner->name) + "." + Utf8(field->name) + ":" +
                     StorageType(field->type->kind) + ",";
        }
        print += ")";
    }
    return print;
}

// A write that would give a unique index's values to a second object is
// refused before SQLite's own check, which would name only the table and
// columns: standin_unique_taken names the object, its class, the fields,
// the values and the object that holds them.
void StoreLayout::CreateUniqueTriggers(SqliteDatabase& db, const Table& table, const Class& member,
                                       std::size_t position, const std::string& indexName,
                                       const std::vector<std::string>& columns) const {
    const std::string family = "cls IN (" + FamilyIds(member) + ")";
    std::string same;
    std::string values;
    for (const std::string& column : columns) {
        // A null equals nothing in SQL, so rows with a null in an indexed column never clash here,
        // just as in SQLite's unique indexes.
        same += " AND held." + column + " = NEW." + column;
        values += ", NEW." + column;
    }
    // Leaving out NEW.id lets an object be rewritten with its own values. The fixed order makes
    // the two subqueries below, for the holder's id and its class, pick the same row. An insert
    // must give its id explicitly, since SQLite leaves NEW.id undefined in a BEFORE INSERT trigger
    // otherwise.
    const std::string holder = " FROM main." + QuoteName(table.name) + " AS held WHERE held." +
                               family + same + " AND held.id <> NEW.id ORDER BY held.id LIMIT 1";
    // The first pass makes the insert trigger, the second the update trigger, which fires only
    // when a statement sets one of the index's columns. The pass number also goes to the function,
    // as 0 or 1.
    for (int update = 0; update < 2; ++update) {
        const std::string event =
            update == 0 ? std::string("INSERT") : "UPDATE OF " + Joined(columns, ", ");
        db.Exec("CREATE TEMP TRIGGER " +
                QuoteName(indexName + (update == 0 ? "/new" : "/changed")) + " BEFORE " + event +
                " ON main." + QuoteName(table.name) + " FOR EACH ROW WHEN NEW." + family +
                " AND EXISTS (SELECT 1" + holder + ") BEGIN SELECT standin_unique_taken(" +
                std::to_string(member.id) + ", " + std::to_string(position) +
                ", NEW.id, NEW.cls, " + std::to_string(update) + ", (SELECT held.id" + holder +
                "), (SELECT held.cls" + holder + ")" + values + "); END");
    }
}

// Has to run on every new connection, with createTables false for a file that already has its
// tables, because temporary views and triggers vanish when the connection closes.
void StoreLayout::Create(SqliteDatabase& db, bool createTables) const {
    for (const Table& table : tables_) {
        const std::string name = QuoteName(table.name);
        if (createTables) {
            // The columns must follow table.fields exactly, as ColumnIndex counts on it. Being an
            // INTEGER PRIMARY KEY, id is the rowid itself.
            std::string columns = "id INTEGER PRIMARY KEY, cls INTEGER NOT NULL";
            for (const Field* field : table.fields) {
                columns += ", " + ColumnName(*field) + " " + StorageType(field->type->kind);
            }
            db.Exec("CREATE TABLE " + name + " (" + columns + ")");
            db.Exec("CREATE INDEX " + QuoteName(table.name + "/cls") + " ON " + name + " (cls)");
            for (const Field* field : table.fields) {
                // Without this index, finding the objects that refer to a given one would scan the
                // whole hierarchy's table.
                if (field->IsReference()) {
                    db.Exec("CREATE INDEX " +
                            QuoteName(table.name + "/" + Utf8(field->owner->name) + "." +
                                      Utf8(field->name)) +
                            " ON " + name + " (" + ColumnName(*field) + ")");
                }
            }
        }
        for (const Class* member : schema_.Family(*table.root)) {
            for (std::size_t position = 0; position < member->globalIndexes.size(); ++position) {
                const GlobalIndex& index = member->globalIndexes[position];
                if (!index.unique || !index.extends.empty() || index.fields.empty()) {
                    continue;
                }
                std::vector<std::string> columns;
                for (const IndexField& indexField : index.fields) {
                    const Field* field = member->FindField(indexField.name);
                    if (field == nullptr) {
                        // One unknown field drops the whole index: a unique index on (a, b) cut
                        // down to (a) would refuse rows that differ only in b.
                        columns.clear();
                        break;
                    }
                    columns.push_back(ColumnName(*field));
                }
                if (columns.empty()) {
                    continue;
                }
                const std::string indexName =
                    table.name + "/" + Utf8(member->name) + "." + Utf8(index.name);
                if (createTables) {
                    // The condition limits uniqueness to the class and its descendants; other
                    // classes sharing the table may repeat the values.
                    db.Exec("CREATE UNIQUE INDEX " + QuoteName(indexName) + " ON " + name + " (" +
                            Joined(columns, ", ") + ") WHERE cls IN (" + FamilyIds(*member) + ")");
                }
                CreateUniqueTriggers(db, table, *member, position, indexName, columns);
            }
            std::string columns = "id, cls";
            for (const Field* field : VisibleFields(*member)) {
                columns += ", " + ColumnName(*field) + " AS " + QuoteName(Utf8(field->name));
            }
            db.Exec("CREATE TEMP VIEW " + ViewName(*member) + " AS SELECT " + columns +
                    " FROM main." + name + " WHERE cls IN (" + FamilyIds(*member) + ")");
        }
    }
}

}  // namespace standin::store
