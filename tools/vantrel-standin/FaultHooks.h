// FaultHooks: the faults that a test arms on the launcher's side of the
// protocol.  Message counts start when a hook is armed and cover every
// launcher connection; a counted hook fires once.  (Refusing connections is
// the server's own switch, StandinServer::RefuseConnections.)
#ifndef TOOLS_VANTREL_STANDIN_FAULTHOOKS_H_
#define TOOLS_VANTREL_STANDIN_FAULTHOOKS_H_

#include <functional>
#include <mutex>
#include <optional>

#include "WinTypes.h"

namespace standin {

// The forms of a malformed frame.
enum class MalformedFrame {
    // A header whose magic is not "KCSB".
    kBadMagic,
    // A header whose length is below the header's own 8 bytes.
    kBadLength,
    // A sound header and the reply's payload cut in half: the fields that a
    // client reads run past the end of the frame.
    kTruncated,
};

class FaultHooks {
  public:
    static constexpr int kAnyCode = -1;

    // What the protocol core does with one received message.
    struct Action {
        // Close the connection without answering (nor acting on) the message.
        bool drop = false;
        // Act on the message, then close the connection instead of answering.
        bool dropReply = false;
        // Send this instead of the reply.
        std::optional<MalformedFrame> malformed;
        // Wait this long before answering.
        DWORD delayMs = 0;
        // A fetch: answer from this cursor instead of the one it names.
        std::optional<DWORD> fetchFrom;
        // Run after acting on the message, before the reply goes.
        std::function<void()> beforeReply;
    };

    // The `nth` message (1 is the next one) of `code`, or of any code, closes
    // its connection unanswered.
    void DropConnectionAt(int nth, int code = kAnyCode);
    // The `nth` message is acted on (and its reply kept, for a session in
    // reconnect mode), but the connection closes instead of answering: the
    // reply is lost on the way.
    void DropReplyAt(int nth, int code = kAnyCode);
    // The `nth` message is acted on, but answered with a malformed frame.
    void SendMalformedFrameAt(int nth, MalformedFrame form, int code = kAnyCode);
    // The `nth` fetch is answered from the cursor `cursorId` of its session
    // instead of the one it names, as when the name changed on its way.
    void AnswerFetchFromAt(int nth, DWORD cursorId);
    // The `nth` message is acted on, then `work` runs on the server's thread
    // before the reply goes: what another thread of the client does while
    // this request waits for its answer, at a point a test can name.
    void RunBeforeReplyAt(int nth, std::function<void()> work, int code = kAnyCode);
    // Every reply to a message of `code`, or of any code, waits `delayMs`
    // first; 0 ends the delay.  A stop of the server cuts the wait short.
    void DelayReplies(DWORD delayMs, int code = kAnyCode);
    // The greeting answers `version` while the server goes on speaking its
    // own version; nullopt answers the server's version again.
    void AnswerGreetingWith(std::optional<int> version);
    // Disarms every hook.
    void Clear();

    Action OnMessage(int code);
    std::optional<int> GreetingVersion() const;

  private:
    struct Countdown {
        int left = 0;  // 0: not armed
        int code = kAnyCode;

        // True when this message is the one counted down to.
        bool Count(int messageCode);
    };

    mutable std::mutex mutex_;
    Countdown drop_;
    Countdown dropReply_;
    Countdown malformed_;
    MalformedFrame malformedForm_ = MalformedFrame::kBadMagic;
    Countdown misdirected_;
    DWORD fetchFrom_ = 0;
    Countdown beforeReply_;
    std::function<void()> beforeReplyWork_;
    DWORD delayMs_ = 0;
    int delayCode_ = kAnyCode;
    std::optional<int> greetingVersion_;
};

}  // namespace standin

#endif  // TOOLS_VANTREL_STANDIN_FAULTHOOKS_H_
