/*
 * Checks the conversions between client values and server values in both directions, for single
 * values, arrays and bare type numbers. Tables of cases drive the plain types, while strings,
 * blobs and conditions have tests of their own because their contents are copied into a
 * TempMemoryPool. Conditions also pass through a ComConditionList, which reads their text from a
 * source and tells that source when to release them. A fake source counts the releases, and one
 * test repeats the path with conditions that are really registered. Outputs are often filled with
 * junk or reused from an earlier conversion, so that a member left unwritten shows.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "condition/APICondition.h"
#include "object/ComValueConversion.h"
#include "object/RegisteredConditions.h"

namespace {

// Its eight bytes all differ, so a value cut to four bytes or with its halves swapped cannot
// compare equal.
constexpr LONGLONG kWide = 0x0123456789ABCDEFLL;
// The low byte is 0x34, neither 0 nor 1, so a test can tell a byte passed on as it is from one
// turned into 1.
constexpr INT kWord = 0x5A5A1234;

FieldValue Wide() {
    FieldValue value{};
    value.int64Value = kWide;
    return value;
}

// The word sits in the low half and 0x77777777 in the high half. A conversion that copied all
// eight bytes of a four-byte type would give 0x777777775A5A1234 instead of 0x000000005A5A1234.
FieldValue Word() {
    FieldValue value{};
    value.int64Value = 0x7777777700000000LL | static_cast<ULONG>(kWord);
    return value;
}

// Refused: the value cannot be sent, and what stays in its place is the
// server's null, never a record id the caller did not give.
enum class Carried { Word, Wide, Byte1, Nothing, Refused };

// One client type with the server type it must become. The carried member also chooses the input:
// Wide rows start from the eight-byte value, the others from the word with junk above it.
struct IntoCase {
    NXFieldType client;
    VS_FieldType server;
    Carried carried;
};

class IntoCOM : public testing::TestWithParam<IntoCase> {};

TEST_P(IntoCOM, EveryPlainTypeTakesItsServerTypeAndItsBytes) {
    const IntoCase& c = GetParam();
    TempMemoryPool pool;
    _VS_FieldValue out;
    // The junk shows up in the comparisons below if the conversion leaves part of the value
    // unwritten.
    std::memset(&out, 0xCD, sizeof out);
    FieldValue value = c.carried == Carried::Wide ? Wide() : Word();
    const bool sendable = ConvertValueIntoCOM(out, c.client, value, nullptr, nullptr, pool);
    EXPECT_EQ(sendable, c.carried != Carried::Refused);
    EXPECT_EQ(out.type, c.server);
    switch (c.carried) {
        case Carried::Word:
            // All eight bytes are compared, so the upper half must have been cleared: neither the
            // 0xCD fill nor the 0x77 bytes of the input may remain.
            EXPECT_EQ(out.value.llVal, static_cast<LONGLONG>(static_cast<ULONG>(kWord)));
            break;
        case Carried::Wide:
            EXPECT_EQ(out.value.llVal, kWide);
            break;
        case Carried::Byte1:
            // The input word is not zero, so it goes out as exactly 1, not as its low byte 0x34.
            EXPECT_EQ(out.value.llVal, 1);
            break;
        case Carried::Nothing:
        case Carried::Refused:
            EXPECT_EQ(out.value.llVal, 0);
            // With eight-byte pointers this member lies beyond the bytes that llVal covers, so it
            // needs a check of its own.
            EXPECT_EQ(out.value.octets.data, nullptr);
            break;
    }
}

// Strings and blobs have no row here: they carry pointers, which the bit patterns of Word and Wide
// cannot stand for.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, IntoCOM,
    testing::Values(IntoCase{NXFT_RECORD_ID, VS_FT_RECORD_ID, Carried::Word},
                    IntoCase{NXFT_BOOL, VS_FT_BOOL, Carried::Byte1},
                    IntoCase{NXFT_INT, VS_FT_INT, Carried::Word},
                    IntoCase{NXFT_DURATION, VS_FT_DURATION, Carried::Word},
                    IntoCase{NXFT_DOUBLE, VS_FT_DOUBLE, Carried::Wide},
                    IntoCase{NXFT_DATETIME, VS_FT_DATETIME, Carried::Word},
                    IntoCase{NXFT_UNSIGNED, VS_FT_UNSIGNED, Carried::Word},
                    IntoCase{NXFT_ULONG, VS_FT_ULONG, Carried::Word},
                    IntoCase{NXFT_ENUM, VS_FT_ENUM, Carried::Word},
                    IntoCase{NXFT_OBJECT_REF, VS_FT_OBJECT_REF, Carried::Word},
                    IntoCase{NXFT_MONEY, VS_FT_MONEY, Carried::Wide},
                    IntoCase{NXFT_ANY, VS_FT_NONE, Carried::Byte1},
                    IntoCase{NXFT_DATETIME_EX, VS_FT_DATETIME_EX, Carried::Wide},
                    IntoCase{NXFT_DURATION_EX, VS_FT_DURATION_EX, Carried::Wide},
                    IntoCase{NXFT_DATE, VS_FT_DATE, Carried::Word},
                    IntoCase{NXFT_TIME, VS_FT_TIME, Carried::Word},
                    IntoCase{NXFT_INT64, VS_FT_INT64, Carried::Wide},
                    IntoCase{NXFT_UINT64, VS_FT_UINT64, Carried::Wide},
                    // Types without a value of their own.
                    IntoCase{NXFT_NONE, VS_FT_NULL, Carried::Refused},
                    // A null is the server's null, never a value of its own.
                    IntoCase{NXFT_NULL, VS_FT_NULL, Carried::Nothing},
                    IntoCase{NXFT_LINK, VS_FT_NULL, Carried::Refused},
                    IntoCase{static_cast<NXFieldType>(99), VS_FT_NULL, Carried::Refused},
                    IntoCase{static_cast<NXFieldType>(-1), VS_FT_NULL, Carried::Refused},
                    // A condition given without the call's list.
                    IntoCase{NXFT_CONDITION, VS_FT_NULL, Carried::Refused}));

TEST(IntoCOMText, StringsAreCopiedAndNullStaysNull) {
    TempMemoryPool pool;
    std::u16string text = u"Stra\u00dfe";
    FieldValue value{};
    value.text = text.c_str();
    _VS_FieldValue out{};
    EXPECT_TRUE(ConvertValueIntoCOM(out, NXFT_STRING, value, nullptr, nullptr, pool));
    EXPECT_EQ(out.type, VS_FT_STRING);
    // The pointer must belong to the pool, not to the caller's string. The converted value is
    // therefore usable only as long as the pool is.
    ASSERT_TRUE(pool.HoldsBlock(out.value.strVal));
    EXPECT_EQ(std::u16string(out.value.strVal), text);

    // A null text is a value that can be sent, so the answer stays true. The output still holds
    // the first string here, which proves that the pointer is overwritten.
    value.text = nullptr;
    EXPECT_TRUE(ConvertValueIntoCOM(out, NXFT_STRING, value, nullptr, nullptr, pool));
    EXPECT_EQ(out.value.strVal, nullptr);
}

// Bytes are sent only when there is both a length and a blob. A length of 3 with a null blob, or a
// blob with a null length pointer, goes as an empty blob and is still accepted.
TEST(IntoCOMBlob, TheLengthDecidesTheBytesSent) {
    const BYTE bytes[] = {9, 8, 7, 6};
    FieldValue value{};
    value.blob = bytes;
    struct Case {
        const ULONG* length;
        const void* blob;
        ULONG expected;
    };
    const ULONG three = 3;
    const ULONG zero = 0;
    for (const Case& c : {Case{&three, bytes, 3}, Case{&zero, bytes, 0}, Case{nullptr, bytes, 0},
                          Case{&three, nullptr, 0}}) {
        TempMemoryPool pool;
        value.blob = c.blob;
        _VS_FieldValue out;
        // Without the fill, a count or pointer that was never written could pass for the expected
        // zero and null.
        std::memset(&out, 0xCD, sizeof out);
        EXPECT_TRUE(ConvertValueIntoCOM(out, NXFT_BLOB, value, nullptr, c.length, pool));
        EXPECT_EQ(out.type, VS_FT_BLOB);
        ASSERT_EQ(out.value.octets.count, c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(out.value.octets.data, nullptr);
        } else {
            EXPECT_TRUE(pool.HoldsBlock(out.value.octets.data));
            EXPECT_EQ(std::memcmp(out.value.octets.data, bytes, c.expected), 0);
        }
    }
}

// A source that knows the single handle 7 and counts releases by handle, so that a second release,
// or one of an unknown handle, can be seen.
class FakeConditions : public ComConditionSource {
  public:
    bool NativeText(NXCONDITION_HDLS* condition, KCString& text) override {
        // A refusal leaves the text as it was, the same as RegisteredConditions does.
        if (reinterpret_cast<uintptr_t>(condition) != 7) {
            return false;
        }
        text = KCString(u"Name = 'x'");
        return true;
    }
    void Release(NXCONDITION_HDLS* condition) override { ++released[condition]; }

    // Reading an entry with [] creates it with 0, so the tests ask count() about handles that must
    // never have been released.
    std::map<NXCONDITION_HDLS*, int> released;
};

// Both values need the text, so the release has to wait for the end of the call. With registered
// conditions, an early release would make the second lookup of the same handle fail.
TEST(IntoCOMCondition, AConditionUsedTwiceInOneCallIsReleasedOnceAfterIt) {
    FakeConditions source;
    TempMemoryPool pool;
    FieldValue value{};
    value.condition = reinterpret_cast<NXCONDITION_HDLS*>(7);
    {
        // The list releases its conditions when it is destroyed, hence the inner block. The source
        // is declared outside it because it must outlive the list.
        ComConditionList list(source, ComConditionList::Release::AfterCall);
        _VS_FieldValue first{};
        _VS_FieldValue second{};
        EXPECT_TRUE(ConvertValueIntoCOM(first, NXFT_CONDITION, value, &list, nullptr, pool));
        EXPECT_TRUE(ConvertValueIntoCOM(second, NXFT_CONDITION, value, &list, nullptr, pool));
        EXPECT_EQ(first.type, VS_FT_STRING);
        EXPECT_EQ(std::u16string(second.value.strVal), u"Name = 'x'");
        EXPECT_TRUE(source.released.empty());
    }
    EXPECT_EQ(source.released[value.condition], 1);
}

TEST(IntoCOMCondition, WithoutAListTheConditionGoesAtOnceAndUnknownOnesAreRefused) {
    FakeConditions source;
    TempMemoryPool pool;
    ComConditionList atOnce(source, ComConditionList::Release::AtOnce);
    FieldValue value{};
    value.condition = reinterpret_cast<NXCONDITION_HDLS*>(7);
    _VS_FieldValue out{};
    EXPECT_TRUE(ConvertValueIntoCOM(out, NXFT_CONDITION, value, &atOnce, nullptr, pool));
    // The list is still alive here, so the release came from the conversion itself and not from
    // the end of the list.
    EXPECT_EQ(source.released[value.condition], 1);

    for (NXCONDITION_HDLS* unknown :
         {reinterpret_cast<NXCONDITION_HDLS*>(8), static_cast<NXCONDITION_HDLS*>(nullptr)}) {
        value.condition = unknown;
        EXPECT_FALSE(ConvertValueIntoCOM(out, NXFT_CONDITION, value, &atOnce, nullptr, pool));
        // The output held the string of the conversion before, so a refusal must overwrite it with
        // null rather than leave the old text to be sent.
        EXPECT_EQ(out.type, VS_FT_NULL);
        EXPECT_EQ(source.released.count(unknown), 0u);
    }
}

TEST(IntoCOMCondition, AnArrayWithAnUnknownConditionIsRefusedAndItsKnownOnesAreUsedUp) {
    FakeConditions source;
    TempMemoryPool pool;
    // The unknown handle comes first on purpose: the conversion has to go on past the refused
    // element, or the known condition after it would never be released.
    const FieldValue elements[] = {{.condition = reinterpret_cast<NXCONDITION_HDLS*>(8)},
                                   {.condition = reinterpret_cast<NXCONDITION_HDLS*>(7)}};
    {
        ComConditionList list(source, ComConditionList::Release::AfterCall);
        VS_FieldValueArray array{};
        EXPECT_FALSE(ConvertValueIntoCOM(array, NXFT_CONDITION, elements, 2, list, pool));
    }
    EXPECT_EQ(source.released[elements[1].condition], 1);
    EXPECT_EQ(source.released.count(elements[0].condition), 0u);
}

// Sharing one handle does not merge the elements: two entries give two texts, but the list
// releases the handle a single time.
TEST(IntoCOMCondition, AConditionTwiceInOneArrayGoesTwiceAsItsTextAndIsReleasedOnceAfterIt) {
    FakeConditions source;
    TempMemoryPool pool;
    const FieldValue elements[] = {{.condition = reinterpret_cast<NXCONDITION_HDLS*>(7)},
                                   {.condition = reinterpret_cast<NXCONDITION_HDLS*>(7)}};
    {
        ComConditionList list(source, ComConditionList::Release::AfterCall);
        VS_FieldValueArray array{};
        EXPECT_TRUE(ConvertValueIntoCOM(array, NXFT_CONDITION, elements, 2, list, pool));
        ASSERT_EQ(array.count, 2u);
        for (ULONG i = 0; i < array.count; ++i) {
            ASSERT_EQ(array.values[i].type, VS_FT_STRING);
            EXPECT_EQ(std::u16string(array.values[i].value.strVal), u"Name = 'x'");
        }
        EXPECT_TRUE(source.released.empty());
    }
    EXPECT_EQ(source.released[elements[0].condition], 1);
}

// The registered conditions are the source of every call: a condition goes
// as its native text and is released by the call's list.
TEST(IntoCOMCondition, ARegisteredConditionGoesAsItsTextAndIsReleasedByTheCallsList) {
    KCSmartPtr<APICondition> registered = APICondition::GetNew();
    ASSERT_EQ(registered->SetCurrentConditionFromString(u"code = \"NORTH\""), 0);
    // Taken before the conversion, because the handle no longer leads to a condition afterwards.
    // It is the same call that RegisteredConditions makes for the text.
    const KCString native = registered->GetKCCondition().ToString(true);
    NXCONDITION_HDLS* handle = registered->GetHandle();
    // From here on the test holds only the handle, as a caller of the API does, and the condition
    // must still be found through it.
    registered = nullptr;
    TempMemoryPool pool;
    FieldValue value{};
    value.condition = handle;
    _VS_FieldValue out{};
    {
        ComConditionList atOnce(RegisteredConditions::Instance(),
                                ComConditionList::Release::AtOnce);
        EXPECT_TRUE(ConvertValueIntoCOM(out, NXFT_CONDITION, value, &atOnce, nullptr, pool));
        ASSERT_EQ(out.type, VS_FT_STRING);
        ASSERT_NE(out.value.strVal, nullptr);
        // The text is compared after the condition was released, so it has to be a copy that does
        // not depend on the condition.
        EXPECT_EQ(KCString(out.value.strVal), native);
        EXPECT_EQ(APICondition::GetAPIObject(handle), nullptr);
    }

    // The same, as the elements of an array, released after the call.
    registered = APICondition::GetNew();
    ASSERT_EQ(registered->SetCurrentConditionFromString(u"code = \"SOUTH\""), 0);
    const KCString south = registered->GetKCCondition().ToString(true);
    const FieldValue elements[] = {{.condition = registered->GetHandle()}};
    registered = nullptr;
    {
        ComConditionList afterCall(RegisteredConditions::Instance(),
                                   ComConditionList::Release::AfterCall);
        VS_FieldValueArray array{};
        EXPECT_TRUE(ConvertValueIntoCOM(array, NXFT_CONDITION, elements, 1, afterCall, pool));
        ASSERT_EQ(array.count, 1u);
        ASSERT_EQ(array.values[0].type, VS_FT_STRING);
        EXPECT_EQ(KCString(array.values[0].value.strVal), south);
        // Still registered while the list lives, and gone once the block ends: together the two
        // lookups place the release in the list's destruction.
        EXPECT_NE(APICondition::GetAPIObject(elements[0].condition), nullptr);
    }
    EXPECT_EQ(APICondition::GetAPIObject(elements[0].condition), nullptr);
}

// The server type is a plain number, so that a row can also hold one that the client has no value
// for, such as -1.
struct ToAPICase {
    LONG server;
    NXFieldType client;
    Carried carried;
};

class ToAPI : public testing::TestWithParam<ToAPICase> {};

TEST_P(ToAPI, EveryServerTypeGivesItsClientTypeAndNeverStaleBytes) {
    const ToAPICase& c = GetParam();
    TempMemoryPool pool;
    _VS_FieldValue value{};
    value.type = static_cast<VS_FieldType>(c.server);
    // For rows other than Wide the high half is junk, as a server might leave it beside a
    // four-byte value, and it must not reach the client.
    value.value.llVal = c.carried == Carried::Wide ? kWide : Word().int64Value;
    RecordField out;
    std::memset(&out, 0xCD, sizeof out);
    ConvertCOMValueToAPI(out, value, pool);
    EXPECT_EQ(out.type, c.client);
    // The record was filled with 0xCD, so a plain type has to set the length to 0 itself.
    EXPECT_EQ(out.length, 0u);
    switch (c.carried) {
        case Carried::Word:
            EXPECT_EQ(out.value.int64Value, static_cast<LONGLONG>(static_cast<ULONG>(kWord)));
            break;
        case Carried::Wide:
            EXPECT_EQ(out.value.int64Value, kWide);
            break;
        case Carried::Byte1:
            // The byte is passed on as it came, unlike the way to the server, where the same word
            // becomes 1.
            EXPECT_EQ(out.value.int64Value, 0x34);  // the first byte of the word
            break;
        case Carried::Refused:
            // No row expects this. The case covers the enumerator that only the other direction
            // uses, and fails the test if a row names it by mistake.
            ADD_FAILURE() << "every server value is read";
            break;
        case Carried::Nothing:
            EXPECT_EQ(out.value.int64Value, 0);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllTypes, ToAPI,
    testing::Values(
        ToAPICase{0, NXFT_RECORD_ID, Carried::Word}, ToAPICase{1, NXFT_BOOL, Carried::Byte1},
        ToAPICase{2, NXFT_INT, Carried::Word}, ToAPICase{3, NXFT_DURATION, Carried::Word},
        ToAPICase{4, NXFT_DOUBLE, Carried::Wide}, ToAPICase{5, NXFT_DATETIME, Carried::Word},
        ToAPICase{6, NXFT_UNSIGNED, Carried::Word}, ToAPICase{7, NXFT_ULONG, Carried::Word},
        ToAPICase{9, NXFT_ENUM, Carried::Word}, ToAPICase{10, NXFT_OBJECT_REF, Carried::Word},
        ToAPICase{12, NXFT_MONEY, Carried::Wide}, ToAPICase{15, NXFT_NULL, Carried::Nothing},
        ToAPICase{16, NXFT_DATETIME_EX, Carried::Wide},
        ToAPICase{17, NXFT_DURATION_EX, Carried::Wide}, ToAPICase{18, NXFT_DATE, Carried::Word},
        ToAPICase{19, NXFT_TIME, Carried::Word}, ToAPICase{20, NXFT_INT64, Carried::Wide},
        ToAPICase{21, NXFT_UINT64, Carried::Wide},
        // No value in the API: the neutral value of type 0.
        ToAPICase{11, NXFT_NONE, Carried::Nothing}, ToAPICase{14, NXFT_NONE, Carried::Nothing},
        ToAPICase{22, NXFT_NONE, Carried::Nothing}, ToAPICase{-1, NXFT_NONE, Carried::Nothing}));

TEST(ToAPIText, StringsAndBlobsAreCopiedIntoThePool) {
    TempMemoryPool pool;
    std::u16string text = u"\u00e9t\u00e9";
    _VS_FieldValue value{};
    value.type = VS_FT_STRING;
    value.value.strVal = text.data();
    RecordField out{};
    ConvertCOMValueToAPI(out, value, pool);
    EXPECT_EQ(out.type, NXFT_STRING);
    // The client reads the copy in the pool, so the server's own string may go once the conversion
    // is done.
    ASSERT_TRUE(pool.HoldsBlock(out.value.text));
    EXPECT_EQ(std::u16string(out.value.text), text);

    value.value.strVal = nullptr;
    ConvertCOMValueToAPI(out, value, pool);
    EXPECT_EQ(out.value.text, nullptr);

    // The zero in the middle catches a copy that treats the bytes as text and stops there.
    BYTE bytes[] = {1, 0, 3};
    value.type = VS_FT_BLOB;
    value.value.octets = {3, bytes};
    ConvertCOMValueToAPI(out, value, pool);
    EXPECT_EQ(out.type, NXFT_BLOB);
    // A wrong length ends the test before the bytes are compared.
    ASSERT_EQ(out.length, 3u);
    ASSERT_TRUE(pool.HoldsBlock(out.value.blob));
    EXPECT_EQ(std::memcmp(out.value.blob, bytes, 3), 0);

    // A count without bytes is an empty blob, never a read of nothing.
    value.value.octets = {5, nullptr};
    ConvertCOMValueToAPI(out, value, pool);
    // The record still held length 3 and a pointer from the blob before, so both must be reset,
    // and the count of 5 is not believed without bytes.
    EXPECT_EQ(out.length, 0u);
    EXPECT_EQ(out.value.blob, nullptr);
}

TEST(IntoCOMArray, EveryElementIsConvertedAsAScalar) {
    TempMemoryPool pool;
    std::u16string a = u"a";
    // The second element keeps a null text from the zero initialization. It must stay in the array
    // as a null string, so the count remains 2.
    FieldValue values[2]{};
    values[0].text = a.c_str();
    VS_FieldValueArray out{};
    FakeConditions source;
    ComConditionList conditions(source, ComConditionList::Release::AfterCall);
    EXPECT_TRUE(ConvertValueIntoCOM(out, NXFT_STRING, values, 2, conditions, pool));
    EXPECT_EQ(out.type, VS_FT_STRING);
    ASSERT_EQ(out.count, 2u);
    EXPECT_EQ(std::u16string(out.values[0].value.strVal), u"a");
    EXPECT_EQ(out.values[1].value.strVal, nullptr);

    // A null element pointer gives an empty array whatever the count says: 4 becomes 0, and the
    // two strings from before are no longer referred to.
    EXPECT_TRUE(ConvertValueIntoCOM(out, NXFT_INT, nullptr, 4, conditions, pool));
    EXPECT_EQ(out.count, 0u);
    EXPECT_EQ(out.values, nullptr);
}

TEST(TypeMapping, TheSchemaTablesGoBothWays) {
    // The range runs past both ends of the mapped numbers, so -1, 22 and 23 are tried along with
    // the gap at 14.
    for (LONG server = -1; server <= 23; ++server) {
        NXFieldType client = ConvertCOMTypeToAPI(server);
        // A type can be mapped here and still have no value: 11 has a client type in this table,
        // while ConvertCOMValueToAPI answers NXFT_NONE for a value of type 11.
        bool mapped = (server >= 0 && server <= 13) || (server >= 15 && server <= 21);
        EXPECT_EQ(client != NXFT_NONE, mapped) << server;
        // Numbers 0 and 15 must have a client type, but their way back is not compared.
        if (mapped && server != 0 && server != 15 && server != 14) {
            EXPECT_EQ(ConvertAPITypeToCOM(client), server) << server;
        }
    }
    // Types without a server type of their own fall back on VS_FT_RECORD_ID. The answer alone
    // therefore does not tell a caller whether the type was known. Value conversion differs: there
    // NXFT_NONE is refused and a condition goes as a string.
    for (NXFieldType none : {NXFT_NONE, NXFT_RECORD_ID, NXFT_CONDITION, NXFT_NULL, NXFT_ANY,
                             static_cast<NXFieldType>(24)}) {
        EXPECT_EQ(ConvertAPITypeToCOM(none), VS_FT_RECORD_ID) << none;
    }
}

}  // namespace
