/*
 * Pins down the behaviour of KCString: ordering, UTF-8 conversion, number parsing and printing,
 * editing, the null value and the XOR-based Encrypt and Decrypt. Most tests run a table of inputs
 * through one or two calls and compare results exactly, so a change in an edge case shows up as a
 * failing row. Conversions are checked in both directions, by feeding the output of one method to
 * its inverse. The number tests share ExpectReadings, which checks the returned value together
 * with the success flag.
 */
#include "KCString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(KCStringCompare, NoCaseMapCollapsesKeysThatDifferOnlyInCase) {
    // The map treats two keys as the same when neither compares less than the other, so the
    // comparator alone decides which spellings share an entry.
    std::map<KCString, int, KCStringCompare<KCString::kNoCase>> services;
    services[KCString(u"Orders")] = 1;
    services[KCString(u"ORDERS")] = 2;
    services[KCString(u"orders")] = 3;
    services[KCString(u"Äpfel")] = 4;
    services[KCString(u"äPFEL")] = 5;
    services[KCString(u"Zeta")] = 6;
    services[KCString(u"alpha")] = 7;

    // Seven assignments leave four entries: three spellings of Orders and two of Äpfel collapse,
    // and Zeta and alpha stand alone. Each entry holds the last value assigned to it, 3 for Orders
    // and 5 for Äpfel.
    ASSERT_EQ(services.size(), 4u);
    EXPECT_EQ(services.at(KCString(u"oRdErS")), 3);
    EXPECT_EQ(services.at(KCString(u"ÄPFEL")), 5);
    // The expected order is not a dictionary's: Äpfel comes after Zeta, because Ä lies beyond the
    // ASCII letters. Case plays no part, so alpha precedes Orders although a lower-case a has a
    // higher code than O.
    std::vector<std::u16string> order;
    for (const auto& [key, value] : services) {
        order.push_back(key.str());
    }
    // The first spelling inserted is the one the map keeps.
    EXPECT_EQ(order, (std::vector<std::u16string>{u"alpha", u"Orders", u"Zeta", u"Äpfel"}));
}

// std::map and std::sort have undefined behaviour with a comparator that breaks these rules. Every
// pair and triple of the samples is tried, among them the null value, lone surrogates and letters
// with unusual case mappings, where a folding rule is most likely to become inconsistent.
TEST(KCStringCompare, NoCaseIsAStrictWeakOrder) {
    const std::vector<KCString> texts = {
        KCString(u""),       KCString(u"a"),       KCString(u"A"),   KCString(u"ab"),
        KCString(u"AB"),     KCString(u"b"),       KCString(u"_x"),  KCString(u"[x"),
        KCString(u"Ł"),      KCString(u"ł"),       KCString(u"ÿ"),   KCString(u"Ÿ"),
        KCString(u"Ωμ"),     KCString(u"ωΜ"),      KCString(u"Жук"), KCString(u"жУК"),
        KCString(u"ǅ"),      KCString(u"İ"),       KCString(u"i"),   KCString::Null(),
        KCString(u"\xD800"), KCString(u"z\xDC00"),
    };
    auto less = [](const KCString& x, const KCString& y) {
        return x.Compare(y, KCString::kNoCase) < 0;
    };
    for (const KCString& a : texts) {
        EXPECT_FALSE(less(a, a));
        for (const KCString& b : texts) {
            int ab = a.Compare(b, KCString::kNoCase);
            int ba = b.Compare(a, KCString::kNoCase);
            // Swapping the operands must flip the sign and keep the magnitude, which also makes a
            // string compared with itself give 0.
            EXPECT_EQ(ab, -ba) << a.AsUTF8() << " vs " << b.AsUTF8();
            for (const KCString& c : texts) {
                if (less(a, b) && less(b, c)) {
                    EXPECT_TRUE(less(a, c));
                }
                // Equivalence has to carry over as well: if a matches b and b matches c, then a
                // must match c. Folding that pairs letters without one common form would fail here
                // even if less-than itself were transitive.
                bool abEqual = !less(a, b) && !less(b, a);
                bool bcEqual = !less(b, c) && !less(c, b);
                if (abEqual && bcEqual) {
                    EXPECT_FALSE(less(a, c) || less(c, a));
                }
            }
        }
    }
}

