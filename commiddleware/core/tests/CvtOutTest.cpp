// The result converters: wide mode hands out what the objects keep, narrow
// mode copies into the pool and converts the copies, never the originals.
#include "core/CvtOut.h"

#include <gtest/gtest.h>

#include <string>

#include "NXApi.h"

namespace {

// Views a result made in narrow mode as the bytes it really holds behind its NXChar pointer. A
// null comes back as "<null>", so a comparison with "" tells a null text from an empty one.
std::string Bytes(const NXChar* text) {
    return text == nullptr ? "<null>" : std::string(reinterpret_cast<const char*>(text));
}

// Runs each test in narrow mode and leaves wide mode off.
class CvtOutTest : public ::testing::Test {
  protected:
    void SetUp() override { NXUseWideStrings(0); }
    // Some tests end in wide mode; the switch back keeps that mode from reaching whichever test
    // runs next.
    void TearDown() override { NXUseWideStrings(0); }
    // Each test gets a new fixture object and so an empty pool. The converted copies live in it,
    // so a test can compare them until its end.
    TempMemoryPool pool;
};

// In wide mode the flag decides between the caller's own pointer and a pool copy; in narrow mode
// both values of the flag give a copy, since the bytes need memory of their own.
TEST_F(CvtOutTest, TextsAreCopiedAsTheModeSays) {
    // The characters take one, two and four bytes in UTF-8: U+00FC becomes C3 BC, and U+1F600, a
    // surrogate pair in UTF-16, becomes F0 9F 98 80.
    const NXChar* text = u"Gr\u00fc\u00dfe \U0001F600";
    NXUseWideStrings(1);
    EXPECT_EQ(CvtOut_CSTR(pool, text, false), text);
    const NXChar* copy = CvtOut_CSTR(pool, text, true);
    EXPECT_NE(copy, text);
    EXPECT_EQ(std::u16string(copy), std::u16string(text));
    EXPECT_TRUE(pool.HoldsBlock(copy));
    EXPECT_EQ(CvtOut_CSTR(pool, nullptr, true), nullptr);

    NXUseWideStrings(0);
    for (bool copyFlag : {false, true}) {
        const NXChar* narrow = CvtOut_CSTR(pool, text, copyFlag);
        EXPECT_TRUE(pool.HoldsBlock(narrow));
        // The literal is split before the "e" because a hex escape takes in every hex digit that
        // follows, and "\x9Fe" would be read as one number.
        EXPECT_EQ(Bytes(narrow),
                  "Gr\xC3\xBC\xC3\x9F"
                  "e \xF0\x9F\x98\x80");
    }
    // This differs from wide mode above, where a null text came back as null.
    EXPECT_EQ(Bytes(CvtOut_CSTR(pool, nullptr, false)), "") << "null gives the empty text";
    // A high surrogate with no partner has no UTF-8 form and becomes U+FFFD, the bytes EF BF BD.
    // The array is written unit by unit because a string literal cannot name a surrogate.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(Bytes(CvtOut_CSTR(pool, lone, false)),
              "a\xEF\xBF\xBD"
              "b");
}

// The third entry is the terminator. A count of 2 stops just before it, and a call without a count
// has to find it by itself.
TEST_F(CvtOutTest, TextArraysEndWhereTheCountSaysOrAtTheirTerminator) {
    const NXChar* texts[] = {u"one", u"two", nullptr, u"hidden"};
    UINT two = 2;
    const NXChar** counted = CvtOutN_CSTR(pool, texts, &two);
    ASSERT_NE(counted, texts);
    EXPECT_EQ(Bytes(counted[0]), "one");
    EXPECT_EQ(Bytes(counted[1]), "two");
    EXPECT_TRUE(pool.HoldsBlock(counted));
    EXPECT_EQ(std::u16string(texts[0]), u"one") << "the original stays wide";

    // The cast gives the null count a type, which a bare nullptr lacks.
    const NXChar** terminated = CvtOutN_CSTR(pool, texts, static_cast<const int*>(nullptr));
    EXPECT_EQ(Bytes(terminated[1]), "two");
    EXPECT_EQ(terminated[2], nullptr) << "the terminator is kept";

    // A null array, a count of 0 or below, and wide mode give the array itself.
    int none = 0;
    // The counts are signed here, so that a value below zero can be passed at all.
    int negative = -4;
    EXPECT_EQ(CvtOutN_CSTR(pool, static_cast<const NXChar**>(nullptr), &two), nullptr);
    EXPECT_EQ(CvtOutN_CSTR(pool, texts, &none), texts);
    EXPECT_EQ(CvtOutN_CSTR(pool, texts, &negative), texts);
    NXUseWideStrings(1);
    EXPECT_EQ(CvtOutN_CSTR(pool, texts, &two), texts);
}

