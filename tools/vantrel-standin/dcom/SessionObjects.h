// The face's objects of a logged-in session: the session itself and the
// objects opened in its transactions (TransactionObjects.h).  Each holds the session
// (FaceSession), so that the store's session lasts as long as the last of
// them; every request is a text of the server's dialect that the session
// runs in the store, as the SQL road's requests are.
#ifndef TOOLS_VANTREL_STANDIN_DCOM_SESSIONOBJECTS_H_
#define TOOLS_VANTREL_STANDIN_DCOM_SESSIONOBJECTS_H_

#include <memory>
#include <mutex>
#include <optional>

#include "FaceObject.h"

namespace standin::dcom {

// The time zone of a session: the store keeps its times in UTC and has no
// zones of its own, so a session's zone is the one its client told, at its
// login or since, as a zone record or as one of the older zone types, as the
// SQL road's server keeps the zone of a client's format context.
class SessionZone {
  public:
    // The zone of an older zone type (KCTimeZoneObsolete); nothing for a
    // number that names no type.
    static std::optional<SessionZone> OfType(LONG type);
    // The zone that a client's record describes; UTC for none.
    static SessionZone OfRecord(const VS_TimeZoneInfo* record);

    // The older zone type of the zone's standard offset; 0 (UTC) when no
    // type has it.
    LONG Type() const;
    // `out` is overwritten; its name is a new block of the task allocator.
    void Fill(VS_TimeZoneInfo& out) const;

  private:
    KCString name_;
    // The record as the client gave it, its name aside.
    VS_TimeZoneInfo record_{};
};

class SessionObject final : public FaceObject<IKvsSession2> {
  public:
    SessionObject(std::shared_ptr<FaceContext> context, std::shared_ptr<FaceSession> session,
                  KCString scenario, SessionZone zone)
        : FaceObject(std::move(context)),
          session_(std::move(session)),
          scenario_(std::move(scenario)),
          zone_(std::move(zone)) {}

  protected:
    // The store speaks its one language whatever a session asks for; a
    // language is taken as the SQL road's server takes a client's format
    // context.
    HRESULT ServeSetLanguage(LPCOLESTR code) override;
    // The users of the other sessions of the database in the session's
    // scenario (the session's own when asked), whichever road they came by.
    HRESULT ServeGetConnectedUsers(BYTE includeSelf, VS_ConnectedUserVector* users) override;
    HRESULT ServeGetZoneType(LONG* zoneType) override;
    HRESULT ServeSetZoneType(LONG zoneType) override;
    HRESULT ServeGetTimeZone(VS_TimeZoneInfo* zone) override;
    // The store has no operation that tells of its runs.
    HRESULT ServeSubscribeToOperation(LPCOLESTR operation, LONG mask) override;
    HRESULT ServeGetRootTransaction(IKvsTransaction** transaction, OLECHAR** name) override;
    HRESULT ServeFindTransaction(LPCOLESTR name, IKvsTransaction** transaction) override;
    // Changes of a class that land in Root are told to the session's
    // client (FaceNotifications.h).
    HRESULT ServeSubscribeToClass(LPCOLESTR className, LONG mask, BYTE withSubclasses) override;
    HRESULT ServeUnsubscribeFromClass(LPCOLESTR className) override;
    // The message reaches the sessions of the named user (every session
    // but the poster's when none is named) as the session event of its
    // number, its values as texts (FaceNotifications.h).
    HRESULT ServePostMessage(LPCOLESTR user, LONG number,
                             const VS_FieldValueVector* values) override;
    // A flag is set when the service may run in that kind of transaction.
    HRESULT ServeGetServicePrivileges(LPCOLESTR service, BYTE* rootAccess,
                                      BYTE* versionAccess) override;
    HRESULT ServeGetValueLists(VS_ValueListVector* lists) override;
    // No text for a value that the list does not have.
    HRESULT ServeGetValueListText(LONG listId, LONG value, OLECHAR** text) override;
    HRESULT ServeGetTableInfos(VS_TableInfoVector* tables) override;
    HRESULT ServeGetTables(ULONG* count, IKvsTable*** tables) override;
    HRESULT ServeGetClassNamesInHierarchyOrder(VS_StringVector* names) override;
    HRESULT ServeGetTableInfo(LPCOLESTR className, VS_TableInfo* table,
                              BYTE chronological) override;
    // The words of the transaction error that the record names by code,
    // number and unique code, as the session listed it; else the text of
    // the latest error of the record's code that the session met
    // (FaceMessages.h); empty for a code it did not meet.  With or without
    // the code asked for, the text is the error's own, as the SQL road's
    // client words it.
    HRESULT ServeFormatMessage(VS_ErrorInfo error, BYTE withCode, OLECHAR** text) override;
    HRESULT ServeFormatMessage2(const VS_ErrorInfo* error, BYTE withCode, OLECHAR** text) override;
    HRESULT ServeGetSignalInfos(VS_SignalInfoVector* signals) override;
    HRESULT ServeGetSignalInstances(ULONG* count, IKvsSignalInstance*** instances) override;
    HRESULT ServeCreateSignalInstance(LPCOLESTR signalName, const VS_FieldValueVector* arguments,
                                      IKvsTransaction* transaction, LONG checkInterval,
                                      IKvsSignalInstance** instance) override;

