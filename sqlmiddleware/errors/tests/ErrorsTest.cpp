// Last-error slots, the error history and the texts of codes and records.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NXApi.h"
#include "SQLCLIError.h"
#include "core/NXMemPool.h"
#include "errors/NXErrors.h"
#include "errors/NXMessageTexts.h"
#include "testing/TestDoubles.h"

namespace {

using sqlmwtest::StringForm;
using sqlmwtest::Text;

SQLErrorPtr Error(LONG code, const char16_t* text,
                  SQLErrorI::Severity severity = SQLErrorI::SEV_ERROR) {
    return SQLErrorPtr(new SQLCLIError(code, KCString(text), severity));
}

// Appends to the error passed in and returns that same object, keeping null entries, so calls can
// be nested to build a tree.
SQLErrorPtr WithTrnErrors(SQLErrorPtr error, std::initializer_list<SQLErrorPtr> nested) {
    for (const SQLErrorPtr& entry : nested) {
        error->GetTrnErrors().push_back(entry);
    }
    return error;
}

// Leaves the slots and the history empty for the next test.
class ErrorStateTest : public ::testing::Test {
  protected:
    // Cleared beforehand too, because the slots and the history are process-wide and a test
    // outside this fixture may have left errors in them.
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }

    static void Clear() {
        for (int slot = 0; slot < kNXLastErrorSlotCount; ++slot) {
            NXLastErrors::Set(static_cast<NXLastErrorSlot>(slot), nullptr);
        }
        NXErrorISP::ClearHistoryForTesting();
    }

    static std::string Message(int code) { return Text(NXFormatMessage(nullptr, code, 1)); }
};

TEST(FindInSubErrorsTest, SearchesDepthFirstInOrderAndPassesOverNullEntries) {
    SQLErrorPtr firstFour = Error(4, u"first four");
    // The search meets 1, 2, the first 4, the null entry, 3 and the second 4, in that order. Code
    // 4 occurs twice with different texts, so the text tells which one was found.
    SQLErrorPtr root = WithTrnErrors(
        Error(1, u"root"), {WithTrnErrors(Error(2, u"two"), {firstFour}), nullptr,
                            WithTrnErrors(Error(3, u"three"), {Error(4, u"second four")})});
    struct Case {
        LONG code;
        const char* expected;
    };
    const Case cases[] = {{1, "root"}, {2, "two"}, {3, "three"}, {4, "first four"}, {5, "none"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        SQLErrorPtr found = FindInSubErrors(c.code, root.get());
        EXPECT_EQ(found != nullptr ? found->AsString().AsUTF8() : "none", c.expected);
    }
    EXPECT_EQ(FindInSubErrors(1, nullptr), nullptr);
}

TEST(FindInSubErrorsTest, AnErrorThatHoldsItselfEndsTheSearch) {
    SQLErrorPtr looped = Error(1, u"looped");
    // The search for 7 goes down through the same object until the depth limit stops it, and null
    // then comes back up through every level.
    looped->GetTrnErrors().push_back(looped);
    EXPECT_EQ(FindInSubErrors(7, looped.get()), nullptr);
    // Break the loop so the error can go.
    looped->GetTrnErrors().erase(looped->GetTrnErrors().begin());
}

TEST(CommErrTest, TheClientsCommunicationCodesAreFrom6200To6299) {
    // Each end of the range is tested with the code just outside it and the code just inside it.
    EXPECT_FALSE(IsCommErr(*Error(6199, u"")));
    EXPECT_TRUE(IsCommErr(*Error(6200, u"")));
    EXPECT_TRUE(IsCommErr(*Error(6299, u"")));
    EXPECT_FALSE(IsCommErr(*Error(6300, u"")));
}

TEST_F(ErrorStateTest, TheHistoryKeepsTheLast64ErrorsWarningsIncluded) {
    // 65 errors go into 64 places, so only 10001 is dropped. Odd codes are warnings, which makes
    // 10065, found below, the proof that warnings are recorded.
    for (LONG code = 10001; code <= 10065; ++code) {
        // The holder lives for one pass of the loop, so its destructor records the error at the
        // end of each pass.
        NXErrorISP holder;
        static_cast<SQLErrorPtr&>(holder) =
            Error(code, u"recorded", code % 2 ? SQLErrorI::SEV_WARNING : SQLErrorI::SEV_ERROR);
    }
    { NXErrorISP nothingHeld; }
    EXPECT_EQ(NXErrorISP::FindInHistory(10001), nullptr);
    // Still present because the empty holder above recorded nothing; a null entry would have
    // pushed 10002 out as well.
    EXPECT_NE(NXErrorISP::FindInHistory(10002), nullptr);
    EXPECT_NE(NXErrorISP::FindInHistory(10065), nullptr);
    EXPECT_EQ(Message(10001), "");
    EXPECT_EQ(Message(10002), "recorded");
}

TEST_F(ErrorStateTest, MessageTextsAreSearchedInTheirOrder) {
    // This text must never appear: 0 has a fixed text, and fixed texts are looked up before the
    // slots.
    NXLastErrors::Set(NXLastErrorSlot::SessionCreation, Error(0, u"slot with code zero"));
    NXLastErrors::Set(NXLastErrorSlot::CursorCreation, Error(2000, u"cursor slot"));
    // Code 2001 is held here in slot 3 and again inside the error of slot 0. This slot is filled
    // first, so finding the other text shows that slot order counts and not the order of the
    // calls.
    NXLastErrors::Set(NXLastErrorSlot::TransactionStart, Error(2001, u"start slot"));
    NXLastErrors::Set(NXLastErrorSlot::Connect,
                      WithTrnErrors(Error(6201, u"connect"), {Error(2001, u"inside connect")}));
    // Code 2000 is also in the cursor slot, which is searched before the history, so this text is
    // not the one found.
    NXErrorISP::Record(Error(2000, u"history"));
    NXErrorISP::Record(Error(2002, u"older"));
    NXErrorISP::Record(Error(2002, u"newer"));
    NXErrorISP::Record(WithTrnErrors(Error(2100, u"commit"), {Error(2003, u"nested")}));
    // A negative code without a fixed text is searched for like any other, and here only the
    // history has it.
    NXErrorISP::Record(Error(-7, u"a code of the other road"));

    struct Case {
        int code;
        const char* expected;
    };
    const Case cases[] = {
        {0, "Successful completion."},
        {-1, "Not implemented."},
        {-2, "Undefined error."},
        {-3, "Invalid handle."},
        {-10, "Commit already in progress."},
        {1011, "Cursor EOF."},
        {1037, "Transaction committed successfully but contains warnings."},
        {1038, "Transaction restarted."},
        {2000, "cursor slot"},     // a slot before the history
        {2001, "inside connect"},  // slots in index order, sub-errors included
        {2002, "newer"},           // the newest of the history
        {2003, "nested"},          // a transaction error of a recorded error
        {-7, "a code of the other road"},
        {2004, ""},
    };
    // The expected texts are the same in both string forms, so the whole table runs once for each.
    for (bool wide : {false, true}) {
        StringForm form(wide);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.code << (wide ? " wide" : " narrow"));
            EXPECT_EQ(Message(c.code), c.expected);
        }
    }
}

