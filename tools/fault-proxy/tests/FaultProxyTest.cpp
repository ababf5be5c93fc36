// The proxy between a client socket and a server socket of the test: what
// each side receives under each fault, and how connections end.
#include "FaultProxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "Frames.h"
#include "LookupRedirect.h"
#include "SQLCLIDaemonLookup.h"
#include "StandinServer.h"

namespace fault_proxy {
namespace {

using Clock = std::chrono::steady_clock;

// What a wait that must end is given, and what a wait that is to end at
// once must end within: only a hang lasts longer, however loaded the
// machine.
constexpr LONG kPatience = 30000;
// How long a side waits to see that nothing comes.
constexpr LONG kQuiet = 50;

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A client and a server of the test with a proxy between them.
class ProxiedPair {
  public:
    // Listening comes first because Listen(0) takes a port that is known only afterwards, and the
    // proxy needs it as its target. The client then connects to the proxy's port, never to the
    // listener's, so the socket that Accept hands out is the far end of the proxy's own
    // connection. The checks are EXPECT because a fatal ASSERT cannot be used in a constructor; a
    // failed step is reported and the test goes on.
    explicit ProxiedPair(std::optional<Fault> fault) {
        EXPECT_EQ(listener_.Listen(0), KCSocket::kOk);
        proxy_ = std::make_unique<FaultProxy>(listener_.Port(), fault);
        std::string error;
        EXPECT_TRUE(proxy_->Start(&error)) << error;
        EXPECT_EQ(client_.Connect("127.0.0.1", proxy_->Port(), kPatience), KCSocket::kOk);
        EXPECT_EQ(listener_.Accept(server_, kPatience), KCSocket::kOk);
    }

    // The receiving end for a direction; Sender gives the opposite socket, so a test written once
    // with a Direction runs both ways.
    KCSocket& Side(Direction toward) { return toward == Direction::kToServer ? server_ : client_; }
    KCSocket& Sender(Direction toward) {
        return toward == Direction::kToServer ? client_ : server_;
    }
    FaultProxy& Proxy() { return *proxy_; }

