// The limits of the fetch benchmark: a bare reader of the stand-in that
// sends the same requests as the SQL client and takes in the same reply bytes
// over a blocking socket, decoding nothing but each frame's length (only its
// logging on and its preparing of the statements read fields); and the
// loopback socket itself, carrying those reply bytes from a thread that
// writes them as fast as it can to a reader that only counts them.
#ifndef BENCH_RAWSOCKETBENCH_H_
#define BENCH_RAWSOCKETBENCH_H_

#include <string>
#include <vector>

#include "FetchBenchShared.h"
#include "SQLSocketBuffer.h"
#include "WinTypes.h"

namespace fetchbench {

class RawSocketBench {
  public:
    RawSocketBench() = default;
    ~RawSocketBench();
    RawSocketBench(const RawSocketBench&) = delete;
    RawSocketBench& operator=(const RawSocketBench&) = delete;

    // Looks the launcher up, logs on and prepares both statements.
    bool Connect(WORD daemonPort, std::string& why);
    // The exchanges of the SQL client's full scan of `rows` rows: one
    // execution with the first window, then a fetch per window until one comes
    // back short.  With `inFlight` above 1, that many requests are sent
    // ahead of the replies.  The reply frames are appended to *replies when
    // it is given.
    bool FullScan(ULONG window, ULONG rows, int inFlight, Sample& sample, std::string& why,
                  std::vector<unsigned char>* replies = nullptr);
    // `replies` (the frames of a full scan of `rows` rows) streamed over a
    // loopback connection of their own, with no request and no server.
    static bool Stream(const std::vector<unsigned char>& replies, ULONG rows, Sample& sample,
                       std::string& why);
    bool RoundTrips(int count, ULONG rows, Latencies& latencies, std::string& why);

  private:
    struct PreparedStatement {
        ULONG statementId = 0;
        ULONG cursorId = 0;
    };

    bool SendAll(const void* data, std::size_t size);
    // One whole frame into reply_; only the header is looked at.
    bool ReceiveFrame();
    // A request of the logon and preparation, with its reply read into
    // `frame` behind the prefix (which the greeting and logon have not).
    bool Exchange(SQLSocketBuffer& frame, bool prefixed);
    bool Prepare(const KCString& text, PreparedStatement& prepared);
    // An execution request of the statement asking for `window` rows; its
    // parameter, when it has one, is a 32-bit int at *valueOffset.
    std::vector<unsigned char> Execution(const PreparedStatement& statement, ULONG window,
                                         bool withIntParameter, std::size_t* valueOffset) const;

    int fd_ = -1;
    ULONG peerVersion_ = 0;
    ULONG sessionId_ = 0;
    PreparedStatement scan_;
    PreparedStatement lookup_;
    // The last frame received, header included, in the first replyLength_
    // bytes.
    std::vector<unsigned char> reply_;
    std::size_t replyLength_ = 0;
};

}  // namespace fetchbench

#endif  // BENCH_RAWSOCKETBENCH_H_
