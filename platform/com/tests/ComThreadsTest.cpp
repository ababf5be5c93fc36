/*
 * Exercises message queues, registered messages, queued calls, events and atoms, mostly with a
 * second thread as the other side. Promises fix the order of steps between the threads, and joins
 * come before the results a thread wrote are read. The queued-call tests share one global result
 * pointer, and one test lowers a process-wide wait limit and then lifts it. Handles and thread ids
 * are also used after their thread or event is gone, to pin down the error each stale use gives.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "ComThreads.h"
#include "QueueThread.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

using com::testing::QueueThread;

// The vectors and last are written on the loop thread and read after Join, so they need no lock.
TEST(ComThreads, PostedMessagesArriveInOrderAndQuitEndsTheLoop) {
    std::vector<UINT> seen;
    std::vector<LPARAM> values;
    BOOL last = TRUE;
    QueueThread loop([&] {
        MSG msg;
        // GetMessageW answers FALSE for WM_QUIT and -1 for an error. Comparing with TRUE ends the
        // loop in both cases, and last keeps which one it was.
        while ((last = GetMessageW(&msg, nullptr, 0, 0)) == TRUE) {
            seen.push_back(msg.message);
            values.push_back(msg.lParam);
            DispatchMessageW(&msg);
        }
    });
    for (UINT i = 0; i < 3; ++i) {
        ASSERT_TRUE(PostThreadMessageW(loop.Id(), WM_USER + i, 0, 10 * i));
    }
    // WM_QUIT is posted last, so the three user messages with values 0, 10 and 20 are taken before
    // the loop ends. After the join the same id no longer names a thread that can receive
    // messages.
    ASSERT_TRUE(PostThreadMessageW(loop.Id(), WM_QUIT, 0, 0));
    loop.Join();
    EXPECT_EQ(seen, (std::vector<UINT>{WM_USER, WM_USER + 1, WM_USER + 2}));
    EXPECT_EQ(values, (std::vector<LPARAM>{0, 10, 20}));
    EXPECT_EQ(last, FALSE);

    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(PostThreadMessageW(loop.Id(), WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

TEST(ComThreads, AThreadWithoutAQueueIsRefused) {
    std::promise<DWORD> id;
    std::promise<void> posted;
    // This thread makes no message call and so has no queue. It blocks on the promise to stay
    // alive during the post; otherwise the refusal could come from a thread that had already
    // ended.
    std::thread plain([&] {
        id.set_value(GetCurrentThreadId());
        posted.get_future().wait();
    });
    DWORD plainId = id.get_future().get();
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(PostThreadMessageW(plainId, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    posted.set_value();
    plain.join();
    EXPECT_FALSE(PostThreadMessageW(0, WM_USER, 0, 0));
    EXPECT_NE(plainId, GetCurrentThreadId());
}

TEST(ComThreads, PeekFiltersLeavesOrTakesAndNeverWaits) {
    std::thread([] {
        MSG msg{};
        // Looking for a message also gives the thread its queue, without which the two posts to
        // itself would be refused. A fresh thread guarantees that the queue starts empty.
        EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
        DWORD self = GetCurrentThreadId();
        ASSERT_TRUE(PostThreadMessageW(self, WM_USER + 5, 1, 0));
        ASSERT_TRUE(PostThreadMessageW(self, WM_USER + 9, 2, 0));

        // The filter skips the older WM_USER + 5. PM_NOREMOVE leaves the match in place for the
        // next call, PM_REMOVE takes it, and the third look finds nothing. The skipped message
        // must still be there for GetMessageW.
        EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 9, WM_USER + 9, PM_NOREMOVE));
        EXPECT_EQ(msg.wParam, 2u);
        EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 9, WM_USER + 9, PM_REMOVE));
        EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_USER + 9, WM_USER + 9, PM_REMOVE));
        EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
        EXPECT_EQ(msg.message, WM_USER + 5);
        EXPECT_EQ(msg.hwnd, nullptr);
        EXPECT_EQ(DispatchMessageW(&msg), 0);

        EXPECT_EQ(GetMessageW(nullptr, nullptr, 0, 0), -1);
        EXPECT_EQ(GetMessageW(&msg, reinterpret_cast<HWND>(&msg), 0, 0), -1);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    }).join();
}

using RegisterInModule = UINT (*)(LPCWSTR);

TEST(ComThreads, ARegisteredMessageHasOneNumberInEveryModule) {
    // Registered messages lie from 0xC000 upward, clear of the WM_USER numbers, and names match
    // without regard to case.
    UINT create = RegisterWindowMessageW(u"KCCOMAPARTMENT_CREATE_OBJECT");
    UINT creator = RegisterWindowMessageW(u"CComCreator");
    EXPECT_GE(create, 0xC000u);
    EXPECT_GE(creator, 0xC000u);
    EXPECT_NE(create, creator);
    EXPECT_EQ(RegisterWindowMessageW(u"kccomapartment_create_object"), create);

    // RTLD_LOCAL keeps the module's symbols out of the global scope, so equal numbers show that
    // the name table is shared. It is checked both ways: a name first registered here, and then
    // one first registered in the module.
    void* module = dlopen(ZTX_COM_TEST_SERVER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto registerThere =
        reinterpret_cast<RegisterInModule>(dlsym(module, "ZtxComTestRegisterMessage"));
    ASSERT_NE(registerThere, nullptr);
    EXPECT_EQ(registerThere(u"CComCreator"), creator);
    UINT fresh = registerThere(u"VS_ASYNCH_DISPATCH_MESSAGE");
    EXPECT_EQ(RegisterWindowMessageW(u"VS_ASYNCH_DISPATCH_MESSAGE"), fresh);
    UINT fromThread = 0;
    std::thread([&] { fromThread = RegisterWindowMessageW(u"CComCreator"); }).join();
    EXPECT_EQ(fromThread, creator);
    dlclose(module);

    EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// RecordCall is a plain function and can capture nothing, so it finds its result vector here. A
// test must set the pointer before queueing a call and clear it before the vector dies.
std::vector<DWORD>* gRanOn = nullptr;

void RecordCall(ULONG_PTR data) {
    // One number records both the call and the thread that ran it: data 1000 on thread 77 gives
    // 1077.
    gRanOn->push_back(static_cast<DWORD>(data) + GetCurrentThreadId());
}

TEST(ComThreads, QueuedCallsRunInAnAlertableSleepAndNotBefore) {
    std::vector<DWORD> ranOn;
    gRanOn = &ranOn;
    std::promise<DWORD> id;
    std::promise<void> queued;
    std::promise<void> checked;
    DWORD result = 0;
    DWORD emptyResult = 0;
    std::thread target([&] {
        id.set_value(GetCurrentThreadId());
        // Waiting here makes sure both calls are queued before the sleeps and the peek that must
        // not run them.
        queued.get_future().wait();
        // Neither a plain sleep nor a message look runs them.
        SleepEx(1, FALSE);
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
        checked.set_value();
        // One alertable sleep runs both waiting calls in order and answers WAIT_IO_COMPLETION. The
        // second finds none left and answers 0 after its zero timeout.
        result = SleepEx(0, TRUE);
        emptyResult = SleepEx(0, TRUE);
    });
    DWORD targetId = id.get_future().get();
    HANDLE thread = OpenThread(THREAD_SET_CONTEXT, FALSE, targetId);
    ASSERT_NE(thread, nullptr);
    ASSERT_NE(QueueUserAPC(&RecordCall, thread, 1000), 0u);
    ASSERT_NE(QueueUserAPC(&RecordCall, thread, 2000), 0u);
    queued.set_value();
    checked.get_future().wait();
    target.join();
    EXPECT_EQ(result, WAIT_IO_COMPLETION);
    EXPECT_EQ(emptyResult, 0u);
    EXPECT_EQ(ranOn, (std::vector<DWORD>{1000 + targetId, 2000 + targetId}));

    // The handle is still open but its thread has ended, so queueing fails. It fails again once
    // the handle is closed, and ranOn keeps its two entries.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(QueueUserAPC(&RecordCall, thread, 3000), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_EQ(QueueUserAPC(&RecordCall, thread, 3000), 0u);
    EXPECT_EQ(OpenThread(THREAD_SET_CONTEXT, FALSE, targetId), nullptr);
    EXPECT_EQ(ranOn.size(), 2u);
    gRanOn = nullptr;
}

TEST(ComThreads, AnAlertableSleepRunsACallThatComesWhileItWaits) {
    std::promise<DWORD> id;
    DWORD result = 0;
    std::vector<DWORD> ranOn;
    gRanOn = &ranOn;
    std::thread target([&] {
        id.set_value(GetCurrentThreadId());
        // The call may be queued before this sleep begins or during it, and both must end it. With
        // no timeout, a missed wake-up would leave the join hanging.
        result = SleepEx(INFINITE, TRUE);
    });
    HANDLE thread = OpenThread(THREAD_SET_CONTEXT, FALSE, id.get_future().get());
    ASSERT_NE(QueueUserAPC(&RecordCall, thread, 0), 0u);
    target.join();
    CloseHandle(thread);
    EXPECT_EQ(result, WAIT_IO_COMPLETION);
    EXPECT_EQ(ranOn.size(), 1u);
    gRanOn = nullptr;
}

// One kind of event with the answers to two waits in a row. A set auto-reset event is used up by
// the first wait, so the second times out; a set manual-reset event passes both.
struct WaitCase {
    const char* name;
    BOOL manualReset;
    BOOL initial;
    DWORD first;   // the first wait's answer
    DWORD second;  // a second wait's answer, nobody setting the event again
};

class Events : public ::testing::TestWithParam<WaitCase> {};

TEST_P(Events, WaitsPassAsTheKindLets) {
    const WaitCase& c = GetParam();
    HANDLE event = CreateEventW(nullptr, c.manualReset, c.initial, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.first);
    EXPECT_EQ(WaitForSingleObject(event, 5), c.second);
    EXPECT_TRUE(CloseHandle(event));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Events,
    ::testing::Values(WaitCase{"AutoSet", FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
                      WaitCase{"ManualSet", TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
                      WaitCase{"AutoUnset", FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
                      WaitCase{"ManualUnset", TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ComThreads, AnAutoResetEventLetsOneOfTwoWaitersThrough) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::vector<DWORD> answers(2);
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) {
        waiters.emplace_back([&, i] { answers[i] = WaitForSingleObject(event, 200); });
    }
    // The event may be set before either waiter has started, but it stays set until one takes it,
    // so the outcome does not depend on timing. Which waiter wins is open, hence the sort.
    EXPECT_TRUE(SetEvent(event));
    for (std::thread& waiter : waiters) {
        waiter.join();
    }
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<DWORD>{WAIT_OBJECT_0, WAIT_TIMEOUT}));
    CloseHandle(event);
}

TEST(ComThreads, WaitsOnSeveralEvents) {
    HANDLE events[] = {CreateEventW(nullptr, TRUE, FALSE, nullptr),
                       CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_TIMEOUT);
    SetEvent(events[1]);
    // Waiting for all fails while events[0] is unset and must not use up the auto-reset events[1].
    // The next wait for any proves this by answering index 1, and that wait does reset it.
    EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_OBJECT_0 + 1);
    SetEvent(events[0]);
    SetEvent(events[1]);
    EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 0), WAIT_OBJECT_0);
    // The auto-reset one was reset by the wait, the manual one stays set.
    EXPECT_EQ(WaitForSingleObject(events[1], 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(events[0], 0), WAIT_OBJECT_0);

    EXPECT_EQ(WaitForMultipleObjects(0, events, FALSE, 0), WAIT_FAILED);
    // The array has two entries, so the count must be refused before any handle is read from it.
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, events, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(CloseHandle(events[0]));
    EXPECT_TRUE(CloseHandle(events[1]));
    EXPECT_EQ(WaitForSingleObject(events[0], 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEvent(events[0]));
    EXPECT_FALSE(CloseHandle(events[0]));
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"named"), nullptr);
}

TEST(ComThreads, ALongWaitEndsAtTheLimitATestSets) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The limit applies to the whole process, so it is lifted again right after the two waits.
    // Each asks for 60 seconds, and finishing within 30 shows that neither ran its full time.
    com::SetLongestWaitForTesting(20);
    auto start = steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(event, 60000), WAIT_TIMEOUT);
    EXPECT_EQ(SleepEx(60000, TRUE), 0u);
    com::SetLongestWaitForTesting(INFINITE);
    EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(30));
    CloseHandle(event);
}

TEST(ComThreads, ClosingAnEventFailsItsWaiter) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::promise<void> waiting;
    DWORD answer = 0;
    std::thread waiter([&] {
        waiting.set_value();
        answer = WaitForSingleObject(event, INFINITE);
    });
    waiting.get_future().wait();
    // The promise is set just before the wait, so this pause makes it likely that the waiter is
    // already blocked. If it is not, waiting on the closed handle gives WAIT_FAILED as well.
    std::this_thread::sleep_for(milliseconds(5));
    CloseHandle(event);
    waiter.join();
    EXPECT_EQ(answer, WAIT_FAILED);
}

TEST(ComThreads, AtomsAreCountedAndFoundWithoutCase) {
    ATOM atom = AddAtomW(u"VantrelServer");
    ASSERT_GE(atom, 0xC000);
    EXPECT_EQ(AddAtomW(u"VANTRELSERVER"), atom);
    EXPECT_EQ(FindAtomW(u"vantrelserver"), atom);
    ATOM other = AddAtomW(u"OtherServer");
    EXPECT_NE(other, atom);

    // Two adds under different casing gave the atom a count of two, so it survives the first
    // delete and goes with the second. DeleteAtom answers 0 on success and the atom itself on
    // failure.
    EXPECT_EQ(DeleteAtom(atom), 0);
    EXPECT_EQ(FindAtomW(u"VantrelServer"), atom);
    EXPECT_EQ(DeleteAtom(atom), 0);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(FindAtomW(u"VantrelServer"), 0);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DeleteAtom(atom), atom);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DeleteAtom(other), 0);

    // The name limit is 255 characters, so 256 is the shortest length that is refused.
    std::u16string tooLong(256, u'x');
    EXPECT_EQ(AddAtomW(tooLong.c_str()), 0);
    EXPECT_EQ(AddAtomW(u""), 0);
    EXPECT_EQ(AddAtomW(nullptr), 0);
    EXPECT_EQ(FindAtomW(nullptr), 0);
}

}  // namespace
