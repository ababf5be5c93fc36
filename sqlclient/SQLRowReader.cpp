#include "SQLRowReader.h"

#include "SQLCLIDefinitions.h"

SQLRowReader::SQLRowReader(const KCPointerVector<SQLColumnI*>& columns) {
    columns_.reserve(columns.size());
    for (SQLColumnI* column : columns) {
        SQLBindableValue& value = static_cast<SQLCLIColumn*>(column)->MutableValue();
        columns_.push_back({&value, sqlvalue_detail::UnstreamerOf(value.GetKind())});
    }
}
