// The pattern of the SQL entry functions: failure values and presets from
// the row list, lookups by kind, the catch-all; and the rows built on it.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/NXMemPool.h"
#include "core/NXSqlShim.h"
#include "errors/NXMessageTexts.h"
#include "testing/TestDoubles.h"

namespace {

using sqlmwtest::AsOtherKind;
using sqlmwtest::StringForm;
using sqlmwtest::TestServer;
using sqlmwtest::TestSession;
using sqlmwtest::TestTransaction;
using sqlmwtest::Text;
using sqlmwtest::Unknown;

TEST(ShimPatternTest, FailureValuesAndPresetsComeFromTheRowList) {
    // The count starts at 7 so that the 0 expected below can come from nothing but the failure
    // path writing it.
    UINT count = 7;
    EXPECT_EQ(nxsqlfailure::NXGetAvailableMetas(nullptr, &count), nullptr);
    EXPECT_EQ(count, 0u);
    // A count the caller did not give is not written.
    EXPECT_EQ(nxsqlfailure::NXGetAvailableMetas(nullptr, nullptr), nullptr);

    // The address of the record itself serves as a field pointer that is not null. It is there to
    // be overwritten and is not read through.
    RecordInfo record{5, 2, reinterpret_cast<const RecordField*>(&record)};
    // A failed call returns -3 and also resets the record, so a caller that skips the result sees
    // record -1 with no fields instead of stale data.
    EXPECT_EQ(nxsqlfailure::NXGetCurrentValues(nullptr, &record), -3);
    EXPECT_EQ(record.recordId, -1);
    EXPECT_EQ(record.fieldCount, 0u);
    EXPECT_EQ(record.fields, nullptr);

    // The preset covers the type alone: it becomes `NXFT_NONE` while the 9 in the value stays, so
    // the type must be looked at before the value.
    RecordField value{NXFT_INT, {.intValue = 9}, 4};
    nxsqlfailure::NXGetValue(nullptr, u"Name", &value);
    EXPECT_EQ(value.type, NXFT_NONE);
    EXPECT_EQ(value.value.intValue, 9);

    EXPECT_EQ(Text(nxsqlfailure::NXGetSessionDatabaseName(nullptr)), "");
    EXPECT_EQ(nxsqlfailure::NXGetClassVisibility(nullptr, u"Part"), 3);
}

TEST(ShimPatternTest, TheWorkRunsOnlyForALiveHandleOfItsKindAndNeverThrows) {
    TestServer server(nullptr);
    TestSession session(&server);
    TestTransaction transaction(&session);
    // This handle is alive but belongs to a transaction. It separates a check of the kind from a
    // mere check that the handle is known.
    auto* transactionAsSession = AsOtherKind<NXSESSION_HDLS>(transaction);
    int runs = 0;
    // The counter shows whether the work was entered at all, which the return value -3 could not
    // tell by itself.
    auto work = [&](NXSessionBase& found) {
        ++runs;
        return found.GetHandle();
    };

    EXPECT_EQ(NXWithHandle<NXSessionBase>(-3, session.AsHandle<NXSESSION_HDLS>(), work),
              session.GetHandle());
    EXPECT_EQ(NXWithHandle<NXSessionBase>(-3, Unknown<NXSESSION_HDLS>(), work), -3);
    EXPECT_EQ(NXWithHandle<NXSessionBase>(-3, transactionAsSession, work), -3);
    EXPECT_EQ(NXWithHandle<NXSessionBase>(-3, static_cast<NXSESSION_HDLS*>(nullptr), work), -3);
    // Of the four calls, just the first reached the work. The unknown, wrong-kind and null handles
    // were turned away before it.
    EXPECT_EQ(runs, 1);

    // The return type is spelled out because a body that only throws would be deduced as void, and
    // the failure value -3 needs a number type.
    auto throwing = [](NXSessionBase&) -> LONG { throw std::runtime_error("failed"); };
    // The handle is good here, so -3 comes from the exception being caught and turned into the
    // failure value.
    EXPECT_EQ(NXWithHandle<NXSessionBase>(-3, session.AsHandle<NXSESSION_HDLS>(), throwing), -3);
}

TEST(ErrorTextRowsTest, FormatErrorReadsTheRecordOfALiveSessionOnly) {
    TestServer server(nullptr);
    TestSession session(&server);
    TestTransaction transaction(&session);
    auto* transactionAsSession = AsOtherKind<NXSESSION_HDLS>(transaction);
    // Both string forms are run because the returned text is narrow or wide depending on the form
    // in force. `Text` brings either to one form for comparing.
    for (bool wide : {false, true}) {
        StringForm form(wide);
        // A record as the transaction's errors are handed out.
        ErrorInfo record{2000, 2000, 1,
                         NXErrorRecordPools().PickOne().AllocUniqueCodeAndMessage(
                             KCString(u"U-1"), KCString(u"Too long.")),
                         17};
        // The same codes without a message block. The text comes from the block and not from the
        // codes, so the result is empty, just as for a null record.
        ErrorInfo noBlock{2000, 2000, 1, nullptr, 17};
        auto* live = session.AsHandle<NXSESSION_HDLS>();
        EXPECT_EQ(Text(NXFormatError(live, &record, 1)), "Too long.");
        EXPECT_EQ(Text(NXFormatError(live, &noBlock, 1)), "");
        EXPECT_EQ(Text(NXFormatError(live, nullptr, 1)), "");
        // The record is the good one from above. A handle that is not a live session is enough to
        // give an empty text.
        EXPECT_EQ(Text(NXFormatError(Unknown<NXSESSION_HDLS>(), &record, 1)), "");
        EXPECT_EQ(Text(NXFormatError(transactionAsSession, &record, 1)), "");
        EXPECT_EQ(Text(NXFormatError(nullptr, &record, 1)), "");
    }
}

TEST(ErrorTextRowsTest, FormatMessageGivesTheSameTextForAnySessionHandle) {
    TestServer server(nullptr);
    TestSession session(&server);
    // Unlike `NXFormatError`, the text here depends on the code alone: a live, an unknown and a
    // null handle give the same words, and so do 0 and 1 as the last argument.
    EXPECT_EQ(Text(NXFormatMessage(session.AsHandle<NXSESSION_HDLS>(), 1011, 0)), "Cursor EOF.");
    EXPECT_EQ(Text(NXFormatMessage(Unknown<NXSESSION_HDLS>(), 1011, 1)), "Cursor EOF.");
    EXPECT_EQ(Text(NXFormatMessage(nullptr, 1011, 1)), "Cursor EOF.");
}

}  // namespace