// Every record kind in narrow mode: the copy holds byte strings, the
// original keeps its wide texts.
TEST_F(CvtOutTest, EveryRecordKindIsCopiedAndConvertedInNarrowMode) {
    // The plug-in's own array ends at its null entry. Both the array and its texts must be copied,
    // because storing narrow pointers in the caller's array would change the original.
    const NXChar* dependants[] = {u"dep1", u"dep2", nullptr};
    NXPlugInInfo plugIn{u"plug", 1, 1, 0, dependants};
    UINT one = 1;
    const NXPlugInInfo* plugIns = CvtOutN(pool, &plugIn, &one);
    ASSERT_NE(plugIns, &plugIn);
    EXPECT_EQ(Bytes(plugIns->name), "plug");
    EXPECT_EQ(Bytes(plugIns->dependants[0]), "dep1");
    EXPECT_EQ(Bytes(plugIns->dependants[1]), "dep2");
    EXPECT_EQ(plugIns->dependants[2], nullptr) << "dependants stay null-terminated";
    EXPECT_EQ(plugIn.dependants, dependants);
    EXPECT_EQ(std::u16string(plugIn.name), u"plug");

    // The four texts differ, so one joined comparison shows that each was converted and sits in
    // its own member: "f", "rt", "rf" and "ln" give "frtrfln".
    FieldInfo field{u"f", NXFT_STRING, 0, {}, {}, 0, u"rt", u"rf", -1, {}, u"ln", 0, 0, 0};
    const FieldInfo* fields = CvtOutN(pool, &field, &one);
    EXPECT_EQ(Bytes(fields->name) + Bytes(fields->refTable) + Bytes(fields->refField) +
                  Bytes(fields->linkName),
              "frtrfln");
    EXPECT_EQ(fields->type, NXFT_STRING);

    // The type of each field decides: the string gets a converted copy, while 42 is carried over
    // as it is.
    RecordField values[2] = {};
    values[0].type = NXFT_STRING;
    values[0].value.text = u"text";
    values[1].type = NXFT_INT;
    values[1].value.intValue = 42;
    RecordInfo row{7, 2, values};
    const RecordInfo* rows = CvtOutN(pool, &row, &one);
    EXPECT_EQ(rows->recordId, 7);
    ASSERT_NE(rows->fields, values);
    EXPECT_EQ(Bytes(rows->fields[0].value.text), "text");
    EXPECT_EQ(rows->fields[1].value.intValue, 42) << "only strings change";
    EXPECT_EQ(std::u16string(values[0].value.text), u"text");

    ErrorInfo error{1, 2, 1, u"E-1", 3};
    EXPECT_EQ(Bytes(CvtOutN(pool, &error, &one)->uniqueCode), "E-1");
    SvcArgInfo argInfo{u"arg", 1, NXFT_INT, 0};
    EXPECT_EQ(Bytes(CvtOutN(pool, &argInfo, &one)->name), "arg");
    DeltaOperInfo oper{u"op"};
    EXPECT_EQ(Bytes(CvtOutN(pool, &oper, &one)->operName), "op");
    DeltaLObjInfo object{5, u"Part", 1};
    EXPECT_EQ(Bytes(CvtOutN(pool, &object, &one)->className), "Part");

    // Both sides of the change start as the string value "text". The old side then gets a text of
    // its own, so a mix-up of the two would show in "nameoldtext".
    DeltaFieldInfo change{u"name", values[0], values[0]};
    change.oldValue.value.text = u"old";
    const DeltaFieldInfo* changes = CvtOutN(pool, &change, &one);
    EXPECT_EQ(Bytes(changes->fieldName) + Bytes(changes->oldValue.value.text) +
                  Bytes(changes->newValue.value.text),
              "nameoldtext");
}

