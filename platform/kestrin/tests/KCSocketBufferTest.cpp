/*
 * Pins down the wire format of the socket buffer and its behaviour at the limits. A frame is an
 * eight-byte header, the letters KCSB and the total length with the low byte first, followed by
 * the payload. Writes advance a position and extend the frame; to read, a test first sets the
 * position back to the end of the header. Tables of cases drive two parameterised suites, one for
 * exact bytes and round trips, one for payloads whose counts lie. A failure sticks to the buffer
 * until Reset, and reads on a failed buffer give zero values.
 */
#include "KCSocketBuffer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "KCString.h"
#include "KCValues.h"
#include "WinTypes.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Stops at Length(), not at the capacity, so spare room behind the frame is left out of
// comparisons.
Bytes PayloadOf(const KCSocketBuffer& frame) {
    return Bytes(frame.Data() + KCSocketBuffer::kHeaderSize, frame.Data() + frame.Length());
}

// A frame holding exactly `payload`, positioned at its start for reading.
void Fill(KCSocketBuffer& frame, const Bytes& payload) {
    frame.Reset();
    frame.Write(payload.data(), payload.size());
    frame.SetPosition(KCSocketBuffer::kHeaderSize);
}

// gtest names from the cases' own descriptions.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
    std::string name = info.param.name;
    for (char& c : name) {
        // gtest accepts only letters, digits and underscores here. Names must still differ after
        // the replacement: "a b" and "a-b" would clash. The cast matters because isalnum is
        // undefined for negative char values.
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

// One value with its expected bytes. The two functions hide the value's type, so that fields of
// different types fit into one table.
struct FieldCase {
    std::string name;
    std::function<void(KCSocketBuffer&)> write;
    Bytes bytes;
    // Reads the field back and tells whether it equals what was written.
    std::function<bool(KCSocketBuffer&)> readsBack;
};

// gtest finds this overload through the argument's namespace and prints the name instead of a dump
// of the object's bytes.
void PrintTo(const FieldCase& field, std::ostream* os) {
    *os << field.name;
}

// The type deduced for T picks the stream operators under test, which is why the table casts its
// literals: a plain -2 would be written as a four-byte int, not as a short. Both lambdas hold
// their own copy of the value, so the case does not depend on the caller's argument.
template <typename T>
FieldCase Field(std::string name, T value, Bytes bytes) {
    return {std::move(name), [value](KCSocketBuffer& frame) { frame << value; }, std::move(bytes),
            [value](KCSocketBuffer& frame) {
                T read{};
                frame >> read;
                return read == value;
            }};
}

FieldCase Text(std::string name, std::u16string units, Bytes bytes) {
    return Field(std::move(name), KCString(std::move(units)), std::move(bytes));
}

// Numbers go out with the low byte first: 0x1234 becomes 34 12. A text is led by a four-byte count
// of UTF-16 units, a blob by a count of bytes, so "AB" has count 2 and four bytes after it. The
// emoji takes two units, which makes the count of "a" plus emoji 3. A null string is not an empty
// one: it travels as a single unit FFFF. A duration sends its unit before its amount, and a null
// date is zeros while a null time is all ones.
std::vector<FieldCase> FieldCases() {
    return {
        Field("char", 'A', {0x41}),
        Field("negative char", static_cast<char>(-2), {0xFE}),
        Field("unsigned char", static_cast<unsigned char>(0xFE), {0xFE}),
        Field("short", static_cast<short>(-2), {0xFE, 0xFF}),
        Field("unsigned short", static_cast<unsigned short>(0x1234), {0x34, 0x12}),
        Field("kind code with null bit", static_cast<unsigned short>(0x8005), {0x05, 0x80}),
        Field("int", 0x01020304, {0x04, 0x03, 0x02, 0x01}),
        Field("negative int", -2, {0xFE, 0xFF, 0xFF, 0xFF}),
        Field("unsigned int", 0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF}),
        Field("LONG minimum", std::numeric_limits<LONG>::min(), {0x00, 0x00, 0x00, 0x80}),
        Field("ULONG", static_cast<ULONG>(0x80000001u), {0x01, 0x00, 0x00, 0x80}),
        Field("64-bit signed", static_cast<std::int64_t>(-2),
              {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
        Field("64-bit unsigned", static_cast<std::uint64_t>(0x0102030405060708ull),
              {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}),
        Field("LONGLONG", static_cast<LONGLONG>(std::numeric_limits<LONGLONG>::min()),
              {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}),
        Field("bool true", true, {0x01}),
        Field("bool false", false, {0x00}),
        Field("float", 1.0f, {0x00, 0x00, 0x80, 0x3F}),
        Field("double", 1.0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}),
        Field("negative double", -0.5, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0xBF}),
        Field("DBL_MAX", DBL_MAX, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0x7F}),
        Text("text", u"AB", {0x02, 0x00, 0x00, 0x00, 0x41, 0x00, 0x42, 0x00}),
        Text("empty text", u"", {0x00, 0x00, 0x00, 0x00}),
        Text("null string", u"\xFFFF", {0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF}),
        Text("non-BMP text", u"a\U0001F600",
             {0x03, 0x00, 0x00, 0x00, 0x61, 0x00, 0x3D, 0xD8, 0x00, 0xDE}),
        Text("lone surrogate kept as held", u"\xD800", {0x01, 0x00, 0x00, 0x00, 0x00, 0xD8}),
        Field("logon form of a text", KCString(u"ab").Encrypt(nullptr, nullptr),
              {0x02, 0x00, 0x00, 0x00, 0x3B, 0x5A, 0x38, 0x5A}),
        Field("blob", KCBlob("\xAB\xCD", 2), {0x02, 0x00, 0x00, 0x00, 0xAB, 0xCD}),
        Field("empty blob", KCBlob(), {0x00, 0x00, 0x00, 0x00}),
        Field("KCDouble", KCDouble(1.5), {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F}),
        Field("KCDateEx", KCDateEx::FromRaw(738900), {0x54, 0x46, 0x0B, 0x00}),
        Field("null KCDateEx", KCDateEx::null, {0x00, 0x00, 0x00, 0x00}),
        Field("KCTimeEx", KCTimeEx::FromRaw(45296789), {0x95, 0x2C, 0xB3, 0x02}),
        Field("null KCTimeEx", KCTimeEx::null, {0xFF, 0xFF, 0xFF, 0xFF}),
        Field("KCDateTime", KCDateTime::FromRaw(1705320000), {0x40, 0x1E, 0xA5, 0x65}),
        Field("KCDateTime before 1970", KCDateTime::FromRaw(-1), {0xFF, 0xFF, 0xFF, 0xFF}),
        Field("KCDateTimeEx date first",
              KCDateTimeEx::FromUtc(KCDateEx::FromRaw(738900), KCTimeEx::FromRaw(43200000)),
              {0x54, 0x46, 0x0B, 0x00, 0x00, 0x2E, 0x93, 0x02}),
        Field("null KCDateTimeEx", KCDateTimeEx::null,
              {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}),
        Field("KCDurationEx", KCDurationEx(90, KCDurationEx::SECOND),
              {0x06, 0x00, 0x00, 0x00, 0x5A, 0x00, 0x00, 0x00}),
        Field("negative KCDurationEx", KCDurationEx(-2, KCDurationEx::HOUR),
              {0x04, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF}),
    };
}