TEST(KCStringCompare, ModesTable) {
    struct Case {
        std::u16string a;
        std::u16string b;
        int mode;
        int expected;
    };
    // Results are exactly -1, 0 or 1, not just a sign. In exact mode "abc" against "ABC" gives 1,
    // since a is 0x61 and A is 0x41. × (0xD7) and ÷ (0xF7) lie 0x20 apart like the Latin-1 case
    // pairs around them but are not letters, so folding must leave them different. ß matches ẞ and
    // ſ matches S, yet İ does not match i.
    const Case cases[] = {
        {u"abc", u"abc", KCString::kExact, 0},    {u"abc", u"ABC", KCString::kExact, 1},
        {u"ABC", u"abc", KCString::kExact, -1},   {u"abc", u"ABC", KCString::kNoCase, 0},
        {u"abc", u"abd", KCString::kNoCase, -1},  {u"ab", u"abc", KCString::kNoCase, -1},
        {u"_DBX", u"_dbx", KCString::kNoCase, 0}, {u"Root", u"ROOT", KCString::kNoCase, 0},
        {u"ÉTÉ", u"été", KCString::kNoCase, 0},   {u"Straße", u"STRAẞE", KCString::kNoCase, 0},
        {u"ſ", u"S", KCString::kNoCase, 0},       {u"İ", u"i", KCString::kNoCase, 1},
        {u"×", u"÷", KCString::kNoCase, -1},      {u"", u"", KCString::kNoCase, 0},
        {u"", u"a", KCString::kExact, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KCString(c.a).Compare(KCString(c.b), c.mode), c.expected)
            << KCString(c.a).AsUTF8() << " vs " << KCString(c.b).AsUTF8() << " mode " << c.mode;
    }
}

TEST(KCStringUTF8, RoundTripsValidText) {
    // The samples sit at the edges of the encoded lengths: U+07FF is the last two-byte character,
    // U+0800 the first three-byte one, and the emoji needs four bytes and a surrogate pair. The
    // last entry shows that the unit marking a null string survives the trip too.
    const std::u16string texts[] = {
        u"",
        u"plain ASCII",
        u"Grüße €",
        u"\U0001F600 emoji",
        u"\u07FF\u0800\uFFFD",
        std::u16string(1, KCString::kNullUnit),
    };
    for (const std::u16string& text : texts) {
        KCString original(text);
        EXPECT_EQ(KCString::FromUTF8(original.AsUTF8()).str(), text);
    }
    EXPECT_EQ(KCString(u"\U0001F600").AsUTF8(), "\xF0\x9F\x98\x80");
    EXPECT_TRUE(KCString::FromUTF8(KCString::Null().AsUTF8()).IsNull());
}

// Each invalid sequence reads as U+FFFD, and the first one's offset is
// found, while an encoded U+FFFD is a character like any other.
TEST(KCStringUTF8, InvalidBytesBecomeReplacementCharacters) {
    constexpr std::size_t kValid = std::string_view::npos;
    struct Case {
        std::string bytes;
        std::u16string expected;
        std::size_t firstInvalid;
    };
    // A cut-off but so far valid prefix gives one U+FFFD, as E2 82 does. Where the second byte
    // cannot follow the first, each byte gives its own: E0 80 AF yields three, because 80 is not
    // allowed after E0. The literal with FF FE is split so that b is not read as another hex
    // digit, and the text holding a zero needs an explicit length, or it would end at the a.
    const Case cases[] = {
        {"a\x80z", u"a\uFFFDz", 1},                            // stray continuation byte
        {"\xC3", u"\uFFFD", 0},                                // truncated at the end
        {"\xE2\x82", u"\uFFFD", 0},                            // truncated three-byte form
        {"\xE2\x82z", u"\uFFFDz", 0},                          // truncated before a valid byte
        {"\xC0\xAF", u"\uFFFD\uFFFD", 0},                      // overlong slash
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", 0},            // overlong three-byte form
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", 0},            // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", 0},  // beyond U+10FFFF
        {"a\xFF\xFE"
         "b",
         u"a\uFFFD\uFFFD"
         "b",
         1},
        {"\xEF\xBF\xBD\xC3", u"\uFFFD\uFFFD", 3},  // U+FFFD, then a truncation
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3), kValid},
        {"\xEF\xBF\xBD\xF0\x9F\x98\x80", u"\uFFFD\U0001F600", kValid},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KCString::FromUTF8(c.bytes).str(), c.expected);
        EXPECT_EQ(KCString::FirstInvalidUTF8(c.bytes), c.firstInvalid) << c.bytes;
    }
}

