/*
 * Carries bytes and length-prefixed frames over non-blocking TCP sockets, and accepts connections
 * on the loopback address. Each operation tries the system call first, as a rule, and polls only
 * when it would block, with one deadline for all its waits. Frame headers are read through a small
 * read-ahead buffer, and every other receive empties that buffer before it turns to the socket, so
 * byte order is kept. Once a frame has been sent or received in part and then fails, the
 * connection is closed, because the stream's frame boundaries are lost.
 */
#include "KCSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>

#include "KCSocketBuffer.h"

// The point in time at which an operation gives up.  A limit covers the whole
// operation, so each poll waits only for what is left of it.
class KCSocket::Deadline {
  public:
    // A negative limit means no limit; `end_` is then never looked at.
    explicit Deadline(LONG limitMs)
        : unlimited_(limitMs < 0), end_(Clock::now() + std::chrono::milliseconds(limitMs)) {}

    // Milliseconds for poll: -1 without a limit, 0 once the limit has passed.
    int PollTimeout() const {
        if (unlimited_) {
            return -1;
        }
        // Rounding up keeps a remainder such as 0.4 ms from becoming a timeout of 0, which would
        // report the limit as passed too early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now());
        return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
    }

  private:
    using Clock = std::chrono::steady_clock;
    bool unlimited_;
    Clock::time_point end_;
};

namespace {

constexpr std::size_t kReceiveChunk = 64 * 1024;

// Folds system errors into the class's own results where they mean the same to a caller; other
// errno values pass through unchanged. ETIMEDOUT, which the system also reports when keep-alive
// probes go unanswered, looks like a passed deadline.
int ResultOfErrno(int error) {
    switch (error) {
        case ETIMEDOUT:
            return KCSocket::kTimedOut;
        case EPIPE:
        case ECONNRESET:
            return KCSocket::kClosedByPeer;
        default:
            return error;
    }
}

// Waits until `fd` is ready for `events` or the deadline passes.
template <typename DeadlineT>
int WaitFor(int fd, short events, const DeadlineT& deadline) {
    pollfd entry{fd, events, 0};
    for (;;) {
        const int ready = poll(&entry, 1, deadline.PollTimeout());
        if (ready > 0) {
            // An error or hang-up also counts as ready: the system call that follows then reports
            // what happened. Only an invalid descriptor is told apart here.
            return (entry.revents & POLLNVAL) ? KCSocket::kNotConnected : KCSocket::kOk;
        }
        if (ready == 0) {
            return KCSocket::kTimedOut;
        }
        // After a signal the loop polls again, with the timeout computed afresh from the deadline.
        if (errno != EINTR) {
            return ResultOfErrno(errno);
        }
    }
}

void SetNoDelay(int fd) {
    // Small writes go out at once instead of being held back until earlier data is acknowledged.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

// A wait without a limit of its own, on a peer whose machine went away
// without closing, would otherwise last for ever: the system's own default
// waits two hours before the first probe.
void SetKeepAlive(int fd, const KCSocket::KeepAlive& keepAlive) {
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
    // A silent peer is given up after about idle + interval * probes seconds: 60, 10 and 5 would
    // make 110.
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &keepAlive.idleSeconds, sizeof(int));
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &keepAlive.intervalSeconds, sizeof(int));
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &keepAlive.probes, sizeof(int));
}

int IntOption(int fd, int level, int name) {
    int value = 0;
    socklen_t size = sizeof(value);
    // An option that cannot be read counts as 0, so keep-alive then appears as switched off.
    return getsockopt(fd, level, name, &value, &size) == 0 ? value : 0;
}

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

KCSocket::~KCSocket() {
    Close();
}

// The descriptor leaves `other` as -1, so exactly one object closes it. The bytes read ahead
// belong to the stream and move along with their bounds.
KCSocket::KCSocket(KCSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      ahead_(std::move(other.ahead_)),
      aheadBegin_(std::exchange(other.aheadBegin_, 0)),
      aheadEnd_(std::exchange(other.aheadEnd_, 0)),
      answerAwaited_(other.answerAwaited_.exchange(false, std::memory_order_relaxed)) {}

KCSocket& KCSocket::operator=(KCSocket&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        ahead_ = std::move(other.ahead_);
        aheadBegin_ = std::exchange(other.aheadBegin_, 0);
        aheadEnd_ = std::exchange(other.aheadEnd_, 0);
        answerAwaited_.store(other.answerAwaited_.exchange(false, std::memory_order_relaxed),
                             std::memory_order_relaxed);
    }
    return *this;
}

void KCSocket::Close() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    // Bytes left over from this connection must not be served as the start of the next one. The
    // buffer itself stays allocated for reuse.
    aheadBegin_ = 0;
    aheadEnd_ = 0;
    answerAwaited_.store(false, std::memory_order_relaxed);
}