class FieldTest : public testing::TestWithParam<FieldCase> {};

TEST_P(FieldTest, WritesExactBytesAndReadsThemBack) {
    const FieldCase& field = GetParam();
    KCSocketBuffer frame(16);
    field.write(frame);

    EXPECT_TRUE(frame.ok());
    EXPECT_EQ(PayloadOf(frame), field.bytes);
    const std::size_t length = KCSocketBuffer::kHeaderSize + field.bytes.size();
    ASSERT_EQ(frame.Length(), length);
    const Bytes header(frame.Data(), frame.Data() + KCSocketBuffer::kHeaderSize);
    // The length covers the header too and is compared as a single byte, which holds as long as
    // the cases in the table stay below 256 bytes in total.
    EXPECT_EQ(header, (Bytes{'K', 'C', 'S', 'B', static_cast<unsigned char>(length), 0, 0, 0}));

    // Writing left the position at the end of the frame, so it has to go back before the field can
    // be read.
    frame.SetPosition(KCSocketBuffer::kHeaderSize);
    EXPECT_TRUE(field.readsBack(frame));
    EXPECT_TRUE(frame.ok());
    // Nothing left over shows that the read took exactly as many bytes as the write produced.
    EXPECT_EQ(frame.Remaining(), 0u);
}

INSTANTIATE_TEST_SUITE_P(AllWidths, FieldTest, testing::ValuesIn(FieldCases()),
                         CaseName<FieldCase>);