TEST_F(ErrorStateTest, EachLastErrorFunctionReadsItsSlot) {
    struct Case {
        NXLastErrorSlot slot;
        // Lambdas without captures convert to this pointer type, which lets the function that
        // takes a handle share a table with those that take nothing.
        int (*read)();
    };
    const Case cases[] = {
        {NXLastErrorSlot::Connect, [] { return NXGetLastConnectError(); }},
        {NXLastErrorSlot::SessionCreation, [] { return NXGetLastSessionError(); }},
        {NXLastErrorSlot::SignalInstantiation, [] { return NXGetLastSignalInstanciateError(); }},
        {NXLastErrorSlot::TransactionStart, [] { return NXGetStartTransactionError(nullptr); }},
        {NXLastErrorSlot::CursorCreation, [] { return NXGetLastCursorError(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.slot));
        EXPECT_EQ(c.read(), 0);
        // Each slot gets a code of its own, 6201 for Connect up to 6205 for CursorCreation, so a
        // function that read the wrong slot would show it.
        NXLastErrors::Set(c.slot, Error(6201 + static_cast<int>(c.slot), u"failed"));
        EXPECT_EQ(c.read(), 6201 + static_cast<int>(c.slot));
        for (const Case& other : cases) {
            if (other.slot != c.slot) {
                EXPECT_EQ(other.read(), 0);
            }
        }
        // Emptied before the next case, which expects 0 from every slot but its own.
        NXLastErrors::Set(c.slot, nullptr);
        EXPECT_EQ(c.read(), 0);
    }
}

TEST_F(ErrorStateTest, AStartErrorGivesTheCodeOfItsFirstTransactionErrorWhateverTheHandle) {
    // The null entry comes first to show that it is passed over: the answer is 2501, neither the
    // outer 2500 nor the later 2502.
    NXLastErrors::Set(NXLastErrorSlot::TransactionStart,
                      WithTrnErrors(Error(2500, u"begin"),
                                    {nullptr, Error(2501, u"first"), Error(2502, u"second")}));
    // An address that belongs to no handle made here. It is only passed along, to show that the
    // result does not depend on it.
    auto* unknown = reinterpret_cast<NXTRNHDL_HDLS*>(std::uintptr_t{0x5EED});
    EXPECT_EQ(NXGetStartTransactionError(nullptr), 2501);
    EXPECT_EQ(NXGetStartTransactionError(unknown), 2501);
    // Without transaction errors the code of the outer error is the answer.
    NXLastErrors::Set(NXLastErrorSlot::TransactionStart, Error(2500, u"begin"));
    EXPECT_EQ(NXGetStartTransactionError(unknown), 2500);
}

// A record the caller built holds its unique code in a block of the
// caller's that ends there: the message is not read behind it, which would
// read past the caller's block (AddressSanitizer watches the heap block
// here), but is the text of the record's code.
TEST_F(ErrorStateTest, AnErrorRecordTheCallerBuiltIsReadNoFurtherThanItHolds) {
    sqlmwtest::TestServer server(nullptr);
    sqlmwtest::TestSession session(&server);
    // The slot is the only place that knows 4711, so this text can come only from a lookup by
    // code, not from the record.
    NXLastErrors::Set(NXLastErrorSlot::CursorCreation, Error(4711, u"No such index."));
    for (bool wide : {true, false}) {
        StringForm form(wide);
        SCOPED_TRACE(wide ? "wide" : "narrow");
        // The block is exactly four bytes, three characters and the NUL, so reading even one byte
        // further leaves it. The wide block below is likewise exactly four units.
        const auto narrowCode = std::make_unique<char[]>(sizeof "E-1");
        std::memcpy(narrowCode.get(), "E-1", sizeof "E-1");
        const auto wideCode = std::make_unique<char16_t[]>(sizeof u"E-1" / sizeof(char16_t));
        std::memcpy(wideCode.get(), u"E-1", sizeof u"E-1");
        ErrorInfo built{4711, 4711, 1,
                        wide ? wideCode.get() : reinterpret_cast<const NXChar*>(narrowCode.get()),
                        -1};
        EXPECT_EQ(Text(NXFormatError(session.AsHandle<NXSESSION_HDLS>(), &built, 0)),
                  "No such index.");
        // The record keeps its block and changes only its code; the text follows the code, this
        // time from the fixed texts.
        built.code = NXRC_INVALID_HANDLE;
        EXPECT_EQ(Text(NXFormatError(session.AsHandle<NXSESSION_HDLS>(), &built, 0)),
                  "Invalid handle.");
        // A code that nothing knows has the empty text, and so has a record
        // without a unique code.
        built.code = 987654;
        EXPECT_EQ(Text(NXFormatError(session.AsHandle<NXSESSION_HDLS>(), &built, 0)), "");
        built.uniqueCode = nullptr;
        EXPECT_EQ(Text(NXFormatError(session.AsHandle<NXSESSION_HDLS>(), &built, 0)), "");
    }
}

TEST_F(ErrorStateTest, ASlotIsReadWholeWhileAnotherThreadReplacesIt) {
    constexpr int kWrites = 30000;
    std::atomic<bool> writing{false};
    std::atomic<bool> done{false};
    std::thread writer([&] {
        writing.store(true);
        for (int write = 0; write < kWrites; ++write) {
            // The codes run from 1 to 1000 and start over: write 999 stores 1000 and write 1000
            // stores 1 again.
            NXLastErrors::Set(NXLastErrorSlot::CursorCreation,
                              Error(write % 1000 + 1, u"replaced"));
        }
        done.store(true);
    });
    // Without this wait the reading loop could run before the writer has started, and the two
    // would overlap less.
    while (!writing.load()) {
        std::this_thread::yield();
    }
    bool sane = true;
    while (!done.load() && sane) {
        // The two reads lock separately and may see different errors, so each is judged alone.
        // Code 0 and a null error are accepted because the slot may still be empty before the
        // first write.
        LONG code = NXLastErrors::GetErrCode(NXLastErrorSlot::CursorCreation);
        SQLErrorPtr held = NXLastErrors::Get(NXLastErrorSlot::CursorCreation);
        sane = code >= 0 && code <= 1000 && (held == nullptr || held->AsString() == u"replaced");
    }
    // Joined before the check and on either way out of the loop: the writer uses the local flags,
    // and destroying a thread that is still joinable ends the program.
    writer.join();
    EXPECT_TRUE(sane);
}

}  // namespace
