// The host's watch over a service run: each progress the run reports while
// it goes is shown once, and the text a failure leaves as its last progress
// is left to the run's status, however long the run takes to return it.
#include "ServiceWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>

#include "KCSmartPtr.h"
#include "ZTXStatusHelpers.h"

namespace {

using namespace std::chrono_literals;

// An output that lets a run wait until a text was written to it.
class WatchedOutput : public std::streambuf {
  public:
    // False when `text` was not written within a time no watcher needs.
    bool AwaitText(const std::string& text) {
        std::unique_lock<std::mutex> lock(lock_);
        return written_.wait_for(lock, 30s, [&] { return text_.find(text) != std::string::npos; });
    }
    std::string Text() {
        std::lock_guard<std::mutex> lock(lock_);
        return text_;
    }

  protected:
    std::streamsize xsputn(const char* text, std::streamsize size) override {
        std::lock_guard<std::mutex> lock(lock_);
        text_.append(text, static_cast<std::size_t>(size));
        written_.notify_all();
        return size;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        const char put = traits_type::to_char_type(c);
        xsputn(&put, 1);
        return c;
    }

  private:
    std::mutex lock_;
    std::condition_variable written_;
    std::string text_;
};

struct Ending {
    ZTX::ServiceState state;
    int percent;
    std::u16string text;
    bool failed;
};

// A run that reports one step, waits until the watcher showed it, then ends
// as `ending` says, the end before its last progress as adapters do, and
// takes its time to return: long enough for a watcher to look several
// times at what the end left.
class ScriptedService : public ZTXService {
  public:
    ScriptedService(WatchedOutput& output, Ending ending)
        : ZTXService(u"Close", nullptr), output_(output), ending_(std::move(ending)) {}

    ZTXStatus vStart(bool, ZTXCollection<ZTXParameter>&) override {
        SetState(ZTX::kServiceRunning);
        SetProgress(50, u"half way");
        if (!output_.AwaitText("half way")) {
            return ZTXErrorStr(u"ServiceWatchTest", __LINE__, u"the step was never shown");
        }
        SetState(ending_.state);
        SetProgress(ending_.percent, ending_.text);
        std::this_thread::sleep_for(100ms);
        return ending_.failed ? ZTXError(3033) : ZTXStatus();
    }

  private:
    WatchedOutput& output_;
    Ending ending_;
};

TEST(ServiceWatch, ShowsEachStepOnceAndLeavesAFailureToTheStatus) {
    struct Case {
        const char* name;
        Ending ending;
        std::string shown;
    };
    const Case cases[] = {
        {"finished",
         {ZTX::kServiceFinished, 100, u"done", false},
         "  50%  half way\n  100%  done\n"},
        {"finished without a new word",
         {ZTX::kServiceFinished, 50, u"half way", false},
         "  50%  half way\n"},
        {"failed",
         {ZTX::kServiceStopped, 0, u"The server did not answer within the time limit", true},
         "  50%  half way\n"},
        {"failed where it stood",
         {ZTX::kServiceStopped, 50, u"half way", true},
         "  50%  half way\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatchedOutput output;
        std::ostream out(&output);
        KCSmartPtr<ZTXService> service(new ScriptedService(output, c.ending));
        ZTXCollection<ZTXParameter> parameters;
        const ZTXStatus ran = ztxhost::WatchRun(*service, parameters, out);
        EXPECT_EQ(ran.IsError(), c.ending.failed);
        EXPECT_EQ(output.Text(), c.shown);
    }
}

}  // namespace
