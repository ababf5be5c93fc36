// Registering the user's event callback on the COM road, through the public
// entry point, and what the registered wrapper hands the user's function.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NXApi.h"
#include "registry/ComEventCallback.h"
#include "registry/Shared.h"
#include "session/APISession_COM.h"

namespace {

// A session that keeps what is registered with it.
class TestSession : public APISession_COM {
  public:
    // The tests register the session under a handle value they pick themselves, so the base gets
    // only nulls and an empty string.
    TestSession() : APISession_COM(nullptr, KCString(), nullptr) {}
    // Reached through the APISession that NXRegisterEventCallback finds in the registry. The
    // parameters hide the fields of the same names, hence `this->`.
    void RegisterEventCallBack(KCSmartPtr<KCCallback> callback, UserWord userData) override {
        this->callback = std::move(callback);
        this->userData = userData;
    }
    void FreeSession() override {}
    KCSmartPtr<KCCallback> callback;
    UserWord userData = 0;
};

// What the user's function saw last; only `calls` adds up over deliveries. The strings are copied
// because the converted ones last only until the thread's next event, while `args` is kept just to
// compare addresses.
struct Received {
    int calls = 0;
    UserWord userData = 0;
    std::vector<std::string> narrowArgs;
    const RecordField* args = nullptr;
};
// Global because the user's callback is a plain function and can carry no state of its own except
// the user word.
Received received;

void UserCallback(NXEvent* event, UserWord userData) {
    ++received.calls;
    received.userData = userData;
    received.args = event->args;
    received.narrowArgs.clear();
    // Reads each string as narrow text, which is right only in narrow mode. In wide mode a
    // little-endian u"first" ends after "f", at the zero byte of its first character, so the wide
    // check looks at `args` alone.
    for (int i = 0; i < event->argCount; ++i) {
        if (event->args[i].type == NXFT_STRING) {
            received.narrowArgs.emplace_back(
                reinterpret_cast<const char*>(event->args[i].value.text));
        }
    }
}

// Runs a registered wrapper as event delivery does, with the event's
// argument block on the stack.
void Deliver(const ComGlobalCallback& registered, NXEvent& event) {
    // The block lives until this function returns, so the wrapper has to be finished with it when
    // Run comes back.
    ComEventArgs args(&event, registered.userData, nullptr, nullptr);
    registered.callback->Run(&args);
}

class EventCallbackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        received = Received{};
        for (int i = 0; i < 3; ++i) {
            args_[i].type = NXFT_STRING;
        }
        // Plain ASCII, a character of two UTF-8 bytes and two characters of three bytes each; the
        // integer after them must pass through without being taken for text.
        args_[0].value.text = u"first";
        args_[1].value.text = u"zw\u00f6lf";
        args_[2].value.text = u"\u65e5\u672c";
        args_[3].type = NXFT_INT;
        args_[3].value.intValue = 12;
        event_ = NXEvent{NXEV_NOTIFICATION, 101, 0, 4, args_, 0};
    }
    void TearDown() override {
        // The registry outlives the test, so a callback left here would still be installed when
        // the next test starts. The string mode is put back for the same reason.
        Shared::Instance().RegisterGlobalEventCallBack(nullptr, 0);
        NXUseWideStrings(0);
    }

    RecordField args_[4] = {};
    NXEvent event_{};
};

TEST_F(EventCallbackTest, ANullSessionReplacesTheProcessWideCallback) {
    // The value needs 45 bits; cut to 32 it would come back as 0x567890AB and fail the comparison.
    const UserWord userData = static_cast<UserWord>(0x1234567890ABull);
    NXRegisterEventCallback(nullptr, &UserCallback, userData);
    ComGlobalCallback registered = Shared::Instance().GetGlobalEventCallBack();
    ASSERT_TRUE(registered.callback);
    EXPECT_EQ(registered.userData, userData) << "the word keeps every bit";

    // Narrow mode: the user's function sees the string arguments in the
    // system code page, copies in place of the event's own.
    Deliver(registered, event_);
    EXPECT_EQ(received.calls, 1);
    EXPECT_EQ(received.userData, userData);
    // Three strings out of four arguments: the integer is skipped by its type.
    EXPECT_EQ(received.narrowArgs,
              (std::vector<std::string>{"first", "zw\xC3\xB6lf", "\xE6\x97\xA5\xE6\x9C\xAC"}));
    // Conversion replaces the event's argument pointer and leaves the array it came from as it
    // was.
    EXPECT_NE(received.args, args_);
    EXPECT_EQ(std::u16string(args_[1].value.text), u"zw\u00f6lf");

    NXUseWideStrings(1);
    // The narrow delivery left `event_.args` pointing at the converted copies. Without this reset
    // the wide delivery would hand those on and the address check would fail.
    event_.args = args_;
    Deliver(registered, event_);
    EXPECT_EQ(received.args, args_) << "wide mode hands the event's own arguments";

    NXRegisterEventCallback(nullptr, &UserCallback, 5);
    EXPECT_EQ(Shared::Instance().GetGlobalEventCallBack().userData, 5u);
}

// A null function does not clear the process-wide slot: NewComEventCallback wraps it all the same,
// and NXDummyEventCallback returns at its null check when the wrapper runs.
TEST_F(EventCallbackTest, ANullFunctionStillInstallsAWrapperThatCallsNothing) {
    NXRegisterEventCallback(nullptr, nullptr, 3);
    ComGlobalCallback registered = Shared::Instance().GetGlobalEventCallBack();
    ASSERT_TRUE(registered.callback);
    Deliver(registered, event_);
    EXPECT_EQ(received.calls, 0);
}

TEST_F(EventCallbackTest, AKnownSessionTakesTheCallbackAndAnUnknownOneChangesNothing) {
    // The registry soon holds the only counted reference, so this raw pointer is good only until
    // Unregister.
    auto* session = new TestSession;
    const void* handle = reinterpret_cast<const void*>(0xE004);
    Shared::Instance().Register(ComHandleKind::Session, handle, KCSmartPtr<APIBase>(session));
    NXRegisterEventCallback(nullptr, &UserCallback, 1);
    // Kept for comparing identity; the registry's own reference keeps the wrapper alive after the
    // temporary copy is gone.
    KCCallback* global = Shared::Instance().GetGlobalEventCallBack().callback.get();

    // No session has this value, so the lookup yields null and the call must not fall back to the
    // process-wide slot.
    NXRegisterEventCallback(reinterpret_cast<NXSESSION_HDLS*>(0xE008), &UserCallback, 2);
    EXPECT_EQ(Shared::Instance().GetGlobalEventCallBack().callback.get(), global);
    EXPECT_EQ(Shared::Instance().GetGlobalEventCallBack().userData, 1u);
    EXPECT_FALSE(session->callback);

    NXRegisterEventCallback(reinterpret_cast<NXSESSION_HDLS*>(0xE004), &UserCallback, 4);
    ASSERT_TRUE(session->callback);
    EXPECT_EQ(session->userData, 4u);
    EXPECT_EQ(Shared::Instance().GetGlobalEventCallBack().callback.get(), global);
    Deliver(ComGlobalCallback{session->callback, session->userData}, event_);
    EXPECT_EQ(received.userData, 4u);
    // Has to stay last, since dropping the registry's reference may delete the session.
    Shared::Instance().Unregister(ComHandleKind::Session, handle);
}

}  // namespace
