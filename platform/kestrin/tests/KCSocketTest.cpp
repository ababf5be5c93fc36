/*
 * Runs sockets against each other over loopback and checks the result code of each outcome: data,
 * timeout, a peer that left, a bad frame, a closed socket. The fixture gives each test a connected
 * pair, with the server end used mostly to send chosen bytes and the client end under test.
 * Threads appear where one end has to act while the other waits, and their results are read after
 * the join. A recurring rule is that a timeout before a frame begins leaves the connection usable,
 * while one in the middle of a frame closes it. The last group tests connecting and listening
 * without the fixture.
 */
#include "KCSocket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "KCSocketBuffer.h"
#include "KCString.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

// What a wait that must end is given, and what a wait that is to end early
// must end within: only a hang lasts longer, however loaded the machine.
constexpr LONG kPatience = 30000;

// Builds a frame header by hand, so that tests can announce lengths a KCSocketBuffer would not
// write. The length goes out with the low byte first: 20 becomes 14 00 00 00 in hex. Just four
// characters of the magic are taken, without the literal's terminator.
Bytes Header(const char magic[4], std::uint32_t length) {
    Bytes header(magic, magic + 4);
    for (int i = 0; i < 4; ++i) {
        header.push_back(static_cast<unsigned char>(length >> (8 * i)));
    }
    return header;
}

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A connected pair over loopback: the client connected, the server accepted.
class KCSocketTest : public testing::Test {
  protected:
    void SetUp() override { Connect(); }

    // Replaces the pair by a fresh one.
    void Connect() {
        // Port 0 lets the system choose a free port, which Port() then reports, so that parallel
        // runs do not collide.
        ASSERT_EQ(listener_.Listen(0), KCSocket::kOk);
        ASSERT_NE(listener_.Port(), 0);
        ASSERT_EQ(client_.Connect("127.0.0.1", listener_.Port(), kPatience), KCSocket::kOk);
        // Accepting after connecting works on one thread because the system completes the
        // connection in the listener's queue before anyone accepts it.
        ASSERT_EQ(listener_.Accept(server_, kPatience), KCSocket::kOk);
    }

    // A failed assertion returns from this helper alone and not from the test that called it; the
    // test runs on with the failure recorded.
    void ServerSends(const Bytes& bytes) {
        ASSERT_EQ(server_.SendBytes(bytes.data(), bytes.size(), kPatience), KCSocket::kOk);
    }

    KCListeningSocket listener_;
    KCSocket client_;
    KCSocket server_;
};

TEST_F(KCSocketTest, FramesTravelBothWays) {
    KCSocketBuffer request;
    request << 13 << KCString(u"caf\u00E9 \U0001F600") << 2.5 << static_cast<LONG>(-7);
    ASSERT_EQ(client_.SendFrame(request, kPatience), KCSocket::kOk);

    // Starts with hardly any room, so receiving has to enlarge the buffer to the length the header
    // announces.
    KCSocketBuffer received(8);
    ASSERT_EQ(server_.ReceiveFrame(received, kPatience), KCSocket::kOk);
    EXPECT_EQ(received.Length(), request.Length());
    EXPECT_EQ(received.Position(), KCSocketBuffer::kHeaderSize);
    int code = 0;
    KCString text;
    double number = 0;
    LONG value = 0;
    received >> code >> text >> number >> value;
    EXPECT_TRUE(received.ok());
    EXPECT_EQ(received.Remaining(), 0u);
    EXPECT_EQ(code, 13);
    EXPECT_EQ(text.str(), u"caf\u00E9 \U0001F600");
    EXPECT_EQ(number, 2.5);
    EXPECT_EQ(value, -7);

    received.Reset();
    received << true;
    ASSERT_EQ(server_.SendFrame(received, kPatience), KCSocket::kOk);
    // The request still holds the old content; receiving replaces it, which the length of 9,
    // header plus one bool, confirms.
    ASSERT_EQ(client_.ReceiveFrame(request, kPatience), KCSocket::kOk);
    bool reply = false;
    request >> reply;
    EXPECT_TRUE(reply);
    EXPECT_EQ(request.Length(), 9u);
}

