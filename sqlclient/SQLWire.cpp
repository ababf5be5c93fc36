/*
 * Moves composite SQL fields between a socket buffer and client objects, in the form that the
 * peer's protocol version calls for. The stream operators are thin: readers go through the helpers
 * in sqlwire, which check a kind code, a count or a nesting depth before acting on it, and
 * non-null values pass their payload to the per-kind functions of sqlvalue_detail. A failed check
 * is recorded in the buffer itself, so its ok() is what tells an absent field from a broken one.
 * The reader and writer of a field must keep the same order and the same version tests, or the
 * bytes that follow are misread.
 */
#include "SQLWire.h"

#include <type_traits>

#include "KCValues.h"
#include "SQLCLIDefinitions.h"
#include "SQLCLIError.h"
#include "SQLValueKinds.h"

namespace sqlwire {

// Dividing what is left, rather than multiplying the count, cannot overflow. With 10 bytes left
// and minBytes 4 the limit is 10 / 4 = 2, so a count of 2 passes and 3 fails the frame. minBytes
// must not be 0. Callers reserve memory for the result, which the bytes really present thus bound.
ULONG ReadCount(SQLSocketBuffer& buffer, std::size_t minBytes) {
    ULONG count = 0;
    buffer >> count;
    if (count > buffer.Remaining() / minBytes) {
        buffer.Fail();
        return 0;
    }
    return count;
}

namespace {

// A kind code from the peer, checked before any per-kind table sees it.
bool ReadKind(SQLSocketBuffer& buffer, SQLValueI::Kind& kind) {
    USHORT code = 0;
    buffer >> code;
    if (!buffer.ok()) {
        return false;
    }
    if (!SQLValueI::IsValidKind(code)) {
        buffer.Fail();
        return false;
    }
    kind = static_cast<SQLValueI::Kind>(code);
    return true;
}

// Holds the fields until they have been read, so that no object is made for a frame that breaks
// half way. The flags stay 0 when the field or the peer's version carries none.
struct Definition {
    KCString name;
    SQLValueI::Kind kind = SQLValueI::UNDEFINED;
    int flags = 0;
};

bool ReadDefinition(SQLSocketBuffer& buffer, bool withFlags, Definition& definition) {
    buffer >> definition.name;
    if (!ReadKind(buffer, definition.kind)) {
        return false;
    }
    // A version 4 peer sends no flags; reading them anyway would take the bytes of whatever
    // follows.
    if (withFlags && buffer.GetPeerVersion() >= kVersionColumnFlags) {
        buffer >> definition.flags;
    }
    return buffer.ok();
}

// A definition, parameter or column read into a new object; null when the
// frame failed.  Columns and their definitions carry flags.
template <class Made>
Made* ReadObject(SQLSocketBuffer& buffer) {
    // The constructor decides the wire form: a class that takes a name, a kind and an int is read
    // with flags. Giving a parameter class such a constructor would make its reader expect flags
    // that its writer does not send.
    constexpr bool kWithFlags = std::is_constructible_v<Made, KCString, SQLValueI::Kind, int>;
    Definition read;
    if (!ReadDefinition(buffer, kWithFlags, read)) {
        return nullptr;
    }
    if constexpr (kWithFlags) {
        return new Made(read.name, read.kind, read.flags);
    } else {
        return new Made(read.name, read.kind);
    }
}

// Must mirror ReadDefinition: the name, then the kind in 16 bits. The column writer adds its flags
// after this.
void WriteDefinition(SQLSocketBuffer& buffer, const KCString& name, SQLValueI::Kind kind) {
    buffer << name << static_cast<USHORT>(kind);
}

// Calls itself for nested errors, with depth counting the levels above. A null result stands for
// both code 0 and a failed frame, so callers look at ok() to tell them apart.
SQLErrorPtr ReadError(SQLSocketBuffer& buffer, int depth) {
    LONG code = 0;
    buffer >> code;
    if (code == 0 || !buffer.ok()) {
        return nullptr;
    }
    // The outermost error has depth 0, so levels 0 to 15 can hold an error and a nonzero code at
    // depth 16 fails the frame, which bounds the recursion. A code of 0 at that depth has already
    // returned and does no harm.
    if (depth >= kMaxErrorDepth) {
        buffer.Fail();
        return nullptr;
    }
    char severity = 0;
    if (buffer.GetPeerVersion() >= kVersionSeverity) {
        buffer >> severity;
    }
    KCString text;
    buffer >> text;
    ULONG count = ReadCount(buffer, kMinErrorBytes);
    if (!buffer.ok()) {
        return nullptr;
    }
    // Going through unsigned char keeps a severity byte above 127 from turning negative where char
    // is signed.
    SQLErrorPtr error = new SQLCLIError(
        code, text, static_cast<SQLErrorI::Severity>(static_cast<unsigned char>(severity)));
    SQLErrorI::ErrorVector& nested = error->GetTrnErrors();
    nested.reserve(count);
    for (ULONG i = 0; i < count; ++i) {
        // A nested code of 0 leaves a null pointer in the list, so the list keeps as many entries
        // as the count announced.
        nested.push_back(ReadError(buffer, depth + 1));
        if (!buffer.ok()) {
            return nullptr;
        }
    }
    return error;
}

}  // namespace

bool UnstreamValueList(SQLSocketBuffer& buffer, KCPointerVector<SQLValueI*>& values) {
    ULONG count = ReadCount(buffer, kMinValueWiKindBytes);
    values.reserve(values.size() + count);
    for (ULONG i = 0; i < count && buffer.ok(); ++i) {
        // The value joins the list before it is read, so when reading fails the list still holds
        // it and the caller frees it with the others. The last entry of a failed list may
        // therefore be incomplete.
        auto* value = new SQLValue(SQLValueI::UNDEFINED);
        values.push_back(value);
        UnstreamSQLValueWiKind(buffer, *value);
    }
    return buffer.ok();
}

SQLValue NoValue() {
    SQLValue value;
    value.SetNull(true);
    return value;
}

// Both tests are needed: a null of a real kind is an ordinary null parameter, not a missing one.
bool IsNoValue(const SQLValueI& value) {
    return value.GetKind() == SQLValueI::UNDEFINED && value.IsNull();
}

}  // namespace sqlwire

