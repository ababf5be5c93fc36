/*
 * Speaks the client's wire protocol over a plain socket, to time the exchanges without the cost of
 * decoding rows. Connect asks the daemon for the launcher's port, then says hello, logs on and
 * prepares both statements, in that order, because each step needs the version or ids the previous
 * ones returned. The measurements send requests built beforehand, patching only the four bytes
 * that change. FullScan can also collect its replies, and Stream sends such bytes through a bare
 * loopback connection as a measure of the transport alone.
 */
#include "RawSocketBench.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "KCContainers.h"
#include "KCFormatContext.h"
#include "KCHostName.h"
#include "SQLCLIDaemonLookup.h"
#include "SQLCLIProtocol.h"
#include "SQLWire.h"

namespace fetchbench {

namespace {

constexpr LONG kLookupLimitMs = 2000;
// The first version whose executions carry the first window.
constexpr ULONG kFirstVersionServed = sqlprotocol::kVersionPrefetch;
// Where a fetch request holds its first row: behind the header, the code and
// the cursor id.
constexpr std::size_t kFetchRowOffset = KCSocketBuffer::kHeaderSize + 4 + 4;

// Overwrites four bytes in place, low byte first: 258 becomes 02 01 00 00. The caller must make
// sure that at + 4 does not pass the end of the vector.
void StoreUlong(std::vector<unsigned char>& bytes, std::size_t at, ULONG value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// What the reader of the loopback stream asks for at a time.
constexpr std::size_t kStreamChunk = 256 * 1024;

std::vector<unsigned char> BytesOf(const KCSocketBuffer& frame) {
    return std::vector<unsigned char>(frame.Data(), frame.Data() + frame.Length());
}

struct Descriptor {
    explicit Descriptor(int opened) : fd(opened) {}
    ~Descriptor() {
        if (fd >= 0) {
            close(fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int fd;
};

bool SendAllTo(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // send may take fewer bytes than offered, so the loop goes on from where it stopped.
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE, which would
        // end the process by default.
        const ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace

RawSocketBench::~RawSocketBench() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool RawSocketBench::SendAll(const void* data, std::size_t size) {
    return SendAllTo(fd_, data, size);
}

// Reads the fixed header first, takes the frame's length from it and then reads the rest, leaving
// the whole frame, header included, in the first replyLength_ bytes of reply_.
bool RawSocketBench::ReceiveFrame() {
    auto receive = [this](unsigned char* into, std::size_t size) {
        while (size > 0) {
            const ssize_t got = recv(fd_, into, size, MSG_WAITALL);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return false;
            }
            into += got;
            size -= static_cast<std::size_t>(got);
        }
        return true;
    };
    unsigned char header[KCSocketBuffer::kHeaderSize];
    if (!receive(header, sizeof header) ||
        std::memcmp(header, KCSocketBuffer::kMagic, sizeof KCSocketBuffer::kMagic) != 0) {
        return false;
    }
    std::size_t length = 0;
    for (int i = 0; i < 4; ++i) {
        length |= static_cast<std::size_t>(header[4 + i]) << (8 * i);
    }
    // The length includes the header. A smaller one would make the subtraction in the last line
    // wrap round to a huge size; the upper limit bounds the resize.
    if (length < sizeof header || length > KCSocketBuffer::kMaxFrameSize) {
        return false;
    }
    // The buffer only grows, so later replies of the same size need no allocation. It may be
    // longer than the current frame, so replyLength_ is the size to use.
    if (reply_.size() < length) {
        reply_.resize(length);
    }
    std::memcpy(reply_.data(), header, sizeof header);
    replyLength_ = length;
    return receive(reply_.data() + sizeof header, length - sizeof header);
}

// Sends the request and refills the same frame with the reply, positioned behind the header for
// the caller to read. A `prefixed` reply starts with a flag; if it is set, the frame is a
// notification instead of the answer and the exchange counts as failed.
bool RawSocketBench::Exchange(SQLSocketBuffer& frame, bool prefixed) {
    if (!SendAll(frame.Data(), frame.Length()) || !ReceiveFrame()) {
        return false;
    }
    frame.Reset();
    frame.Write(reply_.data() + KCSocketBuffer::kHeaderSize,
                replyLength_ - KCSocketBuffer::kHeaderSize);
    frame.SetPosition(KCSocketBuffer::kHeaderSize);
    bool notification = false;
    if (prefixed) {
        frame >> notification;
    }
    return frame.ok() && !notification;
}

bool RawSocketBench::Connect(WORD daemonPort, std::string& why) {
    const SQLCLIDaemonAnswer answer =
        SQLCLIAskDaemon(u"127.0.0.1", daemonPort, u"Vantrel", kLookupLimitMs);
    if (answer.launcherPort == 0) {
        why = "the raw reader finds no stand-in at daemon port " + std::to_string(daemonPort);
        return false;
    }
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(answer.launcherPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // TCP_NODELAY keeps a small request from waiting for the acknowledgement of an earlier one,
    // which would distort the timings.
    if (fd_ < 0 || setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0 ||
        connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        why = "the raw reader cannot connect to the launcher: " + std::string(strerror(errno));
        return false;
    }

    // Built with version 0 because the peer's is not known until this exchange; the frames after
    // it use peerVersion_.
    SQLSocketBuffer frame(sqlprotocol::kRequestFrameSize, 0);
    frame << static_cast<int>(MsgHello) << sqlprotocol::kClientVersion;
    LONG version = 0;
    if (!Exchange(frame, false) || !(frame >> version).ok() ||
        static_cast<ULONG>(version) < kFirstVersionServed) {
        why = "the raw reader wants a stand-in of protocol version 9 or later";
        return false;
    }
    peerVersion_ = static_cast<ULONG>(version);

    SQLSocketBuffer logon(sqlprotocol::kRequestFrameSize, peerVersion_);
    logon << static_cast<int>(MsgLogon) << KCGetHostName() << KCString(u"Bench")
          << KCString(u"Bench").Encrypt(nullptr, nullptr)
          << KCString(u"Bench").Encrypt(nullptr, nullptr) << KCFormatContext();
    SQLErrorPtr err;
    if (!Exchange(logon, false) || !(logon >> err >> sessionId_).ok() || err || sessionId_ == 0) {
        why = "the raw reader cannot log on";
        return false;
    }
    if (!Prepare(kScanText, scan_) || !Prepare(kLookupText, lookup_)) {
        why = "the stand-in does not serve the benchmark's statements to the raw reader";
        return false;
    }
    return true;
}

bool RawSocketBench::Prepare(const KCString& text, PreparedStatement& prepared) {
    SQLSocketBuffer frame(sqlprotocol::kRequestFrameSize, peerVersion_);
    frame << static_cast<int>(MsgPrepare) << sessionId_ << text;
    SQLErrorPtr err;
    KCPointerVector<SQLParamI*> params;
    KCPointerVector<SQLColumnI*> columns;
    const bool exchanged = Exchange(frame, true);
    if (exchanged) {
        // The fields have to be read in the order of the reply: error, statement id, parameters,
        // cursor id, columns. The frame's state is tested once, after the last of them.
        frame >> err >> prepared.statementId;
        sqlwire::UnstreamList(frame, params, sqlwire::kMinDefinitionBytes);
        frame >> prepared.cursorId;
        sqlwire::UnstreamList(frame, columns, sqlwire::kMinDefinitionBytes);
    }
    const bool ok = exchanged && frame.ok() && !err && prepared.statementId != 0 &&
                    prepared.cursorId != 0 && columns.size() == 4;
    // The definitions serve only to reach the cursor id and to count the columns, so they are
    // given up whether or not the preparation succeeded.
    KCDeleteAll(params, true);
    KCDeleteAll(columns, true);
    return ok;
}

std::vector<unsigned char> RawSocketBench::Execution(const PreparedStatement& statement,
                                                     ULONG window, bool withIntParameter,
                                                     std::size_t* valueOffset) const {
    SQLSocketBuffer frame(sqlprotocol::kRequestFrameSize, peerVersion_);
    frame << static_cast<int>(MsgExecStmt) << statement.statementId << ULONG{1} << true
          << statement.cursorId << window;
    if (withIntParameter) {
        // RoundTrips overwrites this 0 with the id to look up. The value's four bytes are the last
        // in the frame, so their offset is the length less 4. `valueOffset` must not be null in
        // this case.
        StreamSQLValueWiKind(frame, SQLValue(0));
        *valueOffset = frame.Length() - sizeof(int);
    }
    return BytesOf(frame);
}

bool RawSocketBench::FullScan(ULONG window, ULONG rows, int inFlight, Sample& sample,
                              std::string& why, std::vector<unsigned char>* replies) {
    const std::vector<unsigned char> execution = Execution(scan_, window, false, nullptr);
    SQLSocketBuffer frame(sqlprotocol::kRequestFrameSize, peerVersion_);
    frame << static_cast<int>(MsgFetch) << scan_.cursorId << ULONG{0} << window;
    std::vector<unsigned char> fetch = BytesOf(frame);
    // The execution, then a fetch at every multiple of the window up to the
    // one that comes back short, as the SQL client reads.
    const ULONG exchanges = 1 + rows / window;

    // With 1000 rows and a window of 100 there are 11 exchanges, the last one empty; with 1050
    // rows there are also 11, the last of 50 rows. The window must not be 0.
    std::uint64_t bytes = 0;
    ULONG sent = 0;
    ULONG received = 0;
    const Meter meter;
    while (received < exchanges) {
        // Keeps up to `inFlight` requests unanswered; 1 gives strict request and reply. It must be
        // at least 1, or the method would wait for a reply to nothing.
        while (sent < exchanges && sent - received < static_cast<ULONG>(inFlight)) {
            bool ok = false;
            if (sent == 0) {
                ok = SendAll(execution.data(), execution.size());
            } else {
                // Request number 3 with a window of 100 asks from row 300; nothing else differs
                // between the fetches.
                StoreUlong(fetch, kFetchRowOffset, sent * window);
                ok = SendAll(fetch.data(), fetch.size());
            }
            if (!ok) {
                why = "the raw reader's request failed";
                return false;
            }
            ++sent;
        }
        if (!ReceiveFrame()) {
            why = "the raw reader's reply failed";
            return false;
        }
        bytes += replyLength_;
        ++received;
        if (replies != nullptr) {
            replies->insert(replies->end(), reply_.begin(), reply_.begin() + replyLength_);
        }
    }
    sample = meter.Stop(rows);
    sample.bytes = bytes;
    return true;
}

bool RawSocketBench::Stream(const std::vector<unsigned char>& replies, ULONG rows, Sample& sample,
                            std::string& why) {
    why = "the loopback stream failed: ";
    Descriptor listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // No port is set, so the system picks a free one and getsockname reads it back for the writer.
    // Listening before the thread starts means that its connect finds a listener.
    if (listener.fd < 0 || bind(listener.fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener.fd, 1) != 0 ||
        getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        why += strerror(errno);
        return false;
    }

    const Meter meter;
    bool sent = false;
    // The writer needs its own thread: a single one would block in send once the socket buffers
    // were full, with nobody reading.
    std::thread writer([&] {
        Descriptor out(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (out.fd < 0 ||
            connect(out.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            return;
        }
        sent = SendAllTo(out.fd, replies.data(), replies.size());
    });
    Descriptor in(accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC));
    std::vector<unsigned char> chunk(kStreamChunk);
    std::size_t received = 0;
    while (in.fd >= 0 && received < replies.size()) {
        const ssize_t got = recv(in.fd, chunk.data(), chunk.size(), 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        received += static_cast<std::size_t>(got);
    }
    sample = meter.Stop(rows);
    sample.bytes = received;
    // The writer sets `sent` without a lock, so it may be read only after the join.
    writer.join();
    if (!sent || received != replies.size()) {
        why += "not every byte arrived";
        return false;
    }
    return true;
}

bool RawSocketBench::RoundTrips(int count, ULONG rows, Latencies& latencies, std::string& why) {
    std::size_t valueOffset = 0;
    std::vector<unsigned char> execution =
        Execution(lookup_, sqlprotocol::kDefaultBatchSize, true, &valueOffset);
    const bool done = TimeRoundTrips(count, latencies, [&](int i) {
        // Patches the id into the ready-made request, wrapping at `rows`. The reply is received
        // but not decoded, so the latency excludes interpreting the values.
        StoreUlong(execution, valueOffset, static_cast<ULONG>(i) % rows);
        return SendAll(execution.data(), execution.size()) && ReceiveFrame();
    });
    if (!done) {
        why = "the raw reader's round trip failed";
    }
    return done;
}

}  // namespace fetchbench