TEST_F(KCSocketTest, LargeFrameArrivesWhole) {
    KCSocketBuffer big;
    Bytes payload(3 * 1024 * 1024);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        // A changing pattern, so that lost, repeated or swapped pieces show up in the comparison.
        payload[i] = static_cast<unsigned char>(i * 7);
    }
    big.Write(payload.data(), payload.size());
    int sent = -1;
    // Three MiB may exceed what the system buffers between the two ends. A send on this thread
    // could then wait for a receive that never starts.
    std::thread sender([&] { sent = client_.SendFrame(big, kPatience); });

    KCSocketBuffer received(8);
    // Kept in a variable and checked after the join: an assertion that returned here would destroy
    // a running thread object, which ends the program.
    const int result = server_.ReceiveFrame(received, kPatience);
    sender.join();
    ASSERT_EQ(sent, KCSocket::kOk);
    ASSERT_EQ(result, KCSocket::kOk);
    ASSERT_EQ(received.Length(), big.Length());
    EXPECT_EQ(Bytes(received.Data(), received.Data() + received.Length()),
              Bytes(big.Data(), big.Data() + big.Length()));
}

// A receive reads what has arrived at once; what it read of the frames
// after its own is theirs, however the bytes were cut.
TEST_F(KCSocketTest, FramesThatArriveTogetherAreReceivedOneByOne) {
    const auto frameOf = [](int value, std::size_t padding) {
        KCSocketBuffer frame;
        frame << value;
        for (std::size_t i = 0; i < padding; ++i) {
            frame << static_cast<unsigned char>(i);
        }
        return Bytes(frame.Data(), frame.Data() + frame.Length());
    };
    const Bytes small = frameOf(1, 0);
    const Bytes second = frameOf(2, 10);
    // Longer than one read ahead, so that its end is received straight.
    const Bytes large = frameOf(3, 100000);
    // The frames are 12, 22 and 100012 bytes long. The first send carries two whole frames and the
    // first 5000 bytes of the third.
    Bytes together = small;
    together.insert(together.end(), second.begin(), second.end());
    together.insert(together.end(), large.begin(), large.begin() + 5000);
    ServerSends(together);
    ASSERT_EQ(client_.ReadyToRead(kPatience), KCSocket::kOk);
    // ReadyToRead returns on the first byte; the pause lets the rest arrive, so that one read can
    // take in several frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    KCSocketBuffer frame;
    int value = 0;
    ASSERT_EQ(client_.ReceiveFrame(frame, kPatience), KCSocket::kOk);
    frame >> value;
    EXPECT_EQ(value, 1);
    // The second frame waits in the socket, read with the first.
    EXPECT_EQ(client_.ReadyToRead(0), KCSocket::kOk);
    ASSERT_EQ(client_.ReceiveFrame(frame, kPatience), KCSocket::kOk);
    frame >> value;
    EXPECT_EQ(value, 2);
    EXPECT_EQ(frame.Length(), second.size());

    // The large frame's end comes after its start was read ahead.
    std::thread rest([&] { ServerSends(Bytes(large.begin() + 5000, large.end())); });
    ASSERT_EQ(client_.ReceiveFrame(frame, kPatience), KCSocket::kOk);
    rest.join();
    EXPECT_EQ(Bytes(frame.Data(), frame.Data() + frame.Length()), large);

    // A frame whose start was read ahead and whose rest never comes breaks
    // the stream off.
    Bytes cut = small;
    // Six bytes of the second frame are not even a whole header, but they count as a frame begun.
    cut.insert(cut.end(), second.begin(), second.begin() + 6);
    ServerSends(cut);
    ASSERT_EQ(client_.ReceiveFrame(frame, kPatience), KCSocket::kOk);
    EXPECT_EQ(client_.ReceiveFrame(frame, 50), KCSocket::kTimedOut);
    EXPECT_FALSE(frame.ok());
    EXPECT_FALSE(client_.IsOpen());
}

TEST_F(KCSocketTest, ReceiveWithNothingComingTimesOutAndStaysInStep) {
    KCSocketBuffer frame;
    frame << 99;
    const auto start = Clock::now();
    EXPECT_EQ(client_.ReceiveFrame(frame, 50), KCSocket::kTimedOut);
    const long long waited = MillisecondsSince(start);
    // A little less than the 50 asked for, to leave room for timer rounding.
    EXPECT_GE(waited, 45);
    EXPECT_LT(waited, kPatience);

    // Nothing was consumed: the frame is as it was and the next frame is
    // read from its start.
    EXPECT_EQ(frame.Length(), 12u);
    EXPECT_TRUE(client_.IsOpen());
    KCSocketBuffer late;
    late << 5;
    ASSERT_EQ(server_.SendFrame(late, kPatience), KCSocket::kOk);
    ASSERT_EQ(client_.ReceiveFrame(frame, kPatience), KCSocket::kOk);
    int value = 0;
    frame >> value;
    EXPECT_EQ(value, 5);
}

