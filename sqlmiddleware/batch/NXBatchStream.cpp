/*
 * Builds in memory the bytes that a batch sends: a header, then entries back to back, numbers low
 * byte first. Begin writes the header as if it were an entry and notes its size; each entry then
 * runs from BeginEntry through the Put calls to EndEntry. Every Put asks Fits first, and one
 * refusal sets overflow_, which silences the rest of the entry until EndEntry cuts back to
 * entryStart_. Finish fills in kind and count before sending, and Restart keeps only the header
 * for the next round.
 */
#include "batch/NXBatchStream.h"

#include <bit>

#include "KCDateTime.h"
#include "KCDouble.h"
#include "KCDurationEx.h"

namespace {

// The first field of every stream.
constexpr LONG kStreamVersion = 1;
// The kind and the count until the stream is sent.
constexpr LONG kUnset = -1;
// The version fills bytes 0 to 3, so the kind stands in bytes 4 to 7 and the count in bytes 8 to
// 11. Finish relies on this order, which Begin writes.
constexpr std::size_t kKindOffset = 4;
constexpr std::size_t kCountOffset = 8;

}  // namespace

NXBatchStream::NXBatchStream(std::size_t limit) : limit_(limit) {}

template <class Header>
bool NXBatchStream::Begin(Header&& header) {
    // A new vector instead of clear(), so that the capacity of an earlier large stream is not
    // carried along. The mark that BeginEntry then takes is 0.
    bytes_ = std::vector<BYTE>();
    bytes_.reserve(kReserved);
    BeginEntry();
    PutInt32(kStreamVersion);
    PutInt32(kUnset);
    PutInt32(kUnset);
    header();
    // A header beyond the limit is cut back to nothing, and headerSize_ is left as it was. The
    // stream must not be used until a later Begin succeeds.
    if (!EndEntry()) {
        return false;
    }
    // For class Q with the one field a this is 28: 12 bytes of fixed fields, 6 for "Q", 4 for the
    // field count and 6 for "a".
    headerSize_ = bytes_.size();
    return true;
}

bool NXBatchStream::BeginObjects(const KCString& table, const std::vector<KCString>& fields) {
    return Begin([&] {
        PutString(table);
        PutInt32(static_cast<LONG>(fields.size()));
        for (const KCString& field : fields) {
            PutString(field);
        }
    });
}

bool NXBatchStream::BeginLinks(const KCString& leftTable, const KCString& index,
                               const KCString& rightTable, bool searchIfExists) {
    return Begin([&] {
        PutString(leftTable);
        PutString(index);
        PutString(rightTable);
        PutByte(searchIfExists ? 1 : 0);
    });
}

void NXBatchStream::Restart() {
    // The header is copied out first, because the next step throws away the buffer that holds it.
    std::vector<BYTE> header(bytes_.begin(), bytes_.begin() + static_cast<long>(headerSize_));
    // A large stream sent gives its memory back.
    bytes_ = std::vector<BYTE>();
    bytes_.reserve(kReserved);
    bytes_.assign(header.begin(), header.end());
    // The copied header still carries the kind and count of the last sending, so both go back to
    // -1.
    Finish(kUnset, kUnset);
}

void NXBatchStream::BeginEntry() {
    // There is one mark only, so entries cannot be nested: a second BeginEntry would forget where
    // the first began.
    entryStart_ = bytes_.size();
    overflow_ = false;
}

bool NXBatchStream::EndEntry() {
    if (overflow_) {
        DropEntry();
        return false;
    }
    return true;
}

void NXBatchStream::DropEntry() {
    bytes_.resize(entryStart_);
    overflow_ = false;
}

bool NXBatchStream::Fits(std::size_t more) {
    // The limit is compared by subtraction, as a sum could wrap around; testing `more > limit_`
    // first keeps the subtraction from wrapping too. With a limit of 40 and 30 bytes written, a
    // request for 4 passes (30 <= 36) and one for 12 does not (30 > 28). An overflow once noted
    // stays until the entry ends.
    overflow_ = overflow_ || more > limit_ || bytes_.size() > limit_ - more;
    return !overflow_;
}

// Does not check the limit, so callers ask Fits first. The pointer holds only until the vector is
// next resized.
BYTE* NXBatchStream::Grow(std::size_t more) {
    const std::size_t end = bytes_.size();
    bytes_.resize(end + more);
    return bytes_.data() + end;
}

void NXBatchStream::PutUInt(std::uint64_t value, std::size_t width) {
    if (!Fits(width)) {
        return;
    }
    BYTE* at = Grow(width);
    for (std::size_t i = 0; i < width; ++i) {
        // Shifting puts the low byte first whatever the byte order of the machine: 0x01020304 in
        // four bytes becomes 04 03 02 01.
        at[i] = static_cast<BYTE>(value >> (8 * i));
    }
}