void KCSocket::Shutdown() {
    if (fd_ >= 0) {
        // The descriptor stays open and its number taken until Close, while a thread waiting in
        // poll on it wakes up.
        shutdown(fd_, SHUT_RDWR);
    }
}

std::optional<KCSocket::KeepAlive> KCSocket::KeepAliveInEffect() const {
    if (!IsOpen() || IntOption(fd_, SOL_SOCKET, SO_KEEPALIVE) == 0) {
        return std::nullopt;
    }
    return KeepAlive{IntOption(fd_, IPPROTO_TCP, TCP_KEEPIDLE),
                     IntOption(fd_, IPPROTO_TCP, TCP_KEEPINTVL),
                     IntOption(fd_, IPPROTO_TCP, TCP_KEEPCNT)};
}

int KCSocket::Connect(const std::string& host, WORD port, LONG limitMs) {
    Close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    // An empty host is passed as null, which getaddrinfo resolves to the loopback address.
    if (getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found) != 0) {
        return kHostNotFound;
    }
    const std::unique_ptr<addrinfo, AddrInfoDeleter> addresses(found);

    // The limit starts to count after the name lookup and is shared by the attempts on all
    // addresses.
    const Deadline deadline(limitMs);
    // When no address works, the caller gets the result of the last one tried.
    int result = kHostNotFound;
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        // Being non-blocking, connect returns at once with EINPROGRESS and the wait can be
        // bounded. `attempt` owns the descriptor, so a failed try closes it on the way to the next
        // address.
        KCSocket attempt(socket(address->ai_family,
                                address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                address->ai_protocol));
        if (!attempt.IsOpen()) {
            result = ResultOfErrno(errno);
            continue;
        }
        if (connect(attempt.fd_, address->ai_addr, address->ai_addrlen) == 0) {
            result = kOk;
        } else if (errno != EINPROGRESS) {
            result = ResultOfErrno(errno);
        } else {
            result = WaitFor(attempt.fd_, POLLOUT, deadline);
            if (result == kOk) {
                // The socket becomes writable whether the connection succeeded or failed; SO_ERROR
                // tells which.
                int error = 0;
                socklen_t size = sizeof(error);
                getsockopt(attempt.fd_, SOL_SOCKET, SO_ERROR, &error, &size);
                result = ResultOfErrno(error);
            }
        }
        if (result == kOk) {
            SetNoDelay(attempt.fd_);
            SetKeepAlive(attempt.fd_, kClientKeepAlive);
            *this = std::move(attempt);
            return kOk;
        }
        // Once the shared deadline is spent, a further address would have no time left to wait.
        if (result == kTimedOut) {
            break;
        }
    }
    return result;
}

int KCSocket::SendBytes(const void* data, std::size_t n, LONG limitMs) {
    std::size_t done = 0;
    return Send(static_cast<const unsigned char*>(data), n, Deadline(limitMs), done);
}

int KCSocket::ReceiveBytes(void* data, std::size_t n, LONG limitMs) {
    std::size_t done = 0;
    return Receive(static_cast<unsigned char*>(data), n, Deadline(limitMs), done);
}

int KCSocket::ReceiveSome(void* data, std::size_t n, LONG limitMs, std::size_t& got) {
    got = 0;
    if (!IsOpen()) {
        return kNotConnected;
    }
    if (n == 0) {
        return kOk;
    }
    // Buffered bytes are handed out without touching the socket, even when there are fewer than
    // `n`.
    if (Ahead() > 0) {
        got = TakeAhead(static_cast<unsigned char*>(data), n);
        return kOk;
    }
    const Deadline deadline(limitMs);
    // ReceiveOnce may succeed with no bytes after a wait or a signal, so the loop goes on until
    // there is data or a failure.
    for (;;) {
        const int result = ReceiveOnce(static_cast<unsigned char*>(data), n, deadline, got);
        if (result != kOk || got > 0) {
            return result;
        }
    }
}

int KCSocket::SendFrame(const KCSocketBuffer& frame, LONG limitMs) {
    // A frame whose writing failed would reach the peer incomplete.
    if (!frame.ok()) {
        return kBadFrame;
    }
    std::size_t done = 0;
    const int result = Send(frame.Data(), frame.Length(), Deadline(limitMs), done);
    // If no byte went out, the stream is still in step and the connection stays usable.
    if (result != kOk && done > 0) {
        // The peer holds part of a frame; nothing sent later would be read
        // where it belongs.
        Close();
    }
    return result;
}

