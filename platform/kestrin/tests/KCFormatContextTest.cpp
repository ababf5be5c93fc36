/*
 * Checks the format context as a value and the byte image of its head. Encode turns a context into
 * a fixed-size head, and the tests compare that image byte by byte or pass it to DecodeHead to
 * read it back. The time zone is no part of the head, so decoding leaves the receiver's own zone
 * in place. The last test checks that an execution context keeps a copy of the format context it
 * was built from.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "KCFormatContext.h"
#include "KCTestZones.h"

namespace {

using Head = std::array<BYTE, KCFormatContext::kHeadSize>;

Head Encode(const KCFormatContext& context) {
    Head head;
    // A non-zero filler stays visible wherever EncodeHead skips a byte, so the later checks for
    // zero show that padding is really written.
    head.fill(0xEE);
    context.EncodeHead(head);
    return head;
}

TEST(KCFormatContextValues, DefaultIsTwoEmptyTextsAndTheFirstZone) {
    KCFormatContext context;
    EXPECT_TRUE(context.GetLanguage().empty());
    EXPECT_TRUE(context.GetDateFormat().empty());
    EXPECT_EQ(context.GetTimeZone(), KCTimeZone::GetPredefined(KCTimeZone::LOCAL));
    Head head = Encode(context);
    EXPECT_EQ(head, Head{}) << "an empty context's head is all zeros";
}

TEST(KCFormatContextValues, HeadLayout) {
    KCFormatContext context(KCString(u"ENU"), KCString(u"%Y-%m-%d"), kctest::Utc());
    Head head = Encode(context);
    struct Field {
        std::size_t offset;
        std::vector<BYTE> bytes;
        const char* what;
    };
    // Units are two bytes, low byte first. The language has four units at bytes 0 to 7 and the
    // date format thirty at 8 to 67, the last unit of each being the terminator.
    const Field fields[] = {
        {0, {'E', 0, 'N', 0, 'U', 0, 0, 0}, "language"},
        {8, {'%', 0, 'Y', 0, '-', 0, '%', 0, 'm', 0, '-', 0, '%', 0, 'd', 0, 0, 0}, "date format"},
        {66, {0, 0}, "last unit of the date format"},
    };
    for (const Field& field : fields) {
        std::vector<BYTE> actual(head.begin() + field.offset,
                                 head.begin() + field.offset + field.bytes.size());
        EXPECT_EQ(actual, field.bytes) << field.what;
    }
    // The eight units of "%Y-%m-%d" fill bytes 8 to 23 and the terminator 24 and 25, so the
    // padding starts at 26.
    for (std::size_t i = 26; i < head.size(); ++i) {
        EXPECT_EQ(head[i], 0) << "padding at " << i;
    }
}

TEST(KCFormatContextValues, TextsAreCutToTheirRoom) {
    KCFormatContext context;
    context.SetLanguage(KCString(u"ENGLISH"));
    context.SetDateFormat(KCString(std::u16string(40, u'f')));
    EXPECT_EQ(context.GetLanguage(), KCString(u"ENG"));
    EXPECT_EQ(context.GetDateFormat(), KCString(std::u16string(29, u'f')));
    Head head = Encode(context);
    // Bytes 6 and 7 are the language's fourth unit, 66 and 67 the date format's thirtieth: a cut
    // text still leaves its terminator.
    EXPECT_EQ(head[6], 0);
    EXPECT_EQ(head[7], 0);
    EXPECT_EQ(head[66], 0);
    EXPECT_EQ(head[67], 0);
    context.SetLanguage(KCString::Null());
    EXPECT_TRUE(context.GetLanguage().empty());
}

TEST(KCFormatContextValues, HeadReadsBackAndKeepsTheZone) {
    KCFormatContext original(KCString(u"DEU"), KCString(u"%d.%m.%Y"), kctest::CentralEurope());
    KCFormatContext read(KCString(u"FRA"), KCString(u"x"), kctest::Utc());
    read.DecodeHead(Encode(original));
    EXPECT_EQ(read.GetLanguage(), KCString(u"DEU"));
    EXPECT_EQ(read.GetDateFormat(), KCString(u"%d.%m.%Y"));
    EXPECT_EQ(read.GetTimeZone(), kctest::Utc());

    // A peer's head whose texts fill their blocks: the last unit of each
    // block is ignored.
    Head full;
    full.fill('A');
    read.DecodeHead(full);
    // No unit of the head is zero, so the room of the block alone bounds each length.
    EXPECT_EQ(read.GetLanguage().length(), KCFormatContext::kLanguageUnits);
    EXPECT_EQ(read.GetDateFormat().length(), KCFormatContext::kDateFormatUnits);
}

TEST(KCExecContextValues, HoldsItsOwnCopyOfTheFormatContext) {
    EXPECT_EQ(KCExecContext().GetFormatContext(), nullptr);
    KCFormatContext context(KCString(u"ENU"), KCString(), kctest::CentralEurope());
    KCExecContext exec(context);
    context.SetLanguage(KCString(u"DEU"));
    ASSERT_NE(exec.GetFormatContext(), nullptr);
    EXPECT_EQ(exec.GetFormatContext()->GetLanguage(), KCString(u"ENU"));
    EXPECT_EQ(exec.GetFormatContext()->GetTimeZone(), kctest::CentralEurope());
}

}  // namespace