  private:
    // Members are destroyed in reverse order: both sockets go first, then the proxy, and the
    // listener it connects to last.
    KCListeningSocket listener_;
    std::unique_ptr<FaultProxy> proxy_;
    KCSocket client_;
    KCSocket server_;
};

// Everything the receiver gets until the stream ends or goes quiet; `ended`
// tells which.
Bytes Drain(KCSocket& socket, std::size_t expected, bool endExpected, bool& ended) {
    // Returns in one of two ways: on a time-out, with `ended` false, or on any other result that
    // is not kOk, with `ended` true. Once the expected bytes are in and no end is due, one more
    // short wait still catches bytes that should not have come.
    Bytes received;
    unsigned char buffer[256];
    for (;;) {
        // What should still come gets the proxy's full patience, so that a
        // loaded machine is not taken for a stream that stopped early.
        const LONG wait = received.size() < expected || endExpected ? kPatience : kQuiet;
        std::size_t got = 0;
        const int result = socket.ReceiveSome(buffer, sizeof(buffer), wait, got);
        if (result == KCSocket::kTimedOut) {
            ended = false;
            return received;
        }
        // An error counts as an end as well as an orderly close does; the caller learns only that
        // nothing more can be read.
        if (result != KCSocket::kOk) {
            ended = true;
            return received;
        }
        // One receive may bring part of a frame or several frames, so only the `got` bytes are
        // added and the loop goes on.
        received.insert(received.end(), buffer, buffer + got);
    }
}

// Leaves flipOffset at its default, which the flip case below expects to strike the middle of the
// frame.
Fault Make(FaultKind kind, Direction direction, int frame) {
    Fault fault;
    fault.kind = kind;
    fault.direction = direction;
    fault.frame = frame;
    return fault;
}

TEST(FaultProxy, WithoutAFaultEveryByteTravelsAndFramesAreCounted) {
    ProxiedPair pair(std::nullopt);
    // The sizes differ widely so that a small frame and one of many network packets both travel.
    // The reply's payload bytes wrap round at 256.
    const Bytes request = Frame(40, 1);
    const Bytes reply = Frame(3000, 2);
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(
            pair.Sender(Direction::kToServer).SendBytes(request.data(), request.size(), kPatience),
            KCSocket::kOk);
        // The whole request is awaited before the reply is sent, so the two directions take turns
        // and a frame lost in either one fails its own round.
        Bytes got(request.size());
        ASSERT_EQ(pair.Side(Direction::kToServer).ReceiveBytes(got.data(), got.size(), kPatience),
                  KCSocket::kOk);
        EXPECT_EQ(got, request);
        ASSERT_EQ(
            pair.Sender(Direction::kToClient).SendBytes(reply.data(), reply.size(), kPatience),
            KCSocket::kOk);
        got.resize(reply.size());
        ASSERT_EQ(pair.Side(Direction::kToClient).ReceiveBytes(got.data(), got.size(), kPatience),
                  KCSocket::kOk);
        EXPECT_EQ(got, reply);
    }
    EXPECT_EQ(pair.Proxy().Frames(Direction::kToServer), 3);
    EXPECT_EQ(pair.Proxy().Frames(Direction::kToClient), 3);
    EXPECT_FALSE(pair.Proxy().Fired());
}

// Three frames go one way; the fault strikes the second.
TEST(FaultProxy, EachFaultInEachDirection) {
    // Frames of 24, 64 and 16 bytes make a stream of 104; the struck frame begins at offset 24 and
    // its half is 32 bytes.
    const Bytes first = Frame(24, 1);
    const Bytes second = Frame(64, 2);
    const Bytes third = Frame(16, 3);
    Bytes all = first;
    all.insert(all.end(), second.begin(), second.end());
    all.insert(all.end(), third.begin(), third.end());

    struct Case {
        FaultKind kind;
        // What the receiver gets, and whether its stream then ends.
        Bytes received;
        bool ended;
    };
    Bytes cut = first;
    // A cut passes half of the struck frame: 24 + 32 = 56 bytes arrive, then the stream ends.
    cut.insert(cut.end(), second.begin(), second.begin() + 32);
    Bytes closed = first;
    closed.insert(closed.end(), second.begin(), second.end());
    Bytes flipped = all;
    // Offset 24 + 32 = 56 is the middle of the second frame. XOR with 0xFF inverts the whole byte,
    // here from 0x22 to 0xDD, so the flipped byte can never equal the one sent.
    flipped[first.size() + 32] ^= 0xFF;
    const Case cases[] = {
        {FaultKind::kCloseAfter, closed, true},
        {FaultKind::kCut, cut, true},
        {FaultKind::kFlip, flipped, false},
        {FaultKind::kStall, first, false},
    };
    for (Direction direction : {Direction::kToServer, Direction::kToClient}) {
        for (const Case& c : cases) {
            const Fault fault = Make(c.kind, direction, 2);
            SCOPED_TRACE(Describe(fault));
            // Each case has a new pair, since a fault may close or stall the connection and the
            // frame count must begin at zero.
            ProxiedPair pair(fault);
            // All three frames go out in one send, so the third is already behind the second when
            // the fault strikes and must be held back by the proxy, not by the sender.
            ASSERT_EQ(pair.Sender(direction).SendBytes(all.data(), all.size(), kPatience),
                      KCSocket::kOk);
            bool ended = false;
            EXPECT_EQ(Drain(pair.Side(direction), c.received.size(), c.ended, ended), c.received);
            EXPECT_EQ(ended, c.ended);
            EXPECT_TRUE(pair.Proxy().Fired());
            // Only the flip lets the stream run on to the third frame; the other faults stop the
            // count at the struck one.
            EXPECT_EQ(pair.Proxy().Frames(direction), c.kind == FaultKind::kFlip ? 3 : 2);
        }
    }
}

TEST(FaultProxy, ASenderThatGivesUpOnAStallEndsTheConnection) {
    for (Direction direction : {Direction::kToServer, Direction::kToClient}) {
        ProxiedPair pair(Make(FaultKind::kStall, direction, 1));
        const Bytes frame = Frame(12, 0);
        ASSERT_EQ(pair.Sender(direction).SendBytes(frame.data(), frame.size(), kPatience),
                  KCSocket::kOk);
        // The stall must look like silence: neither data nor an end of the stream may show before
        // the sender closes.
        EXPECT_EQ(pair.Side(direction).ReadyToRead(kQuiet), KCSocket::kTimedOut);
        pair.Sender(direction).Close();
        unsigned char byte = 0;
        // The result shows two things: the close came through the proxy, and the stalled frame was
        // not delivered ahead of it, since a delivered byte would have given kOk.
        EXPECT_EQ(pair.Side(direction).ReceiveBytes(&byte, 1, kPatience), KCSocket::kClosedByPeer);
    }
}

TEST(FaultProxy, StopEndsAStalledConnectionAtOnce) {
    ProxiedPair pair(Make(FaultKind::kStall, Direction::kToClient, 1));
    const Bytes frame = Frame(12, 0);
    ASSERT_EQ(pair.Sender(Direction::kToClient).SendBytes(frame.data(), frame.size(), kPatience),
              KCSocket::kOk);
    // Written by the waiting thread and read here only after join, which orders the two accesses;
    // no atomic is needed.
    int result = KCSocket::kOk;
    std::thread waiting([&] {
        unsigned char byte = 0;
        result = pair.Side(Direction::kToClient).ReceiveBytes(&byte, 1, -1);
    });
    // Gives the thread time to enter its receive, so that Stop meets a reader that is already
    // waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(kQuiet));
    const auto start = Clock::now();
    pair.Proxy().Stop();
    // The join lies inside the measured time, so the limit covers both Stop itself and the waking
    // of the reader.
    waiting.join();
    EXPECT_EQ(result, KCSocket::kClosedByPeer);
    EXPECT_LT(MillisecondsSince(start), kPatience);
}

TEST(FaultProxy, AClientIsTurnedAwayWhenTheTargetCannotBeReached) {
    KCListeningSocket refusing;
    ASSERT_EQ(refusing.Listen(0), KCSocket::kOk);
    // The listener first obtains a port and then refuses, so the proxy is given a port number that
    // was really assigned.
    ASSERT_EQ(refusing.Refuse(), KCSocket::kOk);
    FaultProxy proxy(refusing.Port());
    ASSERT_TRUE(proxy.Start());
    KCSocket client;
    // The connect itself succeeds, because it reaches the proxy's own port; that the target is out
    // of reach shows only afterwards, as the end of the stream.
    ASSERT_EQ(client.Connect("127.0.0.1", proxy.Port(), kPatience), KCSocket::kOk);
    unsigned char byte = 0;
    EXPECT_EQ(client.ReceiveBytes(&byte, 1, kPatience), KCSocket::kClosedByPeer);
}

TEST(LookupRedirect, SendsKnownServersToTheProxyAndOthersNowhere) {
    standin::StandinServer standin;
    ASSERT_TRUE(standin.Start());
    FaultProxy proxy(standin.LauncherPort());
    ASSERT_TRUE(proxy.Start());
    LookupRedirect daemon(standin.DaemonPort(), proxy.Port());
    ASSERT_TRUE(daemon.Start());

    const SQLCLIDaemonAnswer known =
        SQLCLIAskDaemon(KCString(u"127.0.0.1"), daemon.Port(), KCString(u"Vantrel"), kPatience);
    EXPECT_TRUE(known.reached);
    // The answer carries the proxy's port in place of the launcher's, so a client that follows it
    // connects through the proxy.
    EXPECT_EQ(known.launcherPort, proxy.Port());
    const SQLCLIDaemonAnswer unknown =
        SQLCLIAskDaemon(KCString(u"127.0.0.1"), daemon.Port(), KCString(u"Other"), kPatience);
    // An unknown server still gets an answer: `reached` is true and the port is 0, which sets it
    // apart from a daemon that could not be asked.
    EXPECT_TRUE(unknown.reached);
    EXPECT_EQ(unknown.launcherPort, 0);
    EXPECT_EQ(standin.DaemonLookups(), (std::vector<KCString>{u"Vantrel", u"Other"}));
}

}  // namespace
}  // namespace fault_proxy