int KCSocket::ReceiveFrame(KCSocketBuffer& frame, LONG limitMs) {
    if (!IsOpen()) {
        return kNotConnected;
    }
    const Deadline deadline(limitMs);
    int result = ReadAhead(KCSocketBuffer::kHeaderSize, deadline);
    // Without a byte of the frame read the stream is still in step and the
    // caller may simply receive again; the frame is left untouched.
    if (result != kOk && Ahead() == 0) {
        return result;
    }
    std::uint32_t length = 0;
    if (result == kOk) {
        const unsigned char* header = ahead_.get() + aheadBegin_;
        // The length is stored low byte first at offset 4: the bytes 10 01 00 00 (hex) give 0x110
        // = 272. It counts the header too, hence the lower bound below.
        for (int i = 0; i < 4; ++i) {
            length |= static_cast<std::uint32_t>(header[4 + i]) << (8 * i);
        }
        if (std::memcmp(header, KCSocketBuffer::kMagic, sizeof(KCSocketBuffer::kMagic)) != 0 ||
            length < KCSocketBuffer::kHeaderSize || length > KCSocketBuffer::kMaxFrameSize) {
            result = kBadFrame;
        }
    }
    if (result == kOk) {
        // The header is consumed only now that it is valid; payload bytes that came along with it
        // stay buffered for ReceivePayload.
        aheadBegin_ += KCSocketBuffer::kHeaderSize;
        result = ReceivePayload(frame, length, deadline);
    }
    // Part of the frame is gone from the stream, so the next header could not be found. The frame
    // is emptied and marked failed, so that a partial payload is not taken for a whole one.
    if (result != kOk) {
        Close();
        frame.Reset();
        frame.Fail();
    }
    return result;
}

int KCSocket::ReceivePayload(KCSocketBuffer& frame, std::size_t length, const Deadline& deadline) {
    frame.Reset();
    // Counting starts behind the header, so the payload lands at the same offset it has in the
    // whole frame.
    std::size_t have = KCSocketBuffer::kHeaderSize;
    while (have < length) {
        // The storage grows with what has arrived, not with what the header
        // announced, so a peer cannot make us allocate a frame it never sends.
        const std::size_t target =
            std::min(length, std::max({frame.block_.size(), 2 * have, kReceiveChunk}));
        frame.Reserve(target);
        std::size_t done = 0;
        const int result = Receive(frame.MutableData() + have, target - have, deadline, done);
        if (result != kOk) {
            return result;
        }
        have = target;
    }
    frame.SetLength(length);
    // Reading from the frame starts at the payload.
    frame.position_ = KCSocketBuffer::kHeaderSize;
    return kOk;
}

// Makes at least `n` unread bytes available, and keeps whatever else one recv delivers for later
// calls. `n` must not exceed kReadAhead: with the buffer full, recv would be asked for 0 bytes and
// its 0 taken for a closed connection.
int KCSocket::ReadAhead(std::size_t n, const Deadline& deadline) {
    if (!ahead_) {
        ahead_ = std::make_unique<unsigned char[]>(kReadAhead);
    }
    // Unread bytes move to the front so that all the remaining space is free behind them; the
    // ranges may overlap.
    if (aheadBegin_ > 0) {
        std::memmove(ahead_.get(), ahead_.get() + aheadBegin_, Ahead());
        aheadEnd_ -= aheadBegin_;
        aheadBegin_ = 0;
    }
    while (aheadEnd_ < n) {
        // Right after a send the answer has rarely arrived, so polling first spares a recv that
        // would only report EAGAIN. The flag is just a hint: a stale value costs one extra system
        // call and changes no result, so relaxed ordering is enough.
        if (aheadEnd_ == 0 && answerAwaited_.load(std::memory_order_relaxed)) {
            if (const int result = WaitFor(fd_, POLLIN, deadline); result != kOk) {
                return result;
            }
        }
        std::size_t got = 0;
        const int result =
            ReceiveOnce(ahead_.get() + aheadEnd_, kReadAhead - aheadEnd_, deadline, got);
        if (result != kOk) {
            return result;
        }
        if (got > 0) {
            aheadEnd_ += got;
            answerAwaited_.store(false, std::memory_order_relaxed);
        }
    }
    return kOk;
}

// Makes a single recv. Success with `got` at 0 means "try again", after a wait or a signal, so
// callers loop. `n` must not be 0, since recv's 0 is read as the peer having closed.
int KCSocket::ReceiveOnce(unsigned char* data, std::size_t n, const Deadline& deadline,
                          std::size_t& got) {
    got = 0;
    const ssize_t received = recv(fd_, data, n, 0);
    if (received > 0) {
        got = static_cast<std::size_t>(received);
        return kOk;
    }
    if (received == 0) {
        return kClosedByPeer;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        return WaitFor(fd_, POLLIN, deadline);
    }
    return errno == EINTR ? kOk : ResultOfErrno(errno);
}

