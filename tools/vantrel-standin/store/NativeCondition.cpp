#include "NativeCondition.h"

#include <atomic>
#include <string>
#include <string_view>

#include "ConditionText.h"
#include "DeepStack.h"
#include "KCCondition.h"
#include "KCDateTime.h"
#include "KCSocketBuffer.h"
#include "Refusals.h"
#include "StoreFailure.h"

namespace standin::store {

namespace {

// Nesting read on the asking thread's own stack.
constexpr std::size_t kInlineNesting = 64;

// What a request's frame holds, its head left out, of two bytes a unit.
constexpr std::size_t kRequestUnits =
    (KCSocketBuffer::kMaxFrameSize - KCSocketBuffer::kHeaderSize) / 2;

std::atomic<std::size_t> longestCondition{kRequestUnits};

bool IsNameUnit(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'_' || c > 0x7F;
}

// The segments of a chain of names; empty when the text is no such chain.
std::vector<KCString> ChainSegments(std::u16string_view text) {
    std::vector<KCString> segments;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(u'.', start);
        if (end == std::u16string_view::npos) {
            end = text.size();
        }
        const std::u16string_view segment = text.substr(start, end - start);
        const bool isClass =
            segment.size() > 2 && segment.front() == u'[' && segment.back() == u']';
        const std::u16string_view name = isClass ? segment.substr(1, segment.size() - 2) : segment;
        if (name.empty()) {
            return {};
        }
        for (char16_t c : name) {
            if (!IsNameUnit(c)) {
                return {};
            }
        }
        segments.emplace_back(segment);
        start = end + 1;
    }
    return segments;
}

// How many native forms a text holds: each may nest in the one before.
std::size_t NativeForms(std::u16string_view text) {
    std::size_t count = 0;
    for (std::size_t at = text.find(u"@@"); at != std::u16string_view::npos;
         at = text.find(u"@@", at + 2)) {
        ++count;
    }
    return count;
}

}  // namespace

std::size_t LongestCondition() {
    return longestCondition.load();
}

ScopedLongestCondition::ScopedLongestCondition(std::size_t units) : before_(LongestCondition()) {
    longestCondition.store(units);
}

ScopedLongestCondition::~ScopedLongestCondition() {
    longestCondition.store(before_);
}

KCString DialectChain(const KCString& chain) {
    const std::vector<KCString> segments = ChainSegments(chain.view());
    if (segments.empty()) {
        Fail(kErrorUnknownName, "The name " + chain.AsUTF8() + " is no chain of names");
    }
    return DialectNames(segments);
}

std::string ReadableCondition(const KCString& native) {
    KCCondition condition;
    return (condition.FromString(native) ? condition.ToString(false) : native).AsUTF8();
}

DialectCondition ReadNativeCondition(const KCString& native, const Class& cls,
                                     const Schema& schema) {
    // Whatever face it comes through, a condition is what a request could
    // carry: one longer than a whole request, which the SQL service's
    // clients refuse to send, is refused here too.
    if (const std::size_t longest = LongestCondition(); native.length() > longest) {
        Fail(ConditionTooLong(longest));
    }
    DialectCondition condition;
    auto read = [&] {
        const std::u16string_view text = native.view();
        std::size_t pos = text.find_first_not_of(u" \t\r\n");
        if (pos == std::u16string_view::npos || text.substr(pos, 2) != u"@@") {
            Fail(UnreadableCondition(
                "The condition is no native form: it does not begin with \"@@\"", text,
                pos == std::u16string_view::npos ? 0 : pos));
        }
        pos += 2;
        ConditionScope scope(schema);
        condition.text = NativeConditionAt(text, pos, cls, scope);
        if (pos != text.size()) {
            Fail(UnreadableCondition("The condition is no native form: text after the condition",
                                     text, pos));
        }
        condition.params = scope.TakeParams();
    };
    // A condition that may nest deeper than a few levels is read where its
    // nesting cannot exhaust the stack before the bound refuses it.
    if (NestingBound(native.view()) + NativeForms(native.view()) > kInlineNesting) {
        RunOnDeepStack(read);
    } else {
        read();
    }
    return condition;
}

KCString ReferredObjectQuery(const KCString& from, const DialectCondition& condition) {
    return u"SELECT TOP 1 id FROM " + from + u" WHERE " + condition.text +
           u" ORDER BY GetClassHierDepth(cls), id";
}

}  // namespace standin::store
