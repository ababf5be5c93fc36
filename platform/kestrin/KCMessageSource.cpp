/*
 * Looks up message texts by number and fills in their arguments. A message object holds a counted
 * reference to its source, taken in the constructor and given back in the destructor. Turning it
 * into text asks the source for the pattern and passes that with the collected arguments to the
 * formatter. When no pattern is found, it spells out the number and the arguments instead.
 */
#include "KCMessageSource.h"

#include <string>

#include "WinServices.h"

bool RCStringTableMsgSource::GetMessage(LONG id, KCString* text) const {
    if (id < 0) {
        return false;
    }
    // LoadStringW truncates silently; grow until the text fits with room
    // to spare.
    std::u16string buffer(256, u'\0');
    for (;;) {
        int units = LoadStringW(module_, static_cast<UINT>(id), buffer.data(),
                                static_cast<int>(buffer.size()));
        if (units <= 0) {
            return false;
        }
        // A text cut to fit and one that fits exactly both give size - 1 units, so only a shorter
        // result counts as whole: with 256 units, 254 is accepted, while 255 doubles the buffer
        // and loads again.
        if (static_cast<std::size_t>(units) + 1 < buffer.size()) {
            text->Assign(buffer.data(), static_cast<std::size_t>(units));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

KCErrorWithArgs::KCErrorWithArgs(const KCMessageSource* source, LONG id, int severity)
    : source_(source), id_(id), severity_(severity) {
    if (source_ != nullptr) {
        source_->AddRef();
    }
}

KCErrorWithArgs::~KCErrorWithArgs() {
    if (source_ != nullptr) {
        source_->Release();
    }
}

KCString KCErrorWithArgs::AsString() const {
    KCString pattern;
    if (source_ != nullptr && source_->GetMessage(id_, &pattern)) {
        return Format(pattern.view(), params_);
    }
    KCString text(u"Message ");
    text += KCString::FromInt(id_);
    for (std::size_t i = 0; i < params_.size(); ++i) {
        text += i == 0 ? u" (" : u", ";
        text += params_[i];
    }
    if (!params_.empty()) {
        text += u')';
    }
    return text;
}

KCString KCErrorWithArgs::AsString(const KCFormatContext&) const {
    return AsString();
}

KCString KCErrorWithArgs::Format(std::u16string_view pattern, std::span<const KCString> params) {
    KCString text;
    std::size_t next = 0;
    std::size_t at = 0;
    while (at < pattern.size()) {
        std::size_t percent = pattern.find(u'%', at);
        // Without a further percent sign the count is huge, and substr cuts it down to the rest of
        // the pattern.
        text += pattern.substr(at, percent - at);
        if (percent == std::u16string_view::npos) {
            break;
        }
        std::size_t cursor = percent + 1;
        if (cursor < pattern.size() && pattern[cursor] == u'%') {
            text += u'%';
            at = cursor + 1;
            continue;
        }
        std::size_t index = next;
        std::size_t digits = cursor;
        // At most nine digits are taken, so the number always fits in 32 bits.
        while (digits < pattern.size() && pattern[digits] >= u'0' && pattern[digits] <= u'9' &&
               digits - cursor < 9) {
            ++digits;
        }
        bool numbered = digits > cursor && digits < pattern.size() && pattern[digits] == u':';
        if (numbered) {
            index =
                static_cast<std::size_t>(KCString(pattern.substr(cursor, digits - cursor)).AsInt());
            cursor = digits + 1;
        }
        // Digits without a colon, as in "%5s", make no placeholder.
        bool placeholder = (numbered || digits == cursor) && cursor < pattern.size() &&
                           pattern[cursor] == u's' && index < params.size();
        if (placeholder) {
            text += params[index];
            // A numbered placeholder also moves the running position: "%1:s %s" with a, b, c gives
            // "b c".
            next = index + 1;
            at = cursor + 1;
        } else {
            // Only the percent sign is copied here; the scan goes on right behind it, so the
            // characters after it come out as plain text.
            text += u'%';
            at = percent + 1;
        }
    }
    return text;
}
