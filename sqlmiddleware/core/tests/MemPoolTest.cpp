// Result pools: the ring of 32 per function, strings in both API forms,
// and the error record's unique-code block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SQLCLIError.h"
#include "core/NXMemPool.h"
#include "errors/NXErrors.h"
#include "errors/NXMessageTexts.h"
#include "testing/TestDoubles.h"

namespace {

using sqlmwtest::StringForm;
using sqlmwtest::Text;

// Picking a pool is what empties it. The first pick takes one pool and the loop the remaining 31,
// during which the block in the first stays. The pick after the loop returns to it and drops its
// count from 1 to 0.
TEST(MemPoolRingTest, APoolIsEmptiedOnlyWhenTheRingComesBackToIt) {
    NXMemPoolV ring(kNXResultRingSize);
    NXMemPool& first = ring.PickOne();
    ASSERT_NE(first.Alloc(16), nullptr);
    for (ULONG call = 1; call < kNXResultRingSize; ++call) {
        NXMemPool& other = ring.PickOne();
        EXPECT_NE(&other, &first);
        other.Alloc(8);
        EXPECT_EQ(first.BlockCount(), 1u) << "after " << call << " further picks";
    }
    EXPECT_EQ(&ring.PickOne(), &first);
    EXPECT_EQ(first.BlockCount(), 0u);
}

TEST(MemPoolRingTest, AResultSurvives31FurtherCallsOfItsFunctionAndOthersNeverTouchIt) {
    StringForm narrow(false);
    // This call uses one pool of the function's ring and the 31 below use the others; one more
    // would empty the pool that `kept` points into.
    const NXChar* kept = NXFormatMessage(nullptr, -3, 0);
    for (int call = 0; call < 31; ++call) {
        NXFormatMessage(nullptr, 1011, 0);
    }
    // The ring of NXFormatMessage is not the ring of any other function.
    NXMemPoolV elsewhere(kNXResultRingSize);
    // A hundred picks go round a ring of 32 more than three times, so a shared ring would have
    // emptied the kept text.
    for (int call = 0; call < 100; ++call) {
        elsewhere.PickOne().AllocString(KCString(u"other"));
    }
    EXPECT_EQ(Text(kept), "Invalid handle.");
}

TEST(MemPoolStringTest, StringsComeBackWholeAndTerminatedInTheCurrentForm) {
    struct Case {
        const char16_t* text;
        const char* utf8;
    };
    const Case cases[] = {
        {u"", ""},
        {u"plain", "plain"},
        // Three units, six bytes in the narrow form.
        {u"\u00e9\u4e2d\u00fc", "\xc3\xa9\xe4\xb8\xad\xc3\xbc"},
    };
    NXMemPool pool;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        {
            StringForm wide(true);
            const NXChar* copy = pool.AllocString(KCString(c.text));
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(std::u16string(copy), std::u16string(c.text));
        }
        // The wide form was confined to the block above, so the same pool now makes its copy as
        // UTF-8. The result is typed NXChar in either form, hence the cast before it is compared
        // as bytes.
        StringForm narrow(false);
        const NXChar* copy = pool.AllocString(KCString(c.text));
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(reinterpret_cast<const char*>(copy), c.utf8);
    }
}

TEST(MemPoolStringTest, ArraysAreZeroedAndAnEmptyOneIsNull) {
    NXMemPool pool;
    // Null here means an empty request, not a failure; exhausted memory is reported by an
    // exception, as the last check shows.
    EXPECT_EQ(pool.AllocArray<RecordField>(0), nullptr);
    EXPECT_EQ(pool.Alloc(0), nullptr);
    auto* fields = pool.AllocArray<RecordField>(3);
    ASSERT_NE(fields, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fields[i].type, NXFT_NONE);
        EXPECT_EQ(fields[i].length, 0u);
    }
    EXPECT_THROW(pool.AllocArray<RecordField>(0xFFFFFFFFu), std::bad_alloc);
}

TEST(ErrorRecordTextTest, TheMessageStandsBehindTheUniqueCodeInBothForms) {
    struct Case {
        const char16_t* uniqueCode;
        const char16_t* message;
        const char* expected;
    };
    const Case cases[] = {
        {u"E-2000", u"Field \"Name\" is required.", "Field \"Name\" is required."},
        {u"", u"No unique code.", "No unique code."},
        {u"\u00c9-7", u"Cl\u00e9 en double.", "Cl\xc3\xa9 en double."},
    };
    NXMemPool texts;
    // Each form is set before the record is made and stays until its message is read, since text
    // written in one form cannot be read in the other.
    for (bool wide : {true, false}) {
        StringForm form(wide);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.expected) + (wide ? " (wide)" : " (narrow)"));
            // Made as the transaction's errors are handed out.
            NXMemPool& records = NXErrorRecordPools().PickOne();
            // The record takes only the pointer to the unique code. The numbers are the same in
            // all cases, so the differing messages can be reached only through that pointer, even
            // when the code is empty.
            ErrorInfo record{2000, 2000, 1,
                             records.AllocUniqueCodeAndMessage(c.uniqueCode, c.message), -1};
            EXPECT_EQ(Text(record.uniqueCode), KCString(c.uniqueCode).AsUTF8());
            EXPECT_EQ(Text(NXErrorInfoMessage(&record, texts)), c.expected);
        }
    }
}

}  // namespace
