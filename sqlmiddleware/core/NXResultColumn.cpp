/*
 * The constructors look a column up once, and the readers then fetch its value at each row through
 * Value(), which folds a missing column and a null value into one null pointer. Each reader turns
 * that pointer into its own default or converts the value through nxsqlvalue. A plain pointer to
 * the cursor's column is all that is kept, so the column must outlive the reader.
 */
#include "core/NXResultColumn.h"

#include "core/NXSqlValueRead.h"

NXResultColumn::NXResultColumn(const SQLCursorI& cursor, const KCString& name)
    : column_(cursor.FindCol(name)) {}

NXResultColumn::NXResultColumn(const SQLCursorI& cursor, std::size_t position)
    : column_(position < cursor.GetColumns().size() ? cursor.GetColumns()[position] : nullptr) {}

const SQLValueI* NXResultColumn::Value() const {
    if (column_ == nullptr || column_->GetValue().IsNull()) {
        return nullptr;
    }
    return &column_->GetValue();
}

KCString NXResultColumn::Text() const {
    const SQLValueI* value = Value();
    return value != nullptr ? nxsqlvalue::TextOf(*value) : KCString();
}

LONG NXResultColumn::Long() const {
    const SQLValueI* value = Value();
    return value != nullptr ? static_cast<LONG>(nxsqlvalue::IntegerOf(*value)) : 0;
}

ULONG NXResultColumn::ULong() const {
    return static_cast<ULONG>(Long());
}

// Tests all 64 bits, so 4294967296 is true although Long() cuts it to 0; a double of 0.5 is cut to
// 0 first and is false.
bool NXResultColumn::Bool() const {
    const SQLValueI* value = Value();
    return value != nullptr && nxsqlvalue::IntegerOf(*value) != 0;
}

KCDateTime NXResultColumn::DateTime(const KCTimeZone& zone) const {
    const SQLValueI* value = Value();
    if (value == nullptr) {
        return KCDateTime::minimum;
    }
    // IntegerOf would give the packed 64 bits here, whose low half is the time alone.
    if (value->GetKind() == SQLValueI::KCDATETIMEEX) {
        return nxsqlvalue::Held<SQLValueI::KCDATETIMEEX>(*value).AsKCDateTime(zone);
    }
    return KCDateTime::FromRaw(static_cast<LONG>(nxsqlvalue::IntegerOf(*value)));
}

bool NXAllFound(std::initializer_list<const NXResultColumn*> columns) {
    for (const NXResultColumn* column : columns) {
        if (!column->Found()) {
            return false;
        }
    }
    return true;
}
