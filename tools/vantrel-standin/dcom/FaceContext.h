// FaceContext: what every object of the DCOM face shares: the object store
// it serves (the SQL road's own store: one store, two faces), the hooks,
// and the road into the store: the face's sessions as the store knows them
// and the texts of the server's dialect that the objects run for them.
#ifndef TOOLS_VANTREL_STANDIN_DCOM_FACECONTEXT_H_
#define TOOLS_VANTREL_STANDIN_DCOM_FACECONTEXT_H_

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "FaceHooks.h"
#include "FaceMessages.h"
#include "FaceNotifications.h"
#include "FaceReports.h"
#include "FaceServices.h"
#include "KCString.h"
#include "ObjectStore.h"
#include "SQLValue.h"
#include "StandinTypes.h"
#include "interfaces/VSInterfaces.h"

namespace standin::dcom {

// A store error as the server's result: facility 61 with the code in the
// low 16 bits; S_OK for no error and for a warning.
HRESULT ResultOf(const Error& error);

// The rows of a text that the store ran, read back into values.
struct StoreResult {
    Error error;
    std::vector<Column> columns;
    std::vector<std::vector<SQLValue>> rows;
    DWORD rowsAffected = 0;

    bool Failed() const { return error.IsFailure(); }
};

class FaceContext {
  public:
    // Tells the sessions' clients of what lands in Root from then on.
    explicit FaceContext(std::shared_ptr<store::ObjectStore> store);

    const store::Schema& GetSchema() const { return store_->GetSchema(); }

    // A session logs on to the store (its id from a range of the faces'
    // own, apart from the SQL road's, and never another face's over the
    // same store) and off.
    DWORD StartSession(const KCString& user, const KCString& database, const KCString& host);
    void EndSession(DWORD session);

    // The store's refusal of a text that it cannot run; no error for one
    // that it can.
    Error Check(const KCString& text) const;
    // The columns of the rows that a text answers, as the store prepares
    // it without running it; nothing, with the refusal in *refusal, for a
    // text that it cannot run.
    std::optional<std::vector<Column>> Describe(const KCString& text, Error* refusal) const;

    // Prepares and runs a text for a session; a text the store refuses
    // gives the refusal as the result's error.  What the store notifies
    // the session of goes to its client as session events.
    StoreResult Run(DWORD session, const KCString& text, std::vector<BoundParam> params = {});
    // As Run, but the store's progress notifications go to *progress
    // instead of the session's client.
    StoreResult Run(DWORD session, const KCString& text, std::vector<BoundParam> params,
                    std::vector<Notification>* progress);

    // The schema's services, as the face runs them.
    FaceServices& Services() { return services_; }

    // The sessions whose clients are told of events.
    EventHub& Events() { return *events_; }

    // The result of a refusal that an object above the sessions (the
    // manager, a database) makes: no session met it, so its text is kept
    // for every session's client to ask for.
    HRESULT Answer(const Error& error);
    // The text of the latest such refusal of `code`; empty when none had
    // one.
    KCString MessageText(LONG code) const { return serverTexts_.Of(code); }

    FaceHooks hooks;
    // What the database manager tells as its interface version.
    std::atomic<double> interfaceVersion{kVSInterfaceVersion};
    // When the reports of reported calls are told (FaceReports.h).
    const std::shared_ptr<ReportTiming> reportTiming = std::make_shared<ReportTiming>();

  private:
    const std::shared_ptr<store::ObjectStore> store_;
    // Before the services, whose runs tell the sessions of lock statuses
    // until they stop.
    const std::shared_ptr<EventHub> events_ = std::make_shared<EventHub>();
    FaceServices services_;
    MessageTexts serverTexts_;
};

// A session of the face for as long as any of its objects lives: logged
// off the store when the last of them goes.  A session that a client logged
// in has its events, which end with it.
class FaceSession {
  public:
    FaceSession(std::shared_ptr<FaceContext> context, const KCString& user,
                const KCString& database, const KCString& host,
                std::shared_ptr<SessionEvents> events = nullptr)
        : context_(std::move(context)),
          id_(context_->StartSession(user, database, host)),
          user_(user),
          database_(database),
          events_(std::move(events)) {
        if (events_) {
            context_->Events().Add(id_, user, host, events_);
        }
    }
    ~FaceSession() {
        if (events_) {
            context_->Events().Remove(id_);
        }
        context_->EndSession(id_);
    }
    FaceSession(const FaceSession&) = delete;
    FaceSession& operator=(const FaceSession&) = delete;

    DWORD Id() const { return id_; }
    const KCString& User() const { return user_; }
    const store::Schema& GetSchema() const { return context_->GetSchema(); }
    const KCString& Database() const { return database_; }
    // Null for a session of the face's own.
    SessionEvents* Events() const { return events_.get(); }
    // The store's errors keep their texts for MessageText.
    StoreResult Run(const KCString& text, std::vector<BoundParam> params = {}) const {
        return Kept(context_->Run(id_, text, std::move(params)));
    }
    StoreResult Run(const KCString& text, std::vector<BoundParam> params,
                    std::vector<Notification>* progress) const {
        return Kept(context_->Run(id_, text, std::move(params), progress));
    }
    // Keeps the text of an error that the session met outside Run.
    void Keep(const Error& error) const { texts_.Keep(error); }
    // The result of such an error, its text kept.
    HRESULT Answer(const Error& error) const {
        Keep(error);
        return ResultOf(error);
    }
    // The text of the latest error of `code` that the session met, else
    // that of the face's latest refusal of it above the sessions; empty
    // when none had one.
    KCString MessageText(LONG code) const {
        KCString text = texts_.Of(code);
        return text.empty() ? context_->MessageText(code) : text;
    }
    // The words of an error the session listed for its client with a
    // transaction that the face's objects still hold, which its record
    // names by code, number and unique code; else as MessageText.
    KCString MessageText(LONG code, LONG number, const KCString& uniqueCode) const;

    // What the face keeps of the session's transaction `name` for the
    // client: that of the transaction which the face's objects hold under
    // the name, or when `begun` (the transaction starts now), or none holds
    // it, a new record.  The objects of the transaction share it, and it
    // goes with the last of them.
    std::shared_ptr<TransactionErrors> ErrorsOf(const KCString& name, bool begun);
    // A statement that the store refused in the transaction of `errors`:
    // the refusal, and when `nested` what it nests after it, join the
    // transaction's errors as the client reads them, each numbered apart.
    void NoteRefusedStatement(TransactionErrors& errors, const Error& refusal, bool nested);

  private:
    StoreResult Kept(StoreResult result) const {
        Keep(result.error);
        return result;
    }

    const std::shared_ptr<FaceContext> context_;
    const DWORD id_;
    const KCString user_;
    const KCString database_;
    const std::shared_ptr<SessionEvents> events_;
    mutable MessageTexts texts_;
    mutable std::mutex transactionsMutex_;
    // By name, the transactions that the face's objects hold.
    std::map<KCString, std::weak_ptr<TransactionErrors>, KCStringCompare<KCString::kExact>>
        transactions_;
    LONG lastRefusalNumber_ = 0;
};

}  // namespace standin::dcom

#endif  // TOOLS_VANTREL_STANDIN_DCOM_FACECONTEXT_H_
