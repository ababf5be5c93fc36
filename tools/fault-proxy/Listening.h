// What the proxy and the redirect share: a loopback port and the one thread
// that accepts on it.
#ifndef TOOLS_FAULT_PROXY_LISTENING_H_
#define TOOLS_FAULT_PROXY_LISTENING_H_

#include <string>

#include "KCSocket.h"
#include "KCThread.h"

namespace fault_proxy {

// Listens on a free loopback port with `listener` and starts `acceptor`.
// False, with the cause in *error when given, when no port or thread can be
// had; `who` names the server in that cause.
inline bool ListenAndAccept(KCListeningSocket& listener, KCThread& acceptor, const char* who,
                            std::string* error) {
    if (const int result = listener.Listen(0); result != KCSocket::kOk) {
        if (error != nullptr) {
            *error = std::string(who) + " cannot listen (error " + std::to_string(result) + ")";
        }
        return false;
    }
    if (!acceptor.Start()) {
        if (error != nullptr) {
            *error = std::string(who) + " cannot start its thread";
        }
        listener.Close();
        return false;
    }
    return true;
}

}  // namespace fault_proxy

#endif  // TOOLS_FAULT_PROXY_LISTENING_H_
