// The filter alone, on streams given in chunks of every size: what passes
// of each frame under each fault.
#include "FrameFilter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Frames.h"
namespace fault_proxy {
namespace {

Bytes Joined(const std::vector<Bytes>& parts) {
    Bytes joined;
    for (const Bytes& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

// What a run of the filter leaves behind: the verdict is that of the last Take, and the counters
// are copied once the feeding is over.
struct Outcome {
    Bytes passed;
    FrameFilter::Verdict verdict = FrameFilter::Verdict::kPass;
    int frames = 0;
    bool fired = false;
};

// Feeds `stream` in chunks of `chunk` bytes, as long as the filter passes.
Outcome Filter(const std::optional<Fault>& fault, const Bytes& stream, std::size_t chunk,
               Direction direction = Direction::kToClient) {
    // The counters live outside the filter, which gets them by reference, so they can be read
    // after it and shared between filters.
    std::atomic<int> frames{0};
    std::atomic<bool> fired{false};
    FrameFilter filter(direction, fault, frames, fired);
    Outcome outcome;
    // Stops at the first verdict other than kPass, as later chunks would blur what the fault left.
    // The last chunk may be short: the 59 bytes of kStream in chunks of 13 give four of 13 and one
    // of 7.
    for (std::size_t i = 0; i < stream.size() && outcome.verdict == FrameFilter::Verdict::kPass;
         i += chunk) {
        const std::size_t n = std::min(chunk, stream.size() - i);
        outcome.verdict = filter.Take(stream.data() + i, n, outcome.passed);
    }
    outcome.frames = frames;
    outcome.fired = fired;
    return outcome;
}

// The direction is fixed to the client, which is also Filter's default, so a fault made here
// applies unless a test asks for the other direction.
Fault Make(FaultKind kind, int frame, std::size_t flipOffset = Fault::kMiddle) {
    Fault fault;
    fault.kind = kind;
    fault.direction = Direction::kToClient;
    fault.frame = frame;
    fault.flipOffset = flipOffset;
    return fault;
}

// Lengths chosen for the edges: 31 is odd, so its half rounds down to 15, and 8 is a header with
// no payload at all. These constants must stay above kStream, since globals of one source file are
// initialized in the order they are written.
const Bytes kFirst = Frame(20, 0x10);
const Bytes kSecond = Frame(31, 0x40);
const Bytes kThird = Frame(8, 0);
const Bytes kStream = Joined({kFirst, kSecond, kThird});

// Takes its bytes by value, so the shared kStream stays as it is.
Bytes Flipped(Bytes bytes, std::size_t at) {
    bytes[at] ^= 0xFF;
    return bytes;
}

struct Case {
    const char* name;
    std::optional<Fault> fault;
    Bytes passed;
    FrameFilter::Verdict verdict;
    // The frames counted before the filter stopped taking.
    int frames;
};

class FrameFilterCases : public testing::TestWithParam<std::size_t> {};

TEST_P(FrameFilterCases, PassWhatTheFaultLeaves) {
    const std::size_t chunk = GetParam();
    // 31 / 2 = 15: the odd byte belongs to the half that is dropped.
    const Bytes secondHalf(kSecond.begin(), kSecond.begin() + 15);
    // The struck frame counts even when nothing of it passes: a stall at frame 2 passes 20 bytes
    // but leaves the count at 2. An offset past the end is pulled back to the last byte, so 1000
    // in the second frame strikes stream offset 20 + 31 - 1 = 50.
    const Case cases[] = {
        {"no fault", std::nullopt, kStream, FrameFilter::Verdict::kPass, 3},
        {"close after the second frame", Make(FaultKind::kCloseAfter, 2), Joined({kFirst, kSecond}),
         FrameFilter::Verdict::kClose, 2},
        {"close after the last frame", Make(FaultKind::kCloseAfter, 3), kStream,
         FrameFilter::Verdict::kClose, 3},
        {"cut of the second frame", Make(FaultKind::kCut, 2), Joined({kFirst, secondHalf}),
         FrameFilter::Verdict::kClose, 2},
        {"cut of a frame whose half is in its header", Make(FaultKind::kCut, 3),
         Joined({kFirst, kSecond, Bytes(kThird.begin(), kThird.begin() + 4)}),
         FrameFilter::Verdict::kClose, 3},
        {"flip of the middle of the second frame", Make(FaultKind::kFlip, 2),
         Flipped(kStream, kFirst.size() + 15), FrameFilter::Verdict::kPass, 3},
        {"flip of a header byte", Make(FaultKind::kFlip, 1, 5), Flipped(kStream, 5),
         FrameFilter::Verdict::kPass, 3},
        {"flip past the end strikes the last byte", Make(FaultKind::kFlip, 2, 1000),
         Flipped(kStream, kFirst.size() + kSecond.size() - 1), FrameFilter::Verdict::kPass, 3},
        {"stall at the second frame", Make(FaultKind::kStall, 2), kFirst,
         FrameFilter::Verdict::kStalled, 2},
        {"stall at the first frame",
         Make(FaultKind::kStall, 1),
         {},
         FrameFilter::Verdict::kStalled,
         1},
        {"fault at a frame that never comes", Make(FaultKind::kCut, 4), kStream,
         FrameFilter::Verdict::kPass, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(chunk));
        const Outcome outcome = Filter(c.fault, kStream, chunk);
        EXPECT_EQ(outcome.passed, c.passed);
        EXPECT_EQ(outcome.verdict, c.verdict);
        EXPECT_EQ(outcome.frames, c.frames);
        // The stream has three frames, so a fault set for frame 4 must not report that it fired;
        // without a fault the first test is false and the frame is not looked at.
        EXPECT_EQ(outcome.fired, c.fault.has_value() && c.fault->frame <= 3);
    }
}

// Chunks of 1 and 3 split the 8-byte headers, 8 is exactly one header, 13 puts the end of one
// frame and the start of the next into one chunk, and 1000 gives the whole stream at once. What
// passes must be the same for all of them.
INSTANTIATE_TEST_SUITE_P(Chunks, FrameFilterCases, testing::Values(1, 3, 8, 13, 1000));

TEST(FrameFilter, AFaultForTheOtherDirectionLeavesTheStreamAlone) {
    for (FaultKind kind :
         {FaultKind::kCloseAfter, FaultKind::kCut, FaultKind::kFlip, FaultKind::kStall}) {
        // Make aims the fault at the client while the filter works toward the server, so even a
        // fault at the first frame must leave no trace.
        const Outcome outcome = Filter(Make(kind, 1), kStream, 7, Direction::kToServer);
        EXPECT_EQ(outcome.passed, kStream);
        EXPECT_EQ(outcome.verdict, FrameFilter::Verdict::kPass);
        EXPECT_FALSE(outcome.fired);
    }
}

TEST(FrameFilter, AStalledDirectionDropsWhatFollows) {
    std::atomic<int> frames{0};
    std::atomic<bool> fired{false};
    FrameFilter filter(Direction::kToClient, Make(FaultKind::kStall, 1), frames, fired);
    Bytes passed;
    // Take is called directly because Filter would stop feeding after the first kStalled.
    EXPECT_EQ(filter.Take(kFirst.data(), kFirst.size(), passed), FrameFilter::Verdict::kStalled);
    EXPECT_EQ(filter.Take(kSecond.data(), kSecond.size(), passed), FrameFilter::Verdict::kStalled);
    EXPECT_TRUE(passed.empty());
    // The second frame is dropped without being counted: the count stays at the frame that
    // stalled.
    EXPECT_EQ(frames, 1);
}

TEST(FrameFilter, FramesAreNumberedAcrossTheFiltersOfADirection) {
    std::atomic<int> frames{0};
    std::atomic<bool> fired{false};
    const Fault fault = Make(FaultKind::kCloseAfter, 4);
    // Both filters share one pair of counters, as two connections in the same direction would. The
    // first leaves the count at 3, so the first frame of the second filter is number 4 and meets
    // the fault.
    FrameFilter first(Direction::kToClient, fault, frames, fired);
    FrameFilter second(Direction::kToClient, fault, frames, fired);
    Bytes passed;
    EXPECT_EQ(first.Take(kStream.data(), kStream.size(), passed), FrameFilter::Verdict::kPass);
    // Take appends to its output, so the first filter's bytes must go before the second's are
    // compared.
    passed.clear();
    // The whole stream is in this one call, yet only kFirst passes: the close takes effect inside
    // a chunk, and the frames behind it are dropped.
    EXPECT_EQ(second.Take(kStream.data(), kStream.size(), passed), FrameFilter::Verdict::kClose);
    EXPECT_EQ(passed, kFirst);
    EXPECT_TRUE(fired);
}

TEST(FrameFilter, AStreamThatIsNotFramesPassesAsItCame) {
    struct Case {
        const char* name;
        Bytes stream;
    };
    const Bytes tail = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Each header has one thing wrong. In the last case the length 8 is valid and only the magic
    // is bad; the well-formed kSecond behind it must not be taken for a frame again.
    const Case cases[] = {
        {"bad magic", Joined({Bytes{'K', 'C', 'S', 'X', 20, 0, 0, 0}, tail})},
        {"length below the header", Joined({Bytes{'K', 'C', 'S', 'B', 7, 0, 0, 0}, tail})},
        {"length above the largest frame",
         Joined({Bytes{'K', 'C', 'S', 'B', 0xFF, 0xFF, 0xFF, 0xFF}, tail})},
        {"a frame, then a bad header",
         Joined({kFirst, Bytes{'X', 'C', 'S', 'B', 8, 0, 0, 0}, kSecond})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A stall at frame 2 would show at once if the filter found a new frame after the bad
        // header. Chunks of 5 split that header, and with no call to flush at the end, all its
        // bytes must have passed by the last Take.
        const Outcome outcome = Filter(Make(FaultKind::kStall, 2), c.stream, 5);
        EXPECT_EQ(outcome.passed, c.stream);
        EXPECT_EQ(outcome.verdict, FrameFilter::Verdict::kPass);
        // At most the good frame at the start of the last stream is counted; a bad header after it
        // does not add a second.
        EXPECT_LE(outcome.frames, 1);
    }
}

TEST(Fault, DescribesItsKindFrameAndDirection) {
    const std::pair<FaultKind, const char*> kinds[] = {
        {FaultKind::kCloseAfter, "close after frame 7"},
        {FaultKind::kCut, "cut of frame 7"},
        {FaultKind::kFlip, "flip in frame 7"},
        {FaultKind::kStall, "stall at frame 7"},
    };
    for (const auto& [kind, words] : kinds) {
        for (Direction direction : {Direction::kToServer, Direction::kToClient}) {
            Fault fault = Make(kind, 7);
            // Replaces the direction that Make has set, so that each kind is described both ways.
            fault.direction = direction;
            EXPECT_EQ(Describe(fault),
                      std::string(words) + (direction == Direction::kToServer ? " to the server"
                                                                              : " to the client"));
        }
    }
}

}  // namespace
}  // namespace fault_proxy
