/*
 * Runs notification work on message-driven threads: one delivers its dispatcher's batches when
 * woken, the other keeps asking for the next batch by posting a message to itself. Each holds a
 * counted pointer to the object it works through.
 */
#include "events/NotificationThreads.h"

#include <utility>

KCSmartPtr<DispatchThread> DispatchThread::Run(KCSmartPtr<NotificationDispatcher> dispatcher) {
    KCSmartPtr<DispatchThread> thread(new DispatchThread(std::move(dispatcher)));
    if (!thread->Start()) {
        return nullptr;
    }
    // The wake keeps a plain pointer, as a counted one would close a cycle from thread to
    // dispatcher to wake; Shutdown must therefore clear the wake before the thread goes.
    DispatchThread* woken = thread.get();
    thread->dispatcher_->SetWake([woken] { woken->PostMessageW(MessageId(), 0, 0); });
    return thread;
}

void DispatchThread::Shutdown() {
    // The wake goes first, so that no batch queued from now on posts to a
    // thread that is gone.
    dispatcher_->SetWake({});
    Stop();
}

UINT DispatchThread::MessageId() {
    static const UINT id = RegisterWindowMessageW(u"VS_ASYNCH_DISPATCH_MESSAGE");
    return id;
}

bool DispatchThread::HandleMessage(MSG& message) {
    if (message.message != MessageId()) {
        return false;
    }
    dispatcher_->DispatchNotifications();
    return true;
}

KCSmartPtr<PollerThread> PollerThread::Run(KCSmartPtr<NotificationAsker> asker) {
    KCSmartPtr<PollerThread> thread(new PollerThread(std::move(asker)));
    if (!thread->Start()) {
        return nullptr;
    }
    thread->PostMessageW(MessageId(), 0, 0);
    return thread;
}

UINT PollerThread::MessageId() {
    static const UINT id = RegisterWindowMessageW(u"VS_ASYNCH_DISPATCH_ASKER_MESSAGE");
    return id;
}

bool PollerThread::HandleMessage(MSG& message) {
    if (message.message != MessageId()) {
        return false;
    }
    // Posting instead of looping lets other messages be handled between two waits.
    if (asker_->WaitOnce()) {
        PostMessageW(MessageId(), 0, 0);
    }
    return true;
}
