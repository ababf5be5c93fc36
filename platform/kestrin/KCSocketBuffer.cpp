/*
 * Fills and drains one message frame held in a growing byte vector. Field writes go through
 * Extend, which makes room, moves the position and pushes the length out; reads take their bytes
 * through Consume or the inline ReadLittleEndian, which do not pass the length. Writing and
 * reading share that one position, so a frame filled here must have its position set back to 8
 * before it is read here. A failure is remembered in ok_ rather than thrown, so callers can chain
 * many fields and check once.
 */
#include "KCSocketBuffer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "KCString.h"
#include "KCValues.h"

namespace {

constexpr std::size_t kLengthOffset = 4;

// Shifts out the low byte first, so the result does not depend on the host's byte order: 0x0102 at
// width 2 is stored as 02 01. `width` must not exceed 8, the bytes of a 64-bit value.
void StoreLittleEndian(unsigned char* at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        at[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// Dates, times and date-times travel as their 32-bit Raw() value.
template <typename T>
T ReadRaw32(KCSocketBuffer& frame) {
    LONG raw = 0;
    frame >> raw;
    return T::FromRaw(raw);
}

}  // namespace

KCSocketBuffer::KCSocketBuffer(std::size_t initialCapacity, GiveReallocStats* stats)
    : stats_(stats) {
    block_.resize(std::clamp(initialCapacity, kHeaderSize, kMaxFrameSize));
    std::memcpy(block_.data(), kMagic, sizeof(kMagic));
    SetLength(kHeaderSize);
}

KCSocketBuffer::~KCSocketBuffer() = default;

// The block and its magic stay, so the next message reuses the memory already grown.
void KCSocketBuffer::Reset() {
    SetLength(kHeaderSize);
    position_ = kHeaderSize;
    ok_ = true;
}

void KCSocketBuffer::Fail() {
    ok_ = false;
}

// The end itself is allowed, since appending resumes there. A refused position leaves the old one
// in place.
void KCSocketBuffer::SetPosition(std::size_t position) {
    if (position < kHeaderSize || position > length_) {
        Fail();
        return;
    }
    position_ = position;
}

bool KCSocketBuffer::Write(const void* data, std::size_t n) {
    unsigned char* at = Extend(n);
    if (at == nullptr) {
        return false;
    }
    // An empty source may come with a null pointer, which memcpy must not be given even for 0
    // bytes.
    if (n > 0) {
        std::memcpy(at, data, n);
    }
    return true;
}

bool KCSocketBuffer::Read(void* data, std::size_t n) {
    const unsigned char* at = Consume(n);
    if (n > 0) {
        if (at != nullptr) {
            std::memcpy(data, at, n);
        } else {
            std::memset(data, 0, n);
        }
    }
    return at != nullptr;
}

bool KCSocketBuffer::WritePayloadOf(const KCSocketBuffer& from) {
    return Write(from.Data() + kHeaderSize, from.Length() - kHeaderSize);
}

KCSocketBuffer& KCSocketBuffer::operator<<(float v) {
    WriteLittleEndian(std::bit_cast<std::uint32_t>(v), sizeof(v));
    return *this;
}

KCSocketBuffer& KCSocketBuffer::operator<<(double v) {
    WriteLittleEndian(std::bit_cast<std::uint64_t>(v), sizeof(v));
    return *this;
}

KCSocketBuffer& KCSocketBuffer::operator<<(const KCString& v) {
    // A text too long for a frame fails the buffer here instead of
    // leaving a count whose units never follow.
    if (v.length() > (kMaxFrameSize - kHeaderSize) / 2) {
        Fail();
        return *this;
    }
    WriteLittleEndian(v.length(), 4);
    if (unsigned char* at = Extend(2 * v.length())) {
        for (char16_t unit : v.view()) {
            StoreLittleEndian(at, unit, 2);
            at += 2;
        }
    }
    return *this;
}

KCSocketBuffer& KCSocketBuffer::operator>>(KCString& v) {
    // The count comes from the peer: it must fit in what is left of the
    // frame before a single unit is allocated.
    const std::uint64_t units = ReadLittleEndian(4);
    // Halving what is left rounds down: with 5 bytes left a count of 3 is refused, as only 2 units
    // fit. If the count itself could not be read, units is 0 and passes this test, but Consume
    // then returns null because ok_ is already false.
    const unsigned char* at = units <= Remaining() / 2 ? Consume(2 * units) : nullptr;
    if (at == nullptr) {
        Fail();
        v = KCString();
        return *this;
    }
    v.AssignLittleEndian(at, units);
    return *this;
}

KCSocketBuffer& KCSocketBuffer::operator<<(const KCBlob& v) {
    if (v.Size() > kMaxFrameSize - kHeaderSize) {
        Fail();
        return *this;
    }
    WriteLittleEndian(v.Size(), 4);
    Write(v.Data(), v.Size());
    return *this;
}

KCSocketBuffer& KCSocketBuffer::operator>>(KCBlob& v) {
    // As for texts: the count is checked against the frame before the blob
    // takes any memory.
    const std::uint64_t size = ReadLittleEndian(4);
    const unsigned char* at = size <= Remaining() ? Consume(size) : nullptr;
    if (at == nullptr) {
        Fail();
        v = KCBlob();
        return *this;
    }
    v = KCBlob(at, size);
    return *this;
}

KCSocketBuffer& KCSocketBuffer::operator<<(const KCDouble& v) {
    return *this << v.Value();
}

KCSocketBuffer& KCSocketBuffer::operator>>(KCDouble& v) {
    double value = 0;
    *this >> value;
    v = value;
    return *this;
}

KCSocketBuffer& KCSocketBuffer::operator<<(const KCDateEx& v) {
    return *this << v.Raw();
}

KCSocketBuffer& KCSocketBuffer::operator>>(KCDateEx& v) {
    v = ReadRaw32<KCDateEx>(*this);
    return *this;
}

KCSocketBuffer& KCSocketBuffer::operator<<(const KCTimeEx& v) {
    return *this << v.Raw();
}

KCSocketBuffer& KCSocketBuffer::operator>>(KCTimeEx& v) {
    v = ReadRaw32<KCTimeEx>(*this);
    return *this;
}

KCSocketBuffer& KCSocketBuffer::operator<<(const KCDateTime& v) {
    return *this << v.Raw();
}

KCSocketBuffer& KCSocketBuffer::operator>>(KCDateTime& v) {
    v = ReadRaw32<KCDateTime>(*this);
    return *this;
}

KCSocketBuffer& KCSocketBuffer::operator<<(const KCDateTimeEx& v) {
    return *this << v.UtcDate() << v.UtcTime();
}

KCSocketBuffer& KCSocketBuffer::operator>>(KCDateTimeEx& v) {
    KCDateEx date;
    KCTimeEx time;
    *this >> date >> time;
    v = KCDateTimeEx::FromUtc(date, time);
    return *this;
}

KCSocketBuffer& KCSocketBuffer::operator<<(const KCDurationEx& v) {
    WriteLittleEndian(v.Raw(), 8);
    return *this;
}

KCSocketBuffer& KCSocketBuffer::operator>>(KCDurationEx& v) {
    // Cleared first, so the caller's old duration does not survive a rejected value.
    v = KCDurationEx();
    if (!KCDurationEx::FromRaw(ReadLittleEndian(8), &v)) {
        Fail();
    }
    return *this;
}

void KCSocketBuffer::WriteLittleEndian(std::uint64_t value, std::size_t width) {
    unsigned char bytes[8];
    StoreLittleEndian(bytes, value, width);
    Write(bytes, width);
}

unsigned char* KCSocketBuffer::Extend(std::size_t n) {
    // position_ never exceeds kMaxFrameSize, so the subtraction cannot wrap, whereas position_ + n
    // could for a huge n.
    if (n > kMaxFrameSize - position_) {
        Fail();
        return nullptr;
    }
    const std::size_t end = position_ + n;
    if (end > block_.size() && !Reserve(GrowthFor(end))) {
        Fail();
        return nullptr;
    }
    // Taken only after Reserve, which may move the block. The length grows just when the write
    // passes the old end: 8 bytes at position 16 of a 20-byte frame make it 24.
    unsigned char* at = block_.data() + position_;
    position_ = end;
    if (end > length_) {
        SetLength(end);
    }
    return at;
}

const unsigned char* KCSocketBuffer::Consume(std::size_t n) {
    if (!ok_ || n > Remaining()) {
        Fail();
        return nullptr;
    }
    const unsigned char* at = block_.data() + position_;
    position_ += n;
    return at;
}

bool KCSocketBuffer::Reserve(std::size_t capacity) {
    if (capacity > kMaxFrameSize) {
        return false;
    }
    if (capacity > block_.size()) {
        block_.resize(capacity);
    }
    return true;
}

// Doubles the block or follows the progress report, whichever is larger: a 1016-byte block holding
// 1000 bytes at 25% grows to 1000 / 25 * 100 = 4000 rather than 2032. Taking `needed` into the
// maximum keeps the result large enough when the estimate is low or absent, and the final cap
// cannot undercut it.
std::size_t KCSocketBuffer::GrowthFor(std::size_t needed) const {
    std::size_t capacity = std::max(needed, block_.size() * 2);
    if (stats_ != nullptr) {
        // A frame that is p% done will end near length * 100 / p bytes.
        const int percent = stats_->GetPercentageStreamed();
        if (percent > 0 && percent < 100) {
            capacity = std::max(capacity, length_ / static_cast<std::size_t>(percent) * 100);
        }
    }
    return std::min(capacity, kMaxFrameSize);
}

// Keeps the header's length field equal to length_ at every change, so that Data() needs no
// finishing step before it is sent.
void KCSocketBuffer::SetLength(std::size_t length) {
    length_ = length;
    StoreLittleEndian(block_.data() + kLengthOffset, length, 4);
}
