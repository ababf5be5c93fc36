/*
 * Streams single values and then a whole composed line through KCStringStream, and compares the
 * collected UTF-16 text with literals. The table test covers numbers, pointers and text forms one
 * by one, while the line test covers chained output and clearing.
 */
#include "KCStringStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

TEST(KCStringStream, PrintsEachKindOfValue) {
    struct Case {
        const char* what;
        std::u16string printed;
        std::u16string expected;
    };
    // Taking the argument by value lets a literal decay to a pointer, as it would in ordinary
    // streaming. The new stream in each call keeps one row's text out of the next.
    auto print = [](auto value) {
        KCStringStream stream;
        stream << value;
        return stream.str().str();
    };
    // The casts pick the type under test: a bare 200 would print as an int. A null void pointer
    // reads 0x0, while null text pointers add nothing.
    const Case cases[] = {
        {"int", print(-5), u"-5"},
        {"LONG min", print(std::numeric_limits<LONG>::min()), u"-2147483648"},
        {"ULONG max", print(std::numeric_limits<ULONG>::max()), u"4294967295"},
        {"short", print(static_cast<short>(-7)), u"-7"},
        {"unsigned char", print(static_cast<unsigned char>(200)), u"200"},
        {"int64 min", print(std::numeric_limits<std::int64_t>::min()), u"-9223372036854775808"},
        {"uint64 max", print(std::numeric_limits<std::uint64_t>::max()), u"18446744073709551615"},
        {"bool", print(true), u"1"},
        {"double", print(0.1), u"0.1"},
        {"large double", print(-2.5e10), u"-2.5e+10"},
        {"null pointer", print(static_cast<const void*>(nullptr)), u"0x0"},
        {"hex", print(KCHex{0xBEEF}), u"0xbeef"},
        {"UTF-8", print("Grüße"), u"Grüße"},
        {"null UTF-8", print(static_cast<const char*>(nullptr)), u""},
        {"char", print('x'), u"x"},
        {"UTF-16", print(u"Zoë"), u"Zoë"},
        {"null UTF-16", print(static_cast<const char16_t*>(nullptr)), u""},
        {"unit", print(u'\u20AC'), u"\u20AC"},
        {"KCString", print(KCString(u"text")), u"text"},
        {"u16string", print(std::u16string(u"owned")), u"owned"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.printed, c.expected) << c.what;
    }
}

TEST(KCStringStream, BuildsALineInOrderAndClears) {
    KCStringStream line;
    line << u" |" << "NXGetNextRecord" << u'(' << "prmCursorP=" << 3 << u", " << u"count=" << 10u
         << u")\n";
    EXPECT_EQ(line.str().str(), u" |NXGetNextRecord(prmCursorP=3, count=10)\n");
    // Here clear() must drop the collected text, unlike the standard streams' clear(), which
    // resets error flags.
    line.clear();
    EXPECT_TRUE(line.str().empty());
}

}  // namespace
