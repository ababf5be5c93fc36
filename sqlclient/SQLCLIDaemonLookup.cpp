/*
 * Asks a daemon over one TCP connection for the port of a named server. The request is the name's
 * length in 16-bit units as four bytes, then the units themselves; the reply is a two-byte port,
 * all little-endian.
 */
#include "SQLCLIDaemonLookup.h"

#include <cstdint>
#include <vector>

#include "KCSocket.h"

namespace {

// Lowest byte first: 0x1234 with width 2 appends 34, then 12. The width must not exceed 4.
void AppendLittleEndian(std::vector<unsigned char>& bytes, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
        bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

}  // namespace

// Each socket call gets the full limit, so the whole lookup can take longer than limitMs.
SQLCLIDaemonAnswer SQLCLIAskDaemon(const KCString& host, WORD daemonPort, const KCString& server,
                                   LONG limitMs) {
    SQLCLIDaemonAnswer answer;
    KCSocket socket;
    const int connected = socket.Connect(host.AsUTF8(), daemonPort, limitMs);
    if (connected != KCSocket::kOk) {
        answer.hostNotFound = connected == KCSocket::kHostNotFound;
        return answer;
    }
    answer.reached = true;

    std::vector<unsigned char> length;
    AppendLittleEndian(length, static_cast<std::uint32_t>(server.length()), 4);
    std::vector<unsigned char> name;
    name.reserve(2 * server.length());
    for (char16_t unit : server.view()) {
        AppendLittleEndian(name, unit, 2);
    }
    unsigned char port[2] = {};
    if (socket.SendBytes(length.data(), length.size(), limitMs) == KCSocket::kOk &&
        socket.SendBytes(name.data(), name.size(), limitMs) == KCSocket::kOk &&
        socket.ReceiveBytes(port, sizeof port, limitMs) == KCSocket::kOk) {
        answer.answered = true;
        // Bytes 0x39 and 0x30 give 0x3039, port 12345.
        answer.launcherPort = static_cast<WORD>(port[0] | (port[1] << 8));
    }
    return answer;
}
