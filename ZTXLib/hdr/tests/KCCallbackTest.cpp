/*
 * Checks how callbacks run and when they die. Small callback and argument classes write their
 * destruction to a shared log or note the thread it happens on, so a test can drop a smart pointer
 * and then compare what was destroyed, in which order and where. The logs and counters are
 * declared before the pointers that use them and so outlive the callbacks.
 */
#include "KCCallback.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "KCThread.h"

namespace {

class LoggedArgs : public KCCallbackArgs {
  public:
    explicit LoggedArgs(std::vector<std::string>* log) : log_(log) {}
    ~LoggedArgs() override { log_->push_back("arguments"); }

  private:
    std::vector<std::string>* log_;
};

// Records the arguments it runs with and where it is destroyed.
class RecordingCallback : public KCCallback {
  public:
    RecordingCallback(const KCString& name, KCCallbackArgs* args, std::vector<std::string>* log)
        : KCCallback(name, args), log_(log) {}
    void Run(KCCallbackArgs* args) override { ran_with_ = args; }

    // Starts as a non-null marker that is never dereferenced, so that a Run with null arguments
    // can be told from no Run at all.
    KCCallbackArgs* ran_with_ = reinterpret_cast<KCCallbackArgs*>(1);

  protected:
    // Protected, so a test cannot put the callback on the stack or delete it itself; it has to go
    // through the reference count.
    ~RecordingCallback() override {
        if (log_ != nullptr) {
            log_->push_back(GetName().AsUTF8());
        }
    }

  private:
    std::vector<std::string>* log_;
};

struct Counter {
    void Step() { ++steps; }
    int steps = 0;
};

TEST(KCCallback, MethodCallbackRunsItsMemberFunction) {
    Counter counter;
    KCSmartPtr<KCCallback> callback(new KCCallbackMethVoid<Counter>(&counter, &Counter::Step));
    callback->Run();
    callback->Run(nullptr);
    EXPECT_EQ(counter.steps, 2);
}

using FourArgs = KCCallbackArgsT<int*, std::uintptr_t, void*, void*>;

void AddSecondToFirst(FourArgs* args, int factor) {
    // Throwing on null lets the test see both that no block arrived and that the exception gets
    // through Run.
    if (args == nullptr) {
        throw std::runtime_error("no arguments");
    }
    *args->arg1 += static_cast<int>(args->arg2) * factor;
}

TEST(KCCallback, FunctionCallbackRunsItsFunctionWithTheBlockAndItsExtraArgument) {
    KCSmartPtr<KCCallbackFnInfo<FourArgs, int>> callback(
        new KCCallbackFnInfo<FourArgs, int>(&AddSecondToFirst, 10, KCString(u"adder")));
    int total = 1;
    FourArgs args(&total, 4, nullptr, nullptr);  // on the stack, as event delivery builds it
    callback->Run(&args);
    // 1 + 4 * 10 = 41: the start value, the block's second argument and the extra argument as
    // factor.
    EXPECT_EQ(total, 41);
    EXPECT_EQ(callback->GetExtra(), 10);
    EXPECT_EQ(callback->GetName().AsUTF8(), "adder");
    // Without stored arguments the function gets none, and what it throws passes.
    EXPECT_THROW(callback->KCCallback::Run(), std::runtime_error);
}

TEST(KCCallback, RunWithoutArgumentsPassesTheStoredOnes) {
    std::vector<std::string> log;
    KCSmartPtr<RecordingCallback> none(new RecordingCallback(KCString(), nullptr, nullptr));
    // The class's own Run(KCCallbackArgs*) hides the base's Run without arguments, hence the
    // qualified call.
    none->KCCallback::Run();
    EXPECT_EQ(none->ran_with_, nullptr);

    auto* args = new LoggedArgs(&log);
    KCSmartPtr<RecordingCallback> with(new RecordingCallback(KCString(u"first"), args, &log));
    with->SetNext(new RecordingCallback(KCString(u"second"), nullptr, &log));
    with->KCCallback::Run();
    EXPECT_EQ(with->ran_with_, args);
    // Drops the only reference the test holds to the first callback; the second was handed over to
    // it by SetNext.
    with = nullptr;
    // Arguments go first, then the second callback.
    EXPECT_EQ(log, (std::vector<std::string>{"first", "arguments", "second"}));
}

TEST(KCCallback, LastReleaseOnTheStartedThreadDestroysItThere) {
    std::promise<void> dropped;
    std::thread::id destroyedOn;
    class ThreadNoting : public KCCallback {
      public:
        explicit ThreadNoting(std::thread::id* destroyedOn)
            : KCCallback(KCString(), nullptr), destroyedOn_(destroyedOn) {}
        void Run(KCCallbackArgs*) override {}

      protected:
        ~ThreadNoting() override { *destroyedOn_ = std::this_thread::get_id(); }

      private:
        std::thread::id* destroyedOn_;
    };
    KCSmartPtr<KCCallback> callback(new ThreadNoting(&destroyedOn));
    std::thread::id threadId;
    KCThread thread([held = callback, &threadId, wait = dropped.get_future().share()]() mutable {
        threadId = std::this_thread::get_id();
        held->Run();
        wait.wait();
        held = nullptr;
    });
    ASSERT_TRUE(thread.Start());
    // The test's reference must go before the promise is set. In the other order the thread could
    // release first, and the callback would be destroyed here.
    callback = nullptr;
    dropped.set_value();
    // Both ids are written on the other thread without a lock, so they may be read only after
    // Join.
    thread.Join();
    EXPECT_EQ(destroyedOn, threadId);
    EXPECT_NE(destroyedOn, std::this_thread::get_id());
}

}  // namespace
