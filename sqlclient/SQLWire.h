// The composite fields that the SQL client exchanges with the server's SQL
// service: values with and without their kind, errors, parameter and column
// definitions, parameters, columns and the format context.  Both halves are
// here: the client's readers and the server's writers (which the server
// stand-in uses).  Fields whose form changes with the peer's protocol version
// read it from the frame (SQLSocketBuffer::GetPeerVersion).
//
// Nothing read is trusted.  A kind code outside 0 to 18, a count larger than
// what is left of the frame could hold, or errors nested deeper than
// kMaxErrorDepth fail the frame (KCSocketBuffer::Fail), exactly as a read
// past its end does; a reader that meets a failed frame makes nothing (a
// null pointer, an unchanged value).  The caller checks ok() once after a
// message and reports a failed frame as a communication error.
#ifndef SQLCLIENT_SQLWIRE_H_
#define SQLCLIENT_SQLWIRE_H_

#include <cstddef>

#include "KCContainers.h"
#include "SQLClient.h"
#include "SQLSocketBuffer.h"

class KCFormatContext;

namespace sqlwire {

// How deep errors may nest inside one error field.
inline constexpr int kMaxErrorDepth = 16;

// Bits of the 16-bit word that leads a value with kind.
inline constexpr USHORT kNullKindBit = 0x8000;
inline constexpr USHORT kKindMask = 0x7FFF;

// The fewest bytes that one field of each kind takes, for checking a count
// against what is left of the frame before anything is allocated for it.
inline constexpr std::size_t kMinErrorBytes = 4;           // the code 0 alone
inline constexpr std::size_t kMinValueWiKindBytes = 2;     // a null kind word
inline constexpr std::size_t kMinDefinitionBytes = 4 + 2;  // empty name, kind

// The format context's head travels as two raw blocks; this is the first's.
inline constexpr std::size_t kHeadFirstBlock = 8;

// First protocol versions that carry a field.
inline constexpr ULONG kVersionSeverity = 3;
inline constexpr ULONG kVersionZoneTail = 4;
inline constexpr ULONG kVersionColumnFlags = 5;
// Peers up to this version know no severity 2.
inline constexpr ULONG kLastVersionWithoutGraveSeverity = 6;

// A statement's parameter that its client was given no value for: a null of
// no kind, the word 0x8000 alone on the wire.  The server's SQL service binds
// nothing to it, so that a statement that reads it is refused rather than
// run with a value that no one gave.
SQLValue NoValue();
bool IsNoValue(const SQLValueI& value);

// Reads a 32-bit unsigned count and checks that `count` fields of at least
// `minBytes` each fit in what is left of the frame; fails the frame and gives
// 0 when they cannot.
ULONG ReadCount(SQLSocketBuffer& buffer, std::size_t minBytes);

}  // namespace sqlwire

// Value with kind: a 16-bit word, the kind code in bits 0 to 14 and bit 15
// set when the value is null; the value follows only when not null.  The
// reader's target takes the kind read.
SQLSocketBuffer& StreamSQLValueWiKind(SQLSocketBuffer& buffer, const SQLValueI& value);
SQLSocketBuffer& UnstreamSQLValueWiKind(SQLSocketBuffer& buffer, SQLValue& value);

// Value without kind: a bool, true when null; the value follows only when not
// null, in the encoding of the kind the reader's target already has.
SQLSocketBuffer& StreamSQLValueWoKind(SQLSocketBuffer& buffer, const SQLValueI& value);
SQLSocketBuffer& UnstreamSQLValueWoKind(SQLSocketBuffer& buffer, SQLValueI& value);
// The same for a cursor's column, without virtual calls.
SQLSocketBuffer& UnstreamSQLValueWoKind(SQLSocketBuffer& buffer, SQLBindableValue& value);

// Error: the long code, 0 for no error (a null pointer); otherwise, from
// version 3, the char severity; the text; an unsigned count and that many
// nested errors of the same form.
SQLSocketBuffer& operator>>(SQLSocketBuffer& buffer, SQLErrorPtr& error);
SQLSocketBuffer& operator<<(SQLSocketBuffer& buffer, const SQLErrorPtr& error);

// Definitions, parameters and columns: the name and the unsigned short kind;
// column definitions and columns add, from version 5, the int flags.  Each
// reader makes a new object that the caller owns (null when the frame
// failed).  Parameters and columns are written by the writers of their
// definitions: no value follows on the wire.
SQLSocketBuffer& operator>>(SQLSocketBuffer& buffer, SQLParamDefI*& definition);
SQLSocketBuffer& operator>>(SQLSocketBuffer& buffer, SQLColumnDefI*& definition);
SQLSocketBuffer& operator>>(SQLSocketBuffer& buffer, SQLParamI*& parameter);
SQLSocketBuffer& operator>>(SQLSocketBuffer& buffer, SQLColumnI*& column);
SQLSocketBuffer& operator<<(SQLSocketBuffer& buffer, const SQLParamDefI* definition);
SQLSocketBuffer& operator<<(SQLSocketBuffer& buffer, const SQLColumnDefI* definition);

// Format context: its 68-byte head, the zone information in the layout of
// TIME_ZONE_INFORMATION (172 bytes), the zone's flag, three reserved chars
// and, from version 4, the zone's trailing text (64 units, 128 bytes).
SQLSocketBuffer& operator<<(SQLSocketBuffer& buffer, const KCFormatContext& context);
SQLSocketBuffer& operator>>(SQLSocketBuffer& buffer, KCFormatContext& context);

namespace sqlwire {

// Reads an unsigned count and that many fields into new objects appended to
// `items` (which the caller frees with KCDeleteAll).  Stops at the first
// failure; gives whether the frame is still sound.  Should an allocation
// fail, the objects it appended are freed before the exception leaves.
template <class T>
bool UnstreamList(SQLSocketBuffer& buffer, KCPointerVector<T*>& items, std::size_t minBytes) {
    ULONG count = ReadCount(buffer, minBytes);
    const std::size_t first = items.size();
    items.reserve(first + count);
    try {
        for (ULONG i = 0; i < count && buffer.ok(); ++i) {
            T* item = nullptr;
            buffer >> item;
            if (item != nullptr) {
                items.push_back(item);
            }
        }
    } catch (...) {
        for (T* const* item = items.begin() + first; item != items.end(); ++item) {
            delete *item;
        }
        items.erase(items.begin() + first, items.end());
        throw;
    }
    return buffer.ok();
}

// Frees the objects of a list read with UnstreamList when it goes.  Made
// right after the list, as a member, it frees them also when a later member
// or the constructor's body cannot be made.
template <class T>
class OwnedList {
  public:
    explicit OwnedList(KCPointerVector<T*>& items) : items_(items) {}
    ~OwnedList() { KCDeleteAll(items_, true); }
    OwnedList(const OwnedList&) = delete;
    OwnedList& operator=(const OwnedList&) = delete;

  private:
    KCPointerVector<T*>& items_;
};

// The values with kind of a notification: an unsigned count, then each value
// read into a new SQLValue appended to `values`.
bool UnstreamValueList(SQLSocketBuffer& buffer, KCPointerVector<SQLValueI*>& values);

}  // namespace sqlwire

#endif  // SQLCLIENT_SQLWIRE_H_