TEST(KCStringUTF8, LoneSurrogatesEncodeAsReplacementCharacter) {
    EXPECT_EQ(KCString(u"a\xD800").AsUTF8(), "a\xEF\xBF\xBD");
    EXPECT_EQ(KCString(u"\xDC00z").AsUTF8(), "\xEF\xBF\xBDz");
    // The first D800 has no partner and becomes EF BF BD. The second pairs with DC00 to form
    // U+10000, encoded as F0 90 80 80, so a lone high surrogate must not swallow the unit after
    // it.
    EXPECT_EQ(KCString(u"\xD800\xD800\xDC00").AsUTF8(), "\xEF\xBF\xBD\xF0\x90\x80\x80");
    // With argument 0 the result is UTF-8 as well. The expected literal is split before the e,
    // which would otherwise extend the \x9F escape.
    EXPECT_EQ(KCString(u"Grüße").AsMbString(0),
              "Gr\xC3\xBC\xC3\x9F"
              "e");
}

template <typename T>
struct NumberCase {
    std::u16string text;
    bool ok;
    T value;
};

// Runs one reader over a table of texts. The reader is passed in as a callable, so the same checks
// serve each numeric type.
template <typename T, typename Read>
void ExpectReadings(const std::vector<NumberCase<T>>& cases, Read read) {
    for (const NumberCase<T>& c : cases) {
        // The flag starts as the opposite of what is expected, so a reader that never writes it
        // fails on successes and failures alike.
        bool ok = !c.ok;
        T value = read(KCString(c.text), &ok);
        EXPECT_EQ(ok, c.ok) << KCString(c.text).AsUTF8();
        EXPECT_EQ(value, c.value) << KCString(c.text).AsUTF8();
    }
}

TEST(KCStringNumbers, IntegerReadings) {
    // Blanks around the number and a single sign are accepted, but the rest must be ASCII digits
    // to the end: "12abc", "0x10" and full-width digits fail. A value out of range gives 0 and a
    // false flag, and is not clamped to the nearest limit.
    ExpectReadings<int>(
        {
            {u"42", true, 42},
            {u"  -17\t", true, -17},
            {u"+5", true, 5},
            {u"2147483647", true, 2147483647},
            {u"-2147483648", true, std::numeric_limits<int>::min()},
            {u"2147483648", false, 0},
            {u"-2147483649", false, 0},
            {u"99999999999999999999999", false, 0},
            {u"", false, 0},
            {u"   ", false, 0},
            {u"-", false, 0},
            {u"+-1", false, 0},
            {u"12abc", false, 0},
            {u"1 2", false, 0},
            {u"0x10", false, 0},
            {u"1.5", false, 0},
            {u"４２", false, 0},
        },
        [](const KCString& s, bool* ok) { return s.AsInt(ok); });
    // A minus sign is not refused outright for unsigned readings: "-0" is in range and reads as 0,
    // while "-1" fails instead of wrapping to 4294967295.
    ExpectReadings<UINT>(
        {
            {u"4294967295", true, 4294967295u},
            {u"4294967296", false, 0},
            {u"-1", false, 0},
            {u"-0", true, 0},
        },
        [](const KCString& s, bool* ok) { return s.AsUint(ok); });
    // LONG has a 32-bit range on every platform, so 3000000000 must fail even where the compiler's
    // own long is 64 bits wide.
    ExpectReadings<LONG>(
        {
            {u"-2147483648", true, std::numeric_limits<LONG>::min()},
            {u"3000000000", false, 0},
        },
        [](const KCString& s, bool* ok) { return s.AsLong(ok); });
    ExpectReadings<ULONG>(
        {
            {u"3000000000", true, 3000000000u},
            {u"5000000000", false, 0},
        },
        [](const KCString& s, bool* ok) { return s.AsULong(ok); });
    // The limits are asymmetric: 9223372036854775808 is valid with a minus sign and one too large
    // without it.
    ExpectReadings<std::int64_t>(
        {
            {u"-9223372036854775808", true, std::numeric_limits<std::int64_t>::min()},
            {u"9223372036854775807", true, std::numeric_limits<std::int64_t>::max()},
            {u"9223372036854775808", false, 0},
        },
        [](const KCString& s, bool* ok) { return s.AsInt64(ok); });
    ExpectReadings<std::uint64_t>(
        {
            {u"18446744073709551615", true, std::numeric_limits<std::uint64_t>::max()},
            {u"18446744073709551616", false, 0},
        },
        [](const KCString& s, bool* ok) { return s.AsUInt64(ok); });
}

