#include "VantConnection.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string_view>
#include <thread>

#include "ComClasses.h"
#include "ComRegistry.h"
#include "ComSupport.h"
#include "NXApi.h"
#include "VantAdapter.h"
#include "VantAttribute.h"
#include "VantClass.h"
#include "VantDelta.h"
#include "VantOutOfMemory.h"
#include "VantService.h"
#include "VantTransaction.h"
#include "ZTXAdapter.h"
#include "ZTXAllocator.h"
#include "ZTXCommFailureException.h"
#include "ZTXNoCase.h"
#include "ZTXStatusHelpers.h"

namespace {

constexpr char16_t kConnectionSource[] = u"VantConnection";

struct PropertyEntry {
    const char16_t* name;
    const char16_t* defaultText;
};

// By VantConnection::Property.  User and Password share one default.
constexpr PropertyEntry kProperties[VantConnection::kPropertyCount] = {
    {u"Host", u""},        {u"Server", u"ZehpcuWH87"},
    {u"User", u"Rerar"},   {u"Password", u"Rerar"},
    {u"Database", u""},    {u"Scenario", u""},
    {u"Meta", u""},        {u"MetaVersion", u""},
    {u"Language", u"ENU"}, {u"BufferingMode", u"ByRecord"},
    {u"Logging", u"None"},
};

constexpr LONG kFirstDescription = 7011;

// Classes whose flags have this bit set are hidden from the framework, and
// so are those whose names begin with "_".
constexpr LONG kHiddenClassFlag = 4;
// The passes that raise the classes' levels stop here, settled or not.
constexpr int kLevelPasses = 19;

// One server handle that connections share, with the number of open
// connections that use it.
struct VantServer {
    NXSERVER_HDLS* handle = nullptr;
    int count = 0;
};

// By the value of Server, "@" and the value of Host, letter case aside.
std::map<ZTXString, VantServer, ZTXNoCase>& SharedServers() {
    static std::map<ZTXString, VantServer, ZTXNoCase> servers;
    return servers;
}

// Gives back one connection's use of `server`; the last use disconnects it
// when `disconnect` is set.
void ReleaseServer(NXSERVER_HDLS* server, bool disconnect) {
    auto& servers = SharedServers();
    auto entry = std::find_if(servers.begin(), servers.end(), [server](const auto& candidate) {
        return candidate.second.handle == server;
    });
    if (entry == servers.end()) {
        return;
    }
    if (--entry->second.count <= 0) {
        if (disconnect) {
            NXDisconnectServer(server);
        }
        servers.erase(entry);
    }
}

// One connection's use of a server while its session is being opened:
// given back when the opening ends, by a return or an exception, before the
// session holds the server.
class ServerClaim {
  public:
    explicit ServerClaim(NXSERVER_HDLS* server) : server_(server) {}
    ~ServerClaim() {
        if (server_ != nullptr) {
            ReleaseServer(server_, true);
        }
    }
    ServerClaim(const ServerClaim&) = delete;
    ServerClaim& operator=(const ServerClaim&) = delete;

    // The session holds the server from now on.
    void Keep() { server_ = nullptr; }

