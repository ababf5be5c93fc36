// Fault: what a FaultProxy does wrong, once, to the frames that pass it.
//
// Frames are counted in each direction across every connection of the proxy,
// in the order in which their headers reach it; the first frame in a
// direction is frame 1.  A fault strikes the frame of its number in its
// direction; every other byte passes unchanged.
#ifndef TOOLS_FAULT_PROXY_FAULT_H_
#define TOOLS_FAULT_PROXY_FAULT_H_

#include <cstddef>
#include <string>

namespace fault_proxy {

enum class Direction { kToServer, kToClient };

enum class FaultKind {
    // The frame passes whole; then the connection closes.
    kCloseAfter,
    // The first half of the frame (its length / 2 bytes) passes; then the
    // connection closes.
    kCut,
    // The frame passes with one of its bytes changed.
    kFlip,
    // Nothing more passes in the fault's direction from the frame on: the
    // connection stays open and silent until the other side gives up or
    // the proxy stops.
    kStall,
};

struct Fault {
    // Where a flip strikes the middle byte of the frame (its length / 2).
    static constexpr std::size_t kMiddle = static_cast<std::size_t>(-1);

    FaultKind kind = FaultKind::kCloseAfter;
    Direction direction = Direction::kToServer;
    // 1 for the first frame in the direction.
    int frame = 1;
    // kFlip: the byte changed, counted from the frame's first header byte;
    // an offset past the frame's end strikes its last byte.
    std::size_t flipOffset = kMiddle;
    // kFlip: the bits changed.
    unsigned char flipMask = 0xFF;
};

// "flip in frame 12 to the client", for messages.
std::string Describe(const Fault& fault);

}  // namespace fault_proxy

#endif  // TOOLS_FAULT_PROXY_FAULT_H_
