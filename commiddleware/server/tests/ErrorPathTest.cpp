// COM results mapped to API codes and error events, and the texts that the
// events carry.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ComSystem.h"
#include "NXApi.h"
#include "ServerTesting.h"
#include "server/ComErrors.h"

namespace servertest {
namespace {

TEST_F(ServerTest, ResultsMapToCodesAndEvents) {
    // Needed before the first failing result: without a callback the event is thrown, as
    // WithoutACallbackTheEventIsThrown shows, and the loop would end there.
    CatchEvents();
    struct Case {
        HRESULT hr;
        int fallback;
        int code;
        // The event's type and text; no event when the text is null.
        NXEventType type;
        INT number;
        const char16_t* text;
    };
    // The facility, bits 16 to 26 of the result, selects the row's outcome. MAKE_HRESULT(1, 60,
    // 0x1234) is 0x803C1234, yet its event shows only the low half, 00001234, with the number -5.
    // Facility 61 carries the server's own code: 9002 comes back in place of the fallback and
    // raises no event.
    const Case cases[] = {
        {S_OK, -2, 0, NXEV_ERROR, 0, nullptr},
        {S_FALSE, -2, 0, NXEV_ERROR, 0, nullptr},
        {RPC_E_TIMEOUT, -8, -8, NXEV_ERROR, static_cast<INT>(RPC_E_TIMEOUT),
         u"RPC error: 8001011F"},
        // The severity bit does not matter to these facilities.
        {0x00010005, -2, -2, NXEV_ERROR, 0x00010005, u"RPC error: 00010005"},
        {REGDB_E_CLASSNOTREG, -2, -2, NXEV_ERROR, static_cast<INT>(REGDB_E_CLASSNOTREG),
         u"Win32 error: 80040154"},
        {E_ACCESSDENIED, -2, -2, NXEV_ERROR, static_cast<INT>(E_ACCESSDENIED),
         u"Win32 error: 80070005"},
        {MAKE_HRESULT(1, 60, 0x1234), -2, -2, NXEV_SERVER_EXCEPTION, -5,
         u"KCException error: 00001234"},
        {MAKE_HRESULT(1, 61, 9002), -2, 9002, NXEV_ERROR, 0, nullptr},
        {E_UNEXPECTED, -2, -2, NXEV_COM_CALL_FAILED, static_cast<INT>(E_UNEXPECTED),
         u"Error: 8000FFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hr);
        // Emptied for each case, so that the count of one below speaks of this case's event alone.
        Received().clear();
        EXPECT_EQ(MapHRESULTToErrorCode(c.hr, c.fallback), c.code);
        if (c.text == nullptr) {
            EXPECT_TRUE(Received().empty());
            // Without an event there is no first element for the checks below to read.
            continue;
        }
        ASSERT_EQ(Received().size(), 1u);
        EXPECT_EQ(Received()[0].type, c.type);
        EXPECT_EQ(Received()[0].number, c.number);
        EXPECT_EQ(Received()[0].text, c.text);
    }
}

TEST_F(ServerTest, AnEventTextIsCutAt255UnitsAndKeptForFourMoreEvents) {
    std::vector<const NXChar*> texts;
    NXRegisterEventCallback(
        nullptr,
        [](NXEvent* event, UserWord user) {
            // Keeps the pointer and not a copy of the text, so that the test can see which buffer
            // each event used.
            reinterpret_cast<std::vector<const NXChar*>*>(user)->push_back(
                event->args[0].value.text);
        },
        reinterpret_cast<UserWord>(&texts));
    SendErrorEvent(NXEV_ERROR, 1, std::u16string(300, u'x'));
    ASSERT_EQ(texts.size(), 1u);
    // Read before any further event, because the buffer is used again later. Building the string
    // stops at the terminator, so equality also shows that one follows the 255th unit.
    EXPECT_EQ(std::u16string(texts[0]), std::u16string(255, u'x'));
    for (int i = 0; i < 4; ++i) {
        SendErrorEvent(NXEV_ERROR, 1, u"next");
    }
    ASSERT_EQ(texts.size(), 5u);
    // Five events share four buffers: the second to the fourth text lie elsewhere than the first,
    // and the fifth takes the first one's place.
    for (int i = 1; i < 4; ++i) {
        EXPECT_NE(texts[i], texts[0]);
    }
    EXPECT_EQ(texts[4], texts[0]);
}

TEST_F(ServerTest, EventsRaisedAtOnceOnSeveralThreadsKeepTheirOwnTexts) {
    std::atomic<int> wrong{0};
    NXRegisterEventCallback(
        nullptr,
        [](NXEvent* event, UserWord user) {
            // The number given to SendErrorEvent arrives as nativeNumber and tells which thread
            // raised the event: number 2 must come with "thread C".
            const std::u16string expected =
                u"thread " + std::u16string(1, u'A' + event->nativeNumber);
            // Another thread's events come and go meanwhile.
            std::this_thread::yield();
            if (std::u16string(event->args[0].value.text) != expected) {
                // Callbacks can overlap here, so mismatches are counted in an atomic and judged
                // once, after the threads have ended.
                ++*reinterpret_cast<std::atomic<int>*>(user);
            }
        },
        reinterpret_cast<UserWord>(&wrong));
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t] {
            const std::u16string text = u"thread " + std::u16string(1, u'A' + t);
            for (int i = 0; i < 200; ++i) {
                SendErrorEvent(NXEV_ERROR, t, text);
            }
        });
    }
    for (std::thread& thread : threads) {
        // Joining all the threads first makes the count final and keeps `wrong` alive for as long
        // as a callback can reach it.
        thread.join();
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(ServerTest, WithoutACallbackTheEventIsThrown) {
    try {
        // No CatchEvents here, so the event leaves this call as an exception. The line after it is
        // reached only if nothing was thrown.
        MapHRESULTToErrorCode(E_FAIL, -2);
        ADD_FAILURE() << "nothing was thrown";
    } catch (const NXEvent& event) {
        EXPECT_EQ(event.type, NXEV_COM_CALL_FAILED);
        EXPECT_EQ(std::u16string(event.args[0].value.text), u"Error: 80004005");
    }
}

TEST_F(ServerTest, ADebuggerSeesTheTextAndStops) {
    CatchEvents();
    std::u16string seen;
    com::SetDebugOutput([&](std::u16string_view text) { seen += text; });
    com::SetDebuggerPresentForTesting(com::DebuggerClaim::kPresent);
    // Only the difference counts, as breaks from earlier tests may already be in the total.
    const ULONG breaks = com::DebugBreaks();
    SendErrorEvent(NXEV_ERROR, 1, u"stop here");
    // The debugger claim and the output are put back before the checks. The output's lambda refers
    // to the local `seen` and must not stay installed after the test.
    com::SetDebuggerPresentForTesting(com::DebuggerClaim::kAsTraced);
    com::SetDebugOutput({});
    EXPECT_EQ(seen, u"stop here\n");
    EXPECT_EQ(com::DebugBreaks(), breaks + 1);
}

}  // namespace
}  // namespace servertest