  private:
    NXSERVER_HDLS* server_;
};

ZTXString SessionText(const NXChar* text) {
    return text != nullptr ? ZTXString(text) : ZTXString();
}

// A failure that the client API gives no code for still reaches the
// framework as a failure: "Undefined error." in place of success.
int FailureCode(int code) {
    return code != 0 ? code : -2;
}

// The broken connections that CallbackFct heard of: their number in the
// process, which orders them, and the last one heard on each thread (the
// client API calls the callback on the thread whose call met the broken
// connection) and reported to each session's callback (FailureWatch).  The
// statuses are kept outside the threads, whose own storage would keep the
// library from unloading.
std::atomic<unsigned> commFailures{0};
thread_local unsigned lastOnThread = 0;

struct HeardFailure {
    unsigned number = 0;
    ZTXStatus status;
};

std::mutex heardLock;

std::map<std::thread::id, ZTXStatus>& FailuresByThread() {
    static std::map<std::thread::id, ZTXStatus> failures;
    return failures;
}

std::map<const VantConnection*, HeardFailure>& FailuresBySession() {
    static std::map<const VantConnection*, HeardFailure> failures;
    return failures;
}

// Events that mean the connection broke or was refused.  Of the server's
// notifications only these: 105, 114, and 101 with fewer than three
// arguments.
bool IsConnectionFailure(const NXEvent& event) {
    switch (event.type) {
        case NXEV_NOTIFICATION:
            return event.nativeNumber == 105 || event.nativeNumber == 114 ||
                   (event.nativeNumber == 101 && event.argCount < 3);
        case NXEV_NOTIFICATION_110:
        case NXEV_NOTIFICATION_111:
            return false;
        default:
            return true;
    }
}

// A COM call that failed is told by its result (Win32 and other results on
// the COM road), whose system text says what the event's own text, the
// result's number, does not: a store file that another process keeps, for
// one.  The SQL road's errors are told by positive codes of the server and
// the client.
bool IsFailedComResult(const NXEvent& event) {
    return (event.type == NXEV_ERROR || event.type == NXEV_COM_CALL_FAILED) &&
           event.nativeNumber < 0;
}

// The SQL client's error for a server that let the time limit of a request
// pass without an answer.
constexpr int kClientTimedOut = 6213;

// The adapter's message for a connection's failure: one that timed out is
// told apart from one that was lost or refused, since the user then looks
// at a slow or stalled server, or at the Timeout option, and not at the
// network.
LONG FailureMessage(const NXEvent& event) {
    return event.type == NXEV_ERROR && event.nativeNumber == kClientTimedOut ? 7045 : 7004;
}

// The daemon's port of a connect over SQL that names none.
constexpr int kDefaultDaemonPort = 4521;

bool AsksForCom(const ZTXString& name) {
    return name.size() >= 4 && ZTXNoCase::IsEqual(name.substr(0, 4), u"com:");
}

// A Host or Server value without the "com:" that asks for the COM road and
// without the options after the first ";".
ZTXString NameOf(const ZTXString& value) {
    const ZTXString name = value.substr(0, value.find(u';'));
    return AsksForCom(name) ? name.substr(4) : name;
}

// The results of a COM road that found no server to connect to: no machine
// of that name, no class registered for it, or a class whose library is
// not there.
bool FoundNoComServer(INT result) {
    return result == static_cast<INT>(RPC_E_UNKNOWN_MACHINE) ||
           result == static_cast<INT>(REGDB_E_CLASSNOTREG) ||
           result == static_cast<INT>(CO_E_DLLNOTFOUND);
}

// Why the COM road failed a connect, from the failure heard meanwhile: in
// words where the result says that no server was found, else the failed
// call's own text.  The COM classes of this process are those of the
// registry file that the environment names.
ZTXString ComRoadReason(const ZTXStatus& heard, const ZTXString& host, const ZTXString& server) {
    const ZTXData* argument = heard.GetContext(u"Argument 0");
    const ZTXData* native = heard.GetContext(u"Native Number");
    const ZTXString call = argument != nullptr ? argument->AsString() : heard.GetVal(0).text;
    const INT result = native != nullptr ? native->AsInteger(0) : 0;
    const ZTXString system(com::SystemMessage(result));
    if (result == static_cast<INT>(RPC_E_UNKNOWN_MACHINE)) {
        return u"no machine named \"" + NameOf(host) + u"\" serves the server's COM interfaces (" +
               call + u")";
    }
    if (result == static_cast<INT>(REGDB_E_CLASSNOTREG)) {
        const ZTXString reason = u"no COM class serves the server \"" + NameOf(server) + u"\" (" +
                                 system + u", " + call + u")";
        const char* file = std::getenv(com::kRegistryFileVariable);
        if (file != nullptr && *file != '\0') {
            return reason;
        }
        const std::string_view variable = com::kRegistryFileVariable;
        return reason + u"; no registry file is named to register one (" +
               ZTXString(variable.begin(), variable.end()) + u" is not set)";
    }
    if (result == static_cast<INT>(CO_E_DLLNOTFOUND)) {
        return u"the library that the registry file names for the server's COM class cannot be "
               u"loaded (" +
               system + u", " + call + u")";
    }
    return call;
}

ZTXString Trimmed(const ZTXString& text) {
    const std::size_t first = text.find_first_not_of(u' ');
    return first == ZTXString::npos ? ZTXString()
                                    : text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

// The daemon's port that a host name asks for: its option Port (after the
// first ";"), 4521 when it names none or 0; -1 when Port holds no port
// number, which the connect's own message then names.
int DaemonPortOf(const ZTXString& hostName) {
    std::size_t start = hostName.find(u';');
    while (start != ZTXString::npos) {
        const std::size_t end = hostName.find(u';', start + 1);
        const ZTXString option = hostName.substr(start + 1, end - start - 1);
        start = end;
        const std::size_t equals = option.find(u'=');
        if (!ZTXNoCase::IsEqual(Trimmed(option.substr(0, equals)), u"Port")) {
            continue;
        }
        const ZTXString value =
            equals == ZTXString::npos ? u"" : Trimmed(option.substr(equals + 1));
        if (value.empty() || value.size() > 5 ||
            value.find_first_not_of(u"0123456789") != ZTXString::npos) {
            return -1;
        }
        const int port = std::stoi(std::string(value.begin(), value.end()));
        return port == 0 ? kDefaultDaemonPort : port <= 65535 ? port : -1;
    }
    return kDefaultDaemonPort;
}

ZTXString NamesOf(const std::vector<const VantClass*>& classes) {
    ZTXString names;
    for (const VantClass* cls : classes) {
        names += (names.empty() ? u"" : u", ") + cls->GetName();
    }
    return names;
}

}  // namespace

VantConnection::VantConnection(ZTXAdapter& adapter, const ZTXString& name,
                               const ZTXCollection<ZTXProperty>& properties)
    : ZTXConnection(adapter, name, properties), opened_(this) {
    const FailureWatch watch(this);
    ZTXStatus status;
    try {
        status = Open();
        if (status.IsSuccess()) {
            InitializeAllClasses();
            // A connection that broke, or memory that ran out, while the
            // session read its catalogue or the connection its classes would
            // otherwise open with some of them or none, as if the server had
            // no more.
            status = watch.Failure();
        }
    } catch (const std::bad_alloc&) {
        // A throwing constructor would leave the session open for ever.
        status = VantOutOfMemory(kConnectionSource, __LINE__);
    }
    if (status.IsError()) {
        ZTXAdapter::gAddError(status);
        vClose();
    }
}

VantConnection::~VantConnection() {
    vClose();
    std::lock_guard<std::mutex> guard(heardLock);
    FailuresBySession().erase(this);
}

ZTXString VantConnection::GetProperty(Property property, PropertyInfo info) {
    if (property < 0 || property >= kPropertyCount) {
        return ZTXString();
    }
    switch (info) {
        case kName:
            return kProperties[property].name;
        case kDefault:
            return kProperties[property].defaultText;
        case kDescription:
            return VantAdapter::GetMessage(kFirstDescription + property);
    }
    return ZTXString();
}

ZTXString VantConnection::GetPropertyText(Property property) const {
    const ZTXProperty* found = GetConnectionProperties().GetP(GetProperty(property, kName));
    return found != nullptr ? found->Value().AsString() : ZTXString();
}

void VantConnection::CallbackFct(NXEvent* event, UserWord userData) {
    if (event == nullptr || !IsConnectionFailure(*event)) {
        return;
    }
    ZTXStatus status =
        ZTXFatalStr(kConnectionSource, __LINE__, VantAdapter::GetMessage(FailureMessage(*event)));
    status.SetContext(u"Event Number", ZTXData(static_cast<int>(event->type)));
    status.SetContext(u"Native Number", ZTXData(event->nativeNumber));
    status.SetContext(u"Owner ID", ZTXData(event->ownerId));
    if (IsFailedComResult(*event)) {
        status.SetContext(u"ErrorMessage",
                          ZTXData(std::u16string_view(com::SystemMessage(event->nativeNumber))));
    }
    for (INT i = 0; event->args != nullptr && i < event->argCount; ++i) {
        const RecordField& argument = event->args[i];
        if (argument.type == NXFT_STRING) {
            status.SetContext(u"Argument " + ZTXMessageArgument(i),
                              ZTXData(argument.value.text, ZTX::kCopy));
        }
    }
    // The client API's entry points catch what is thrown here and answer
    // their failure values; the watches see the status all the same.
    const unsigned number = commFailures.fetch_add(1) + 1;
    auto* connection = reinterpret_cast<VantConnection*>(userData);
    {
        std::lock_guard<std::mutex> guard(heardLock);
        FailuresByThread()[std::this_thread::get_id()] = status;
        if (connection != nullptr) {
            FailuresBySession()[connection] = {number, status};
        }
    }
    lastOnThread = number;
    if (connection != nullptr) {
        throw ZTXCommFailureException(ZTXAdapter::gGetInstance(ZTXVantAdapterName), connection,
                                      status);
    }
}

VantConnection::FailureWatch::FailureWatch(const VantConnection* connection)
    : connection_(connection),
      commStart_(commFailures.load()),
      allocationStart_(ZTXAllocationFailures()) {}

ZTXStatus VantConnection::FailureWatch::CommunicationFailure() const {
    std::lock_guard<std::mutex> guard(heardLock);
    if (lastOnThread > commStart_) {
        return FailuresByThread()[std::this_thread::get_id()];
    }
    if (connection_ != nullptr) {
        const auto heard = FailuresBySession().find(connection_);
        if (heard != FailuresBySession().end() && heard->second.number > commStart_) {
            return heard->second.status;
        }
    }
    return ZTXStatus();
}

ZTXStatus VantConnection::FailureWatch::Failure() const {
    if (ZTXStatus lost = CommunicationFailure(); lost.IsError()) {
        return lost;
    }
    if (ZTXLastAllocationFailure() > allocationStart_) {
        return VantOutOfMemory(kConnectionSource, __LINE__);
    }
    return ZTXStatus();
}

void VantConnection::UpdateProperties() {
    const ZTXString logging = GetPropertyText(kLogging);
    if (logging == u"All") {
        logging_ = 1;
    } else if (logging == u"None") {
        logging_ = 0;
    }
    const ZTXString mode = GetPropertyText(kBufferingMode);
    bufferingMode_ = mode == u"Direct" ? kDirect : mode == u"ByRecord" ? kByRecord : kBatch;
}

void VantConnection::WriteBack(Property property, const NXChar* text) {
    SetConnectionProperty(GetProperty(property, kName), ZTXData(text, ZTX::kCopy));
}

void VantConnection::KeepServersLanguage(NXSERVER_HDLS* server, const ZTXString& refused) {
    const NXChar* told = NXGetSessionLanguage(session_);
    // A change lost with the connection was not refused: the broken
    // connection is what the framework hears of, from the steps after.
    if (CommunicationFailure().IsError()) {
        WriteBack(kLanguage, told);
        return;
    }
    ZTXString held = told != nullptr ? told : u"";
    // The COM road knows a session's language only once it changed it;
    // until then the session speaks the language of its database, which a
    // database opened by its name tells.
    const NXChar* database = NXGetSessionDatabaseName(session_);
    if (held.empty() && database != nullptr && *database != u'\0') {
        const NXChar* spoken = NXGetDBLanguage(server, database);
        held = spoken != nullptr ? spoken : u"";
    }
    WriteBack(kLanguage, held.c_str());
    // A session that speaks the language asked for lost nothing by the
    // refusal.
    if (held == refused) {
        return;
    }
    ZTXAdapter::gAddError(
        held.empty()
            ? VantAdapter::MessageStatus(ZTX::kWarning, kConnectionSource, __LINE__, 7009, refused)
            : VantAdapter::MessageStatus(ZTX::kWarning, kConnectionSource, __LINE__, 7005, refused,
                                         held));
}

ZTXStatus VantConnection::Open() {
    if (vIsValid()) {
        return ZTXError(kConnectionSource, __LINE__, 3072);
    }
    UpdateProperties();

    const ZTXString host = GetPropertyText(kHost);
    const ZTXString serverName = GetPropertyText(kServer);
    auto& servers = SharedServers();
    // The last connection to close took the process-wide registration that
    // the adapter made; the next first one makes it again, or the events of
    // its broken connection would reach nobody.
    if (servers.empty()) {
        NXRegisterEventCallback(nullptr, CallbackFct, 0);
    }
    auto [entry, added] = servers.try_emplace(serverName + u"@" + host);
    if (added || entry->second.handle == nullptr) {
        entry->second.handle = NXConnectServer(host.c_str(), serverName.c_str());
        if (entry->second.handle == nullptr) {
            const int code = NXGetLastConnectError();
            servers.erase(entry);
            return ConnectFailure(host, serverName, FailureCode(code), __LINE__);
        }
    }
    NXSERVER_HDLS* server = entry->second.handle;
    ++entry->second.count;
    ServerClaim claim(server);

    UINT metaCount = 0;
    NXMETA_HDLS** metas = NXGetAvailableMetas(server, &metaCount);
    if (metas == nullptr || metaCount == 0) {
        // A broken connection answers as a server without metas would.
        const ZTXStatus lost = CommunicationFailure();
        return lost.IsError() ? lost
                              : VantAdapter::MessageStatus(ZTX::kError, kConnectionSource, __LINE__,
                                                           7002, serverName, host);
    }
    NXMETA_HDLS* meta = metas[0];
    WriteBack(kMeta, NXGetMetaName(meta));
    WriteBack(kMetaVersion, NXGetMetaVersion(meta));
    WriteBack(kBufferingMode, u"Batch");

    session_ = NXCreateSession(
        server, GetPropertyText(kUser).c_str(), GetPropertyText(kPassword).c_str(),
        GetPropertyText(kDatabase).c_str(), meta, GetPropertyText(kScenario).c_str());
    if (session_ == nullptr) {
        // The text of the code is asked while the server that reported it
        // is still connected.
        return VantAdapter::AnalyseError(*this, kConnectionSource, __LINE__,
                                         FailureCode(NXGetLastSessionError()), 3034);
    }
    claim.Keep();
    const ZTXString language = GetPropertyText(kLanguage);
    const bool languageTaken = NXChangeSessionLanguage(session_, language.c_str()) != 0;
    rootTrn_ = NXGetRootTrn(session_);
    WriteBack(kDatabase, NXGetSessionDatabaseName(session_));
    WriteBack(kScenario, NXGetTransactionName(rootTrn_));
    if (languageTaken) {
        WriteBack(kLanguage, NXGetSessionLanguage(session_));
    } else {
        KeepServersLanguage(server, language);
    }

    if (NXGetMiddlewareInUse() == NXMW_COM) {
        // The COM middleware opens what later statements of the session
        // need on the first statement prepared; this one is never run.
        if (NXTRNHDL_HDLS* trn = NXStartTransaction(rootTrn_, 0x40000000, nullptr)) {
            if (NXSQLSTMTHDL_HDLS* statement = NXSQLPrepare(trn, u"###thbazz atutywx 7###")) {
                NXSQLReleaseStmt(statement);
            }
            NXReleaseTransaction(trn);
        }
    }

    NXRegisterEventCallback(session_, CallbackFct, reinterpret_cast<UserWord>(this));
    return ZTXStatus();
}

ZTXStatus VantConnection::ConnectFailure(const ZTXString& host, const ZTXString& server, int code,
                                         unsigned line) const {
    ZTXStatus status = VantAdapter::ClientError(*this, kConnectionSource, line, code, 3034);
    const ZTXStatus heard = CommunicationFailure();
    // A connect that failed on the SQL road leaves the client API there; an
    // event of the COM road heard meanwhile then comes from its fallback,
    // tried since no server was open.
    const bool overSql =
        !AsksForCom(host) && !AsksForCom(server) && NXGetMiddlewareInUse() == NXMW_SQL;
    if (!overSql) {
        // A COM road that found no server has no connection that failed:
        // the client API's code ("Invalid Host or COM server name.") leads,
        // and the line after it says why.
        const ZTXData* native = heard.GetContext(u"Native Number");
        if (heard.IsError() && native != nullptr && FoundNoComServer(native->AsInteger(0))) {
            return status.Add(VantAdapter::MessageStatus(ZTX::kError, kConnectionSource, line, 7082,
                                                         ComRoadReason(heard, host, server)));
        }
        return VantAdapter::WithCause(status, heard);
    }
    status.SetContext(u"Host", ZTXData(host.substr(0, host.find(u';')).c_str(), ZTX::kCopy));
    if (const int port = DaemonPortOf(host); port > 0) {
        status.SetContext(u"Port", ZTXData(port));
    }
    if (heard.IsSuccess()) {
        return status;
    }
    return status.Add(VantAdapter::MessageStatus(ZTX::kError, kConnectionSource, line, 7080,
                                                 ComRoadReason(heard, host, server)));
}

ZTXStatus VantConnection::vClose() {
    return VantStatusOf(kConnectionSource, __LINE__, [&]() -> ZTXStatus {
        // Objects that refer to one another in a ring would otherwise hold
        // each other, and their classes, for ever.
        objects_.DropAll();
        if (!vIsValid()) {
            return ZTXError(kConnectionSource, __LINE__, 3006);
        }
        // No service call may be inside the client API when the session goes.
        serviceCalls_.Close();
        valueLists_.clear();
        nnClassInfo_.clear();
        NXRegisterEventCallback(session_, nullptr, 0);
        NXReleaseTransaction(rootTrn_);
        rootTrn_ = nullptr;
        NXSERVER_HDLS* server = NXGetSessionServer(session_);
        NXReleaseSession(session_);
        session_ = nullptr;
        ReleaseServer(server, true);
        if (SharedServers().empty()) {
            NXRegisterEventCallback(nullptr, nullptr, 0);
        }
        return ZTXStatus();
    });
}

ZTXClass* VantConnection::vNewClass(const ZTXString& name) {
    return VantResultOr<ZTXClass*>(nullptr, kConnectionSource, __LINE__, [&]() -> ZTXClass* {
        if (!vIsValid()) {
            ZTXAdapter::gAddError(ZTXError(kConnectionSource, __LINE__, 3018));
            return nullptr;
        }
        auto* cls = new (std::nothrow) VantClass(*this, name);
        if (cls == nullptr) {
            ZTXAdapter::gAddError(
                VantAdapter::MessageStatus(ZTX::kError, kConnectionSource, __LINE__, 7031, name));
            return nullptr;
        }
        cls->InitializeFields();
        if (!cls->vIsValid()) {
            delete cls;
            ZTXAdapter::gAddError(
                VantAdapter::MessageStatus(ZTX::kError, kConnectionSource, __LINE__, 7030, name));
            return nullptr;
        }
        return cls;
    });
}

ZTXStatus VantConnection::vListService(std::vector<ZTXString>& names) const {
    return VantStatusOf(kConnectionSource, __LINE__, [&]() -> ZTXStatus {
        if (!vIsValid()) {
            return ZTXError(kConnectionSource, __LINE__, 3018);
        }
        UINT count = 0;
        const FailureWatch watch(this);
        const NXChar** services = NXGetAvailableServices(NXGetSessionServer(session_),
                                                         NXGetSessionMeta(session_), &count, 0);
        for (UINT i = 0; services != nullptr && i < count; ++i) {
            names.push_back(SessionText(services[i]));
        }
        // A broken connection answers as a server without services would.
        return watch.Failure();
    });
}

ZTXConnection::Transaction* VantConnection::vNewTransaction(ZTXTransaction* transaction) {
    return VantResultOr<Transaction*>(nullptr, kConnectionSource, __LINE__, [&]() -> Transaction* {
        std::unique_ptr<VantTransaction> made(new (std::nothrow)
                                                  VantTransaction(*this, transaction));
        if (made != nullptr && made->GetTrnHandle() == nullptr) {
            made.reset();
        }
        UpdateProperties();
        return made.release();
    });
}

VantTransaction* VantConnection::CurrentVantTransactionP() const {
    return dynamic_cast<VantTransaction*>(CurrentTransactionP());
}

KCSmartPtr<ZTXService> VantConnection::vCreateServiceInstance(const ZTXString& name) {
    return VantResultOr<KCSmartPtr<ZTXService>>(
        KCSmartPtr<ZTXService>(), kConnectionSource, __LINE__, [&]() -> KCSmartPtr<ZTXService> {
            if (!vIsValid()) {
                ZTXAdapter::gAddError(ZTXError(kConnectionSource, __LINE__, 3018));
                return nullptr;
            }
            const KCSmartPtr<VantService> service(new (std::nothrow) VantService(name, *this));
            if (service == nullptr) {
                ZTXAdapter::gAddError(ZTXError(kConnectionSource, __LINE__, 3033));
                return nullptr;
            }
            if (!service->HasInstance()) {
                ZTXAdapter::gAddError(UnknownService(name));
                return nullptr;
            }
            return KCSmartPtr<ZTXService>(service);
        });
}

ZTXStatus VantConnection::vGetServiceInfo(const ZTXString& name, bool& asynchronous,
                                          ZTXCollection<ZTXParameter>& parameters) const {
    return VantStatusOf(kConnectionSource, __LINE__, [&]() -> ZTXStatus {
        if (!vIsValid()) {
            return ZTXError(kConnectionSource, __LINE__, 3018);
        }
        const FailureWatch watch(this);
        // The service holds a reference on the connection while it lives.
        const KCSmartPtr<VantService> service(
            new (std::nothrow) VantService(name, const_cast<VantConnection&>(*this)));
        if (service == nullptr) {
            return ZTXError(kConnectionSource, __LINE__, 3033);
        }
        if (!service->HasInstance()) {
            // Told by name rather than as a service that cannot be run.
            return UnknownService(name);
        }
        asynchronous = !service->IsBlocking();
        const ZTXStatus described = service->GetParamInfo(parameters);
        // A broken connection describes the service as one without arguments.
        const ZTXStatus lost = watch.Failure();
        return lost.IsError() ? lost : described;
    });
}

ZTXStatus VantConnection::UnknownService(const ZTXString& name) const {
    // A broken connection finds no service either.
    const ZTXStatus lost = CommunicationFailure();
    return lost.IsError()
               ? lost
               : VantAdapter::MessageStatus(ZTX::kError, kConnectionSource, __LINE__, 7003, name);
}

ZTXDelta* VantConnection::vGetDelta(const ZTXCollection<ZTXProperty>& properties, DeltaContext) {
    return VantResultOr<ZTXDelta*>(nullptr, kConnectionSource, __LINE__, [&]() -> ZTXDelta* {
        // Given whatever Initialize says: the delta keeps its status, which the
        // class iterators over it report.
        auto* delta = new (std::nothrow) VantDelta(*this, properties);
        if (delta == nullptr) {
            ZTXAdapter::gAddError(ZTXError(kConnectionSource, __LINE__, 3105));
            return nullptr;
        }
        delta->Initialize();
        return delta;
    });
}

NXTRNHDL_HDLS* VantConnection::GetReadTrnHandle() const {
    if (CurrentTransactionP() == nullptr) {
        return rootTrn_;
    }
    const VantTransaction* current = CurrentVantTransactionP();
    return current != nullptr ? current->GetTrnHandle() : nullptr;
}

NXTRNHDL_HDLS* VantConnection::GetCurrentTrnHandle() const {
    const VantTransaction* current = CurrentVantTransactionP();
    return current != nullptr ? current->GetTrnHandle() : nullptr;
}

const ZTXValueList& VantConnection::GetValueList(int id) const {
    auto cached = valueLists_.find(id);
    if (cached != valueLists_.end()) {
        return cached->second;
    }
    ZTXValueList list;
    UINT count = 0;
    const int* values = NXGetValueList(session_, id, &count);
    for (UINT i = 0; values != nullptr && i < count; ++i) {
        list[SessionText(NXGetValueListText(session_, id, values[i]))] = values[i];
    }
    return valueLists_.emplace(id, std::move(list)).first->second;
}

void VantConnection::InitializeAllClasses() {
    UINT count = 0;
    const NXChar** tableNames = NXGetTableNames(session_, &count);
    // Copied at once: the client library reuses the memory of its results.
    std::vector<ZTXString> names;
    for (UINT i = 0; tableNames != nullptr && i < count; ++i) {
        names.push_back(SessionText(tableNames[i]));
    }

    std::vector<VantClass*> classes;
    for (const ZTXString& name : names) {
        if ((NXGetClassFlags(session_, name.c_str()) & kHiddenClassFlag) != 0 ||
            name.starts_with(u"_")) {
            continue;
        }
        auto* cls = new (std::nothrow) VantClass(*this, name);
        if (cls == nullptr) {
            ZTXAdapter::gAddError(
                VantAdapter::MessageStatus(ZTX::kError, kConnectionSource, __LINE__, 7031, name));
            continue;
        }
        const ZTXStatus listed = AddClass(cls);
        if (!listed.IsSuccess()) {
            delete cls;
            ZTXAdapter::gAddError(listed);
            continue;
        }
        classes.push_back(cls);
    }
    // Every class is listed before any is read, so that each finds its base
    // whatever the order of the names.
    for (VantClass* cls : classes) {
        ZTXAdapter::gAddError(cls->InitializeFields());
    }
    // A connection that broke while the catalogue was read left classes
    // without some of their fields and keys.  What the checks below would
    // say of those (no key to lead to, no field for a link) would give the
    // user a wrong cause; the connection fails with its own.
    if (CommunicationFailure().IsError()) {
        return;
    }
    for (VantClass* cls : classes) {
        ZTXAdapter::gAddError(cls->InitializeForeignKeys());
    }
    AdjustLevels(classes);
    AddNNClasses(classes);
}

void VantConnection::AdjustLevels(const std::vector<VantClass*>& classes) {
    std::vector<const VantClass*> changed;
    for (int pass = 0; pass < kLevelPasses; ++pass) {
        changed.clear();
        for (VantClass* cls : classes) {
            if (cls->vGetType() != ZTX::kLinkClass && cls->AdjustLevel()) {
                changed.push_back(cls);
            }
        }
        if (changed.empty()) {
            return;
        }
    }
    ZTXAdapter::gAddError(VantAdapter::MessageStatus(ZTX::kWarning, kConnectionSource, __LINE__,
                                                     7029, NamesOf(changed), kLevelPasses));
}

void VantConnection::AddNNClasses(const std::vector<VantClass*>& classes) {
    std::set<ZTXString, ZTXNoCase> unmade;
    for (VantClass* cls : classes) {
        for (unsigned i = 0; i < cls->GetNbVantAttribute(); ++i) {
            const FieldInfo& field = cls->GetVantAttribute(i)->GetFieldInfo();
            const ZTXString linkName = SessionText(field.linkName);
            if (field.type != NXFT_LINK || field.nnLink == 0 || linkName.empty() ||
                GetClassP(linkName, true) != nullptr || unmade.contains(linkName)) {
                continue;
            }
            auto* link = new (std::nothrow) VantClass(*this, linkName);
            if (link == nullptr) {
                ZTXAdapter::gAddError(VantAdapter::MessageStatus(ZTX::kError, kConnectionSource,
                                                                 __LINE__, 7031, linkName));
                continue;
            }
            ZTXStatus status = link->InitNNClass(field);
            if (status.IsSuccess()) {
                status = AddClass(link);
            }
            if (!status.IsSuccess()) {
                // Each link is reported once, however many classes have it.
                delete link;
                unmade.insert(linkName);
                ZTXAdapter::gAddError(status);
            }
        }
    }
}
