/*
 * Keeps requests and keep-alive threads apart through one signed counter: each side adds its
 * amount, judges by the sum, and takes the amount back when the other side came first.
 */
#include "SQLCLIPingRight.h"

#include "KCInterlocked.h"
#include "KCThread.h"
#include "WinServices.h"

namespace {

// What a keep-alive thread takes from glbIsPinging to hold the right.
constexpr LONG kPingRight = 10000;

LONG glbIsPinging = 0;

}  // namespace

SQLCLIRequestShare::SQLCLIRequestShare(bool enabled, bool pingThread, DWORD pauseMs) {
    if (!enabled) {
        return;
    }
    giveBack_ = -1;
    if (pingThread) {
        KCInterlockedIncrement(&glbIsPinging);
        return;
    }
    // While the right is held the sum stays negative, for example -10000 + 1 = -9999.
    while (KCInterlockedIncrement(&glbIsPinging) < 0) {
        KCInterlockedDecrement(&glbIsPinging);
        Sleep(pauseMs);
    }
}

SQLCLIRequestShare::~SQLCLIRequestShare() {
    if (giveBack_ != 0) {
        KCInterlockedAdd(&glbIsPinging, giveBack_);
    }
}

ReconnectLock::ReconnectLock(bool enabled, std::atomic<DWORD>& pingThreadId)
    : enabled_(enabled), pingThreadId_(pingThreadId) {
    if (!enabled_) {
        return;
    }
    // With two requests in flight the sum is -9998, not -10000, so the amount goes back.
    if (KCInterlockedAdd(&glbIsPinging, -kPingRight) == -kPingRight) {
        held_ = true;
        pingThreadId_ = KCThread::CurrentId();
    } else {
        KCInterlockedAdd(&glbIsPinging, kPingRight);
    }
}

ReconnectLock::~ReconnectLock() {
    if (held_) {
        pingThreadId_ = kNoPingThread;
        KCInterlockedAdd(&glbIsPinging, kPingRight);
    }
}
