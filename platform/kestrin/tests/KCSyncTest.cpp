/*
 * Exercises the locking, event, thread and atomic-counter classes with real threads. Tests that
 * need a certain interleaving hold a thread at an event and release it with Post, so they don't
 * depend on sleeping for the right moment. Results written by a helper thread are read after it is
 * joined or, for the detached thread, after a signal. Timeouts are checked for their lower bound
 * alone, because a busy machine may wake a waiter late.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "KCCriticalSection.h"
#include "KCEventSemaphore.h"
#include "KCInterlocked.h"
#include "KCThread.h"

namespace {

using Clock = std::chrono::steady_clock;
// Used where the wait is expected to run out, so each such test lasts at least this long.
constexpr DWORD kShortLimitMs = 50;
// Long enough never to run out on a loaded machine; the waits it bounds end
// as soon as the awaited thing happens.
constexpr DWORD kSafetyLimitMs = 5000;

long MillisecondsSince(Clock::time_point start) {
    // The cast drops fractions, so 49.9 ms counts as 49 and a wait that ends slightly early is
    // noticed.
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The attempt needs a thread of its own because the section is reentrant: the owner's TryLock
// would succeed. The helper unlocks what it took before it ends, and the join makes the plain bool
// readable afterwards.
bool TryLockFromAnotherThread(KCCriticalSection& section) {
    bool taken = false;
    std::thread other([&] {
        taken = section.TryLock();
        if (taken) {
            section.Unlock();
        }
    });
    other.join();
    return taken;
}

TEST(KCCriticalSection, IsReentrantAndTryLockSeesTheOwner) {
    KCCriticalSection section;
    section.Lock();
    section.Lock();
    // A successful TryLock counts as a further hold, so three Unlock calls are needed. After two
    // of them the other thread is still kept out.
    EXPECT_TRUE(section.TryLock());
    EXPECT_FALSE(TryLockFromAnotherThread(section));
    section.Unlock();
    section.Unlock();
    EXPECT_FALSE(TryLockFromAnotherThread(section));
    section.Unlock();
    EXPECT_TRUE(TryLockFromAnotherThread(section));
}

TEST(KCCriticalSection, ScopeGuardLeavesOnException) {
    KCCriticalSection section;
    try {
        // Unwinding destroys the guard before the handler is entered, so the section is free again
        // by the last check.
        KCSemLock<KCCriticalSection> guard(&section);
        EXPECT_FALSE(TryLockFromAnotherThread(section));
        throw std::runtime_error("leave the block");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(TryLockFromAnotherThread(section));
}

TEST(KCEventSemaphore, WaitRunsOutAtItsLimit) {
    KCEventSemaphore event;
    Clock::time_point start = Clock::now();
    EXPECT_FALSE(event.Wait(kShortLimitMs));
    EXPECT_GE(MillisecondsSince(start), static_cast<long>(kShortLimitMs));
}

TEST(KCEventSemaphore, WaitOnTwoRunsOutAtItsLimit) {
    KCEventSemaphore ready;
    KCEventSemaphore stop;
    KCEventSemaphore* both[] = {&ready, &stop};
    Clock::time_point start = Clock::now();
    EXPECT_EQ(KCEventSemaphore::WaitAny(both, kShortLimitMs), KCEventSemaphore::kTimedOut);
    EXPECT_GE(MillisecondsSince(start), static_cast<long>(kShortLimitMs));
}

TEST(KCEventSemaphore, ManualResetStaysPostedUntilReset) {
    KCEventSemaphore event(KCEventSemaphore::defaultValue, false);
    EXPECT_FALSE(event.IsPosted());
    event.Post();
    // Waiting twice shows that a successful wait does not consume the post; Reset alone takes it
    // back.
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
    KCEventSemaphore initiallyPosted(u"", true);
    EXPECT_TRUE(initiallyPosted.Wait(0));
}

TEST(KCEventSemaphore, WaitAnyTellsWhichOneWasPosted) {
    KCEventSemaphore first;
    KCEventSemaphore second;
    KCEventSemaphore* both[] = {&first, &second};
    second.Post();
    EXPECT_EQ(KCEventSemaphore::WaitAny(both, 0), 1);
    first.Post();
    EXPECT_EQ(KCEventSemaphore::WaitAny(both, 0), 0) << "the lowest posted index wins";

    // A null entry is skipped but keeps its place, so the result is still the index in the
    // caller's array. It also shows that the earlier waits left the second event posted.
    KCEventSemaphore* withNull[] = {nullptr, &second};
    EXPECT_EQ(KCEventSemaphore::WaitAny(withNull, 0), 1);
    KCEventSemaphore* none[] = {nullptr};
    // With nothing to wait on, even an infinite limit returns at once; blocking here would hang
    // forever.
    EXPECT_EQ(KCEventSemaphore::WaitAny(none, KCEventSemaphore::kInfinite),
              KCEventSemaphore::kTimedOut);
}

TEST(KCEventSemaphore, PostFromAnotherThreadWakesEveryWaiter) {
    KCEventSemaphore ready;
    KCEventSemaphore stop;
    KCEventSemaphore* both[] = {&ready, &stop};
    std::atomic<int> wokenByStop{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            if (KCEventSemaphore::WaitAny(both, kSafetyLimitMs) == 1) {
                ++wokenByStop;
            }
        });
    }
    // The post may come before some waiters have begun to wait. That is harmless, because the
    // event stays posted and a late waiter sees it immediately.
    stop.Post();
    for (std::thread& waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(wokenByStop.load(), 3);
}

TEST(KCEventSemaphore, EventsOfOneNameAreOneEvent) {
    {
        // Both objects live in this inner block, so the name has no event left when it ends. The
        // one created afterwards must start unposted although the earlier one was posted.
        KCEventSemaphore created(u"kestrin-test-event", false);
        KCEventSemaphore joined(u"kestrin-test-event", true);
        EXPECT_FALSE(joined.IsPosted()) << "the first event decides the initial state";
        created.Post();
        EXPECT_TRUE(joined.IsPosted());
        KCEventSemaphore unnamedA;
        KCEventSemaphore unnamedB;
        unnamedA.Post();
        EXPECT_FALSE(unnamedB.IsPosted());
    }
    KCEventSemaphore fresh(u"kestrin-test-event", false);
    EXPECT_FALSE(fresh.IsPosted()) << "a name whose events are all gone starts anew";
}

TEST(KCThread, RunsTheBodyAndJoins) {
    KCEventSemaphore release;
    std::atomic<bool> ran{false};
    // The body blocks until release is posted, which guarantees that the thread is still running
    // during the checks between Start and Post.
    KCThread thread([&] {
        release.Wait(kSafetyLimitMs);
        ran = true;
    });
    EXPECT_FALSE(thread.IsRunning());
    ASSERT_TRUE(thread.Start());
    EXPECT_FALSE(thread.Start());
    EXPECT_TRUE(thread.IsRunning());
    release.Post();
    thread.Join();
    EXPECT_TRUE(ran.load());
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.EndedByException());
    EXPECT_FALSE(thread.Start()) << "a thread runs its body once";
}

TEST(KCThread, ExceptionEndsOnlyTheBody) {
    // An exception leaving the function of a plain std::thread would terminate the process;
    // KCThread must catch it and report it through EndedByException.
    KCThread thread([] { throw std::runtime_error("escaped"); });
    ASSERT_TRUE(thread.Start());
    thread.Join();
    EXPECT_TRUE(thread.EndedByException());
    EXPECT_FALSE(KCThread(nullptr).Start());
}

// A detached thread runs on without its KCThread, keeping the body it runs.
TEST(KCThread, ADetachedThreadRunsOnWithoutItsObject) {
    // The events are shared and captured by value, since the detached body may outlive the test's
    // local variables.
    auto release = std::make_shared<KCEventSemaphore>();
    auto done = std::make_shared<KCEventSemaphore>();
    // Set when the thread lets go of its body, after the body's last step.
    auto bodyReleased = std::make_shared<std::atomic<bool>>(false);
    // A shared_ptr holding a null pointer still runs its deleter when the last owner goes. The
    // token is moved into the body, so the flag is set when the body is destroyed, not merely when
    // it returns.
    std::shared_ptr<void> token(
        nullptr, [bodyReleased](void*) { bodyReleased->store(true, std::memory_order_release); });
    auto thread = std::make_unique<KCThread>([release, done, token = std::move(token)] {
        release->Wait(kSafetyLimitMs);
        done->Post();
    });
    ASSERT_TRUE(thread->Start());
    thread->Detach();
    // The body is still blocked at this point, so a Join that waited for it would stall until the
    // safety limit and the check on done would fail.
    thread->Join();
    thread.reset();
    EXPECT_FALSE(done->IsPosted()) << "neither Join nor the destructor waited for the body";
    release->Post();
    EXPECT_TRUE(done->Wait(kSafetyLimitMs));
    // Nobody may join the thread: the test waits until it has let go of its
    // body, so that nothing of it runs while the process's statics go.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSafetyLimitMs);
    while (!bodyReleased->load(std::memory_order_acquire) &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(bodyReleased->load(std::memory_order_acquire))
        << "the thread kept its body after it ended";
}

TEST(KCThread, CurrentIdNamesEachThread) {
    DWORD mine = KCThread::CurrentId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(KCThread::CurrentId(), mine);
    DWORD other = 0;
    KCThread thread([&] { other = KCThread::CurrentId(); });
    // The body writes a plain variable, so it may be read after Join and not before.
    ASSERT_TRUE(thread.Start());
    thread.Join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, mine);
}

TEST(KCInterlocked, CountsExactlyAcrossThreads) {
    LONG counter = 0;
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing t while the
        // threads run.
        threads.emplace_back([&counter, t] {
            for (int i = 0; i < kRounds; ++i) {
                if (t % 2 == 0) {
                    KCInterlockedIncrement(&counter);
                } else {
                    KCInterlockedAdd(&counter, 2);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Two threads add 1 and two add 2, 20000 times each: 40000 + 80000 = 120000. A single lost
    // update would make the total smaller.
    EXPECT_EQ(KCInterlockedRead(&counter), 2 * kRounds + 2 * 2 * kRounds);
}

// Increment, Decrement and Add return the new value, while Exchange returns the one it replaced.
// Going past the maximum wraps to the minimum, which a plain ++ on a signed integer does not
// guarantee.
TEST(KCInterlocked, ResultsAndWrapAround) {
    LONG value = 0;
    EXPECT_EQ(KCInterlockedIncrement(&value), 1);
    EXPECT_EQ(KCInterlockedDecrement(&value), 0);
    EXPECT_EQ(KCInterlockedAdd(&value, -10000), -10000);
    EXPECT_EQ(KCInterlockedExchange(&value, 7), -10000);
    EXPECT_EQ(value, 7);
    LONG top = std::numeric_limits<LONG>::max();
    EXPECT_EQ(KCInterlockedIncrement(&top), std::numeric_limits<LONG>::min());
}

}  // namespace