TEST(KCSocketBufferTest, AnyNonZeroByteReadsAsTrue) {
    KCSocketBuffer frame;
    Fill(frame, {0x7F, 0x00});
    // Both start with the opposite of the expected result, so a read that stored nothing would be
    // noticed.
    bool first = false;
    bool second = true;
    frame >> first >> second;
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
}

TEST(KCSocketBufferTest, ResetLeavesTheHeaderAlone) {
    KCSocketBuffer frame;
    frame << 1 << KCString(u"abc");
    // Reset has to clear the failure as well as the content, and bring the length in the header
    // back to 8.
    frame.Fail();
    frame.Reset();
    EXPECT_TRUE(frame.ok());
    EXPECT_EQ(frame.Length(), 8u);
    EXPECT_EQ(frame.Position(), 8u);
    EXPECT_EQ(Bytes(frame.Data(), frame.Data() + 8), (Bytes{'K', 'C', 'S', 'B', 8, 0, 0, 0}));
}

TEST(KCSocketBufferTest, RewriteInPlaceKeepsTheLength) {
    KCSocketBuffer frame;
    frame << 10 << 7u << 0u << KCString(u"row");
    const std::size_t length = frame.Length();

    // The count lies behind the header, the code and the id: 8 + 4 + 4 = 16. The minimum keeps the
    // position inside a frame that is shorter than that.
    frame.SetPosition(std::min<std::size_t>(frame.Length(), 16));
    frame << 42u;

    EXPECT_EQ(frame.Length(), length);
    frame.SetPosition(8);
    int code = 0;
    unsigned int id = 0;
    unsigned int count = 0;
    KCString text;
    frame >> code >> id >> count >> text;
    EXPECT_TRUE(frame.ok());
    EXPECT_EQ(code, 10);
    EXPECT_EQ(id, 7u);
    EXPECT_EQ(count, 42u);
    EXPECT_EQ(text.str(), u"row");
}

TEST(KCSocketBufferTest, RewriteRunningPastTheEndExtendsTheFrame) {
    KCSocketBuffer frame;
    frame << static_cast<short>(0x0101);
    // The short fills bytes 8 and 9. Writing four bytes from 9 replaces its second byte and adds
    // three, so the length goes from 10 to 13.
    frame.SetPosition(9);
    frame << 0x05040302;
    EXPECT_EQ(frame.Length(), 13u);
    EXPECT_EQ(PayloadOf(frame), (Bytes{0x01, 0x02, 0x03, 0x04, 0x05}));
}

TEST(KCSocketBufferTest, PositionOutsideTheFrameFails) {
    // 0 and 7 lie inside the header, 13 is one past the end of a twelve-byte frame. The refused
    // call leaves the position where the write had put it, at 12.
    for (std::size_t position : {std::size_t{0}, std::size_t{7}, std::size_t{13}}) {
        KCSocketBuffer frame;
        frame << 1;
        frame.SetPosition(position);
        EXPECT_FALSE(frame.ok()) << position;
        EXPECT_EQ(frame.Position(), 12u) << position;
    }
}

