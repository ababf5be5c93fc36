// What the session tests share: a server on the stand-in that answers the
// statements every session sends when it opens (the session's id being the
// stand-in's own id of its connection), sessions created on it through the
// client API, and a recorder of the events that callbacks receive.
#ifndef SQLMIDDLEWARE_TESTS_SESSIONFIXTURE_H_
#define SQLMIDDLEWARE_TESTS_SESSIONFIXTURE_H_

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "NXApi.h"
#include "session/NXSESSIONImpl.h"
#include "testing/ServerFixture.h"

namespace sqlmwtest {

// The statements that a session prepares when it opens, in their order.
const std::vector<std::string>& PreparedTexts();
// The text that names the scenario and asks for the session's id, with the
// root transaction's name written as the dialect's literal.
std::string ScenarioPragma(const std::string& quotedRootName);

class SessionTest : public ServerTest {
  protected:
    explicit SessionTest(standin::StandinOptions options = {}) : ServerTest(std::move(options)) {}

    void SetUp() override;
    // Registers with the stand-in what a session's opening sends.
    void RegisterOpening();

    // A session of `server` (the fixture's when null).
    NXSESSION_HDLS* Create(const char* scenario = "", const char* database = "Demo",
                           const char* user = "Ann", const char* password = "secret",
                           NXSERVER_HDLS* server = nullptr);
    static NXSESSIONImpl& Impl(NXSESSION_HDLS* session) {
        return *NXSESSIONImpl::FromHandle(session);
    }
    // The stand-in's messages of one code since the log was last cleared.
    std::vector<standin::Request> Requests(int code) { return Standin().Log().Requests(code); }
};

// Copies of the events that a callback received, taken during each call, for
// tests whose events may come on another thread.  Register with
// &EventRecorder::Callback and Word() as the user data.
class EventRecorder {
  public:
    struct Seen {
        NXEventType type;
        INT nativeNumber;
        INT ownerId;
        // "{type, value}" per argument: texts as they read, else the int.
        std::vector<std::string> args;
        UserWord userData;
    };

    static void Callback(NXEvent* event, UserWord userData);
    UserWord Word() const { return reinterpret_cast<UserWord>(this); }

    // Waits until `count` events have come, at most `limitMs` (a time that
    // only a hang reaches, however loaded the machine); true when they did.
    // Returns as soon as they are there.
    bool WaitFor(std::size_t count, int limitMs = 30000) const;
    std::vector<Seen> Events() const;
    // What the callback does to each event before it returns.
    void OnEach(std::function<void(NXEvent&)> action) { action_ = std::move(action); }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<Seen> events_;
    std::function<void(NXEvent&)> action_;
};

}  // namespace sqlmwtest

#endif  // SQLMIDDLEWARE_TESTS_SESSIONFIXTURE_H_
