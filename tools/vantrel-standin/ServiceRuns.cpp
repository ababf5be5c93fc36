/*
 * Answers calls to scripted services by playing each script's steps, either on the calling thread
 * or on a thread per call. A request text matches a pattern that Declare or the constructor
 * registered; its handler goes through Start, where Begin registers the run, Perform plays the
 * steps and End takes the run out again and keeps its return value. Kill and StopAll reach a run
 * only through the map of running calls. One mutex guards the scripts, runs, return values and
 * threads, while each run has its own for the killed flag; where both are held, the engine's is
 * taken first.
 */
#include "ServiceRuns.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <stdexcept>
#include <string>
#include <utility>

#include "KCFormatContext.h"
#include "KCTimeZone.h"
#include "SessionTable.h"
#include "StandinErrors.h"

namespace standin {

namespace {

constexpr LONG kProgression = 108;
constexpr LONG kLockStatus = 119;
constexpr LONG kRunStatus = 122;

constexpr LONG kRunning = 1;
constexpr LONG kEnded = 2;
constexpr LONG kFailed = 3;

// `text` with the characters that ECMAScript patterns give a meaning
// escaped, so that the pattern matches it as it stands.
std::string EscapePattern(const std::string& text) {
    static const std::string special = "\\^$.|?*+()[]{}/";
    std::string escaped;
    // Works byte by byte on UTF-8: the special characters are all ASCII, so no byte of a longer
    // sequence is escaped. "Stock.Get" becomes "Stock\.Get".
    for (char c : text) {
        if (special.find(c) != std::string::npos) {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

// The string literals of a text, in order: each in double quotes, a
// doubled quote inside standing for one.
std::vector<KCString> Literals(const KCString& text) {
    // For `"a""b", "c"` this gives a"b and c. A literal left open at the end of the text still
    // counts, with what was read of it.
    std::vector<KCString> literals;
    const std::u16string_view units = text.view();
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i] != u'"') {
            continue;
        }
        KCString literal;
        for (++i; i < units.size(); ++i) {
            if (units[i] == u'"') {
                if (i + 1 < units.size() && units[i + 1] == u'"') {
                    literal += u'"';
                    ++i;
                    continue;
                }
                break;
            }
            literal += units[i];
        }
        literals.push_back(literal);
    }
    return literals;
}

// Reads the text quoted at `pos` (in double or single quotes, a doubled
// quote inside standing for one) into *text, when given; the position past
// the closing quote.
std::size_t ReadQuoted(std::u16string_view units, std::size_t pos, KCString* text) {
    // The caller has to pass the position of the opening quote, since that unit decides which
    // quote ends the text. Without a closing quote the result is the length of `units`.
    const char16_t quote = units[pos];
    for (++pos; pos < units.size(); ++pos) {
        if (units[pos] == quote) {
            if (pos + 1 >= units.size() || units[pos + 1] != quote) {
                return pos + 1;
            }
            // Steps onto the second quote of a doubled pair, so that the append below adds exactly
            // one.
            ++pos;
        }
        if (text != nullptr) {
            *text += units[pos];
        }
    }
    return pos;
}

// The position of the comma that ends the value of an argument list at
// `pos`, or of the parenthesis that closes the list, past quoted texts and
// parenthesised lists.
std::size_t SkipValue(std::u16string_view units, std::size_t pos) {
    // Only a comma or parenthesis at depth 0 ends the value: in `F(1, 2), "B": 3` the comma after
    // 1 is passed at depth 1 and the one after `F(1, 2)` is returned. When nothing ends the value,
    // the result is the length of the text.
    int depth = 0;
    while (pos < units.size()) {
        const char16_t unit = units[pos];
        if (unit == u'"' || unit == u'\'') {
            pos = ReadQuoted(units, pos, nullptr);
            continue;
        }
        if ((unit == u',' || unit == u')') && depth == 0) {
            return pos;
        }
        depth += unit == u'(' ? 1 : unit == u')' ? -1 : 0;
        ++pos;
    }
    return pos;
}

// The names that a call's argument list, ("name": value, ...) after the
// service's bracketed name, gives its values.
std::vector<KCString> ArgumentNames(const KCString& text) {
    std::vector<KCString> names;
    const std::u16string_view units = text.view();
    // A text without "](" starts the loop at its end and so yields no names. `[Svc]("A": F(1, 2),
    // "B": "x,y")` yields A and B.
    const std::size_t open = units.find(u"](");
    std::size_t pos = open == std::u16string_view::npos ? units.size() : open + 2;
    while (pos < units.size() && units[pos] != u')') {
        if (units[pos] == u' ' || units[pos] == u',') {
            ++pos;
            continue;
        }
        if (units[pos] == u'"') {
            KCString name;
            const std::size_t end = ReadQuoted(units, pos, &name);
            // Only a quoted text directly followed by a colon is a name; a quoted value standing
            // alone is passed over.
            if (end < units.size() && units[end] == u':') {
                names.push_back(name);
            }
        }
        // Starts again from the name itself, so name, colon and value are skipped together. `pos`
        // is at neither a comma nor a closing parenthesis here, so it moves on at least one unit
        // and the loop ends.
        pos = SkipValue(units, pos);
    }
    return names;
}

// The first of the script's mandatory arguments that `named` leaves out;
// empty when it names them all.
KCString MissingArgument(const ServiceScript& script, const std::vector<KCString>& named) {
    // The script's order decides which name is reported when several are missing. Names that the
    // script does not ask for are ignored.
    for (const KCString& mandatory : script.mandatory) {
        const bool given = std::any_of(named.begin(), named.end(), [&](const KCString& name) {
            return name.Compare(mandatory, KCString::kNoCase) == 0;
        });
        if (!given) {
            return mandatory;
        }
    }
    return KCString();
}

// The text of the first bound parameter called `name`, letter case aside; empty when the call
// binds none.
KCString ParamText(const Call& call, const char16_t* name) {
    for (const BoundParam& param : call.params) {
        if (param.name.Compare(KCString(name), KCString::kNoCase) == 0) {
            return param.value.AsString(nullptr);
        }
    }
    return KCString();
}

// The values go out in a fixed order: transaction, number, text. A run status carries only the
// first two.
Notification About(const KCString& transaction, LONG id, LONG number, const KCString& text) {
    Notification notification{id, {SQLValue(transaction), SQLValue::Of<SQLValueI::LONG>(number)}};
    if (id != kRunStatus) {
        notification.values.push_back(SQLValue(text));
    }
    return notification;
}

}  // namespace

// Shared by the map of running calls and by the code that plays the steps, so it stays alive when
// End erases it from the map. Begin fills in everything but `killed` before other threads can find
// the run; after that only `killed` changes, under `mutex`.
struct ServiceRuns::Run {
    LONG number = 0;
    DWORD sessionId = 0;
    KCString database;
    KCString transaction;
    ServiceScript script;