// One value holds a scalar string, one an array of strings and one an array of integers. The
// integer array has nothing to convert, so the copy still points at the original array.
TEST_F(CvtOutTest, ServiceValuesConvertTheirScalarOrTheirStringArray) {
    FieldValue strings[2];
    strings[0].text = u"a";
    strings[1].text = u"b";
    FieldValue numbers[1];
    numbers[0].intValue = 3;
    SvcArgVal values[3] = {};
    values[0].scalar.type = NXFT_STRING;
    values[0].scalar.value.text = u"scalar";
    values[1].isArray = 1;
    values[1].arrayType = NXFT_STRING;
    values[1].arrayValues = strings;
    values[1].arrayCount = 2;
    values[2].isArray = 1;
    values[2].arrayType = NXFT_INT;
    values[2].arrayValues = numbers;
    values[2].arrayCount = 1;
    int three = 3;
    const SvcArgVal* copy = CvtOutN(pool, values, &three);
    EXPECT_EQ(Bytes(copy[0].scalar.value.text), "scalar");
    ASSERT_NE(copy[1].arrayValues, strings);
    EXPECT_EQ(Bytes(copy[1].arrayValues[0].text) + Bytes(copy[1].arrayValues[1].text), "ab");
    EXPECT_EQ(copy[2].arrayValues, numbers) << "arrays of other types stay as they are";
    EXPECT_EQ(std::u16string(strings[0].text), u"a");
}

// Records that point at nothing or count nothing are handed over as they are.
TEST_F(CvtOutTest, NullArraysAndEmptyCountsAreHandedOverUnchanged) {
    // The count claims 5 fields, but the null pointer decides, and the copy must not read behind
    // it.
    RecordInfo empty{-1, 5, nullptr};
    UINT one = 1;
    const RecordInfo* rows = CvtOutN(pool, &empty, &one);
    EXPECT_EQ(rows->fields, nullptr);
    EXPECT_EQ(CvtOutN(pool, static_cast<const FieldInfo*>(nullptr), &one), nullptr);
    FieldInfo field{};
    UINT zero = 0;
    EXPECT_EQ(CvtOutN(pool, &field, &zero), &field);
    // Records have no terminating entry as text arrays do, so without a count their number is
    // unknown and the array goes back as it came.
    EXPECT_EQ(CvtOutN(pool, &field, static_cast<const UINT*>(nullptr)), &field);
    NXPlugInInfo lonely{u"p", 0, 0, 0, nullptr};
    EXPECT_EQ(CvtOutN(pool, &lonely, &one)->dependants, nullptr);

    NXUseWideStrings(1);
    // The narrow conversions above may have left blocks in the pool, so the wide calls are
    // measured against this count and not against zero.
    const std::size_t blocks = pool.BlockCount();
    RecordField wide{};
    wide.type = NXFT_STRING;
    wide.value.text = u"w";
    EXPECT_EQ(CvtOutN(pool, &wide, &one), &wide);
    const NXChar* before = wide.value.text;
    // This call gives back nothing that the test uses; what matters is that the text pointer in
    // the record itself stays the same.
    CvtOut(pool, wide);
    EXPECT_EQ(wide.value.text, before);
    EXPECT_EQ(pool.BlockCount(), blocks) << "wide mode allocates nothing";
}

}  // namespace
