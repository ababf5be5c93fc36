// KCSocket: a TCP connection with time limits, carrying raw bytes and whole
// KCSocketBuffer frames.  KCListeningSocket: the loopback listener that
// stand-in servers and tests accept connections on.
//
// Every operation returns a result code: 0 for success, kTimedOut (10060)
// when the time limit passed first, one of the other named codes below, or
// else the errno value of the system call that failed (ECONNREFUSED and so
// on).  Time limits are in milliseconds; a negative limit waits without end.
// A limit covers the whole operation, however many system calls it takes.
// A receive reads what has arrived up to a few kilobytes at once, so that a
// small frame takes one system call; what it read of the next frame waits in
// the socket for the next receive.
// The socket never raises SIGPIPE, and a peer that goes away gives a failure,
// never a hang.  A connection that this side opened probes an idle peer with
// TCP keep-alive, so that a peer machine that vanished without a word is
// noticed by a wait that has no limit of its own.
#ifndef PLATFORM_KESTRIN_KCSOCKET_H_
#define PLATFORM_KESTRIN_KCSOCKET_H_

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "WinTypes.h"

class KCSocketBuffer;

class KCSocket {
  public:
    static constexpr int kOk = 0;
    static constexpr int kTimedOut = 10060;
    // The peer closed or reset the connection (also EPIPE and ECONNRESET).
    static constexpr int kClosedByPeer = 10054;
    // The socket is not connected (never connected, closed, or dropped after
    // a frame broke off halfway).
    static constexpr int kNotConnected = 10057;
    // A frame header with the wrong magic or a length below 8 or above
    // KCSocketBuffer::kMaxFrameSize, or a frame in the failed state given to
    // SendFrame.
    static constexpr int kBadFrame = 10040;
    static constexpr int kHostNotFound = 11001;

    KCSocket() = default;
    ~KCSocket();
    KCSocket(KCSocket&& other) noexcept;
    KCSocket& operator=(KCSocket&& other) noexcept;
    KCSocket(const KCSocket&) = delete;
    KCSocket& operator=(const KCSocket&) = delete;

    // Connects to `host` (a name or a numeric address, UTF-8; empty means the
    // loopback interface) at `port`, closing any earlier connection first.
    // Name resolution itself is not bounded by the limit.
    int Connect(const std::string& host, WORD port, LONG limitMs);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();
    // Ends the connection both ways but keeps the socket: a thread that waits
    // on it wakes and fails, while the socket stays valid until Close.
    void Shutdown();

    // The keep-alive probing of a connection: the idle seconds before the
    // first probe, the seconds between probes and the unanswered probes after
    // which the connection fails.
    struct KeepAlive {
        int idleSeconds;
        int intervalSeconds;
        int probes;
        friend bool operator==(const KeepAlive&, const KeepAlive&) = default;
    };
    static constexpr KeepAlive kClientKeepAlive = {30, 10, 3};
    // What the system applies to this socket; nullopt when probing is off.
    std::optional<KeepAlive> KeepAliveInEffect() const;

    // Exactly `n` bytes, no framing.
    int SendBytes(const void* data, std::size_t n, LONG limitMs);
    int ReceiveBytes(void* data, std::size_t n, LONG limitMs);
    // Whatever has arrived, at most `n` bytes, once at least one byte is
    // there; `got` tells how many.  kClosedByPeer at the end of the stream.
    int ReceiveSome(void* data, std::size_t n, LONG limitMs, std::size_t& got);

    // Sends the frame's Length() bytes.
    int SendFrame(const KCSocketBuffer& frame, LONG limitMs);
    // Replaces the frame's content by one whole frame from the peer and sets
    // its position to the payload.  When nothing of a frame arrived (time-out,
    // peer gone) the frame is left as it was and, after a time-out, the
    // caller may receive again.  A frame that breaks off halfway or has a bad
    // header leaves the stream out of step: the connection is closed and the
    // frame is left empty and failed.
    int ReceiveFrame(KCSocketBuffer& frame, LONG limitMs);

    // 0 when a receive would not block (data waiting, or the peer closed so
    // the receive fails at once), kTimedOut when nothing came within the limit.
    int ReadyToRead(LONG limitMs) const;

  private:
    friend class KCListeningSocket;
    explicit KCSocket(int fd) : fd_(fd) {}

    class Deadline;
    // Transfer loops; `done` counts the bytes moved even on failure.  A
    // receive takes what was read ahead first.
    int Send(const unsigned char* data, std::size_t n, const Deadline& deadline, std::size_t& done);
    int Receive(unsigned char* data, std::size_t n, const Deadline& deadline, std::size_t& done);
    int ReceivePayload(KCSocketBuffer& frame, std::size_t length, const Deadline& deadline);
    // One receive of at most `n` bytes, their count in `got`; when nothing
    // has arrived it waits for something within the deadline and gives
    // kOk with `got` 0.
    int ReceiveOnce(unsigned char* data, std::size_t n, const Deadline& deadline, std::size_t& got);
    // Reads ahead until at least `n` (at most kReadAhead) bytes wait.
    int ReadAhead(std::size_t n, const Deadline& deadline);
    std::size_t Ahead() const { return aheadEnd_ - aheadBegin_; }
    // Moves up to `n` bytes read ahead to `data`; how many it moved.
    std::size_t TakeAhead(unsigned char* data, std::size_t n);

    static constexpr std::size_t kReadAhead = 4096;

    int fd_ = -1;
    // Bytes read from the connection and not yet received, [aheadBegin_,
    // aheadEnd_) of kReadAhead bytes made at the first receive.
    std::unique_ptr<unsigned char[]> ahead_;
    std::size_t aheadBegin_ = 0;
    std::size_t aheadEnd_ = 0;
    // Set by a send, cleared by a receive: the peer's answer is rarely there
    // the moment after the request went, so the receive waits before it
    // reads instead of reading in vain first.  A send on one thread may
    // meet a receive on another.
    std::atomic<bool> answerAwaited_ = false;
};

class KCListeningSocket {
  public:
    KCListeningSocket() = default;
    ~KCListeningSocket();
    KCListeningSocket(const KCListeningSocket&) = delete;
    KCListeningSocket& operator=(const KCListeningSocket&) = delete;

    // Listens on 127.0.0.1 at `port`; 0 lets the system choose (see Port()).
    // After Refuse, listening again at the same port reuses the held port.
    int Listen(WORD port = 0);
    // Stops listening but keeps the port bound, so that connections to it
    // are refused and the system does not hand the port to another socket
    // that asks for any free port meanwhile.
    int Refuse();
    WORD Port() const { return port_; }
    // Waits at most `limitMs` for a connection and hands it to `connection`.
    int Accept(KCSocket& connection, LONG limitMs);
    // Stops accepting but keeps the socket: a thread that waits in Accept
    // wakes and fails, and so does every later Accept, while the socket
    // stays valid until Close.
    void Shutdown();
    void Close();

  private:
    // A socket of this machine's loopback address at `port`, not yet listening.
    static int Bind(WORD port, int& fd, WORD& boundPort);

    int fd_ = -1;
    WORD port_ = 0;
    bool listening_ = false;
};

#endif  // PLATFORM_KESTRIN_KCSOCKET_H_