    std::mutex mutex;
    std::condition_variable changed;
    bool killed = false;

    // Waits `ms` unless the run is killed first; false when it is.
    bool Pause(DWORD ms) {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is tested before waiting, so an earlier kill is noticed even with a pause
        // of 0 ms. wait_for returns true when killed, hence the negation.
        return !changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return killed; });
    }
    void WaitForKill() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return killed; });
    }
    void MarkKilled() {
        {
            // Setting the flag under the mutex keeps a waiter from missing the wake-up between its
            // test and its sleep.
            std::lock_guard<std::mutex> lock(mutex);
            killed = true;
        }
        changed.notify_all();
    }
    bool Killed() {
        std::lock_guard<std::mutex> lock(mutex);
        return killed;
    }
};

// The handlers registered here and in Declare capture `this`, and `sessions` is kept by reference,
// so the table must outlive this object.
ServiceRuns::ServiceRuns(SessionTable& sessions) : sessions_(sessions) {
    Statement kill;
    kill.handler = [this](const Call& call) { return Kill(call); };
    calls_.RegisterPattern("CALL KillService\\( DatabaseName: .*, TrnName: .* \\)", kill);
    Statement returned;
    returned.columns = {{u"ReturnValue", SQLValueI::KCSTRING}};
    returned.handler = [this](const Call& call) { return ReturnValue(call); };
    calls_.RegisterPattern("CALL GetServiceReturnValue\\( ServiceNo: -?[0-9]+ \\)", returned);
}

ServiceRuns::~ServiceRuns() {
    StopAll();
}