  private:
    const std::shared_ptr<FaceSession> session_;
    const KCString scenario_;
    std::mutex zoneMutex_;
    SessionZone zone_;
};

// The wait interface of a session logged in by the fourth login: its
// client polls on it for the session's events.
class WaitObject final : public FaceObject<IKvsWaitForNotifications> {
  public:
    // Holds the events, not the session, so that a wait in progress never
    // keeps the session logged in.
    WaitObject(std::shared_ptr<FaceContext> context, std::shared_ptr<SessionEvents> events)
        : FaceObject(std::move(context)), events_(std::move(events)) {}

  protected:
    // Answers the events as one batch once there are any; an empty batch
    // once the session ended.
    HRESULT ServeWaitForNotifications(VS_NotificationBatch* batch) override;

  private:
    const std::shared_ptr<SessionEvents> events_;
};

class StoredObject final : public FaceObject<IKvsObject> {
  public:
    StoredObject(std::shared_ptr<FaceContext> context, std::shared_ptr<FaceSession> session,
                 KCString transaction, const store::Class& cls, LONG recordId)
        : FaceObject(std::move(context)),
          session_(std::move(session)),
          transaction_(std::move(transaction)),
          class_(cls),
          recordId_(recordId) {}

  protected:
    HRESULT ServeGetClassName(OLECHAR** className) override;
    HRESULT ServeGetRecordId(LONG* recordId) override;
    HRESULT ServeDelete() override;
    // A name is a field of the class, the record id or class id every
    // object has, or "link.Count()", the number of objects a link of the
    // class reaches from the object.
    HRESULT ServeGetValue(LPCOLESTR field, _VS_FieldValue* value) override;
    HRESULT ServeSetValue(LPCOLESTR field, const _VS_FieldValue* value) override;
    HRESULT ServeGetValues(const VS_StringVector* names, VS_FieldValueVector* values) override;
    HRESULT ServeSetValues(const VS_StringVector* names,
                           const VS_FieldValueVector* values) override;

  private:
    const std::shared_ptr<FaceSession> session_;
    const KCString transaction_;
    const store::Class& class_;
    const LONG recordId_;
};

// Writes values to an object of a class in a transaction: each name must be
// a field of the class, each value one the store can take; a text for a
// reference is the condition, in native form, that finds the object it
// refers to.
HRESULT WriteValues(const FaceSession& session, const KCString& transaction,
                    const store::Class& cls, LONG recordId, const VS_StringVector& names,
                    const VS_FieldValueVector& values);

}  // namespace standin::dcom

#endif  // TOOLS_VANTREL_STANDIN_DCOM_SESSIONOBJECTS_H_
