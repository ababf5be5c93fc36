// KCSocketBuffer: one message frame of the core library's wire protocol.
//
// A frame is one contiguous block: bytes 0-3 the magic "KCSB", bytes 4-7 the
// total frame length (header included) as a little-endian 32-bit number, then
// the payload.  Fields are written at the position and read from it, all
// little-endian at the widths of the original 32-bit build (the original's
// `long` is LONG, 4 bytes; a 64-bit value is 8 bytes).  docs/wire-format.md
// describes every byte form.
//
// Nothing read from a frame is trusted.  A read that would pass the end of
// the frame, or a count larger than what is left of it, puts the buffer into
// a failed state instead: the read yields zero (or an empty text) and so does
// every later read until the buffer is reset or receives a new frame.  The
// decoder checks ok() once after reading a message and turns a failed buffer
// into a communication error.
#ifndef PLATFORM_KESTRIN_KCSOCKETBUFFER_H_
#define PLATFORM_KESTRIN_KCSOCKETBUFFER_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "WinTypes.h"

class KCBlob;
class KCDateEx;
class KCDateTime;
class KCDateTimeEx;
class KCDouble;
class KCDurationEx;
class KCString;
class KCTimeEx;

class KCSocketBuffer {
  public:
    static constexpr std::size_t kHeaderSize = 8;
    // Frames longer than this are neither built nor accepted: a larger length
    // in a header is taken for a corrupt or hostile peer.
    static constexpr std::size_t kMaxFrameSize = 64 * 1024 * 1024;
    static constexpr char kMagic[4] = {'K', 'C', 'S', 'B'};

    // Lets the owner of a frame that is filled in many steps (a batch) say how
    // far it has got, so that a growing frame can take its final size at once
    // instead of doubling again and again.
    class GiveReallocStats {
      public:
        // Percentage (0 to 100) of the eventual content already written; 0
        // when unknown.
        virtual int GetPercentageStreamed() = 0;

      protected:
        ~GiveReallocStats() = default;
    };

    // The frame starts as the header alone.  `initialCapacity` is a hint for
    // the bytes to reserve, header included.
    explicit KCSocketBuffer(std::size_t initialCapacity = 1016, GiveReallocStats* stats = nullptr);
    virtual ~KCSocketBuffer();

    KCSocketBuffer(const KCSocketBuffer&) = delete;
    KCSocketBuffer& operator=(const KCSocketBuffer&) = delete;
    KCSocketBuffer(KCSocketBuffer&&) = default;
    KCSocketBuffer& operator=(KCSocketBuffer&&) = default;

    void SetReallocStats(GiveReallocStats* stats) { stats_ = stats; }

    // The header alone again, position 8, failed state cleared: ready for the
    // next message of an exchange.
    void Reset();

    // False once a read ran past the frame, a count did not fit, a write would
    // have exceeded kMaxFrameSize, or Fail() was called.
    bool ok() const { return ok_; }
    // For decoders that find a malformed field (an unknown kind code): marks
    // the frame failed exactly as an over-long read does.
    void Fail();

    // Bytes reserved for the frame; grows as fields are written.
    std::size_t Capacity() const { return block_.size(); }
    // Total frame length in bytes, header included.
    std::size_t Length() const { return length_; }
    std::size_t Position() const { return position_; }
    // Bytes between the position and the end of the frame.
    std::size_t Remaining() const { return length_ - position_; }
    // Moves the position inside the frame (8 to Length()); writing there
    // replaces bytes in place and leaves the length as it was unless the write
    // runs past the end.  A position outside the frame fails the buffer.
    void SetPosition(std::size_t position);

    // The whole frame, header included, Length() bytes.
    const unsigned char* Data() const { return block_.data(); }

    // Raw bytes with no length prefix.  Read fills `data` with zeros and
    // returns false when the frame does not hold `n` more bytes.
    bool Write(const void* data, std::size_t n);
    bool Read(void* data, std::size_t n);
    // Appends the payload of `from` (its bytes 8 to its length) as raw bytes.
    bool WritePayloadOf(const KCSocketBuffer& from);

    KCSocketBuffer& operator<<(char v) { return WriteUnsigned<std::uint8_t>(v); }
    KCSocketBuffer& operator<<(signed char v) { return WriteUnsigned<std::uint8_t>(v); }
    KCSocketBuffer& operator<<(unsigned char v) { return WriteUnsigned<std::uint8_t>(v); }
    KCSocketBuffer& operator<<(short v) { return WriteUnsigned<std::uint16_t>(v); }
    KCSocketBuffer& operator<<(unsigned short v) { return WriteUnsigned<std::uint16_t>(v); }
    // Also LONG and ULONG, the original's `long` and `unsigned long`.
    KCSocketBuffer& operator<<(int v) { return WriteUnsigned<std::uint32_t>(v); }
    KCSocketBuffer& operator<<(unsigned int v) { return WriteUnsigned<std::uint32_t>(v); }
    // The 64-bit kinds (on this platform std::int64_t is `long`).
    KCSocketBuffer& operator<<(long v) { return WriteUnsigned<std::uint64_t>(v); }
    KCSocketBuffer& operator<<(unsigned long v) { return WriteUnsigned<std::uint64_t>(v); }
    KCSocketBuffer& operator<<(long long v) { return WriteUnsigned<std::uint64_t>(v); }
    KCSocketBuffer& operator<<(unsigned long long v) { return WriteUnsigned<std::uint64_t>(v); }
    KCSocketBuffer& operator<<(bool v) { return WriteUnsigned<std::uint8_t>(v ? 1 : 0); }
    KCSocketBuffer& operator<<(float v);
    KCSocketBuffer& operator<<(double v);
    // 32-bit count of 16-bit units, then the units as held (a null string is
    // its one unit 0xFFFF).
    KCSocketBuffer& operator<<(const KCString& v);
    // 32-bit byte count, then the bytes.
    KCSocketBuffer& operator<<(const KCBlob& v);
    // The core value types in their fixed forms: a KCDouble as its double;
    // KCDateEx, KCTimeEx and KCDateTime as their 32-bit value; KCDateTimeEx
    // as its date half then its time half; KCDurationEx as its 64-bit value.
    KCSocketBuffer& operator<<(const KCDouble& v);
    KCSocketBuffer& operator<<(const KCDateEx& v);
    KCSocketBuffer& operator<<(const KCTimeEx& v);
    KCSocketBuffer& operator<<(const KCDateTime& v);
    KCSocketBuffer& operator<<(const KCDateTimeEx& v);
    KCSocketBuffer& operator<<(const KCDurationEx& v);