void ServiceRuns::Declare(const KCString& name, ServiceScript script) {
    // Read before the script is moved away below, because the columns still need it afterwards.
    const SQLValueI::Kind returnKind = script.returnValue.GetKind();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto known = scripts_.find(name);
        if (known != scripts_.end()) {
            // UNDEFINED counts as a kind too: a service declared without a return value cannot be
            // given one later.
            if (known->second.returnValue.GetKind() != returnKind) {
                throw std::invalid_argument("the service " + name.AsUTF8() +
                                            " returns another kind of value");
            }
            // The registered handlers hold only the name and look the script up at each call, so
            // replacing it here is enough and nothing is registered twice.
            known->second = std::move(script);
            return;
        }
        // Stored before the patterns are registered, so a call that matches them finds its script.
        scripts_[name] = std::move(script);
    }
    const std::string call =
        "\\{:TrnName\\}\\.\\[" + EscapePattern(name.AsUTF8()) + "\\]\\(.*\\) OPTIONS PROGRESSION";
    Statement blocking;
    if (returnKind != SQLValueI::UNDEFINED) {
        blocking.columns = {{u"ReturnValue", returnKind}};
    }
    blocking.handler = [this, name](const Call& c) { return Start(name, true, c); };
    calls_.RegisterPattern("CALL " + call, blocking);
    Statement nonBlocking;
    nonBlocking.columns = {{u"ServiceNo", SQLValueI::LONG}};
    nonBlocking.handler = [this, name](const Call& c) { return Start(name, false, c); };
    calls_.RegisterPattern("CALL NONBLOCKING " + call, nonBlocking);
}

void ServiceRuns::StopAll() {
    std::vector<std::unique_ptr<KCThread>> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the same lock that Begin takes to add a run: a run is either in the map and
        // marked here, or refused.
        stopped_ = true;
        for (const auto& [number, run] : running_) {
            run->MarkKilled();
        }
        threads.swap(threads_);
    }
    // Joined without the lock, because a run's thread needs it in End and would otherwise never
    // finish. Blocking calls are only marked as killed; they return on their callers' threads.
    for (const std::unique_ptr<KCThread>& thread : threads) {
        thread->Join();
    }
}