TEST(KCSocketBufferTest, PayloadCopiesIntoAnotherFrameAsRawBytes) {
    KCSocketBuffer request;
    request << 7 << KCString(u"select 1");
    KCSocketBuffer envelope(8);
    envelope << 5u << 6u;
    // The request's header stays behind and no count is added: its 24 payload bytes follow the
    // envelope's own 8, which gives a frame of 40 bytes.
    ASSERT_TRUE(envelope.WritePayloadOf(request));

    Bytes expected{0x05, 0, 0, 0, 0x06, 0, 0, 0};
    const Bytes payload = PayloadOf(request);
    expected.insert(expected.end(), payload.begin(), payload.end());
    EXPECT_EQ(PayloadOf(envelope), expected);
    EXPECT_EQ(envelope.Length(), 8 + expected.size());
}

TEST(KCSocketBufferTest, RawBytesCarryNoPrefix) {
    KCSocketBuffer frame;
    const unsigned char in[3] = {1, 2, 3};
    ASSERT_TRUE(frame.Write(in, sizeof(in)));
    EXPECT_EQ(PayloadOf(frame), (Bytes{1, 2, 3}));
    frame.SetPosition(8);
    unsigned char out[3] = {};
    ASSERT_TRUE(frame.Read(out, sizeof(out)));
    EXPECT_EQ(std::memcmp(in, out, sizeof(in)), 0);
}

TEST(KCSocketBufferTest, GrowsFromTheSmallestCapacity) {
    // Starting from nothing and writing small pieces makes the buffer grow many times over;
    // reading all the values back shows that each growth kept the earlier content.
    KCSocketBuffer frame(0);
    for (int i = 0; i < 5000; ++i) {
        frame << i;
    }
    ASSERT_TRUE(frame.ok());
    EXPECT_EQ(frame.Length(), 8u + 5000 * 4);
    frame.SetPosition(8);
    int value = -1;
    for (int i = 0; i < 5000; ++i) {
        frame >> value;
        ASSERT_EQ(value, i);
    }
}

// Claims that what has been written so far is always 10 percent of the final content.
class TenthStreamed : public KCSocketBuffer::GiveReallocStats {
  public:
    int GetPercentageStreamed() override { return 10; }
};

TEST(KCSocketBufferTest, GrowsToTheSizeTheStatisticsForesee) {
    // Declared before the frame, which keeps a pointer to it, so that it is destroyed after the
    // frame.
    TenthStreamed stats;
    KCSocketBuffer frame(1000, &stats);
    const Bytes chunk(900, 0xAB);
    frame.Write(chunk.data(), chunk.size());
    frame.Write(chunk.data(), 200);
    // 908 bytes were a tenth of the content: the frame takes about ten times
    // that at once rather than doubling.
    EXPECT_GE(frame.Capacity(), 9000u);
    EXPECT_EQ(frame.Length(), 1108u);
}

TEST(KCSocketBufferTest, WriteBeyondTheMaximumFrameSizeFails) {
    KCSocketBuffer frame;
    frame << 1;
    const unsigned char byte = 0;
    // The length is checked before anything is reserved, so the huge `n`
    // is never touched.
    EXPECT_FALSE(frame.Write(&byte, KCSocketBuffer::kMaxFrameSize));
    EXPECT_FALSE(frame.ok());
    // The refused write leaves the frame at the header plus the first int.
    EXPECT_EQ(frame.Length(), 12u);
}

// Frames from the peer whose lengths lie: every read must fail the buffer
// without reading past the frame or allocating what the count announces.
struct HostileCase {
    std::string name;
    Bytes payload;
    std::function<void(KCSocketBuffer&)> read;
};

