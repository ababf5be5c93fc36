// The session proxy's side of event delivery.
#include <vector>

#include "session/APISession_COM.h"

namespace {

constexpr LONG kSignalEvaluated = 110;

bool IsBlank(OLECHAR unit) {
    return unit == u' ' || (unit >= u'\t' && unit <= u'\r');
}

// Reads a decimal number as the C library's wide strtol reads one with base
// 10 into a 32-bit long: leading blanks, a sign, digits up to the first other
// unit, clamped to the range; no digits give 0.
LONG ReadDecimal(const OLECHAR* text) {
    if (text == nullptr) {
        return 0;
    }
    while (IsBlank(*text)) {
        ++text;
    }
    bool negative = *text == u'-';
    if (*text == u'-' || *text == u'+') {
        ++text;
    }
    constexpr long long kLimit = 0x80000000LL;
    long long magnitude = 0;
    for (; *text >= u'0' && *text <= u'9'; ++text) {
        if (magnitude <= kLimit) {
            magnitude = magnitude * 10 + (*text - u'0');
        }
    }
    if (negative) {
        return static_cast<LONG>(magnitude >= kLimit ? -kLimit : -magnitude);
    }
    return static_cast<LONG>(magnitude >= kLimit ? kLimit - 1 : magnitude);
}

}  // namespace

void APISession_COM::OnEvent(const VS_SessionEvent& event) {
    // The server sends the vector and a separate count word; only the
    // vector says how many strings there are, so the smaller one counts.
    ULONG held = event.args.data != nullptr ? event.args.count : 0;
    NXEvent out{};
    out.ownerId = event.ownerId;
    std::vector<RecordField> args;
    if (event.code == kSignalEvaluated) {
        out.type = NXEV_NOTIFICATION_110;
        RecordField value{};
        value.type = NXFT_INT;
        value.value.intValue = ReadDecimal(held != 0 ? event.args.data[0] : nullptr);
        args.push_back(value);
    } else {
        out.type = NXEV_NOTIFICATION;
        out.nativeNumber = event.code;
        ULONG count = event.argCount > 0 ? static_cast<ULONG>(event.argCount) : 0;
        if (count > held) {
            count = held;
        }
        for (ULONG i = 0; i < count; ++i) {
            RecordField value{};
            value.type = NXFT_STRING;
            // A null argument is carried as the empty text.
            value.value.text = event.args.data[i] != nullptr ? event.args.data[i] : u"";
            args.push_back(value);
        }
    }
    out.argCount = static_cast<INT>(args.size());
    out.args = args.empty() ? nullptr : args.data();
    DispatchEvent(&out);
}