SQLSocketBuffer& StreamSQLValueWiKind(SQLSocketBuffer& buffer, const SQLValueI& value) {
    bool null = value.IsNull();
    // The mask keeps bit 15 free for the null mark: a null of kind code 5 goes out as 0x8005, a
    // value of that kind as 0x0005 followed by its payload.
    USHORT word = static_cast<USHORT>(value.GetKind()) & sqlwire::kKindMask;
    buffer << static_cast<USHORT>(null ? word | sqlwire::kNullKindBit : word);
    if (!null) {
        sqlvalue_detail::StreamByKind(buffer, value);
    }
    return buffer;
}

SQLSocketBuffer& UnstreamSQLValueWiKind(SQLSocketBuffer& buffer, SQLValue& value) {
    USHORT word = 0;
    buffer >> word;
    if (!buffer.ok()) {
        return buffer;
    }
    // The null bit goes before the check, so 0x8005 gives code 5, while 0x8013 gives 19 and fails
    // the frame.
    USHORT code = word & sqlwire::kKindMask;
    if (!SQLValueI::IsValidKind(code)) {
        buffer.Fail();
        return buffer;
    }
    // The kind must be set before the payload is read, because UnstreamByKind picks its decoding
    // from the value's current kind.
    value.SetKind(static_cast<SQLValueI::Kind>(code));
    if ((word & sqlwire::kNullKindBit) != 0) {
        value.SetNull(true);
    } else {
        value.SetNull(false);
        sqlvalue_detail::UnstreamByKind(buffer, value);
    }
    return buffer;
}

SQLSocketBuffer& StreamSQLValueWoKind(SQLSocketBuffer& buffer, const SQLValueI& value) {
    bool null = value.IsNull();
    buffer << null;
    if (!null) {
        sqlvalue_detail::StreamByKind(buffer, value);
    }
    return buffer;
}

namespace {

// For any value, and compiled again for a SQLBindableValue, whose class is
// final: its value and null addresses are then read without a virtual call.
template <class Value>
SQLSocketBuffer& UnstreamWoKindInto(SQLSocketBuffer& buffer, Value& value) {
    bool null = false;
    buffer >> null;
    if (!buffer.ok()) {
        return buffer;
    }
    if (null) {
        value.SetNull(true);
    } else {
        value.SetNull(false);
        // The wire names no kind here, so the target must already have the kind that the sender
        // used; nothing in the frame would reveal a mismatch.
        sqlvalue_detail::UnstreamKindAt(buffer, value.GetKind(), value.GetValueAddr());
    }
    return buffer;
}

}  // namespace

SQLSocketBuffer& UnstreamSQLValueWoKind(SQLSocketBuffer& buffer, SQLValueI& value) {
    return UnstreamWoKindInto(buffer, value);
}

SQLSocketBuffer& UnstreamSQLValueWoKind(SQLSocketBuffer& buffer, SQLBindableValue& value) {
    return UnstreamWoKindInto(buffer, value);
}

SQLSocketBuffer& operator>>(SQLSocketBuffer& buffer, SQLErrorPtr& error) {
    error = sqlwire::ReadError(buffer, 0);
    return buffer;
}

SQLSocketBuffer& operator<<(SQLSocketBuffer& buffer, const SQLErrorPtr& error) {
    if (error.IsNull()) {
        return buffer << LONG{0};
    }
    buffer << error->GetCode();
    ULONG version = buffer.GetPeerVersion();
    if (version >= sqlwire::kVersionSeverity) {
        SQLErrorI::Severity severity = error->GetSeverity();
        // Peers of versions 3 to 6 receive a grave error as an ordinary one; from version 7 it
        // goes out unchanged.
        if (severity == SQLErrorI::SEV_GRAVE &&
            version <= sqlwire::kLastVersionWithoutGraveSeverity) {
            severity = SQLErrorI::SEV_ERROR;
        }
        buffer << static_cast<char>(severity);
    }
    buffer << error->AsString();
    SQLErrorI::ErrorVector& nested = error->GetTrnErrors();
    buffer << static_cast<ULONG>(nested.size());
    // Recurses through this same operator, so a null entry is written as code 0, the form that
    // ReadError turns back into a null pointer.
    for (const SQLErrorPtr& inner : nested) {
        buffer << inner;
    }
    return buffer;
}

