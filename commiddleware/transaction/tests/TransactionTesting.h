// What the transaction tests share: a face over the face tests' store, the
// COM road's entry points in wide mode, a session registered as a login
// registers it, and roots made over the face's own root transactions as the
// login makes them.
#ifndef COMMIDDLEWARE_TRANSACTION_TESTS_TRANSACTIONTESTING_H_
#define COMMIDDLEWARE_TRANSACTION_TESTS_TRANSACTIONTESTING_H_

#include <functional>
#include <string>
#include <vector>

#include "FaceTesting.h"
#include "NXMiddlewareRows.h"
#include "events/NotificationDispatcher.h"
#include "session/APISession_COM.h"
#include "transaction/APITransaction_COM.h"

namespace transactiontest {

class TestSession : public APISession_COM {
  public:
    explicit TestSession(NXSESSION_HDLS* handle)
        : APISession_COM(nullptr, KCString(u"Main"), nullptr) {
        SetSessionHandle(handle);
    }

    // The server's session of a login that the test made, so that the
    // catalogue knows the classes of the face's store.
    void Serve(IKvsSession* login) { AdoptServerSession(login); }

    // A test brings the reports itself unless it says that none can come,
    // as when a poller has stopped.
    bool NotificationsCanArrive() const override { return notificationsCanArrive; }

    bool notificationsCanArrive = true;
};

// A session whose waiting notifications are those queued to its
// dispatcher, delivered on the calling thread when a call flushes them.
class DispatchingSession : public TestSession {
  public:
    DispatchingSession(NXSESSION_HDLS* handle, KCSmartPtr<NotificationDispatcher> dispatcher)
        : TestSession(handle), dispatcher_(std::move(dispatcher)) {}

    void ProcessWaitingNotifications() override;

    int flushes = 0;

  private:
    KCSmartPtr<NotificationDispatcher> dispatcher_;
};

// A copy in task memory, as a server hands texts out.
OLECHAR* TaskCopy(const char16_t* text);

// The code of `commit`, run on a thread of its own that entered COM.  Only a
// commit that cannot end by itself uses up the bound, after which `end` ends
// it; `ended` tells whether the commit ended first.
int CommitOnItsOwnThread(const std::function<int()>& commit, const std::function<void()>& end,
                         bool& ended);

class TransactionTest : public facetest::FaceTest {
  protected:
    explicit TransactionTest(const std::string& schema = facetest::kSchema);
    ~TransactionTest() override;

    // A registered root of a new login of `session` (the fixture's first
    // session unless given), whose notifications go to `sink` when given.
    NXTRNHDL_HDLS* NewRoot(const OLECHAR* name = nullptr, const TestSession* session = nullptr,
                           IKvsNotification* sink = nullptr);
    // A registered session of its own.
    KCSmartPtr<TestSession> NewSession();
    // A root of a new login of a registered session whose waiting
    // notifications are those of dispatcher_ (kept in dispatching_), the
    // login's notifications going to `sink` when given.
    NXTRNHDL_HDLS* NewDispatchedRoot(IKvsNotification* sink = nullptr);

    standin::dcom::FaceHooks& Hooks() { return face_.Hooks(); }
    // The journal's entries named `text` ("IKvsTransaction.Commit").
    std::size_t Calls(const std::string& text);
    static KCSmartPtr<APITransaction_COM> Object(NXTRNHDL_HDLS* handle);

    KCSmartPtr<TestSession> session_;
    KCSmartPtr<NotificationDispatcher> dispatcher_{new NotificationDispatcher};
    KCSmartPtr<DispatchingSession> dispatching_;

  private:
    std::vector<com::Ptr<IKvsSession>> logins_;
};

}  // namespace transactiontest

#endif  // COMMIDDLEWARE_TRANSACTION_TESTS_TRANSACTIONTESTING_H_
