// FaceHooks: what a test sees and steers of the DCOM face's calls.  Every
// call of an operation (IUnknown's own aside) enters the journal under the
// interface that declares it and its slot.  Per slot a test may make calls
// wait (a delay), fail (an injected HRESULT, for a number of calls or for
// good), or be answered by a script of its own instead of the store: the
// face's scripted mode, slot by slot.  An interface may be withheld, so that
// objects deny it to QueryInterface as an older server would.
//
// Thread-safe: the face's objects are free-threaded and share one set of
// hooks.  A delay is waited out without the lock.
#ifndef TOOLS_VANTREL_STANDIN_DCOM_FACEHOOKS_H_
#define TOOLS_VANTREL_STANDIN_DCOM_FACEHOOKS_H_

#include <any>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "interfaces/VSInterfaces.h"

namespace standin::dcom {

struct JournalEntry {
    VSInterfaceId interface;
    int slot;

    // "IKvsTransaction.Commit" (slot 6): the names of the interface list.
    std::string Text() const;
    friend bool operator==(const JournalEntry&, const JournalEntry&) = default;
};

class FaceHooks {
  public:
    using Clock = std::chrono::steady_clock;

    // ---- Steering, by operation: FaceHooks::Inject<&IKvsTransaction::Commit>(...)

    // The next `times` calls (negative: every call) answer `result` at once.
    template <auto Operation>
    void Inject(HRESULT result, int times = -1) {
        Inject(KeyOf<Operation>(), result, times);
    }
    // Every call waits `delay` before it is answered (zero: no wait).
    template <auto Operation>
    void Delay(std::chrono::milliseconds delay) {
        Delay(KeyOf<Operation>(), delay);
    }
    // Calls are answered by `script` with the operation's own arguments.
    template <auto Operation>
    void Script(std::function<typename VSOperation<Operation>::Signature> script) {
        Script(KeyOf<Operation>(), std::any(std::move(script)));
    }
    // Lifts the injection, delay and script of one operation.
    template <auto Operation>
    void Clear() {
        Clear(KeyOf<Operation>());
    }

    // Calls are numbered from 1 in the journal's order since it was last
    // cleared, whatever their operation, except those of the operations left
    // unnumbered.  Call `first` answers `result`, and so does every later one
    // when `forGood` (a server lost from that call on, which strikes the
    // unnumbered calls too); 0 lifts it.
    void FailCall(std::size_t first, HRESULT result, bool forGood = false);
    // Calls of `Operation` are journalled but take no number: a thread of
    // their own makes them (a notification poller's waits), so their place
    // among the other calls, and with it every later number, would depend on
    // the threads' timing.
    template <auto Operation>
    void Unnumbered() {
        Unnumbered(KeyOf<Operation>());
    }
    // The number of the last numbered call.
    std::size_t NumberedCalls() const;

    void Withhold(REFIID iid);
    bool Withholds(REFIID iid) const;

    std::vector<JournalEntry> Journal() const;
    // The journal's entries as texts, in the order of the calls.
    std::vector<std::string> JournalTexts() const;
    void ClearJournal();

    // ---- What the face's objects call --------------------------------------

    // Journals a call of `Operation`, waits out its delay and answers it:
    // with the injected result, else the script, else `serve()`.
    template <auto Operation, class Serve, class... Arguments>
    HRESULT Answer(Serve&& serve, Arguments&&... arguments) {
        using Signature = typename VSOperation<Operation>::Signature;
        std::any script;
        if (const auto injected = Enter(KeyOf<Operation>(), &script)) {
            return *injected;
        }
        if (script.has_value()) {
            return std::any_cast<const std::function<Signature>&>(script)(
                std::forward<Arguments>(arguments)...);
        }
        return serve();
    }
    // A slot that no client calls: journalled and refused.
    HRESULT AnswerUnused(VSInterfaceId interface, int slot);

  private:
    using Key = std::pair<VSInterfaceId, int>;

    struct Steering {
        std::optional<HRESULT> result;
        int times = 0;  // negative: for good
        std::chrono::milliseconds delay{0};
        std::any script;
    };

    template <auto Operation>
    static Key KeyOf() {
        using Op = VSOperation<Operation>;
        return {Op::Interface::kId, Op::kSlot};
    }

    void Inject(Key key, HRESULT result, int times);
    void Delay(Key key, std::chrono::milliseconds delay);
    void Script(Key key, std::any script);
    void Clear(Key key);
    void Unnumbered(Key key);
    // Journals the call and waits out its delay; gives the injected result,
    // or copies out the script.
    std::optional<HRESULT> Enter(Key key, std::any* script);

    mutable std::mutex mutex_;
    std::vector<JournalEntry> journal_;
    std::size_t numbered_ = 0;
    std::set<Key> unnumbered_;
    std::map<Key, Steering> steering_;
    std::size_t failFirst_ = 0;
    bool failForGood_ = false;
    HRESULT failResult_ = S_OK;
    std::set<std::u16string> withheld_;
};

}  // namespace standin::dcom

#endif  // TOOLS_VANTREL_STANDIN_DCOM_FACEHOOKS_H_
