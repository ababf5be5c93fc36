// Frames for the proxy's tests, byte by byte.
#ifndef TOOLS_FAULT_PROXY_TESTS_FRAMES_H_
#define TOOLS_FAULT_PROXY_TESTS_FRAMES_H_

#include <cstdint>
#include <vector>

namespace fault_proxy {

using Bytes = std::vector<unsigned char>;

// A frame of `length` bytes whose payload bytes count up from `fill`.
inline Bytes Frame(std::uint32_t length, unsigned char fill) {
    Bytes frame = {'K', 'C', 'S', 'B'};
    for (int i = 0; i < 4; ++i) {
        frame.push_back(static_cast<unsigned char>(length >> (8 * i)));
    }
    for (std::uint32_t i = 8; i < length; ++i) {
        frame.push_back(static_cast<unsigned char>(fill + i));
    }
    return frame;
}

}  // namespace fault_proxy

#endif  // TOOLS_FAULT_PROXY_TESTS_FRAMES_H_
