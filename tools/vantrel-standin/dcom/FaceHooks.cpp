/*
 * Journals calls of the face's operations and decides whether a call is failed, delayed, scripted
 * or left to the store. The setters only change state that later calls read; Answer and
 * AnswerUnused both pass through Enter, which records the call first, then tests the numbered
 * failure, then the operation's own steering. One mutex guards the journal, the count and the
 * steering together, so a call's place in the journal and its number agree even when threads call
 * at once.
 */
#include "FaceHooks.h"

#include <thread>

namespace standin::dcom {

std::string JournalEntry::Text() const {
    // A slot without a listed name is written by its number, as in "slot 6" after the interface's
    // name.
    const char* operation = VSOperationName(interface, slot);
    return std::string(VSInterfaceName(interface)) + "." +
           (operation != nullptr ? operation : "slot " + std::to_string(slot));
}

void FaceHooks::Withhold(REFIID iid) {
    std::lock_guard<std::mutex> guard(mutex_);
    withheld_.insert(com::GuidText(iid));
}

bool FaceHooks::Withholds(REFIID iid) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return withheld_.count(com::GuidText(iid)) != 0;
}

std::vector<JournalEntry> FaceHooks::Journal() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return journal_;
}

std::vector<std::string> FaceHooks::JournalTexts() const {
    std::vector<std::string> texts;
    // Journal() hands out a copy, so the texts are built without the lock while calls go on being
    // recorded.
    for (const JournalEntry& entry : Journal()) {
        texts.push_back(entry.Text());
    }
    return texts;
}

void FaceHooks::ClearJournal() {
    std::lock_guard<std::mutex> guard(mutex_);
    journal_.clear();
    // A failure set by FailCall stays armed and counts from here again: with first = 3 it strikes
    // the third numbered call after the clearing.
    numbered_ = 0;
}

std::size_t FaceHooks::NumberedCalls() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return numbered_;
}

void FaceHooks::Unnumbered(Key key) {
    std::lock_guard<std::mutex> guard(mutex_);
    unnumbered_.insert(key);
}

HRESULT FaceHooks::AnswerUnused(VSInterfaceId interface, int slot) {
    std::any script;
    // Delays and injected results work here as for a served operation, but a script is fetched and
    // never run.
    const auto injected = Enter({interface, slot}, &script);
    return injected ? *injected : E_NOTIMPL;
}

void FaceHooks::FailCall(std::size_t first, HRESULT result, bool forGood) {
    std::lock_guard<std::mutex> guard(mutex_);
    failFirst_ = first;
    failResult_ = result;
    failForGood_ = forGood;
}

void FaceHooks::Inject(Key key, HRESULT result, int times) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Makes the entry or reuses it, so a delay or script set earlier for the operation survives.
    Steering& steering = steering_[key];
    steering.result = result;
    steering.times = times;
}

void FaceHooks::Delay(Key key, std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> guard(mutex_);
    steering_[key].delay = delay;
}

void FaceHooks::Script(Key key, std::any script) {
    std::lock_guard<std::mutex> guard(mutex_);
    steering_[key].script = std::move(script);
}

void FaceHooks::Clear(Key key) {
    std::lock_guard<std::mutex> guard(mutex_);
    steering_.erase(key);
}

std::optional<HRESULT> FaceHooks::Enter(Key key, std::any* script) {
    std::optional<HRESULT> injected;
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard<std::mutex> guard(mutex_);
        journal_.push_back(JournalEntry{key.first, key.second});
        const bool numbered = unnumbered_.count(key) == 0;
        numbered_ += numbered ? 1 : 0;
        // With FailCall(3, r), only the call that raises the count to 3 is struck; an unnumbered
        // call arriving while the count still stands at 3 is not. With forGood that call fails
        // too, since only the count is compared.
        const bool struck = numbered && numbered_ == failFirst_;
        const bool lost = failForGood_ && numbered_ >= failFirst_;
        if (failFirst_ != 0 && (struck || lost)) {
            // Leaves before the steering is read: the call waits out no delay and uses up none of
            // an injection's times.
            return failResult_;
        }
        const auto found = steering_.find(key);
        if (found != steering_.end()) {
            Steering& steering = found->second;
            delay = steering.delay;
            if (steering.result && steering.times != 0) {
                injected = steering.result;
                // With times = 2 the first call leaves 1, the second leaves 0 and drops the
                // result, and the third gets the script. A negative count is never lowered.
                if (steering.times > 0 && --steering.times == 0) {
                    steering.result.reset();
                }
            } else {
                *script = steering.script;
            }
        }
    }
    // Slept after the lock is released, so one delayed call does not hold up the others.
    if (delay.count() > 0) {
        std::this_thread::sleep_for(delay);
    }
    return injected;
}

}  // namespace standin::dcom
