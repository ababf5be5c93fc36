// StoreLayout: where the object store keeps each class in SQLite.
//
// Every class hierarchy has one table, named after its root ("h:Party"),
// that holds every object of the hierarchy: its record id ("id"), its
// class's id ("cls") and one column per field of every class of the
// hierarchy, named "Class.field".  An object is one row, so a change of an
// object is one row's change with its before-image.  Every class has a view
// ("c:Customer") over its hierarchy's table that shows the objects of the
// class and its descendants, with the id, the class id and the fields the
// class has (its own and inherited) under their own names: a query on a
// class includes its descendants.
//
// All names are written quoted; they come from the schema, never from a
// client's text.
#ifndef TOOLS_VANTREL_STANDIN_STORE_STORELAYOUT_H_
#define TOOLS_VANTREL_STANDIN_STORE_STORELAYOUT_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Schema.h"

namespace standin::store {

class SqliteDatabase;

// A name as an SQLite identifier: in double quotes, inner quotes doubled.
std::string QuoteName(std::string_view name);

class StoreLayout {
  public:
    // One hierarchy's table: column 0 is the id, column 1 the class id, and
    // column i + 2 the field fields[i].
    struct Table {
        const Class* root = nullptr;
        std::string name;
        std::vector<const Field*> fields;
    };

    explicit StoreLayout(const Schema& schema);

    const std::vector<Table>& Tables() const { return tables_; }
    // The table of a class's hierarchy.
    const Table& TableOf(const Class& cls) const;
    // The index of a table by its name as SQLite gives it, or -1.
    int TableIndex(std::string_view name) const;
    int TableIndex(const Class& cls) const;

    // Quoted names for statements.
    std::string TableName(const Class& cls) const;
    std::string ViewName(const Class& cls) const;
    // The column of a field in its hierarchy's table.
    std::string ColumnName(const Field& field) const;
    // The field's position among its table's columns (from 2).
    int ColumnIndex(const Field& field) const;
    // The class's id and its descendants' ids, joined by commas.
    std::string FamilyIds(const Class& cls) const;
    // The fields a class shows: its own, then its ancestors', a field
    // hiding an ancestor's field of the same name.
    static std::vector<const Field*> VisibleFields(const Class& cls);

    // The tables (when `createTables`), their indexes, the views and the
    // triggers that refuse a unique index's values taken.  The views and
    // triggers are temporary: a file keeps only the tables and indexes.
    void Create(SqliteDatabase& db, bool createTables) const;
    // A text that changes whenever the tables would: what a store file was
    // made with.
    std::string Fingerprint() const;

  private:
    // The triggers of the unique index at `position` of `member`'s global
    // indexes, whose columns are `columns`.
    void CreateUniqueTriggers(SqliteDatabase& db, const Table& table, const Class& member,
                              std::size_t position, const std::string& indexName,
                              const std::vector<std::string>& columns) const;

    const Schema& schema_;
    std::vector<Table> tables_;
    std::map<const Class*, int> tableOf_;
};

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_STORELAYOUT_H_
