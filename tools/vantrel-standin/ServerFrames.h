// The server's half of the frames: replies' fields that the stand-in builds
// from its own reply model, notification frames and the malformed frames of
// the fault hooks.  The field encodings themselves are the SQL client's
// (SQLWire.h); nothing here encodes a field a second time.
#ifndef TOOLS_VANTREL_STANDIN_SERVERFRAMES_H_
#define TOOLS_VANTREL_STANDIN_SERVERFRAMES_H_

#include <optional>
#include <vector>

#include "FaultHooks.h"
#include "Outbox.h"
#include "SQLSocketBuffer.h"
#include "StandinTypes.h"
#include "WinTypes.h"

namespace standin {

// Initial size of the stand-in's frames.
inline constexpr std::size_t kFrameSize = 1016;

// The frame as it goes on the wire, header included.
FrameBytes BytesOf(const KCSocketBuffer& frame);

// An error field; code 0 writes "no error".
void WriteError(SQLSocketBuffer& frame, const Error& error);
// Column fields (name, kind and, from version 5, flags), after their count.
void WriteColumns(SQLSocketBuffer& frame, const std::vector<Column>& columns);
// True when every row has one value for each column, each null or of its
// column's kind: what a reader of values without kind relies on.
bool RowsFit(const std::vector<Column>& columns, const std::vector<Row>& rows);
// One row of values without kind; the row must fit (RowsFit).
void WriteRow(SQLSocketBuffer& frame, const Row& row);

// A notification: the prefix true, the sequence number in reconnect mode,
// the id, the count and the values with kind.
FrameBytes NotificationFrame(int version, std::optional<DWORD> number,
                             const Notification& notification);

// `reply` (a whole frame, or empty when the message has no reply) spoiled in
// the given way.
FrameBytes MalformedForm(MalformedFrame form, const FrameBytes& reply);

}  // namespace standin

#endif  // TOOLS_VANTREL_STANDIN_SERVERFRAMES_H_
