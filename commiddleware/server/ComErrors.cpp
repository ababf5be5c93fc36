#include "server/ComErrors.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "ComSystem.h"
#include "events/GlobalEvents.h"
#include "server/ConnectionLoss.h"

namespace {

constexpr int kFacilityRpc = 1;
constexpr int kFacilityWin32 = 7;
constexpr int kFacilityWindows = 4;
constexpr int kFacilityKCException = 60;
constexpr int kFacilityServer = 61;

// The server's code for a name that its schema does not have.
constexpr int kServerUnknownName = 9011;

constexpr std::size_t kEventTextUnits = 256;
constexpr std::size_t kEventRing = 4;

// Debuggers stop at every error event.
bool glbBreakOnError = true;

struct ErrorEntry {
    RecordField field{};
    std::array<char16_t, kEventTextUnits> text{};
};

// The ring of event texts.  The original shares one unlocked ring among all
// threads, so events raised at once could write into each other's text; a
// ring per thread keeps every event's text intact, and as the callback runs
// on the raising thread, a text still lasts until four more events are raised.
struct ErrorRing {
    std::array<ErrorEntry, kEventRing> entries;
    std::size_t nextEntry = 0;
};
thread_local ErrorRing tRing;

std::u16string Formatted(const char* format, unsigned long value) {
    char text[kEventTextUnits];
    std::snprintf(text, sizeof text, format, value);
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

int FacilityOf(HRESULT hr) {
    return static_cast<int>((static_cast<unsigned long>(hr) >> 16) & 0x1FFF);
}

}  // namespace

bool IsServerCode(HRESULT hr) {
    return hr < 0 && FacilityOf(hr) == kFacilityServer;
}

int UnknownNameAsInvalid(int code) {
    return code == kServerUnknownName ? NXRC_UNDEFINED_ERROR : code;
}

int MapHRESULTToErrorCode(HRESULT hr, int fallback) {
    if (hr == S_OK) {
        return 0;
    }
    // Told before the event, which can throw.
    RaiseConnectionLoss(hr);
    const int facility = FacilityOf(hr);
    const auto bits = static_cast<unsigned long>(static_cast<DWORD>(hr));
    switch (facility) {
        case kFacilityRpc:
            SendErrorEvent(NXEV_ERROR, hr, Formatted("RPC error: %08lX", bits));
            return fallback;
        case kFacilityWindows:
        case kFacilityWin32:
            SendErrorEvent(NXEV_ERROR, hr, Formatted("Win32 error: %08lX", bits));
            return fallback;
        case kFacilityKCException:
            SendErrorEvent(NXEV_SERVER_EXCEPTION, -5,
                           Formatted("KCException error: %08lX", bits & 0xFFFF));
            return fallback;
        case kFacilityServer:
            return static_cast<int>(bits & 0xFFFF);
        default:
            break;
    }
    if (hr < 0) {
        SendErrorEvent(NXEV_COM_CALL_FAILED, hr, Formatted("Error: %08lX", bits));
        return fallback;
    }
    return 0;
}

int MapResult(HRESULT hr) {
    return MapHRESULTToErrorCode(hr, NXRC_UNDEFINED_ERROR);
}

void SendErrorEvent(NXEventType type, INT number, std::u16string_view text) {
    ErrorRing& ring = tRing;
    if (ring.nextEntry >= kEventRing) {
        ring.nextEntry = 0;
    }
    ErrorEntry& entry = ring.entries[ring.nextEntry++];
    const std::size_t units = std::min(text.size(), kEventTextUnits - 1);
    text.copy(entry.text.data(), units);
    entry.text[units] = u'\0';
    entry.field = RecordField{};
    entry.field.type = NXFT_STRING;
    entry.field.value.text = entry.text.data();

    NXEvent event{};
    event.type = type;
    event.nativeNumber = number;
    event.ownerId = 0;
    event.argCount = 1;
    event.args = &entry.field;

    if (IsDebuggerPresent()) {
        OutputDebugStringW(entry.text.data());
        OutputDebugStringW(u"\n");
        if (glbBreakOnError) {
            DebugBreak();
        }
    }
    if (!DispatchGlobalEvent(&event)) {
        throw event;
    }
}
