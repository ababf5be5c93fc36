// The COM model that threads start with, the console stream and the signal
// handling of worker threads.
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include "ComClasses.h"
#include "KCConsole.h"
#include "KCThread.h"

namespace {

// The comparison rests on the state that the thread records from inside itself, since a thread's
// COM setup cannot be read from outside it.
TEST(KCThreadCOM, ThreadsStartInTheModelSetWhenTheyStart) {
    struct Case {
        int model;
        ULONG initializations;
        DWORD comModel;
    };
    const Case cases[] = {
        {KCThread::kNoCOM, 0, COINIT_APARTMENTTHREADED},
        {KCThread::kApartmentThreaded, 1, COINIT_APARTMENTTHREADED},
        {KCThread::kMultiThreaded, 1, COINIT_MULTITHREADED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // InitializeCOM returns the model it replaces, which is kept so that each round can put it
        // back.
        const int previous = KCThread::InitializeCOM(c.model);
        // The thread writes this and the test reads it after Join, so it needs no lock.
        com::ThreadState inside;
        KCThread thread([&] { inside = com::CurrentThreadState(); });
        ASSERT_TRUE(thread.Start());
        // Changing the model afterwards does not touch a started thread.
        KCThread::InitializeCOM(previous);
        thread.Join();
        EXPECT_EQ(inside.initializations, c.initializations);
        // A thread without COM has no model to compare, so the model given in the first row goes
        // unchecked.
        if (c.initializations != 0) {
            EXPECT_EQ(inside.model, c.comModel);
        }
    }
    // The returned value shows that the loop left no other model behind.
    EXPECT_EQ(KCThread::InitializeCOM(KCThread::kNoCOM), KCThread::kNoCOM);
}

// Four threads write 50 lines each, giving 200 distinct lines. A line torn by another thread
// matches no expected text, and a lost line makes the two sets differ.
TEST(KCConsole, LinesFromSeveralThreadsNeverMix) {
    std::ostringstream sink;
    KCSetConsoleSinkForTesting(&sink);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                GlbGetCout(1) << "thread " << t << " says " << i << std::endl;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // The sink is a local stream, so it is detached before it goes away, and after the joins so
    // that no worker still writes to it.
    KCSetConsoleSinkForTesting(nullptr);
    std::set<std::string> expected;
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 50; ++i) {
            expected.insert("thread " + std::to_string(t) + " says " + std::to_string(i));
        }
    }
    std::istringstream lines(sink.str());
    std::set<std::string> seen;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(expected.count(line), 1u) << line;
        seen.insert(line);
    }
    EXPECT_EQ(seen, expected);
}

TEST(KCConsole, AWorkerThreadLeavesAsynchronousSignalsToOthers) {
    sigset_t mask;
    // The call runs in a thread of its own because a signal mask belongs to one thread. The mask
    // of the test runner stays as it was.
    std::thread([&] {
        KCInitCatchSignal();
        // With a null new set, pthread_sigmask changes nothing and just reports the current mask.
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    }).join();
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        EXPECT_EQ(sigismember(&mask, number), 1) << number;
    }
    // SIGSEGV is raised in the thread that faults, so no other thread could take it over.
    EXPECT_EQ(sigismember(&mask, SIGSEGV), 0);
}

}  // namespace
