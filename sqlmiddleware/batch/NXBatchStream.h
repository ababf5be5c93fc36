// NXBatchStream: the bytes in which a batch carries its entries to the
// server's batch insertion, as one parameter of one call: a header naming
// the class (or the link) and the fields, then the entries back to back.
// docs/wire-format.md gives the layout.
//
// An entry is written piece by piece and kept whole or not at all: one that
// is dropped, or that would make the stream outgrow its limit, leaves the
// stream as it was before the entry began.  The limit keeps every count
// and length within its 32-bit field, and the whole stream within what one
// request can carry.
#ifndef SQLMIDDLEWARE_NXBATCHSTREAM_H_
#define SQLMIDDLEWARE_NXBATCHSTREAM_H_

#include <cstddef>
#include <vector>

#include "KCBlob.h"
#include "KCSocketBuffer.h"
#include "KCString.h"
#include "SQLValue.h"
#include "WinTypes.h"

class NXBatchStream {
  public:
    // The batch kinds the header names.
    enum Kind : LONG {
        kObjects = 0,
        // Links between record ids.
        kLinksById = 1,
        // Links between the objects that conditions find, or no link yet.
        kLinks = 2,
    };

    // The marker of a value given as a condition.
    static constexpr BYTE kConditionMarker = 0xFF;
    // Room reserved whenever a stream begins.
    static constexpr std::size_t kReserved = 0x80000;
    // The most a stream may hold: it travels inside one frame, which must
    // hold the rest of the call too.
    static constexpr std::size_t kDefaultLimit = KCSocketBuffer::kMaxFrameSize - 0x10000;

    explicit NXBatchStream(std::size_t limit = kDefaultLimit);

    // Begins the stream anew with the header of an object batch or of a
    // link batch, its kind and count unset (-1).  False when the header
    // alone outgrows the limit.
    bool BeginObjects(const KCString& table, const std::vector<KCString>& fields);
    bool BeginLinks(const KCString& leftTable, const KCString& index, const KCString& rightTable,
                    bool searchIfExists);
    // Empties the stream down to its header, for the next entries.
    void Restart();

    void BeginEntry();
    void PutByte(BYTE value);
    void PutInt32(LONG value);
    // A count of 16-bit units, then the units as the string holds them.
    void PutString(const KCString& text);
    // The value's kind as a byte, then the value as its kind keeps it.
    void PutValue(const SQLValue& value);
    // A reference given as a condition in the core library's native form.
    void PutCondition(const KCString& native);
    // Keeps the entry; false, dropping it, when it outgrew the limit.
    bool EndEntry();
    void DropEntry();
    // Writes one entry by `write`, as EndEntry keeps it; an exception
    // midway (a failed allocation) drops what was written of it.
    template <class Write>
    bool PutEntry(Write&& write) {
        BeginEntry();
        try {
            write();
        } catch (...) {
            DropEntry();
            throw;
        }
        return EndEntry();
    }

    // Writes the kind and the count into the header.
    void Finish(LONG kind, LONG count);

    const std::vector<BYTE>& Bytes() const { return bytes_; }
    KCBlob AsBlob() const { return KCBlob(bytes_.data(), bytes_.size()); }

  private:
    // Whether `more` bytes fit the limit; once they do not, nothing more
    // is written until the entry ends.
    bool Fits(std::size_t more);
    // Lengthens the stream by `more` bytes, which the caller fills; where
    // they begin.
    BYTE* Grow(std::size_t more);
    void PutUInt(std::uint64_t value, std::size_t width);
    // Begins the stream with what `header` writes.
    template <class Header>
    bool Begin(Header&& header);

    const std::size_t limit_;
    std::vector<BYTE> bytes_;
    std::size_t headerSize_ = 0;
    std::size_t entryStart_ = 0;
    bool overflow_ = false;
};

#endif  // SQLMIDDLEWARE_NXBATCHSTREAM_H_
