/*
 * Turns a row number into column values and packs a whole result of such rows into one block of
 * bytes. ValueOf fixes what a row holds; Make encodes the rows with WriteRow, drops the frame
 * header and lays them end to end, so that WriteRows can later copy a window out by offset. This
 * rests on all rows having the same encoded length, which Make measures on row 0.
 */
#include "GeneratedRows.h"

#include <cstdio>
#include <cstring>

#include "KCValues.h"
#include "ServerFrames.h"

namespace standin {

namespace {

// 2024-01-01 00:00:00 UTC in seconds since 1970.
constexpr LONG kFirstStamp = 1704067200;

// Ten zero-padded digits hold the largest 32-bit index, 4294967295, so the text is 4 + 10 + 18 =
// 32 characters for any row. Row 7 gives "row-0000000007-abcdefghijklmnopq".
KCString LabelOf(DWORD index) {
    char text[40];
    std::snprintf(text, sizeof text, "row-%010lu-abcdefghijklmnopq",
                  static_cast<unsigned long>(index));
    return KCString::FromUTF8(text);
}

SQLValue ValueOf(SQLValueI::Kind kind, DWORD index) {
    switch (kind) {
        case SQLValueI::BOOL:
            return SQLValue(index % 2 == 1);
        case SQLValueI::INT:
            return SQLValue(static_cast<int>(index));
        case SQLValueI::LONG:
            return SQLValue::Of<SQLValueI::LONG>(static_cast<LONG>(index));
        case SQLValueI::KCDURATION:
            return SQLValue::Of<SQLValueI::KCDURATION>(static_cast<LONG>(index));
        case SQLValueI::INT64:
            return SQLValue(static_cast<std::int64_t>(index));
        case SQLValueI::UINT:
            return SQLValue(static_cast<unsigned int>(index));
        case SQLValueI::ULONG:
            return SQLValue::Of<SQLValueI::ULONG>(index);
        case SQLValueI::UINT64:
            return SQLValue(static_cast<std::uint64_t>(index));
        case SQLValueI::DOUBLE:
            // Quarters have an exact binary form, so row 3 is exactly 0.75 and can be compared
            // without a tolerance.
            return SQLValue(index / 4.0);
        case SQLValueI::KCDOUBLE:
            return SQLValue::Of<SQLValueI::KCDOUBLE>(KCDouble(index / 4.0));
        case SQLValueI::KCSTRING:
            return SQLValue(LabelOf(index));
        case SQLValueI::KCDATETIME:
            return SQLValue(KCDateTime(kFirstStamp + static_cast<LONG>(index)));
        default:
            return SQLValue(kind);
    }
}

}  // namespace

// Must accept the same kinds as the cases of ValueOf: a kind accepted here without a case there
// would get the default branch's value, which does not depend on the row.
bool GeneratedRows::CanGenerate(SQLValueI::Kind kind) {
    switch (kind) {
        case SQLValueI::BOOL:
        case SQLValueI::INT:
        case SQLValueI::LONG:
        case SQLValueI::KCDURATION:
        case SQLValueI::INT64:
        case SQLValueI::UINT:
        case SQLValueI::ULONG:
        case SQLValueI::UINT64:
        case SQLValueI::DOUBLE:
        case SQLValueI::KCDOUBLE:
        case SQLValueI::KCSTRING:
        case SQLValueI::KCDATETIME:
            return true;
        default:
            return false;
    }
}

Row GeneratedRows::RowOf(const std::vector<Column>& columns, DWORD index) {
    Row row;
    row.reserve(columns.size());
    for (const Column& column : columns) {
        row.push_back(ValueOf(column.kind, index));
    }
    return row;
}

std::shared_ptr<const GeneratedRows> GeneratedRows::Make(const std::vector<Column>& columns,
                                                         DWORD count, std::string* why) {
    auto refuse = [why](std::string reason) {
        if (why != nullptr) {
            *why = std::move(reason);
        }
        return nullptr;
    };
    if (columns.empty()) {
        return refuse("generated rows want columns");
    }
    for (const Column& column : columns) {
        if (!CanGenerate(column.kind)) {
            return refuse("no generated values for the kind of column \"" + column.name.AsUTF8() +
                          "\"");
        }
    }
    std::shared_ptr<GeneratedRows> made(new GeneratedRows());
    SQLSocketBuffer frame(kFrameSize, 0);
    // Row 0 is encoded first to learn the row length, so that the size check comes before the
    // block is allocated.
    WriteRow(frame, RowOf(columns, 0));
    made->rowBytes_ = frame.Length() - KCSocketBuffer::kHeaderSize;
    // Dividing the limit avoids a product that could overflow. With rows of 100 bytes, 1073741824
    // / 100 allows 10737418 rows.
    if (count > kMaxBytes / made->rowBytes_) {
        return refuse("generated rows would take more than " + std::to_string(kMaxBytes >> 20) +
                      " MiB");
    }
    made->count_ = count;
    made->bytes_.resize(made->rowBytes_ * count);
    unsigned char* at = made->bytes_.data();
    for (DWORD i = 0; i < count; ++i) {
        frame.Reset();
        WriteRow(frame, RowOf(columns, i));
        std::memcpy(at, frame.Data() + KCSocketBuffer::kHeaderSize, made->rowBytes_);
        at += made->rowBytes_;
    }
    return made;
}

void GeneratedRows::WriteRows(SQLSocketBuffer& frame, DWORD first, DWORD count) const {
    // There is no range check here: the caller keeps first + count within Count(), as a window
    // clipped to the row count does.
    frame.Write(bytes_.data() + first * rowBytes_, count * rowBytes_);
}

}  // namespace standin
