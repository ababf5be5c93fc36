/*
 * Resolves each column's value and decoders once from its kind, then lets a window be walked with
 * the skippers alone, which store nothing in the columns.
 */
#include "SQLRowReader.h"

#include "SQLCLIDefinitions.h"

SQLRowReader::SQLRowReader(const KCPointerVector<SQLColumnI*>& columns) {
    columns_.reserve(columns.size());
    for (SQLColumnI* column : columns) {
        SQLBindableValue& value = static_cast<SQLCLIColumn*>(column)->MutableValue();
        columns_.push_back({&value, sqlvalue_detail::UnstreamerOf(value.GetKind()),
                            sqlvalue_detail::SkipperOf(value.GetKind())});
    }
}

bool SQLRowReader::FillFrame(SQLSocketBuffer& frame, ULONG count) const {
    const std::size_t start = frame.Position();
    for (ULONG row = 0; row < count && frame.ok(); ++row) {
        for (const Column& column : columns_) {
            bool null = false;
            frame >> null;
            if (!null) {
                column.skip(frame);
            }
        }
    }
    if (!frame.ok()) {
        return false;
    }
    const bool filled = frame.Remaining() == 0;
    // Rewinding lets Read start at the first row; a frame that failed above keeps the position
    // where it stopped.
    frame.SetPosition(start);
    return filled;
}
