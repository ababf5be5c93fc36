// Posted messages: user messages that a session sends through the server to
// other users, without waiting for the server and without hearing how they
// fare.
//
//   NXPostMessageStatement  the procedure call that posts one message
//   NXMessagePoster         sends a session's posted messages on a thread
//                           of its own
#ifndef SQLMIDDLEWARE_NXMESSAGEPOSTER_H_
#define SQLMIDDLEWARE_NXMESSAGEPOSTER_H_

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "KCSmartPtr.h"
#include "KCString.h"
#include "KCThread.h"
#include "NXApiTypes.h"
#include "SQLClient.h"
#include "WinTypes.h"
#include "condition/NXTakenConditions.h"

// "CALL PostMessage(<id>, '<user>', '<host>', <arg>...)" without the commas
// of absent arguments.  `toUser` is a user name, alone or followed by " (",
// the host name and ")" (the form in which connected users are listed); the
// empty text addresses every user.  Each argument is written as the SQL
// literal of its own type, a null as NULL and a condition as the text of
// the one `conditions` took for it; none when an argument has no literal (a
// blob, an any, a handle for which no condition was taken).  A quote inside
// the user or host name is doubled, so that a name cannot end its literal
// early and put text of its own into the statement.
std::optional<KCString> NXPostMessageStatement(INT messageId, const RecordField* args, UINT count,
                                               const KCString& toUser,
                                               const NXTakenConditions& conditions);

// Messages are sent one after the other, in the order posted, on the
// session's connection; an error of the server reaches nobody.  The thread
// starts with the first message.  Finish waits until every message posted
// has been sent and the thread has ended, so that closing a session loses
// none of its messages and no thread outlives the poster.
//
// One caller cannot wait: the poster's own thread.  While it sends, the SQL
// client may hand a notification (a lost connection, say) to the session's
// callback on that thread, and the callback may release the session, whose
// teardown finishes the poster.  Finish then only stops the posting and
// returns; the thread sends what was queued before and ends on its own.
// Everything it uses after that (the queue, the connection, and through the
// connection's reference the frames of the SQL client it returns through)
// belongs to the thread itself, never to the poster or the session.
class NXMessagePoster {
  public:
    explicit NXMessagePoster(const KCSmartPtr<SQLSessionI>& connection);
    // Finishes.
    ~NXMessagePoster();
    NXMessagePoster(const NXMessagePoster&) = delete;
    NXMessagePoster& operator=(const NXMessagePoster&) = delete;

    // Queues `statement` and returns.  Any number of threads may post at
    // once.  After Finish nothing is sent any more.
    void Post(const KCString& statement);
    // Waits until every statement posted so far has been sent, then ends the
    // thread; on the poster's own thread it waits for neither.
    void Finish();

  private:
    // What the thread uses, shared between the poster and its thread.
    struct Queue {
        explicit Queue(const KCSmartPtr<SQLSessionI>& c) : connection(c) {}
        // The thread's body: sends until Finish finds nothing left.
        void Run();
        void CallPostMessage(const KCString& statement);

        const KCSmartPtr<SQLSessionI> connection;
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<KCString> pending;
        bool finishing = false;
        // The thread's id once it runs.
        DWORD threadId = 0;
    };

    const std::shared_ptr<Queue> queue_;
    std::unique_ptr<KCThread> thread_;
};

#endif  // SQLMIDDLEWARE_NXMESSAGEPOSTER_H_
