/*
 * Words a Fault for messages: its kind, the frame's number, then the direction. A stall of frame 3
 * towards the client reads "stall at frame 3 to the client"; a flip's offset and mask are left
 * out.
 */
#include "Fault.h"

namespace fault_proxy {

namespace {

// What the fault does, before the frame's number.
const char* KindWords(FaultKind kind) {
    switch (kind) {
        case FaultKind::kCloseAfter:
            return "close after frame ";
        case FaultKind::kCut:
            return "cut of frame ";
        case FaultKind::kFlip:
            return "flip in frame ";
        case FaultKind::kStall:
            return "stall at frame ";
    }
    return "fault at frame ";
}

}  // namespace

std::string Describe(const Fault& fault) {
    return KindWords(fault.kind) + std::to_string(fault.frame) +
           (fault.direction == Direction::kToServer ? " to the server" : " to the client");
}

}  // namespace fault_proxy
