// How the face tells a logged-in session's client what happened: items of
// the server's notification batches, pushed into the sink that the client
// handed to its login, or kept for the wait interface of a pull-mode login.
//
// A session's items come from what the store answers the session's own
// requests (its notifications), from the lock statuses of its service runs,
// from messages that other sessions post to its user and from what lands in
// Root (changes of the classes that the session subscribed to), whichever
// road wrote them.
#ifndef TOOLS_VANTREL_STANDIN_DCOM_FACENOTIFICATIONS_H_
#define TOOLS_VANTREL_STANDIN_DCOM_FACENOTIFICATIONS_H_

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include "ChangeLog.h"
#include "ComSupport.h"
#include "KCString.h"
#include "Schema.h"
#include "StandinTypes.h"
#include "interfaces/VSInterfaces.h"

namespace standin::dcom {

// The session event that tells a subscriber of a change of its class:
// arguments the class name, the record id and the kind of change.
inline constexpr LONG kEventClassChanged = 100;

// Kinds of change as the event and a subscription's mask give them: the
// mask's bit 0 selects objects made, bit 1 objects changed, bit 2 objects
// deleted.
inline constexpr LONG kChangeMade = 1;
inline constexpr LONG kChangeChanged = 2;
inline constexpr LONG kChangeDeleted = 3;

struct FaceEvent {
    LONG code = 0;
    std::vector<KCString> args;
};

// A progress report of a transaction's reported call, addressed to the
// report handle that the client gave the call; the completing one carries
// the call's code.
struct FaceReport {
    LONG transaction = 0;
    SHORT percent = 0;
    KCString text;
    bool complete = false;
    LONG code = 0;
};

// A store notification as the session event of the same number, its values
// as texts (the empty text for a null).
FaceEvent EventOf(const Notification& notification);

// The events of one session on their way to its client.
class SessionEvents {
  public:
    // Pushed into `sink` when there is one, else kept for Wait when
    // `keptForWait` (a pull-mode login), else dropped: a session that has
    // neither sink nor wait must not gather them for its whole life.  Every
    // item carries `clientSession`, the word the client's login gave.
    SessionEvents(com::Ptr<IKvsNotification> sink, LONG clientSession, bool keptForWait)
        : sink_(std::move(sink)), clientSession_(clientSession), keptForWait_(keptForWait) {}

    // Sends the events as one batch.  A sink is called on the calling
    // thread, in the order of the sends, and never with a lock of the face
    // held; its answer is not looked at (a client that went away loses
    // them).
    void Send(const std::vector<FaceEvent>& events);
    // Sends reports as one batch, as Send sends events.
    void Send(const std::vector<FaceReport>& reports);

    // Waits until items are kept or the session ends, then fills `batch`
    // with the items kept (none once the session ended, and at once when
    // nothing is kept for a wait); the batch's texts and arrays come from
    // the task allocator.
    void Wait(VS_NotificationBatch& batch);

    // The session ended: a wait in progress answers at once, and nothing is
    // sent or kept any more.
    void Close();

    // Class subscriptions, by class name (letter case aside).  A second
    // subscription of a class replaces the first.
    void Subscribe(const KCString& className, LONG mask, bool withSubclasses);
    void Unsubscribe(const KCString& className);
    // True when a change of that kind of an object of `cls` is subscribed
    // to, through the class itself or an ancestor subscribed with its
    // subclasses.
    bool Follows(const store::Class& cls, LONG changeKind) const;

  private:
    using Item = std::variant<FaceEvent, FaceReport>;
    struct Subscription {
        LONG mask = 0;
        bool withSubclasses = false;
    };

    void SendItems(std::vector<Item> items);

    const com::Ptr<IKvsNotification> sink_;
    const LONG clientSession_;
    const bool keptForWait_;
    // Keeps pushed batches in the order of their sends.
    std::mutex pushing_;
    mutable std::mutex mutex_;
    std::condition_variable kept_;
    std::deque<Item> waiting_;
    bool closed_ = false;
    std::map<KCString, Subscription, KCStringCompare<KCString::kNoCase>> subscriptions_;
};

// The sessions of a face that have a client to tell, by the store's session
// id.
class EventHub {
  public:
    // `user` and `host` are the login's, to which messages are posted.
    void Add(DWORD session, const KCString& user, const KCString& host,
             std::shared_ptr<SessionEvents> events);
    void Remove(DWORD session);
    std::shared_ptr<SessionEvents> Of(DWORD session) const;

    // Tells every subscriber of what changed in Root.
    void Landed(const store::Schema& schema, const std::vector<const store::RowChange*>& changes);

    // Tells the sessions that `addressee` names of a message that session
    // `from` posted, as the session event of the message's number.  The
    // addressee is a user, alone or followed by " (", a host and ")" (names
    // compared without regard to case), or empty for every user; the poster
    // is not told of its own message.
    void Post(DWORD from, const KCString& addressee, const FaceEvent& message);

  private:
    struct Listener {
        KCString user;
        KCString host;
        std::shared_ptr<SessionEvents> events;
    };

    mutable std::mutex mutex_;
    std::map<DWORD, Listener> sessions_;
};

}  // namespace standin::dcom

#endif  // TOOLS_VANTREL_STANDIN_DCOM_FACENOTIFICATIONS_H_
