/*
 * Carries one lookup over a connected socket: ReadLookup takes the request and decodes the name,
 * and AnswerLookup compares that name with the server's and sends the port. Neither closes the
 * socket, which stays with the caller.
 */
#include "DaemonLookup.h"

#include <string>

namespace standin {

namespace {

constexpr LONG kLookupSliceMs = 10;
// How long the rest of a request may take once its first byte came.
constexpr LONG kRestLimitMs = 2000;

}  // namespace

std::optional<KCString> ReadLookup(KCSocket& socket, const StopSignal& stop) {
    int ready = KCSocket::kTimedOut;
    // Waiting in short slices lets a raised stop end an otherwise unlimited wait; ready is then
    // still kTimedOut, and the check below gives nullopt.
    while (ready == KCSocket::kTimedOut && !stop.IsRaised()) {
        ready = socket.ReadyToRead(kLookupSliceMs);
    }
    unsigned char count[4] = {};
    if (ready != KCSocket::kOk ||
        socket.ReceiveBytes(count, sizeof(count), kRestLimitMs) != KCSocket::kOk) {
        return std::nullopt;
    }
    const ULONG units = static_cast<ULONG>(count[0]) | (static_cast<ULONG>(count[1]) << 8) |
                        (static_cast<ULONG>(count[2]) << 16) | (static_cast<ULONG>(count[3]) << 24);
    // Checked before the buffer is sized, so 2 * units is at most 2048 and cannot wrap.
    if (units > kMaxServerNameUnits) {
        return std::nullopt;
    }
    std::string bytes(2 * units, '\0');
    if (units != 0 &&
        socket.ReceiveBytes(bytes.data(), bytes.size(), kRestLimitMs) != KCSocket::kOk) {
        return std::nullopt;
    }
    std::u16string name(units, u'\0');
    for (ULONG i = 0; i < units; ++i) {
        // Without the casts a negative char would sign-extend into the other byte; E9 00 must give
        // 0x00E9.
        name[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return KCString(std::move(name));
}

void AnswerLookup(KCSocket& socket, const KCString& asked, const KCString& serverName,
                  WORD launcherPort) {
    const WORD port = asked == serverName ? launcherPort : 0;
    // Low byte first: port 8080 (0x1F90) goes out as 90 1F.
    const unsigned char answer[2] = {static_cast<unsigned char>(port & 0xFF),
                                     static_cast<unsigned char>(port >> 8)};
    socket.SendBytes(answer, sizeof(answer), kRestLimitMs);
}

}  // namespace standin
