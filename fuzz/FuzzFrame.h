// The frame that a fuzz input stands for: its first byte chooses the peer's
// protocol version, the rest is the payload as it arrived.
#ifndef FUZZ_FUZZFRAME_H_
#define FUZZ_FUZZFRAME_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "SQLSocketBuffer.h"

namespace fuzzframe {

// The versions whose differences the decoders know, and the first one past
// the last tested (7: the first that knows severity 2).
inline constexpr ULONG kVersions[] = {2, 3, 4, 5, 6, 7, 13};
inline constexpr std::size_t kVersionCount = sizeof kVersions / sizeof kVersions[0];

inline ULONG VersionOf(std::uint8_t selector) {
    return kVersions[selector % kVersionCount];
}

// The version selector that the seed tool writes for `version`.
inline std::uint8_t SelectorOf(ULONG version) {
    for (std::size_t i = 0; i < kVersionCount; ++i) {
        if (kVersions[i] == version) {
            return static_cast<std::uint8_t>(i);
        }
    }
    return 0;
}

// Null when the input is empty.
inline bool Load(const std::uint8_t* data, std::size_t size, SQLSocketBuffer& frame) {
    if (size == 0) {
        return false;
    }
    frame.SetPeerVersion(VersionOf(data[0]));
    frame.Write(data + 1, size - 1);
    frame.SetPosition(KCSocketBuffer::kHeaderSize);
    return frame.ok();
}

// Stops the fuzzer on a broken property (libFuzzer reports the crash).
inline void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

}  // namespace fuzzframe

#endif  // FUZZ_FUZZFRAME_H_
