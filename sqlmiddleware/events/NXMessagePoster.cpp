#include "events/NXMessagePoster.h"

#include "service/NXServiceCallText.h"

namespace {

// `text` between single quotes, each single quote inside doubled.
KCString SingleQuoted(const KCString& text) {
    KCString quoted(u"'");
    for (char16_t unit : text.view()) {
        quoted += unit;
        if (unit == u'\'') {
            quoted += unit;
        }
    }
    quoted += u'\'';
    return quoted;
}

// The literal of one value of a message; empty for a value that the text
// cannot carry: a blob, an any, a handle that is no condition, a type
// without a value.  The places are told apart by their order alone, so no
// value can be left out.
KCString ArgumentLiteral(const RecordField& argument, const NXTakenConditions& conditions) {
    if (argument.type == NXFT_NULL) {
        return KCString(u"NULL");
    }
    // A condition goes as its text, as the other road sends it.
    const NXFieldType written = argument.type == NXFT_CONDITION ? NXFT_STRING : argument.type;
    const SvcArgVal value{0, argument, NXFT_NONE, nullptr, 0};
    return NXArgumentText(value, written, KCString(), nullptr, conditions);
}

}  // namespace

std::optional<KCString> NXPostMessageStatement(INT messageId, const RecordField* args, UINT count,
                                               const KCString& toUser,
                                               const NXTakenConditions& conditions) {
    KCString user = toUser;
    KCString host;
    const std::size_t open = toUser.Find(u" (");
    if (open != KCString::npos) {
        user = toUser.Left(open);
        const KCString rest = toUser.Mid(open + 2);
        host = rest.Left(rest.Find(u")"));
    }
    KCString statement = KCString(u"CALL PostMessage(") + KCString::FromInt(messageId) +
                         KCString(u", ") + SingleQuoted(user) + KCString(u", ") +
                         SingleQuoted(host);
    for (UINT i = 0; args != nullptr && i < count; ++i) {
        const KCString literal = ArgumentLiteral(args[i], conditions);
        if (literal.empty()) {
            return std::nullopt;
        }
        statement += KCString(u", ") + literal;
    }
    statement += u')';
    return statement;
}

NXMessagePoster::NXMessagePoster(const KCSmartPtr<SQLSessionI>& connection)
    : queue_(std::make_shared<Queue>(connection)) {}

NXMessagePoster::~NXMessagePoster() {
    Finish();
}

void NXMessagePoster::Post(const KCString& statement) {
    {
        std::lock_guard<std::mutex> lock(queue_->mutex);
        if (queue_->finishing) {
            return;
        }
        queue_->pending.push_back(statement);
        if (thread_ == nullptr) {
            auto thread = std::make_unique<KCThread>([queue = queue_] { queue->Run(); });
            if (thread->Start()) {
                thread_ = std::move(thread);
            }
        }
        if (thread_ != nullptr) {
            queue_->wake.notify_one();
            return;
        }
        queue_->pending.pop_back();
    }
    // Without a thread the message still goes, though the caller waits.
    queue_->CallPostMessage(statement);
}

void NXMessagePoster::Finish() {
    bool ownThread = false;
    {
        std::lock_guard<std::mutex> lock(queue_->mutex);
        queue_->finishing = true;
        ownThread = queue_->threadId == KCThread::CurrentId();
    }
    queue_->wake.notify_all();
    if (thread_ == nullptr) {
        return;
    }
    if (ownThread) {
        thread_->Detach();
    } else {
        thread_->Join();
    }
}

void NXMessagePoster::Queue::Run() {
    std::unique_lock<std::mutex> lock(mutex);
    threadId = KCThread::CurrentId();
    for (;;) {
        wake.wait(lock, [this] { return finishing || !pending.empty(); });
        if (pending.empty()) {
            return;
        }
        const KCString statement = std::move(pending.front());
        pending.pop_front();
        lock.unlock();
        CallPostMessage(statement);
        lock.lock();
    }
}

void NXMessagePoster::Queue::CallPostMessage(const KCString& statement) {
    // Nobody hears how a posted message fares, and one that fails must not
    // keep the others from being sent.
    try {
        SQLErrorPtr dropped;
        connection->Execute(statement, nullptr, dropped);
    } catch (...) {
    }
}
