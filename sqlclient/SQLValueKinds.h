// The wire half of the per-kind tables, for the field encoders of
// SQLWire.cpp.  Internal to the SQL client.
#ifndef SQLCLIENT_SQLVALUEKINDS_H_
#define SQLCLIENT_SQLVALUEKINDS_H_

#include "SQLSocketBuffer.h"
#include "SQLValue.h"

namespace sqlvalue_detail {

// The value of the value's current kind, through its value address, so that
// a bound value is read straight into the caller's variable.
void StreamByKind(SQLSocketBuffer& buffer, const SQLValueI& value);
void UnstreamByKind(SQLSocketBuffer& buffer, SQLValueI& value);
// The same into the storage at `at`, which holds a value of `kind`.
void UnstreamKindAt(SQLSocketBuffer& buffer, SQLValueI::Kind kind, void* at);
// The function that UnstreamKindAt calls for `kind`, for a reader that
// reads many values of one kind.
using Unstreamer = void (*)(SQLSocketBuffer& buffer, void* at);
Unstreamer UnstreamerOf(SQLValueI::Kind kind);
// Reads past a value of one kind, keeping nothing; a value that its kind's
// reading refuses fails the buffer here too.
using Skipper = void (*)(SQLSocketBuffer& buffer);
Skipper SkipperOf(SQLValueI::Kind kind);

}  // namespace sqlvalue_detail

#endif  // SQLCLIENT_SQLVALUEKINDS_H_
