#include "ServerFrames.h"

#include <algorithm>
#include <cstring>

#include "SQLCLIDefinitions.h"
#include "SQLCLIError.h"
#include "SQLWire.h"

namespace standin {

namespace {

// An unset error becomes a null pointer, which is how "no error" is streamed. Nested errors are
// converted by recursion, in their order.
SQLErrorPtr ToSQLError(const Error& error) {
    if (!error.IsSet()) {
        return SQLErrorPtr();
    }
    SQLErrorPtr result(
        new SQLCLIError(error.code, error.text, static_cast<SQLErrorI::Severity>(error.severity)));
    for (const Error& nested : error.nested) {
        result->GetTrnErrors().push_back(ToSQLError(nested));
    }
    return result;
}

bool RowFits(const std::vector<Column>& columns, const Row& row) {
    if (row.size() != columns.size()) {
        return false;
    }
    for (std::size_t i = 0; i < row.size(); ++i) {
        // A null passes whatever its kind; other values must match exactly, as no conversion takes
        // place.
        if (!row[i].IsNull() && row[i].GetKind() != columns[i].kind) {
            return false;
        }
    }
    return true;
}

// Writes the length into bytes 4 to 7, lowest byte first: 1016 becomes F8 03 00 00. The frame must
// already have those bytes.
void WriteLength(FrameBytes& frame, std::size_t length) {
    for (int i = 0; i < 4; ++i) {
        frame[4 + i] = static_cast<unsigned char>(length >> (8 * i));
    }
}

}  // namespace

FrameBytes BytesOf(const KCSocketBuffer& frame) {
    return FrameBytes(frame.Data(), frame.Data() + frame.Length());
}

void WriteError(SQLSocketBuffer& frame, const Error& error) {
    frame << ToSQLError(error);
}

void WriteColumns(SQLSocketBuffer& frame, const std::vector<Column>& columns) {
    frame << static_cast<ULONG>(columns.size());
    for (const Column& column : columns) {
        const SQLCLIColumnDef definition(column.name, column.kind, column.flags);
        frame << static_cast<const SQLColumnDefI*>(&definition);
    }
}

void WriteRow(SQLSocketBuffer& frame, const Row& row) {
    for (const SQLValue& value : row) {
        StreamSQLValueWoKind(frame, value);
    }
}

// True for no rows at all.
bool RowsFit(const std::vector<Column>& columns, const std::vector<Row>& rows) {
    return std::all_of(rows.begin(), rows.end(),
                       [&](const Row& row) { return RowFits(columns, row); });
}

FrameBytes NotificationFrame(int version, std::optional<DWORD> number,
                             const Notification& notification) {
    SQLSocketBuffer frame(kFrameSize, static_cast<ULONG>(version));
    frame << true;
    // Without a number the field is left out altogether, not sent as zero, so the reader must know
    // the session's mode.
    if (number) {
        frame << static_cast<ULONG>(*number);
    }
    frame << static_cast<LONG>(notification.id) << static_cast<ULONG>(notification.values.size());
    for (const SQLValue& value : notification.values) {
        StreamSQLValueWiKind(frame, value);
    }
    return BytesOf(frame);
}

FrameBytes MalformedForm(MalformedFrame form, const FrameBytes& reply) {
    FrameBytes frame = reply;
    // With no reply to spoil, a bare header is made up: the magic, its own length and zeros for
    // the rest.
    if (frame.size() < KCSocketBuffer::kHeaderSize) {
        frame.assign(KCSocketBuffer::kMagic, KCSocketBuffer::kMagic + 4);
        frame.resize(KCSocketBuffer::kHeaderSize);
        WriteLength(frame, frame.size());
    }
    switch (form) {
        case MalformedFrame::kBadMagic:
            std::memcpy(frame.data(), "KCSX", 4);
            break;
        case MalformedFrame::kBadLength:
            frame.resize(KCSocketBuffer::kHeaderSize);
            // Claims 4 bytes, fewer than the header itself takes.
            WriteLength(frame, 4);
            break;
        case MalformedFrame::kTruncated: {
            const std::size_t payload = frame.size() - KCSocketBuffer::kHeaderSize;
            frame.resize(KCSocketBuffer::kHeaderSize + payload / 2);
            // The length is corrected to the shortened size, so the frame arrives complete but its
            // fields break off: a payload of 101 bytes keeps 50. A bare header has nothing to cut
            // and stays as it is.
            WriteLength(frame, frame.size());
            break;
        }
    }
    return frame;
}

}  // namespace standin
