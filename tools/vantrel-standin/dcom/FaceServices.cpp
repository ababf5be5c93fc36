#include "FaceServices.h"

#include "StandinErrors.h"
#include "StoreServices.h"

namespace standin::dcom {

namespace {

constexpr LONG kProgression = 108;
constexpr LONG kLockStatus = 119;
constexpr LONG kRunStatus = 122;

// The protocol version whose sessions hear notifications; the table holds
// no session of the face, so it only has to be one.
constexpr int kSessionVersion = 13;

// A text as a literal of the runs' calls, which read names from double
// quotes.
KCString Quoted(const KCString& text) {
    KCString quoted(u"\"");
    for (char16_t unit : text.view()) {
        quoted += unit == u'"' ? KCString(u"\"\"") : KCString(std::u16string(1, unit));
    }
    return quoted + KCString(u"\"");
}

}  // namespace

FaceServices::FaceServices(const store::Schema& schema, EventHub& events)
    : events_(events), sessions_(kSessionVersion, [](DWORD) {}), runs_(sessions_) {
    runs_.SetListener(
        [this](DWORD session, const Notification& notification) { Hear(session, notification); });
    store::DeclareServices(schema, runs_);
}

Reply FaceServices::Run(const KCString& text, DWORD session, const KCString& transaction) {
    const std::shared_ptr<const Statement> statement = runs_.Find(text, SessionInfo{});
    if (!statement || !statement->handler) {
        Reply refused;
        refused.error = MakeError(kErrorNoServiceRun, KCString(u"No such service call: ") + text);
        return refused;
    }
    return statement->handler(Call{session, text, {BoundParam{u"TrnName", SQLValue(transaction)}}});
}

Reply FaceServices::Start(DWORD session, const KCString& transaction, const KCString& service,
                          const std::vector<KCString>& arguments, bool blocking, Ticket* ticket) {
    {
        auto news = std::make_shared<RunNews>();
        std::lock_guard<std::mutex> guard(mutex_);
        news_[Key{session, std::u16string(transaction.view())}] = news;
        *ticket = std::move(news);
    }
    // The runs read the names the call gives its arguments, not their
    // values, which the face has judged: each stands as a parameter of its
    // own name.
    KCString text(blocking ? u"CALL {:TrnName}.[" : u"CALL NONBLOCKING {:TrnName}.[");
    text += service + KCString(u"](");
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        text +=
            KCString(i == 0 ? u"" : u", ") + Quoted(arguments[i]) + KCString(u": :") + arguments[i];
    }
    return Run(text + KCString(u") OPTIONS PROGRESSION"), session, transaction);
}

Reply FaceServices::Kill(const KCString& transaction) {
    return Run(KCString(u"CALL KillService( DatabaseName: \"\", TrnName: ") + Quoted(transaction) +
                   KCString(u" )"),
               0, transaction);
}

Reply FaceServices::ReturnValue(LONG number) {
    return Run(KCString(u"CALL GetServiceReturnValue( ServiceNo: ") + KCString::FromInt(number) +
                   KCString(u" )"),
               0, KCString());
}

RunNews FaceServices::News(const Ticket& ticket) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return ticket ? *ticket : RunNews{};
}

// Each notification names the run's transaction first, then its number and
// the text that goes with it.
void FaceServices::Hear(DWORD session, const Notification& notification) {
    if (notification.values.size() < 2) {
        return;
    }
    const KCString transaction = notification.values[0].AsString(nullptr);
    const LONG number = static_cast<LONG>(notification.values[1].AsString(nullptr).AsLong());
    const KCString text =
        notification.values.size() > 2 ? notification.values[2].AsString(nullptr) : KCString();
    if (notification.id == kLockStatus) {
        if (const std::shared_ptr<SessionEvents> told = events_.Of(session)) {
            told->Send(std::vector<FaceEvent>{EventOf(notification)});
        }
    }
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = news_.find(Key{session, std::u16string(transaction.view())});
    if (found == news_.end()) {
        return;
    }
    RunNews& news = *found->second;
    switch (notification.id) {
        case kRunStatus:
            news.status = number;
            break;
        case kProgression:
            news.percent = static_cast<SHORT>(number);
            news.progress = text;
            break;
        case kLockStatus:
            news.lockStatus = number;
            news.lockText = text;
            break;
        default:
            break;
    }
}

}  // namespace standin::dcom
