// The daemon's side of a lookup: a client sends the length of a server name
// in 16-bit units (32 bits, little-endian) and the name's UTF-16LE units; the
// daemon answers the launcher's port in 16 bits, little-endian, 0 for a name
// it does not know, and closes the connection.
#ifndef TOOLS_VANTREL_STANDIN_DAEMONLOOKUP_H_
#define TOOLS_VANTREL_STANDIN_DAEMONLOOKUP_H_

#include <optional>

#include "KCSocket.h"
#include "KCString.h"
#include "StopSignal.h"
#include "WinTypes.h"

namespace standin {

// Longer names are taken for a corrupt request.
inline constexpr ULONG kMaxServerNameUnits = 1024;

// Reads one lookup from `socket`; the name asked for, or nullopt when the
// request broke off, was malformed or the server stopped first.
std::optional<KCString> ReadLookup(KCSocket& socket, const StopSignal& stop);
// Answers a lookup: `launcherPort` for the name the daemon knows, else 0.
void AnswerLookup(KCSocket& socket, const KCString& asked, const KCString& serverName,
                  WORD launcherPort);

}  // namespace standin

#endif  // TOOLS_VANTREL_STANDIN_DAEMONLOOKUP_H_