// The readers start from values other than zero or empty, so their checks show that a failed read
// overwrites its target with the default instead of leaving the old value.
std::vector<HostileCase> HostileCases() {
    auto readInt = [](KCSocketBuffer& frame) {
        int value = 1;
        frame >> value;
        EXPECT_EQ(value, 0);
    };
    auto readText = [](KCSocketBuffer& frame) {
        KCString text(u"old");
        frame >> text;
        EXPECT_TRUE(text.empty());
    };
    auto readBlob = [](KCSocketBuffer& frame) {
        KCBlob blob("x", 1);
        frame >> blob;
        EXPECT_TRUE(blob.IsEmpty());
    };
    auto readDuration = [](KCSocketBuffer& frame) {
        KCDurationEx duration(5, KCDurationEx::DAY);
        frame >> duration;
        EXPECT_EQ(duration, KCDurationEx());
    };
    auto readDouble = [](KCSocketBuffer& frame) {
        double value = 1;
        frame >> value;
        EXPECT_EQ(value, 0.0);
    };
    // Each payload aims at a different slip in the length check. Count 2 with three bytes left
    // passes if units are compared with bytes, though two units need four. Count 0x80000000 is
    // negative when signed, and doubled in 32 bits it wraps to 0. The unknown duration unit has
    // all its bytes and must be refused for its value alone.
    return {
        {"int with three bytes left", {1, 2, 3}, readInt},
        {"double in an empty payload", {}, readDouble},
        {"text count above what is left", {5, 0, 0, 0, 'a', 0, 'b', 0}, readText},
        {"text count of an odd byte too many", {2, 0, 0, 0, 'a', 0, 'b'}, readText},
        {"text count negative as signed", {0, 0, 0, 0x80, 'a', 0}, readText},
        {"text count at the maximum", {0xFF, 0xFF, 0xFF, 0xFF}, readText},
        {"text count cut short", {1, 0}, readText},
        {"blob count above what is left", {3, 0, 0, 0, 0xAB, 0xCD}, readBlob},
        {"blob count negative as signed", {0xFE, 0xFF, 0xFF, 0xFF, 0xAB}, readBlob},
        {"duration with an unknown unit", {8, 0, 0, 0, 1, 0, 0, 0}, readDuration},
        {"date-time-ex missing its time",
         {0x54, 0x46, 0x0B, 0x00, 0x00},
         [](KCSocketBuffer& frame) {
             KCDateTimeEx value;
             frame >> value;
             EXPECT_EQ(value.UtcTime().Raw(), 0);
         }},
    };
}

// Prints the case's name in failure messages, as for FieldCase.
void PrintTo(const HostileCase& hostile, std::ostream* os) {
    *os << hostile.name;
}

class HostileFrameTest : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileFrameTest, FailsTheBufferAndStaysFailed) {
    // Stale bytes stay behind the frame's end after a reset; a read that
    // ignored the length would find them.
    KCSocketBuffer frame(64);
    const Bytes stale(40, 0x11);
    frame.Write(stale.data(), stale.size());
    Fill(frame, GetParam().payload);

    GetParam().read(frame);
    EXPECT_FALSE(frame.ok());

    // Whatever is still in the frame, later reads give zero.
    frame.SetPosition(8);
    // Position 8 holds a non-zero byte in several cases, and a stale one where the payload is
    // empty; a zero here comes from the failed state, not from the data.
    unsigned char byte = 0xFF;
    frame >> byte;
    EXPECT_EQ(byte, 0);
    EXPECT_FALSE(frame.ok());
}

INSTANTIATE_TEST_SUITE_P(Lengths, HostileFrameTest, testing::ValuesIn(HostileCases()),
                         CaseName<HostileCase>);

TEST(KCSocketBufferTest, RawReadPastTheEndGivesZeros) {
    KCSocketBuffer frame;
    Fill(frame, {1, 2});
    unsigned char out[4] = {9, 9, 9, 9};
    // Two of the four bytes are there, yet none is handed out: the whole target is zeroed and the
    // position does not move.
    EXPECT_FALSE(frame.Read(out, sizeof(out)));
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(frame.Position(), 8u);
}

TEST(KCSocketBufferTest, ReadEndingExactlyAtTheEndSucceeds) {
    KCSocketBuffer frame;
    // Count 3 needs six bytes and exactly six are left, the boundary that a check off by one would
    // refuse.
    Fill(frame, {3, 0, 0, 0, 'x', 0, 'y', 0, 'z', 0});
    KCString text;
    frame >> text;
    EXPECT_TRUE(frame.ok());
    EXPECT_EQ(text.str(), u"xyz");
}

}  // namespace