std::size_t KCSocket::TakeAhead(unsigned char* data, std::size_t n) {
    const std::size_t taken = std::min(n, Ahead());
    if (taken > 0) {
        std::memcpy(data, ahead_.get() + aheadBegin_, taken);
        aheadBegin_ += taken;
    }
    return taken;
}

int KCSocket::ReadyToRead(LONG limitMs) const {
    if (!IsOpen()) {
        return kNotConnected;
    }
    // Poll knows nothing of bytes already read ahead, so they are checked first. A closed
    // connection also counts as ready; the next receive reports it.
    return Ahead() > 0 ? kOk : WaitFor(fd_, POLLIN, Deadline(limitMs));
}

// `done` is kept up to date on failure too; SendFrame uses it to tell an untouched stream from a
// broken one.
int KCSocket::Send(const unsigned char* data, std::size_t n, const Deadline& deadline,
                   std::size_t& done) {
    if (!IsOpen()) {
        return kNotConnected;
    }
    answerAwaited_.store(true, std::memory_order_relaxed);
    while (done < n) {
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a signal that
        // would end the process.
        const ssize_t sent = send(fd_, data + done, n - done, MSG_NOSIGNAL);
        if (sent >= 0) {
            done += static_cast<std::size_t>(sent);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (const int result = WaitFor(fd_, POLLOUT, deadline); result != kOk) {
                return result;
            }
        } else if (errno != EINTR) {
            return ResultOfErrno(errno);
        }
    }
    return kOk;
}

int KCSocket::Receive(unsigned char* data, std::size_t n, const Deadline& deadline,
                      std::size_t& done) {
    if (!IsOpen()) {
        return kNotConnected;
    }
    // Bytes read ahead are older than anything still in the socket and must come first; the rest
    // goes straight to the destination.
    done += TakeAhead(data + done, n - done);
    while (done < n) {
        std::size_t got = 0;
        if (const int result = ReceiveOnce(data + done, n - done, deadline, got); result != kOk) {
            return result;
        }
        done += got;
    }
    return kOk;
}

KCListeningSocket::~KCListeningSocket() {
    Close();
}

void KCListeningSocket::Shutdown() {
    if (fd_ >= 0) {
        shutdown(fd_, SHUT_RDWR);
    }
}

void KCListeningSocket::Close() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
        port_ = 0;
        listening_ = false;
    }
}

// Leaves `fd` and `boundPort` untouched on failure. Until it is handed over at the end, `bound`
// owns the descriptor and closes it on an early return, after errno has been copied into the
// result.
int KCListeningSocket::Bind(WORD port, int& fd, WORD& boundPort) {
    KCSocket bound(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!bound.IsOpen()) {
        return errno;
    }
    const int on = 1;
    // Lets the port be bound again while old connections on it are still in TIME_WAIT, as after
    // the Close in Refuse.
    setsockopt(bound.fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (bind(bound.fd_, reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
        getsockname(bound.fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return errno;
    }
    boundPort = ntohs(address.sin_port);
    fd = std::exchange(bound.fd_, -1);
    return KCSocket::kOk;
}

int KCListeningSocket::Listen(WORD port) {
    // After Refuse the port is bound but not listening, so it can be taken up again without being
    // released. Listen(0) does not match the held port and gets a new one.
    const bool holdsPort = fd_ >= 0 && !listening_ && port == port_;
    if (!holdsPort) {
        Close();
        if (const int result = Bind(port, fd_, port_); result != KCSocket::kOk) {
            return result;
        }
    }
    if (listen(fd_, SOMAXCONN) != 0) {
        // Close may change errno, so the error is saved first.
        const int error = errno;
        Close();
        return error;
    }
    listening_ = true;
    return KCSocket::kOk;
}

// A port that is bound without listening turns connection attempts away while staying reserved for
// a later Listen. The number is copied first because Close sets `port_` to 0.
int KCListeningSocket::Refuse() {
    if (fd_ < 0 || !listening_) {
        return KCSocket::kNotConnected;
    }
    const WORD port = port_;
    Close();
    return Bind(port, fd_, port_);
}

int KCListeningSocket::Accept(KCSocket& connection, LONG limitMs) {
    if (fd_ < 0) {
        return KCSocket::kNotConnected;
    }
    const KCSocket::Deadline deadline(limitMs);
    for (;;) {
        // Accepted sockets do not inherit the listener's non-blocking mode on Linux, so it is
        // asked for here.
        const int fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            SetNoDelay(fd);
            // The assignment closes whatever connection the caller's object held before.
            connection = KCSocket(fd);
            return KCSocket::kOk;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (const int result = WaitFor(fd_, POLLIN, deadline); result != KCSocket::kOk) {
                return result;
            }
        } else if (errno != EINTR && errno != ECONNABORTED) {
            return ResultOfErrno(errno);
        }
    }
}