SQLSocketBuffer& operator>>(SQLSocketBuffer& buffer, SQLParamDefI*& definition) {
    definition = sqlwire::ReadObject<SQLCLIParamDef>(buffer);
    return buffer;
}

SQLSocketBuffer& operator>>(SQLSocketBuffer& buffer, SQLColumnDefI*& definition) {
    definition = sqlwire::ReadObject<SQLCLIColumnDef>(buffer);
    return buffer;
}

SQLSocketBuffer& operator>>(SQLSocketBuffer& buffer, SQLParamI*& parameter) {
    parameter = sqlwire::ReadObject<SQLCLIParam>(buffer);
    return buffer;
}

SQLSocketBuffer& operator>>(SQLSocketBuffer& buffer, SQLColumnI*& column) {
    column = sqlwire::ReadObject<SQLCLIColumn>(buffer);
    return buffer;
}

SQLSocketBuffer& operator<<(SQLSocketBuffer& buffer, const SQLParamDefI* definition) {
    sqlwire::WriteDefinition(buffer, definition->GetName(), definition->GetType());
    return buffer;
}

SQLSocketBuffer& operator<<(SQLSocketBuffer& buffer, const SQLColumnDefI* definition) {
    sqlwire::WriteDefinition(buffer, definition->GetName(), definition->GetType());
    if (buffer.GetPeerVersion() >= sqlwire::kVersionColumnFlags) {
        // The flags word is put together again from the definition's four answers, so a new flag
        // needs a term here to reach the peer.
        int flags = (definition->IsID() ? SQLColumnDefI::FLAG_ID : 0) |
                    (definition->IsFK() ? SQLColumnDefI::FLAG_FK : 0) |
                    (definition->IsEnum() ? SQLColumnDefI::FLAG_ENUM : 0) |
                    (definition->IsMoney() ? SQLColumnDefI::FLAG_MONEY : 0);
        buffer << flags;
    }
    return buffer;
}

SQLSocketBuffer& operator<<(SQLSocketBuffer& buffer, const KCFormatContext& context) {
    BYTE head[KCFormatContext::kHeadSize];
    context.EncodeHead(head);
    buffer.Write(head, sqlwire::kHeadFirstBlock);
    buffer.Write(head + sqlwire::kHeadFirstBlock,
                 KCFormatContext::kHeadSize - sqlwire::kHeadFirstBlock);
    const KCTimeZone& zone = context.GetTimeZone();
    BYTE windowsBlock[KCTimeZoneInfo::kWindowsBlockSize];
    zone.GetInfo().EncodeWindowsBlock(windowsBlock);
    buffer.Write(windowsBlock, sizeof windowsBlock);
    buffer << zone.HasDaylight() << char{0} << char{0} << char{0};
    if (buffer.GetPeerVersion() >= sqlwire::kVersionZoneTail) {
        BYTE description[KCTimeZoneInfo::kDescriptionBlockSize];
        zone.GetInfo().EncodeDescriptionBlock(description);
        buffer.Write(description, sizeof description);
    }
    return buffer;
}

// The context changes only when the whole field was read.
SQLSocketBuffer& operator>>(SQLSocketBuffer& buffer, KCFormatContext& context) {
    // The reads follow the writer step by step. The head comes as 8 and then 60 bytes, and the
    // three reserved chars all land in one variable because their values are dropped.
    BYTE head[KCFormatContext::kHeadSize];
    buffer.Read(head, sqlwire::kHeadFirstBlock);
    buffer.Read(head + sqlwire::kHeadFirstBlock,
                KCFormatContext::kHeadSize - sqlwire::kHeadFirstBlock);
    KCTimeZoneInfo info;
    BYTE windowsBlock[KCTimeZoneInfo::kWindowsBlockSize];
    buffer.Read(windowsBlock, sizeof windowsBlock);
    info.DecodeWindowsBlock(windowsBlock);
    bool hasDaylight = false;
    char reserved = 0;
    buffer >> hasDaylight >> reserved >> reserved >> reserved;
    if (buffer.GetPeerVersion() >= sqlwire::kVersionZoneTail) {
        BYTE description[KCTimeZoneInfo::kDescriptionBlockSize];
        buffer.Read(description, sizeof description);
        info.DecodeDescriptionBlock(description);
    }
    if (buffer.ok()) {
        context.DecodeHead(head);
        context.SetTimeZone(KCTimeZone(info, hasDaylight));
    }
    return buffer;
}
