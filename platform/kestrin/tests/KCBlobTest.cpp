/*
 * Tests a blob's hexadecimal text form in both directions, and its growth and overwriting in
 * place. Bytes copies a blob into a vector so that whole contents can be compared.
 */
#include <gtest/gtest.h>

#include <vector>

#include "KCBlob.h"

namespace {

std::vector<BYTE> Bytes(const KCBlob& blob) {
    return std::vector<BYTE>(blob.Data(), blob.Data() + blob.Size());
}

TEST(KCBlobValues, TextFormReadsBack) {
    struct Case {
        std::vector<BYTE> bytes;
        const char16_t* text;
    };
    const Case cases[] = {
        {{}, u""},
        {{0x00}, u"00"},
        {{0x00, 0xFF, 0x10, 0xAB}, u"00FF10AB"},
    };
    for (const Case& c : cases) {
        KCBlob blob(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(blob.AsString(), KCString(c.text));
        bool ok = false;
        EXPECT_EQ(KCBlob::FromString(c.text, &ok), blob);
        EXPECT_TRUE(ok);
    }
    // Reading accepts lower-case digits and blanks around the text, which writing does not
    // produce.
    bool ok = false;
    EXPECT_EQ(Bytes(KCBlob::FromString(u" abcdef\t", &ok)), (std::vector<BYTE>{0xAB, 0xCD, 0xEF}));
    EXPECT_TRUE(ok);
}

TEST(KCBlobValues, MalformedTextGivesTheEmptyBlob) {
    const char16_t* texts[] = {u"0", u"0G", u"0x00", u"00 11", u"\u00E9\u00E9", u"-1"};
    for (const char16_t* text : texts) {
        // Starts as true so that the check below proves the refusal cleared it.
        bool ok = true;
        EXPECT_TRUE(KCBlob::FromString(text, &ok).IsEmpty());
        EXPECT_FALSE(ok);
    }
    EXPECT_TRUE(KCBlob::FromString(u"zz", nullptr).IsEmpty());
}

TEST(KCBlobValues, GrowsAndOverwritesOnlyInside) {
    KCBlob blob;
    const BYTE header[] = {1, 2, 3, 4, 5, 6, 7, 8};
    blob.Append(header, sizeof header);
    blob.Append(nullptr, 0);
    const BYTE count[] = {0xAA, 0xBB};
    EXPECT_TRUE(blob.Overwrite(6, count, sizeof count));
    EXPECT_EQ(Bytes(blob), (std::vector<BYTE>{1, 2, 3, 4, 5, 6, 0xAA, 0xBB}));
    // The blob holds 8 bytes. Two bytes at 7 would end at 9, and 9 is past the end even for no
    // bytes. The largest offset plus 2 would wrap round to 1, so a check on the plain sum would
    // let it through.
    EXPECT_FALSE(blob.Overwrite(7, count, sizeof count));
    EXPECT_FALSE(blob.Overwrite(9, count, 0));
    EXPECT_FALSE(blob.Overwrite(static_cast<std::size_t>(-1), count, sizeof count));
    EXPECT_EQ(Bytes(blob), (std::vector<BYTE>{1, 2, 3, 4, 5, 6, 0xAA, 0xBB}));
    blob.Clear();
    EXPECT_TRUE(blob.IsEmpty());
}

}  // namespace