TEST(KCStringNumbers, DoubleReadings) {
    // Overflow and underflow both count as failures, so "1e-400" does not quietly read as a
    // successful 0. The words inf and nan are refused, as are an exponent without digits and a
    // decimal comma.
    ExpectReadings<double>(
        {
            {u"1.5", true, 1.5},
            {u" -2.25e3 ", true, -2250.0},
            {u"+.5", true, 0.5},
            {u"5.", true, 5.0},
            {u"1e308", true, 1e308},
            {u"1e400", false, 0.0},
            {u"-1e400", false, 0.0},
            {u"1e-400", false, 0.0},
            {u"", false, 0.0},
            {u"inf", false, 0.0},
            {u"nan", false, 0.0},
            {u"1e", false, 0.0},
            {u"1.2.3", false, 0.0},
            {u"++1", false, 0.0},
            {u"+", false, 0.0},
            {u"1,5", false, 0.0},
        },
        [](const KCString& s, bool* ok) { return s.AsDouble(ok); });
}

// Without the flag a caller cannot tell junk from a real "0", since both give zero.
TEST(KCStringNumbers, ReadingsWithoutOkFlagStillGiveZeroOnFailure) {
    EXPECT_EQ(KCString(u"junk").AsInt(), 0);
    EXPECT_EQ(KCString(u"").AsInt(), 0);
    EXPECT_EQ(KCString::Null().AsInt(), 0);
    EXPECT_EQ(KCString(u"junk").AsDouble(), 0.0);
}

TEST(KCStringNumbers, TextFormsReadBack) {
    EXPECT_EQ(KCString::FromInt(-42).str(), u"-42");
    EXPECT_EQ(KCString::FromInt(std::numeric_limits<std::int64_t>::min()).str(),
              u"-9223372036854775808");
    EXPECT_EQ(KCString::FromUInt(std::numeric_limits<std::uint64_t>::max()).str(),
              u"18446744073709551615");
    // Equality is exact on purpose: the printed text must carry enough digits to restore the same
    // double, down to 5e-324, the smallest subnormal. The check on 0.1 below adds that no needless
    // digits appear.
    for (double value : {0.1, -1.0 / 3.0, 1e300, 5e-324, 123456789.125}) {
        bool ok = false;
        EXPECT_EQ(KCString::FromDouble(value).AsDouble(&ok), value);
        EXPECT_TRUE(ok);
    }
    EXPECT_EQ(KCString::FromDouble(0.1).str(), u"0.1");
}

TEST(KCStringEdit, TrimFindAndMid) {
    KCString key(u" Port \t ");
    EXPECT_EQ(key.RTrim(u" \t").str(), u" Port");
    // The trims edit the string in place as well as returning it. The trailing blanks are already
    // gone from the RTrim call above; on an untouched key, LTrim would leave "Port \t ".
    EXPECT_EQ(key.LTrim(u" \t").str(), u"Port");
    KCString blanks(u" \t ");
    EXPECT_TRUE(blanks.RTrim(u" \t").empty());
    KCString keepInner(u"a b ;");
    // Just the units in the given set are removed, so the space before the semicolon stays.
    EXPECT_EQ(keepInner.RTrim(u";").str(), u"a b ");

    // In this text = is at index 4 and ; at index 6, so a search from 5 skips the first separator.
    // Start positions beyond the end give npos or an empty string, where std::u16string::substr
    // would throw.
    KCString text(u"Name=x;y");
    EXPECT_EQ(text.Find(u"="), 4u);
    EXPECT_EQ(text.Find(u";", 5), 6u);
    EXPECT_EQ(text.Find(u"z"), KCString::npos);
    EXPECT_EQ(text.Find(u"x", 100), KCString::npos);
    EXPECT_EQ(text.FindFirstOf(u";="), 4u);
    EXPECT_EQ(text.FindFirstOf(u";=", 5), 6u);
    EXPECT_EQ(text.Mid(5).str(), u"x;y");
    EXPECT_EQ(text.Mid(5, 1).str(), u"x");
    EXPECT_TRUE(text.Mid(50).empty());
    EXPECT_EQ(text.Left(4).str(), u"Name");
    EXPECT_EQ((KCString(u"ab") + KCString(u"cd")).str(), u"abcd");
}