void NXBatchStream::PutByte(BYTE value) {
    PutUInt(value, 1);
}

void NXBatchStream::PutInt32(LONG value) {
    PutUInt(static_cast<ULONG>(value), 4);
}

void NXBatchStream::PutString(const KCString& text) {
    // Count and units are asked for together, so a count is never written without its text. "Hé"
    // needs 4 + 2 * 2 = 8 bytes.
    if (!Fits(4 + 2 * text.length())) {
        return;
    }
    PutUInt(text.length(), 4);
    BYTE* at = Grow(2 * text.length());
    for (char16_t unit : text.view()) {
        *at++ = static_cast<BYTE>(unit & 0xFF);
        *at++ = static_cast<BYTE>(unit >> 8);
    }
}

void NXBatchStream::PutCondition(const KCString& native) {
    // The marker stands where a value would have its kind byte, which is how a reader tells a
    // condition from a value.
    PutByte(kConditionMarker);
    PutString(native);
}

void NXBatchStream::PutValue(const SQLValue& held) {
    // A null value is written as its storage holds it.
    const SQLValueI::Kind kind = held.GetKind();
    PutByte(static_cast<BYTE>(kind));
    switch (kind) {
        // These kinds have nothing after the kind byte, so a field given without a value takes
        // exactly one byte.
        case SQLValueI::UNDEFINED:
        case SQLValueI::OBJECTP:
            return;
        case SQLValueI::BOOL:
            return PutByte(held.As<SQLValueI::BOOL>() ? 1 : 0);
        case SQLValueI::INT:
            return PutInt32(held.As<SQLValueI::INT>());
        case SQLValueI::UINT:
            return PutUInt(held.As<SQLValueI::UINT>(), 4);
        case SQLValueI::LONG:
            return PutInt32(held.As<SQLValueI::LONG>());
        case SQLValueI::ULONG:
            return PutUInt(held.As<SQLValueI::ULONG>(), 4);
        case SQLValueI::KCDURATION:
            return PutInt32(held.As<SQLValueI::KCDURATION>());
        case SQLValueI::KCDATEEX:
            return PutInt32(held.As<SQLValueI::KCDATEEX>().Raw());
        case SQLValueI::KCTIMEEX:
            return PutInt32(held.As<SQLValueI::KCTIMEEX>().Raw());
        case SQLValueI::KCDATETIME:
            return PutInt32(held.As<SQLValueI::KCDATETIME>().Raw());
        case SQLValueI::INT64:
            return PutUInt(static_cast<std::uint64_t>(held.As<SQLValueI::INT64>()), 8);
        case SQLValueI::UINT64:
            return PutUInt(held.As<SQLValueI::UINT64>(), 8);
        case SQLValueI::DOUBLE:
            // The bit pattern is sent, not a converted number: 1.5 becomes 00 00 00 00 00 00 F8
            // 3F.
            return PutUInt(std::bit_cast<std::uint64_t>(held.As<SQLValueI::DOUBLE>()), 8);
        case SQLValueI::KCDOUBLE:
            return PutUInt(std::bit_cast<std::uint64_t>(held.As<SQLValueI::KCDOUBLE>().Value()), 8);
        case SQLValueI::KCDATETIMEEX: {
            // As the value keeps it: the time half first, then the date half.
            const KCDateTimeEx& moment = held.As<SQLValueI::KCDATETIMEEX>();
            PutInt32(moment.UtcTime().Raw());
            return PutInt32(moment.UtcDate().Raw());
        }
        case SQLValueI::KCDURATIONEX:
            return PutUInt(held.As<SQLValueI::KCDURATIONEX>().Raw(), 8);
        case SQLValueI::KCSTRING:
            return PutString(held.As<SQLValueI::KCSTRING>());
        case SQLValueI::BLOB: {
            const KCBlob& blob = held.As<SQLValueI::BLOB>();
            // As with strings, length and content must fit together; the insert below makes no
            // check of its own.
            if (!Fits(4 + blob.Size())) {
                return;
            }
            PutUInt(blob.Size(), 4);
            bytes_.insert(bytes_.end(), blob.Data(), blob.Data() + blob.Size());
            return;
        }
    }
}

void NXBatchStream::Finish(LONG kind, LONG count) {
    // Overwrites bytes that are already there, so the size stays the same and the call can be
    // repeated before a stream is sent again. It needs a header that was begun successfully, or
    // the offsets would lie outside the vector.
    for (std::size_t i = 0; i < 4; ++i) {
        bytes_[kKindOffset + i] = static_cast<BYTE>(static_cast<ULONG>(kind) >> (8 * i));
        bytes_[kCountOffset + i] = static_cast<BYTE>(static_cast<ULONG>(count) >> (8 * i));
    }
}