TEST_F(KCSocketTest, RawReceiveTimesOut) {
    unsigned char port[2];
    const auto start = Clock::now();
    EXPECT_EQ(client_.ReceiveBytes(port, sizeof(port), 50), KCSocket::kTimedOut);
    EXPECT_LT(MillisecondsSince(start), kPatience);
}

TEST_F(KCSocketTest, FrameCutShortBySilenceClosesTheConnection) {
    // Announces 20 bytes and delivers 9: the header and one byte of payload.
    Bytes partial = Header("KCSB", 20);
    partial.push_back(1);
    ServerSends(partial);

    KCSocketBuffer frame;
    EXPECT_EQ(client_.ReceiveFrame(frame, 50), KCSocket::kTimedOut);
    EXPECT_FALSE(frame.ok());
    EXPECT_EQ(frame.Length(), 8u);
    // The stream can't be used any more: bytes arriving late would be the rest of this frame and
    // would be taken for the start of the next one.
    EXPECT_FALSE(client_.IsOpen());
    EXPECT_EQ(client_.ReceiveFrame(frame, 50), KCSocket::kNotConnected);
}

// The peer's close must end the wait at once, wherever in the frame it happens, and be told apart
// from a timeout.
TEST_F(KCSocketTest, PeerClosingMidFrameFailsPromptly) {
    struct Case {
        const char* name;
        Bytes sent;
    };
    const Case cases[] = {
        {"nothing", {}},
        {"half a header", {'K', 'C', 'S'}},
        {"half a payload",
         [] {
             // Announces 92 bytes of payload and sends 10 of them.
             Bytes bytes = Header("KCSB", 100);
             bytes.insert(bytes.end(), 10, 0x55);
             return bytes;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case closes the server's end, so the next one needs a new pair.
        Connect();
        if (!c.sent.empty()) {
            ServerSends(c.sent);
        }
        server_.Close();

        KCSocketBuffer frame;
        const auto start = Clock::now();
        EXPECT_EQ(client_.ReceiveFrame(frame, kPatience), KCSocket::kClosedByPeer);
        EXPECT_LT(MillisecondsSince(start), kPatience);
    }
}

// The header alone decides: no payload is sent, so a receive that believed the length would wait
// or allocate instead of returning kBadFrame. The length includes the header itself, which makes 8
// the smallest valid value and 7 an error.
TEST_F(KCSocketTest, BadHeadersAreRefused) {
    struct Case {
        const char* name;
        Bytes header;
    };
    const Case cases[] = {
        {"wrong magic", Header("KCSX", 8)},
        {"length below the header", Header("KCSB", 7)},
        {"length zero", Header("KCSB", 0)},
        {"length above the maximum", Header("KCSB", KCSocketBuffer::kMaxFrameSize + 1)},
        {"length at 4 GiB", Header("KCSB", 0xFFFFFFFFu)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused header closes the client, so a pair serves one case only.
        Connect();
        ServerSends(c.header);
        KCSocketBuffer frame;
        EXPECT_EQ(client_.ReceiveFrame(frame, kPatience), KCSocket::kBadFrame);
        EXPECT_FALSE(frame.ok());
        EXPECT_FALSE(client_.IsOpen());
    }
}

TEST_F(KCSocketTest, EmptyFrameIsAccepted) {
    ServerSends(Header("KCSB", 8));
    KCSocketBuffer frame;
    // Content from before, to show that an empty frame clears the buffer and does not leave the
    // old int in it.
    frame << 1;
    ASSERT_EQ(client_.ReceiveFrame(frame, kPatience), KCSocket::kOk);
    EXPECT_EQ(frame.Length(), 8u);
    EXPECT_TRUE(frame.ok());
}

// On POSIX systems, writing to a connection the peer has closed raises SIGPIPE, which by default
// ends the process. Reaching the final check shows that the socket reports a result code instead.
TEST_F(KCSocketTest, SendToAClosedPeerFailsWithoutSignal) {
    server_.Close();
    const Bytes bytes(8, 0);
    int result = KCSocket::kOk;
    // The first sends may succeed, since the system accepts the bytes before it learns that the
    // peer is gone. The loop repeats until the failure shows, with a bound so that it ends in any
    // case.
    for (int attempt = 0; attempt < 100 && result == KCSocket::kOk; ++attempt) {
        result = client_.SendBytes(bytes.data(), bytes.size(), kPatience);
    }
    EXPECT_EQ(result, KCSocket::kClosedByPeer);
}

TEST_F(KCSocketTest, FailedFrameIsNotSent) {
    KCSocketBuffer frame;
    frame << 1;
    frame.Fail();
    EXPECT_EQ(client_.SendFrame(frame, kPatience), KCSocket::kBadFrame);
    // Refusing has to come before the first byte goes out; otherwise the peer would be left with
    // part of a frame.
    EXPECT_EQ(server_.ReadyToRead(20), KCSocket::kTimedOut);
}

TEST_F(KCSocketTest, ReadyToReadReportsWaitingData) {
    EXPECT_EQ(client_.ReadyToRead(0), KCSocket::kTimedOut);
    ServerSends({1});
    EXPECT_EQ(client_.ReadyToRead(kPatience), KCSocket::kOk);
    // Asking does not consume the byte, so the second call finds it again without waiting.
    EXPECT_EQ(client_.ReadyToRead(0), KCSocket::kOk);
}

TEST_F(KCSocketTest, ReadyToReadAfterThePeerLeftLetsTheReceiveFail) {
    server_.Close();
    // The end of the stream counts as readable. A caller that waits for data is thus woken and
    // learns from the receive that the peer has left.
    EXPECT_EQ(client_.ReadyToRead(kPatience), KCSocket::kOk);
    unsigned char byte = 0;
    EXPECT_EQ(client_.ReceiveBytes(&byte, 1, 0), KCSocket::kClosedByPeer);
}

// With a timeout of 0 none of these calls can wait, and kNotConnected must win over kTimedOut.
TEST_F(KCSocketTest, ClosedSocketReportsNotConnected) {
    client_.Close();
    unsigned char byte = 0;
    KCSocketBuffer frame;
    EXPECT_EQ(client_.SendBytes(&byte, 1, 0), KCSocket::kNotConnected);
    EXPECT_EQ(client_.ReceiveBytes(&byte, 1, 0), KCSocket::kNotConnected);
    EXPECT_EQ(client_.SendFrame(frame, 0), KCSocket::kNotConnected);
    EXPECT_EQ(client_.ReceiveFrame(frame, 0), KCSocket::kNotConnected);
    EXPECT_EQ(client_.ReadyToRead(0), KCSocket::kNotConnected);
}

TEST_F(KCSocketTest, ReceiveSomeTakesWhatHasArrived) {
    ServerSends({1, 2, 3, 4, 5});
    // Give the bytes time to arrive whole, so the first read sees them all.
    ASSERT_EQ(client_.ReadyToRead(kPatience), KCSocket::kOk);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    unsigned char bytes[3] = {};
    std::size_t got = 0;
    // Returns once something is there, up to the size of the buffer: five bytes come as three and
    // then two, and the second call does not wait for a third.
    ASSERT_EQ(client_.ReceiveSome(bytes, sizeof(bytes), kPatience, got), KCSocket::kOk);
    EXPECT_EQ(Bytes(bytes, bytes + got), (Bytes{1, 2, 3}));
    ASSERT_EQ(client_.ReceiveSome(bytes, sizeof(bytes), kPatience, got), KCSocket::kOk);
    EXPECT_EQ(Bytes(bytes, bytes + got), (Bytes{4, 5}));

    const auto start = Clock::now();
    EXPECT_EQ(client_.ReceiveSome(bytes, sizeof(bytes), 50, got), KCSocket::kTimedOut);
    // The count is set on failure too, so the 2 from the previous call does not linger.
    EXPECT_EQ(got, 0u);
    EXPECT_LT(MillisecondsSince(start), kPatience);

    server_.Close();
    EXPECT_EQ(client_.ReceiveSome(bytes, sizeof(bytes), kPatience, got), KCSocket::kClosedByPeer);
    EXPECT_EQ(got, 0u);
}

TEST_F(KCSocketTest, ShutdownWakesAWaitingReceiveAndEndsThePeersStream) {
    int result = KCSocket::kOk;
    std::thread waiting([&] {
        unsigned char byte = 0;
        // A timeout of -1 sets no limit, so Shutdown is what ends this wait.
        result = client_.ReceiveBytes(&byte, 1, -1);
    });
    // Gives the other thread time to enter its wait before the shutdown.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto start = Clock::now();
    client_.Shutdown();
    waiting.join();
    EXPECT_EQ(result, KCSocket::kClosedByPeer);
    EXPECT_LT(MillisecondsSince(start), kPatience);
    // Shutdown ends the stream in both directions but leaves the socket open; closing it remains a
    // separate step.
    EXPECT_TRUE(client_.IsOpen());

    unsigned char byte = 0;
    EXPECT_EQ(server_.ReceiveBytes(&byte, 1, kPatience), KCSocket::kClosedByPeer);
}

// A client waits on its server; the server does not wait on its clients.
TEST_F(KCSocketTest, OnlyTheConnectingSideProbesItsPeer) {
    EXPECT_EQ(client_.KeepAliveInEffect(), KCSocket::kClientKeepAlive);
    EXPECT_EQ(server_.KeepAliveInEffect(), std::nullopt);
    client_.Close();
    // A closed socket has no setting to report, so the optional is empty here as well.
    EXPECT_EQ(client_.KeepAliveInEffect(), std::nullopt);
}

TEST(KCSocketConnectTest, EmptyHostMeansLoopback) {
    KCListeningSocket listener;
    ASSERT_EQ(listener.Listen(0), KCSocket::kOk);
    KCSocket client;
    EXPECT_EQ(client.Connect("", listener.Port(), kPatience), KCSocket::kOk);
    KCSocket server;
    EXPECT_EQ(listener.Accept(server, kPatience), KCSocket::kOk);
}

TEST(KCSocketConnectTest, RefusingListenerHoldsItsPortAndListensAgain) {
    KCListeningSocket listener;
    ASSERT_EQ(listener.Listen(0), KCSocket::kOk);
    const WORD port = listener.Port();
    // Refusing stops the listening but keeps the port, so that clients are turned away and Listen
    // can take the same port again.
    ASSERT_EQ(listener.Refuse(), KCSocket::kOk);
    EXPECT_EQ(listener.Port(), port);

    KCSocket client;
    // A system error comes back as its errno value, next to the socket's own result codes.
    EXPECT_EQ(client.Connect("127.0.0.1", port, kPatience), ECONNREFUSED);
    EXPECT_FALSE(client.IsOpen());

    ASSERT_EQ(listener.Listen(port), KCSocket::kOk);
    // The same client object can connect after a failed attempt.
    EXPECT_EQ(client.Connect("127.0.0.1", port, kPatience), KCSocket::kOk);
    KCSocket server;
    EXPECT_EQ(listener.Accept(server, kPatience), KCSocket::kOk);
}

TEST(KCSocketConnectTest, ShutdownWakesAWaitingAcceptForGood) {
    KCListeningSocket listener;
    ASSERT_EQ(listener.Listen(0), KCSocket::kOk);
    int result = KCSocket::kOk;
    std::thread waiting([&] {
        KCSocket server;
        result = listener.Accept(server, -1);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto start = Clock::now();
    listener.Shutdown();
    waiting.join();
    // Which error ends the wait is left open; it must be neither success nor a timeout, as no
    // timeout was set.
    EXPECT_NE(result, KCSocket::kOk);
    EXPECT_NE(result, KCSocket::kTimedOut);
    EXPECT_LT(MillisecondsSince(start), kPatience);

    KCSocket server;
    // With no time limit, this call would hang if the shutdown had woken just the one waiting
    // Accept and not ended the listener for good.
    EXPECT_NE(listener.Accept(server, -1), KCSocket::kOk);
    KCSocket client;
    EXPECT_NE(client.Connect("127.0.0.1", listener.Port(), kPatience), KCSocket::kOk);
}

TEST(KCSocketConnectTest, AcceptTimesOut) {
    KCListeningSocket listener;
    ASSERT_EQ(listener.Listen(0), KCSocket::kOk);
    KCSocket server;
    const auto start = Clock::now();
    EXPECT_EQ(listener.Accept(server, 50), KCSocket::kTimedOut);
    EXPECT_LT(MillisecondsSince(start), kPatience);
    // A timed-out Accept leaves the caller's socket as it was, not open.
    EXPECT_FALSE(server.IsOpen());
}

}  // namespace