    KCSocketBuffer& operator>>(char& v) { return ReadInto<std::uint8_t>(v); }
    KCSocketBuffer& operator>>(signed char& v) { return ReadInto<std::uint8_t>(v); }
    KCSocketBuffer& operator>>(unsigned char& v) { return ReadInto<std::uint8_t>(v); }
    KCSocketBuffer& operator>>(short& v) { return ReadInto<std::uint16_t>(v); }
    KCSocketBuffer& operator>>(unsigned short& v) { return ReadInto<std::uint16_t>(v); }
    KCSocketBuffer& operator>>(int& v) { return ReadInto<std::uint32_t>(v); }
    KCSocketBuffer& operator>>(unsigned int& v) { return ReadInto<std::uint32_t>(v); }
    KCSocketBuffer& operator>>(long& v) { return ReadInto<std::uint64_t>(v); }
    KCSocketBuffer& operator>>(unsigned long& v) { return ReadInto<std::uint64_t>(v); }
    KCSocketBuffer& operator>>(long long& v) { return ReadInto<std::uint64_t>(v); }
    KCSocketBuffer& operator>>(unsigned long long& v) { return ReadInto<std::uint64_t>(v); }
    // Any byte but 0 reads as true.
    KCSocketBuffer& operator>>(bool& v) {
        v = ReadLittleEndian(1) != 0;
        return *this;
    }
    KCSocketBuffer& operator>>(float& v) {
        v = std::bit_cast<float>(static_cast<std::uint32_t>(ReadLittleEndian(sizeof(v))));
        return *this;
    }
    KCSocketBuffer& operator>>(double& v) {
        v = std::bit_cast<double>(ReadLittleEndian(sizeof(v)));
        return *this;
    }
    KCSocketBuffer& operator>>(KCString& v);
    KCSocketBuffer& operator>>(KCBlob& v);
    KCSocketBuffer& operator>>(KCDouble& v);
    KCSocketBuffer& operator>>(KCDateEx& v);
    KCSocketBuffer& operator>>(KCTimeEx& v);
    KCSocketBuffer& operator>>(KCDateTime& v);
    KCSocketBuffer& operator>>(KCDateTimeEx& v);
    // A unit code that no duration has fails the buffer.
    KCSocketBuffer& operator>>(KCDurationEx& v);

  private:
    friend class KCSocket;

    template <typename U, typename T>
    KCSocketBuffer& WriteUnsigned(T v) {
        WriteLittleEndian(static_cast<std::uint64_t>(static_cast<U>(v)), sizeof(U));
        return *this;
    }
    template <typename U, typename T>
    KCSocketBuffer& ReadInto(T& v) {
        v = static_cast<T>(static_cast<U>(ReadLittleEndian(sizeof(U))));
        return *this;
    }

    void WriteLittleEndian(std::uint64_t value, std::size_t width);
    // Inline: rows of a fetched window are read field by field, and the
    // call would cost more than the read.
    std::uint64_t ReadLittleEndian(std::size_t width) {
        if (!ok_ || width > length_ - position_) {
            Fail();
            return 0;
        }
        const unsigned char* at = block_.data() + position_;
        position_ += width;
        std::uint64_t value = 0;
        if constexpr (std::endian::native == std::endian::little) {
            // One load for the constant widths the operators pass.
            std::memcpy(&value, at, width);
        } else {
            for (std::size_t i = 0; i < width; ++i) {
                value |= static_cast<std::uint64_t>(at[i]) << (8 * i);
            }
        }
        return value;
    }

    // The `n` bytes at the position, which then moves past them: Extend
    // makes room for writing them (growing the frame as needed), Consume
    // hands out bytes of the frame for reading.  Both fail the buffer and
    // give null when the bytes do not fit.
    unsigned char* Extend(std::size_t n);
    const unsigned char* Consume(std::size_t n);

    // Makes room for `capacity` bytes; false when that exceeds kMaxFrameSize.
    bool Reserve(std::size_t capacity);
    // Capacity to grow to when `needed` (at most kMaxFrameSize) bytes do not
    // fit.
    std::size_t GrowthFor(std::size_t needed) const;
    void SetLength(std::size_t length);
    unsigned char* MutableData() { return block_.data(); }

    std::vector<unsigned char> block_;
    std::size_t length_ = kHeaderSize;
    std::size_t position_ = kHeaderSize;
    bool ok_ = true;
    GiveReallocStats* stats_ = nullptr;
};

#endif  // PLATFORM_KESTRIN_KCSOCKETBUFFER_H_
