/*
 * Splits one direction's bytes into frames, in whatever pieces they arrive, and applies the fault
 * to the frame whose number matches. Take gathers a header, BeginFrame reads the length and
 * numbers the frame, and PassFrameBytes appends what passes and sets the verdict. The members keep
 * the place in the frame between calls. Once the verdict is not kPass it stays, and later bytes
 * are dropped.
 */
#include "FrameFilter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "KCSocketBuffer.h"

namespace fault_proxy {

FrameFilter::FrameFilter(Direction direction, const std::optional<Fault>& fault,
                         std::atomic<int>& frames, std::atomic<bool>& fired)
    : direction_(direction), fault_(fault), frames_(frames), fired_(fired) {}

FrameFilter::Verdict FrameFilter::Take(const unsigned char* data, std::size_t n,
                                       std::vector<unsigned char>& out) {
    std::size_t i = 0;
    while (verdict_ == Verdict::kPass && i < n) {
        if (!following_) {
            out.insert(out.end(), data + i, data + n);
            break;
        }
        if (frameLength_ == 0) {
            const std::size_t wanted = KCSocketBuffer::kHeaderSize - header_.size();
            const std::size_t take = std::min(wanted, n - i);
            header_.insert(header_.end(), data + i, data + i + take);
            i += take;
            if (header_.size() == KCSocketBuffer::kHeaderSize) {
                BeginFrame(out);
            }
            continue;
        }
        // A frame of 20 bytes at offset 8 with 30 bytes waiting takes 12; the other 18 go round
        // the loop as the next header and what follows it.
        const std::size_t take = std::min(frameLength_ - frameOffset_, n - i);
        PassFrameBytes(data + i, take, out);
        i += take;
    }
    return verdict_;
}

void FrameFilter::BeginFrame(std::vector<unsigned char>& out) {
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) {
        length |= static_cast<std::uint32_t>(header_[4 + i]) << (8 * i);
    }
    std::vector<unsigned char> header;
    header.swap(header_);
    // The length counts the header too. A smaller one would let frameOffset_ pass frameLength_,
    // and the subtraction in Take would wrap.
    if (std::memcmp(header.data(), KCSocketBuffer::kMagic, sizeof(KCSocketBuffer::kMagic)) != 0 ||
        length < KCSocketBuffer::kHeaderSize || length > KCSocketBuffer::kMaxFrameSize) {
        following_ = false;
        out.insert(out.end(), header.begin(), header.end());
        return;
    }
    frameLength_ = length;
    frameOffset_ = 0;
    const int number = frames_.fetch_add(1) + 1;
    struck_ = fault_ && fault_->direction == direction_ && fault_->frame == number;
    if (struck_) {
        fired_ = true;
    }
    // The header is the frame's first bytes, and a fault may strike them.
    PassFrameBytes(header.data(), header.size(), out);
}

FrameFilter::Verdict FrameFilter::PassFrameBytes(const unsigned char* data, std::size_t n,
                                                 std::vector<unsigned char>& out) {
    const std::size_t begin = frameOffset_;
    std::size_t passing = n;
    if (struck_) {
        switch (fault_->kind) {
            case FaultKind::kStall:
                passing = 0;
                verdict_ = Verdict::kStalled;
                break;
            case FaultKind::kCut: {
                // With 21 bytes the half is 10: the 8 of the header pass, then 2 of the payload,
                // and the verdict is kClose.
                const std::size_t half = frameLength_ / 2;
                passing = begin < half ? std::min(n, half - begin) : 0;
                if (begin + n >= half) {
                    verdict_ = Verdict::kClose;
                }
                break;
            }
            case FaultKind::kCloseAfter:
                if (begin + n == frameLength_) {
                    verdict_ = Verdict::kClose;
                }
                break;
            case FaultKind::kFlip:
                break;
        }
    }
    const std::size_t first = out.size();
    out.insert(out.end(), data, data + passing);
    if (struck_ && fault_->kind == FaultKind::kFlip) {
        const std::size_t target = FlipTarget();
        // The target counts from the frame's start, the piece from begin: target 10 in a piece
        // that begins at 8 is the piece's third byte.
        if (target >= begin && target < begin + n) {
            out[first + (target - begin)] ^= fault_->flipMask;
        }
    }
    // Counts the bytes that arrived, not those passed, to keep in step with the sender.
    frameOffset_ += n;
    if (frameOffset_ == frameLength_) {
        frameLength_ = 0;
        frameOffset_ = 0;
        struck_ = false;
    }
    return verdict_;
}

std::size_t FrameFilter::FlipTarget() const {
    if (fault_->flipOffset == Fault::kMiddle) {
        return frameLength_ / 2;
    }
    // BeginFrame lets no length below the header's size through, so the subtraction cannot wrap.
    // Offset 50 in a frame of 20 bytes gives 19.
    return std::min(fault_->flipOffset, frameLength_ - 1);
}

}  // namespace fault_proxy
