/*
 * Keeps the armed faults and deals them out message by message: the arming methods store a
 * countdown with what it needs, and OnMessage advances the countdowns and gathers whatever is due
 * into one Action. Carrying out the Action is left to the caller. One mutex guards all the state,
 * so hooks can be armed while messages are being counted.
 */
#include "FaultHooks.h"

#include <utility>

#include "SQLCLIProtocol.h"

namespace standin {

namespace {

bool Matches(int armedCode, int messageCode) {
    return armedCode == FaultHooks::kAnyCode || armedCode == messageCode;
}

}  // namespace

// Armed with 2, the first matching message leaves 1 and gives false, the second leaves 0 and gives
// true; from then on the countdown is disarmed. Messages of other codes do not count, and an nth
// of 0 or less never fires.
bool FaultHooks::Countdown::Count(int messageCode) {
    if (left <= 0 || !Matches(code, messageCode)) {
        return false;
    }
    return --left == 0;
}

void FaultHooks::DropConnectionAt(int nth, int code) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Arming again replaces a countdown still running, and counting starts afresh.
    drop_ = Countdown{nth, code};
}

void FaultHooks::DropReplyAt(int nth, int code) {
    std::lock_guard<std::mutex> guard(mutex_);
    dropReply_ = Countdown{nth, code};
}

void FaultHooks::SendMalformedFrameAt(int nth, MalformedFrame form, int code) {
    std::lock_guard<std::mutex> guard(mutex_);
    malformed_ = Countdown{nth, code};
    malformedForm_ = form;
}

void FaultHooks::AnswerFetchFromAt(int nth, DWORD cursorId) {
    std::lock_guard<std::mutex> guard(mutex_);
    misdirected_ = Countdown{nth, MsgFetch};
    fetchFrom_ = cursorId;
}

void FaultHooks::RunBeforeReplyAt(int nth, std::function<void()> work, int code) {
    std::lock_guard<std::mutex> guard(mutex_);
    beforeReply_ = Countdown{nth, code};
    beforeReplyWork_ = std::move(work);
}

void FaultHooks::DelayReplies(DWORD delayMs, int code) {
    std::lock_guard<std::mutex> guard(mutex_);
    delayMs_ = delayMs;
    delayCode_ = code;
}

void FaultHooks::AnswerGreetingWith(std::optional<int> version) {
    std::lock_guard<std::mutex> guard(mutex_);
    greetingVersion_ = version;
}

// The frame form, cursor and delay code keep their values, which have no effect without a running
// countdown or a delay above 0.
void FaultHooks::Clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    drop_ = Countdown{};
    dropReply_ = Countdown{};
    malformed_ = Countdown{};
    misdirected_ = Countdown{};
    beforeReply_ = Countdown{};
    beforeReplyWork_ = nullptr;
    delayMs_ = 0;
    greetingVersion_.reset();
}

FaultHooks::Action FaultHooks::OnMessage(int code) {
    std::lock_guard<std::mutex> guard(mutex_);
    Action action;
    // Every countdown sees the message, even when a drop is due, so several faults can fall on the
    // same one.
    action.drop = drop_.Count(code);
    action.dropReply = dropReply_.Count(code);
    if (malformed_.Count(code)) {
        action.malformed = malformedForm_;
    }
    if (misdirected_.Count(code)) {
        action.fetchFrom = fetchFrom_;
    }
    if (beforeReply_.Count(code)) {
        // Moving the work out releases it from the hooks. The caller runs it after the lock is
        // gone, so it may arm hooks itself.
        action.beforeReply = std::exchange(beforeReplyWork_, nullptr);
    }
    if (Matches(delayCode_, code)) {
        action.delayMs = delayMs_;
    }
    return action;
}

std::optional<int> FaultHooks::GreetingVersion() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return greetingVersion_;
}

}  // namespace standin
