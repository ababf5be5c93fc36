// FrameFilter: one direction of a proxied connection.  It follows the
// "KCSB" frames of the byte stream (4 bytes of magic, the frame's whole
// length in 4 bytes little-endian, the payload), numbers them in a count that
// the filters of the same direction share, and passes the bytes on,
// applying the fault when its frame comes.
//
// A frame's header is held until it is whole.  A stream whose header is not a
// frame's (bad magic or length) is no longer followed: from there on every
// byte passes as it came and no frame is counted.
#ifndef TOOLS_FAULT_PROXY_FRAMEFILTER_H_
#define TOOLS_FAULT_PROXY_FRAMEFILTER_H_

#include <atomic>
#include <cstddef>
#include <optional>
#include <vector>

#include "Fault.h"

namespace fault_proxy {

class FrameFilter {
  public:
    enum class Verdict {
        // Go on passing bytes.
        kPass,
        // Close the connection once what was given to pass has gone.
        kClose,
        // Pass nothing more in this direction; what arrives is dropped.
        kStalled,
    };

    // `frames` counts the frames of the direction, `fired` is set when the
    // fault's frame comes; both outlive the filter.
    FrameFilter(Direction direction, const std::optional<Fault>& fault, std::atomic<int>& frames,
                std::atomic<bool>& fired);

    // Takes `n` bytes that arrived and appends to `out` what is to pass.
    // After kClose or kStalled the filter takes nothing more.
    Verdict Take(const unsigned char* data, std::size_t n, std::vector<unsigned char>& out);

  private:
    // The header in header_ is whole: numbers its frame and passes the
    // header as the frame's first bytes, or passes it as it came and leaves
    // the stream unfollowed when it is not a frame's.
    void BeginFrame(std::vector<unsigned char>& out);
    // Passes `n` bytes of the current frame, which stand at frameOffset_.
    Verdict PassFrameBytes(const unsigned char* data, std::size_t n,
                           std::vector<unsigned char>& out);
    // Where a flip strikes the current frame.
    std::size_t FlipTarget() const;

    const Direction direction_;
    const std::optional<Fault> fault_;
    std::atomic<int>& frames_;
    std::atomic<bool>& fired_;

    bool following_ = true;
    std::vector<unsigned char> header_;
    // The current frame: 0 between frames.
    std::size_t frameLength_ = 0;
    std::size_t frameOffset_ = 0;
    bool struck_ = false;
    Verdict verdict_ = Verdict::kPass;
};

}  // namespace fault_proxy

#endif  // TOOLS_FAULT_PROXY_FRAMEFILTER_H_
