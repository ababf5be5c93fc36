// Frames as they arrive on a connection: the bytes after the version
// selector are sent over loopback as a peer would send them, then the peer
// closes.  Every frame received is decoded as a reply: an error, a column
// list, then rows of values without kind until the frame ends.
#include <cstdlib>

#include "FuzzFrame.h"
#include "KCSocket.h"
#include "SQLCLIDefinitions.h"
#include "SQLWire.h"

namespace {

constexpr LONG kLimitMs = 2000;
// Loopback buffers take this much without a reader.
constexpr std::size_t kMaxInput = 256 * 1024;

KCListeningSocket& Listener() {
    static KCListeningSocket* listener = [] {
        auto* socket = new KCListeningSocket();
        if (socket->Listen(0) != KCSocket::kOk) {
            std::abort();
        }
        return socket;
    }();
    return *listener;
}

void DecodeReply(SQLSocketBuffer& frame) {
    SQLErrorPtr error;
    frame >> error;
    KCPointerVector<SQLColumnI*> columns;
    sqlwire::UnstreamList(frame, columns, sqlwire::kMinDefinitionBytes);
    while (frame.ok() && frame.Remaining() > 0 && !columns.empty()) {
        for (SQLColumnI* column : columns) {
            UnstreamSQLValueWoKind(frame, static_cast<SQLCLIColumn*>(column)->MutableValue());
        }
    }
    KCDeleteAll(columns, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > kMaxInput) {
        return 0;
    }
    KCListeningSocket& listener = Listener();
    KCSocket client;
    KCSocket peer;
    if (client.Connect("127.0.0.1", listener.Port(), kLimitMs) != KCSocket::kOk ||
        listener.Accept(peer, kLimitMs) != KCSocket::kOk) {
        std::abort();
    }
    peer.SendBytes(data + 1, size - 1, kLimitMs);
    peer.Close();

    SQLSocketBuffer frame(1016, fuzzframe::VersionOf(data[0]));
    while (client.ReceiveFrame(frame, kLimitMs) == KCSocket::kOk) {
        fuzzframe::Check(frame.Length() >= KCSocketBuffer::kHeaderSize &&
                         frame.Length() <= KCSocketBuffer::kMaxFrameSize);
        DecodeReply(frame);
    }
    return 0;
}