std::shared_ptr<ServiceRuns::Run> ServiceRuns::Begin(const KCString& name, const Call& call,
                                                     Error* refusal) {
    auto run = std::make_shared<Run>();
    run->sessionId = call.sessionId;
    run->transaction = ParamText(call, u"TrnName");
    // A session that the table does not hold leaves the database empty. The session's lock is
    // released before the engine's is taken.
    if (const std::shared_ptr<ServerSession> session = sessions_.Find(call.sessionId)) {
        std::lock_guard<std::recursive_mutex> guard(session->Mutex());
        run->database = session->database;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto script = scripts_.find(name);
    if (stopped_ || script == scripts_.end()) {
        *refusal = MakeError(kErrorServiceKilled, u"The server is stopping.");
        return nullptr;
    }
    if (const KCString missing = MissingArgument(script->second, ArgumentNames(call.text));
        !missing.empty()) {
        *refusal = MandatoryArgumentMissing(missing, name);
        return nullptr;
    }
    // The run gets its own copy, so a later Declare does not alter a call under way. Numbers start
    // at 1, and a refused call uses none up.
    run->script = script->second;
    run->number = ++lastNumber_;
    running_[run->number] = run;
    started_.notify_all();
    return run;
}

bool ServiceRuns::WaitUntilRunning(const KCString& transaction, DWORD limitMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // Begin wakes this wait for each new run, and a run already in the map satisfies it at once.
    // The call may not have sent its first notification yet.
    return started_.wait_for(lock, std::chrono::milliseconds(limitMs), [&] {
        for (const auto& [number, run] : running_) {
            if (run->transaction.Compare(transaction, KCString::kNoCase) == 0) {
                return true;
            }
        }
        return false;
    });
}

Reply ServiceRuns::Start(const KCString& name, bool blocking, const Call& call) {
    Reply reply;
    const std::shared_ptr<Run> run = Begin(name, call, &reply.error);
    if (run == nullptr) {
        return reply;
    }
    if (blocking) {
        const LONG status = Perform(*run);
        // The run leaves the map and its final status goes out before the reply is returned.
        End(*run, status);
        if (status == kEnded) {
            // Without a return value the reply has neither an error nor rows.
            if (run->script.returnValue.GetKind() != SQLValueI::UNDEFINED) {
                reply.rows = {{run->script.returnValue}};
            }
        } else if (run->Killed()) {
            reply.error = MakeError(kErrorServiceKilled, KCString(u"Service killed: ") + name);
        } else {
            reply.error = run->script.failure;
        }
        return reply;
    }
    reply.rows = {{SQLValue::Of<SQLValueI::LONG>(run->number)}};
    // The lambda shares ownership of the run, which it still needs after End has erased it from
    // the map. The thread may send notifications before the client has the reply with the number.
    auto thread = std::make_unique<KCThread>([this, run] { End(*run, Perform(*run)); });
    std::lock_guard<std::mutex> lock(mutex_);
    // Threads of calls that have ended are let go as new ones come.
    std::erase_if(threads_, [](const std::unique_ptr<KCThread>& t) {
        if (t->IsRunning()) {
            return false;
        }
        t->Join();
        return true;
    });
    // Started under the lock, so even a very short run cannot pass through End before its thread
    // is in the list.
    if (thread->Start()) {
        threads_.push_back(std::move(thread));
    } else {
        // Perform and End will not run for this call, so its entry is taken back here; otherwise
        // it would go on counting as running.
        running_.erase(run->number);
        reply.rows.clear();
        reply.error = MakeError(kErrorServiceKilled, u"No thread for the call.");
    }
    return reply;
}

LONG ServiceRuns::Perform(Run& run) {
    Notify(run, About(run.transaction, kRunStatus, kRunning, KCString()));
    for (const ServiceStep& step : run.script.steps) {
        // Pausing is where a kill takes effect between steps. One that comes after the last pause
        // stops nothing more, unless the script waits to be killed.
        if (!run.Pause(step.pauseMs)) {
            return kFailed;
        }
        // 0 percent is reported; only a negative value means no progress. A step with both reports
        // sends the progress first.
        if (step.percent >= 0) {
            Notify(run, About(run.transaction, kProgression, step.percent, step.text));
        }
        if (step.lockStatus) {
            Notify(run, About(run.transaction, kLockStatus, *step.lockStatus, step.lockText));
        }
    }
    // Takes precedence over the script's own failure, which is not looked at in this case.
    if (run.script.untilKilled) {
        run.WaitForKill();
        return kFailed;
    }
    return run.script.failure.IsFailure() ? kFailed : kEnded;
}

void ServiceRuns::End(Run& run, LONG status) {
    {
        // The value is there before the client hears of the end and asks.
        std::lock_guard<std::mutex> lock(mutex_);
        running_.erase(run.number);
        if (status == kEnded && run.script.returnValue.GetKind() != SQLValueI::UNDEFINED) {
            returned_.emplace(run.number, run.script.returnValue);
        }
    }
    // Sent without the lock, so a listener may call back into this engine.
    Notify(run, About(run.transaction, kRunStatus, status, KCString()));
}

void ServiceRuns::Notify(const Run& run, const Notification& notification) {
    if (listener_) {
        listener_(run.sessionId, notification);
    }
    // A session that has been closed meanwhile misses the notification, and the run goes on.
    if (const std::shared_ptr<ServerSession> session = sessions_.Find(run.sessionId)) {
        session->Notify(notification);
    }
}

Reply ServiceRuns::Kill(const Call& call) {
    Reply reply;
    const std::vector<KCString> names = Literals(call.text);
    // The pattern lets any text stand for the two names, so their number is checked here:
    // `DatabaseName: "shop", TrnName: "T1"` gives shop and T1, in that order.
    if (names.size() != 2) {
        reply.error = MakeError(kErrorNoServiceRun, KCString(u"Not a kill: ") + call.text);
        return reply;
    }
    bool killed = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [number, run] : running_) {
            if (run->database.Compare(names[0], KCString::kNoCase) == 0 &&
                run->transaction.Compare(names[1], KCString::kNoCase) == 0) {
                // Every matching run is marked, not just the first. The reply does not wait for
                // them to end, and each stays in the map until its End.
                run->MarkKilled();
                killed = true;
            }
        }
    }
    if (!killed) {
        reply.error =
            MakeError(kErrorNoServiceRun, KCString(u"No service runs in transaction ") + names[1]);
    }
    return reply;
}

Reply ServiceRuns::ReturnValue(const Call& call) {
    Reply reply;
    // The pattern that leads here has the number between the colon and the
    // closing parenthesis.
    const std::u16string_view text = call.text.view();
    const std::size_t colon = text.find(u':');
    // For `( ServiceNo: 7 )` this cuts out " 7 ", which the trimming turns into "7".
    KCString digits(text.substr(colon + 1, text.rfind(u')') - colon - 1));
    digits.LTrim();
    digits.RTrim();
    bool ok = false;
    const LONG number = digits.AsLong(&ok);
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = returned_.find(number);
    // Calls that still run, have failed, were killed or return nothing have no entry and get the
    // same error. A value found stays in the map, so it can be asked for again.
    if (!ok || found == returned_.end()) {
        reply.error =
            MakeError(kErrorUnknownServiceCall, KCString(u"No return value for: ") + call.text);
        return reply;
    }
    const KCExecContext utc(
        KCFormatContext(KCString(), KCString(), KCTimeZone::GetPredefined(KCTimeZone::UTC)));
    // The column is registered as text for all services, so a value of another kind is converted,
    // with UTC as the time zone.
    reply.rows = {{SQLValue(found->second.AsString(&utc))}};
    return reply;
}

}  // namespace standin
