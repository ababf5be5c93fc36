/*
 * Pins the exact texts the helpers give for error codes, system errors, dates, times and lists,
 * including the empty text for a missing date or time.
 */
#include "ZTXTextHelpers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>

namespace {

TEST(ZTXTextHelpers, ErrorCodesAsHexadecimalAndDecimal) {
    EXPECT_EQ(ZTXFmtErrorCode(5), u"0x00000005 (5)");
    // The decimal part reads the same 32 bits as a signed number, so all bits set gives -1.
    EXPECT_EQ(ZTXFmtErrorCode(0xFFFFFFFFu), u"0xFFFFFFFF (-1)");
    EXPECT_EQ(ZTXFmtErrorCode(0x80004005u), u"0x80004005 (-2147467259)");
}

TEST(ZTXTextHelpers, SystemTextsOfErrorNumbers) {
    EXPECT_EQ(ZTXGetErrorString(0), u"");
    EXPECT_EQ(ZTXGetErrorString(ENOENT), u"No such file or directory");
    EXPECT_EQ(ZTXGetErrorString(123456), u"Unknown error: 0x0001E240 (123456).");
    EXPECT_EQ(ZTXGetErrorString(0x80000000u), u"Unknown error: 0x80000000 (-2147483648).");
    errno = EACCES;
    EXPECT_EQ(ZTXGetLastErrorString(), u"Permission denied");
}

TEST(ZTXTextHelpers, DatesAndTimes) {
    EXPECT_EQ(ZTXDateTime2String(KCDateTime::minimum, nullptr), u"");
    KCString expected;
    // The expected text is made in local time as well, so the test holds in whatever zone the
    // machine uses.
    KCDateTime(86400).AsString(expected, KCDateTime::localTimeZone);
    EXPECT_EQ(ZTXDateTime2String(KCDateTime(86400), nullptr), expected.str());
    EXPECT_EQ(ZTXDateTime2String(KCDateTime(86400), u"%Q"), u"");
    EXPECT_EQ(ZTXDate2String(KCDateEx::FromRaw(738000), nullptr), u"2021-07-29");
    EXPECT_EQ(ZTXDate2String(KCDateEx::FromRaw(738000), u"%d/%m"), u"29/07");
    // 45296000 milliseconds are 12 hours, 34 minutes and 56 seconds; the format leaves the seconds
    // out.
    EXPECT_EQ(ZTXTime2String(KCTimeEx::FromRaw(45296000), u"%H.%M"), u"12.34");
    EXPECT_EQ(ZTXTime2String(KCTimeEx::null, nullptr), u"");
}

TEST(ZTXTextHelpers, TextListsOneALine) {
    std::ostringstream out;
    out << std::vector<ZTXString>{u"first", u"zw\u00F6lf"};
    // The one non-ASCII letter becomes two UTF-8 bytes, and the last entry ends with a line break
    // too.
    EXPECT_EQ(out.str(), "first\nzw\xC3\xB6lf\n");
    std::ostringstream empty;
    empty << std::vector<ZTXString>{};
    EXPECT_EQ(empty.str(), "");
}

}  // namespace
