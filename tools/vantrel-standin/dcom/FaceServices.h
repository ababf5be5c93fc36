// FaceServices: the schema's scripted services as the face runs them, with
// the stand-in's service runs (ServiceRuns.h), for the face's sessions; and
// what each run told of itself (its status, progress and lock status).  The
// runs name only the session and transaction they run in, so what they tell
// goes to the latest start there; an earlier start keeps what it heard.
//
// Thread-safe: a run that does not block tells its news from a thread of
// its own.
#ifndef TOOLS_VANTREL_STANDIN_DCOM_FACESERVICES_H_
#define TOOLS_VANTREL_STANDIN_DCOM_FACESERVICES_H_

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "FaceNotifications.h"
#include "Schema.h"
#include "ServiceRuns.h"
#include "SessionTable.h"

namespace standin::dcom {

// What a run told: status 0 before it, 1 while it runs, 2 ended well, 3
// failed or killed.
struct RunNews {
    LONG status = 0;
    SHORT percent = 0;
    KCString progress;
    LONG lockStatus = 0;
    KCString lockText;
};

class FaceServices {
  public:
    // A run's lock status is also told to its session's client, as the
    // session event of the notification's number.
    FaceServices(const store::Schema& schema, EventHub& events);

    // What one start heard; read with News.
    using Ticket = std::shared_ptr<const RunNews>;

    // A call of the service in a session's transaction, blocking or not,
    // with values for the `arguments` named: the blocking call's return
    // value, or the number of the run that goes on by itself; refused, as
    // every road's call is, when it leaves out a mandatory argument.
    // *ticket receives the start's own news, which the news of later starts
    // in the transaction leave alone.
    Reply Start(DWORD session, const KCString& transaction, const KCString& service,
                const std::vector<KCString>& arguments, bool blocking, Ticket* ticket);
    // Kills the run in the transaction.
    Reply Kill(const KCString& transaction);
    // The return value of run `number`, once it has ended well, as text in
    // UTC.
    Reply ReturnValue(LONG number);
    RunNews News(const Ticket& ticket) const;

  private:
    using Key = std::pair<DWORD, std::u16string>;

    Reply Run(const KCString& text, DWORD session, const KCString& transaction);
    void Hear(DWORD session, const Notification& notification);

    EventHub& events_;
    mutable std::mutex mutex_;
    // The news of the latest start in each transaction.
    std::map<Key, std::shared_ptr<RunNews>> news_;
    // The face's sessions are none of the table's: the runs tell their news
    // to Hear alone.
    SessionTable sessions_;
    // Last, so that its threads stop before the rest goes.
    ServiceRuns runs_;
};

}  // namespace standin::dcom

#endif  // TOOLS_VANTREL_STANDIN_DCOM_FACESERVICES_H_