// The null value is a string of one special unit, so its length is 1 and empty() cannot be used to
// detect it. A null pointer passed to a constructor makes an empty string, not the null value.
TEST(KCStringNull, NullIsDistinctFromEmpty) {
    EXPECT_TRUE(KCString::Null().IsNull());
    EXPECT_EQ(KCString::Null().length(), 1u);
    EXPECT_FALSE(KCString().IsNull());
    EXPECT_TRUE(KCString(static_cast<const char16_t*>(nullptr)).empty());
    EXPECT_TRUE(KCString(nullptr, 5).empty());
    EXPECT_NE(KCString::Null().Compare(KCString()), 0);
}

TEST(KCStringLiterals, LiteralsAndNullPointersWorkWithoutConversions) {
    KCString text(u"ab");
    text += u"cd";
    // Appending a null pointer changes nothing, and the comparisons below treat one as empty text.
    text += static_cast<const char16_t*>(nullptr);
    EXPECT_TRUE(text == u"abcd");
    EXPECT_EQ(text.Compare(u"ABCD", KCString::kNoCase), 0);
    EXPECT_GT(text.Compare(static_cast<const char16_t*>(nullptr)), 0);
    EXPECT_TRUE(KCString() == static_cast<const char16_t*>(nullptr));
}

// Each UTF-16 unit is XORed separately, so the emoji's two surrogates change independently and the
// length stays the same. For the first unit, 0x0041 ^ 0x5A5A is 0x5A1B.
TEST(KCStringEncrypt, NullKeyXorsEveryUnitInOrder) {
    KCString password(u"Ab\u00E9\U0001F600");
    KCString sent = password.Encrypt(nullptr, nullptr);
    ASSERT_EQ(sent.length(), password.length());
    for (std::size_t i = 0; i < password.length(); ++i) {
        EXPECT_EQ(sent[i], static_cast<char16_t>(password[i] ^ 0x5A5A));
    }
    EXPECT_EQ(sent[0], 0x5A1B);
    EXPECT_EQ(sent.Decrypt(nullptr, nullptr), password);
    // The null value gets no special treatment: its single unit is transformed like any other.
    EXPECT_EQ(KCString::Null().Encrypt(nullptr, nullptr).str(), std::u16string(1, 0xA5A5));
    EXPECT_TRUE(KCString().Encrypt(nullptr, nullptr).empty());
}

TEST(KCStringEncrypt, AKeyIsRepeatedOverTheTextAndTakenOutByTheSameKey) {
    const KCString key(u"7q#");
    const KCString password(u"pa\u00DFwd");
    KCString sent = password.Encrypt(&key, nullptr);
    ASSERT_EQ(sent.length(), password.length());
    for (std::size_t i = 0; i < password.length(); ++i) {
        // The key has three units and the text five, so the key units are used in the order 7, q,
        // #, 7, q. XOR undoes itself, which is why the same key restores the text.
        EXPECT_EQ(sent[i], static_cast<char16_t>(password[i] ^ 0x5A5A ^ key[i % 3]));
    }
    EXPECT_EQ(sent.Decrypt(&key, nullptr), password);
    // This key differs in its third unit alone, which is enough to spoil the text's third unit.
    const KCString otherKey(u"7q$");
    EXPECT_NE(sent.Decrypt(&otherKey, nullptr), password);
    EXPECT_NE(sent.Decrypt(nullptr, nullptr), password);
    const KCString emptyKey;
    // A key of length zero has to act like no key, since there is nothing to repeat.
    EXPECT_EQ(password.Encrypt(&emptyKey, nullptr), password.Encrypt(nullptr, nullptr));
    EXPECT_TRUE(KCString().Encrypt(&key, nullptr).empty());
}

// The second argument must be null in both directions, whether or not a key is given.
TEST(KCStringEncrypt, CipherObjectsAreRefused) {
    KCString key(u"secret");
    EXPECT_THROW(KCString(u"x").Encrypt(&key, &key), std::invalid_argument);
    EXPECT_THROW(KCString(u"x").Decrypt(nullptr, &key), std::invalid_argument);
}

}  // namespace
