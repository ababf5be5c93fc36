#include "SweepWorld.h"

#include <cstdint>
#include <utility>

#include "ComApartment.h"
#include "DcomFace.h"
#include "KCString.h"
#include "NXOptions.h"
#include "ObjectStore.h"
#include "StoreServer.h"

namespace nxsweep {

// Notes the first step of making the world that failed.
class Steps {
  public:
    explicit Steps(std::string* error) : error_(error) {}

    // Whether `made` (a handle, or a code of 0) was made; names `what` in
    // the error when it was not, and when an earlier step failed.
    bool Made(const void* made, const char* what) { return Check(made != nullptr, what, ""); }
    bool Made(int code, const char* what) {
        return Check(code == 0, what, ": " + std::to_string(code));
    }
    bool Ok() const { return ok_; }

  private:
    bool Check(bool made, const char* what, const std::string& detail) {
        if (ok_ && !made) {
            ok_ = false;
            *error_ = std::string("cannot make ") + what + detail;
        }
        return ok_;
    }

    std::string* error_;
    bool ok_ = true;
};

namespace {

// Failures reach the callers as answers; their events are not the sweep's
// business, and without a callback the COM road throws them.
void IgnoreEvent(NXEvent*, UserWord) {}

// The server of the COM road: the server's DCOM face over the store,
// registered in this process, reached from this thread's apartment.
struct ComServer {
    explicit ComServer(const std::shared_ptr<standin::store::ObjectStore>& store) : face(store) {
        face.RegisterClasses();
    }
    const ztxhost::ComApartment apartment;
    standin::dcom::DcomFace face;
};

const NXChar* const kFieldNames[] = {u"name"};
const NXChar* const kTagFields[] = {u"label"};

// The argument of the signal AuditTrail.
const SvcArgVal kWho = [] {
    SvcArgVal who{};
    who.scalar.type = NXFT_STRING;
    who.scalar.value.text = u"sweep";
    return who;
}();

// Makes, in a session, a transaction named `name` under its root and in it
// a cursor, the object `objectId`, a batch, a statement, a service and a
// delta of `name`, and a sort, a condition and a signal, into `h`.
bool MakeHandles(NXSESSION_HDLS* session, NXTRNHDL_HDLS* root, const char16_t* name, LONG objectId,
                 Handles& h, Steps& steps) {
    auto* transaction = NXStartTransaction(root, 0, name);
    h.transaction = transaction;
    h.cursor = NXCreateCursor(transaction, u"Customer", kFieldNames, 1, u"", nullptr);
    h.object = NXGetObject(transaction, objectId);
    h.batch = NXBatchPrepare(transaction, u"Tag", kTagFields, 1);
    h.statement = NXSQLPrepare(transaction, u"SELECT name FROM Customer");
    h.sort = NXGetNewSortHandle();
    h.condition = NXMakeNewConditionFromString(u"name = \"Ann Adler\"");
    h.signal = NXInstanciateSignal(session, u"AuditTrail", &kWho, 1, 60, nullptr);
    NXSERVICE_HDLS* service = nullptr;
    NXDELTA_HDLS* delta = nullptr;
    steps.Made(transaction, "a transaction");
    steps.Made(NXCreateServiceInstance(transaction, u"RecalcTotals", &service), "a service");
    steps.Made(NXDeltaCreate(root, name, &delta), "a delta");
    h.service = service;
    h.delta = delta;
    return steps.Made(h.cursor, "a cursor") && steps.Made(h.object, "an object") &&
           steps.Made(h.batch, "a batch") && steps.Made(h.statement, "a statement") &&
           steps.Made(h.sort, "a sort") && steps.Made(h.condition, "a condition") &&
           steps.Made(h.signal, "a signal");
}

}  // namespace

std::unique_ptr<World> World::Open(Road road, Strings strings, const std::string& logFile,
                                   const std::shared_ptr<standin::store::ObjectStore>& store,
                                   std::string* error) {
    std::unique_ptr<World> world(new World(road, strings));
    if (road == Road::Sql) {
        std::shared_ptr<standin::StandinServer> server =
            standin::store::StartStoreServer(store, error);
        if (server == nullptr) {
            return nullptr;
        }
        world->host_ = KCString::FromUTF8("127.0.0.1;Port=" + std::to_string(server->DaemonPort()));
        world->server_ = server;
    } else {
        world->server_ = std::make_shared<ComServer>(store);
        world->host_ = u"com:";
        // The COM road takes the password in its logon form.
        world->password_ = world->password_.Encrypt(nullptr, nullptr);
    }
    glbLogFileName = KCString::FromUTF8(logFile);
    NXUseWideStrings(1);
    NXRegisterEventCallback(nullptr, &IgnoreEvent, 0);

    Steps steps(error);
    if (!world->Make(steps) || !world->MakeReleased(steps)) {
        return nullptr;
    }
    NXUseWideStrings(strings == Strings::Wide ? 1 : 0);
    return world;
}

bool World::Make(Steps& steps) {
    Handles& h = valid_;
    auto* server = NXConnectServer(host_.c_str(), u"Vantrel");
    auto* session = server != nullptr
                        ? NXCreateSession(server, u"Admin", password_.c_str(), u"", nullptr, u"")
                        : nullptr;
    h.server = server;
    h.session = session;
    if (!steps.Made(server, "the connection") || !steps.Made(session, "the session")) {
        return false;
    }
    h.meta = NXGetSessionMeta(session);
    root_ = NXGetRootTrn(session);
    if (!steps.Made(h.meta, "the meta") || !steps.Made(root_, "the root transaction") ||
        !MakeHandles(session, root_, u"W", 1001, h, steps)) {
        return false;
    }
    linkBatch_ = NXBatchPrepareLinks(static_cast<NXTRNHDL_HDLS*>(h.transaction), u"Order", u"tags",
                                     u"Tag", 0);
    // Executed once, so that it has a result to tell of.
    NXCURHDL_HDLS* result = nullptr;
    UINT rows = 0;
    if (!steps.Made(linkBatch_, "the link batch") ||
        !steps.Made(NXSQLExecute(static_cast<NXSQLSTMTHDL_HDLS*>(h.statement), &result, &rows),
                    "the statement's result")) {
        return false;
    }
    for (std::size_t kind = 0; road_ == Road::Com && kind < kComHandleKinds; ++kind) {
        if (!steps.Made(ComHandleOfAnotherKind(static_cast<ComHandleKind>(kind)),
                        "a handle of another kind")) {
            return false;
        }
    }
    return true;
}

bool World::MakeReleased(Steps& steps) {
    Handles& h = released_;
    auto* server = NXConnectServer(host_.c_str(), u"Vantrel");
    UINT metas = 0;
    NXMETA_HDLS** meta = server != nullptr ? NXGetAvailableMetas(server, &metas) : nullptr;
    auto* session = server != nullptr
                        ? NXCreateSession(server, u"Admin", password_.c_str(), u"", nullptr, u"")
                        : nullptr;
    if (!steps.Made(server, "a second connection") ||
        !steps.Made(meta, "the metas of the second connection") ||
        !steps.Made(session, "a second session") ||
        !MakeHandles(session, NXGetRootTrn(session), u"R", 1100, h, steps)) {
        return false;
    }
    h.server = server;
    h.meta = meta[0];
    h.session = session;
    NXSQLReleaseStmt(static_cast<NXSQLSTMTHDL_HDLS*>(h.statement));
    NXReleaseCondition(static_cast<NXCONDITION_HDLS*>(h.condition));
    NXReleaseSortHandle(static_cast<NXSORTHDL_HDLS*>(h.sort));
    NXReleaseBatch(static_cast<NXBATCH_HDLS*>(h.batch));
    NXReleaseObject(static_cast<NXOBJHDL_HDLS*>(h.object));
    NXReleaseCursor(static_cast<NXCURHDL_HDLS*>(h.cursor));
    NXReleaseService(static_cast<NXSERVICE_HDLS*>(h.service));
    NXReleaseSignal(static_cast<NXSIGNAL_HDLS*>(h.signal));
    NXReleaseDelta(static_cast<NXDELTA_HDLS*>(h.delta));
    NXReleaseTransaction(static_cast<NXTRNHDL_HDLS*>(h.transaction));
    NXReleaseMeta(meta[0]);
    NXReleaseSession(session);
    NXDisconnectServer(server);
    return true;
}

void* World::ComHandleOfAnotherKind(ComHandleKind kind) const {
    // The largest value a handle of this world has on the COM road: a
    // handful of each kind, counted from 1 or 4 by 4.
    constexpr std::uintptr_t kLargestLiveValue = 32;
    const std::pair<ComHandleKind, void*> live[] = {
        {ComHandleKind::Service, valid_.service},
        {ComHandleKind::Cursor, valid_.cursor},
        {ComHandleKind::Transaction, valid_.transaction},
        {ComHandleKind::Session, valid_.session},
        {ComHandleKind::Delta, valid_.delta},
        {ComHandleKind::Batch, valid_.batch},
        {ComHandleKind::SqlStatement, valid_.statement},
        {ComHandleKind::Object, valid_.object},
        {ComHandleKind::Signal, valid_.signal},
        {ComHandleKind::Sort, valid_.sort},
        {ComHandleKind::Meta, valid_.meta},
        {ComHandleKind::Server, valid_.server},
    };
    // A counter never hands a value out twice: below the value of a new
    // condition lie only conditions made before it, and the cases make
    // conditions as they go.  Conditions are made and let go until the
    // counter is past every value given here.
    std::uintptr_t counted = 0;
    for (int made = 0; made < 64 && counted <= kLargestLiveValue; ++made) {
        NXCONDITION_HDLS* probe = NXMakeNewConditionFromString(u"name = \"probe\"");
        NXReleaseCondition(probe);
        counted = reinterpret_cast<std::uintptr_t>(probe);
    }
    for (const auto& [ofKind, handle] : live) {
        if (ofKind != kind && Shared::Instance().Find(kind, handle) == nullptr &&
            (kind != ComHandleKind::Condition ||
             reinterpret_cast<std::uintptr_t>(handle) < counted)) {
            return handle;
        }
    }
    return nullptr;
}

NXCONDITION_HDLS* World::NewCondition(std::string_view row, std::string_view param) const {
    // Over the class the call looks in: tags, orders, or customers.
    const char* text = "name = \"Ann Adler\"";
    if (row == "NXDestroyAll" || (row == "NXBatchNewLinkWFind" && param == "prmRightCondH")) {
        text = "label = \"urgent\"";
    } else if (row == "NXBatchNewLinkWFind" || row == "NXMakeContainsFieldFromCondition" ||
               row == "NXMakeContainsFieldAsCondition") {
        text = "number = 1";
    }
    if (strings_ == Strings::Narrow) {
        return NXMakeNewConditionFromString(reinterpret_cast<const NXChar*>(text));
    }
    return NXMakeNewConditionFromString(KCString::FromUTF8(text).c_str());
}

}  // namespace nxsweep
