// NXConnectServer and NXDisconnectServer: where the process chooses its
// middleware.  The first successful connect fixes the choice for as long as
// any server stays open; "com:" before the host or server name, or the option
// UseCOM, asks for COM; otherwise SQL is tried first and, while no server is
// open, a failed SQL connect falls back to COM.
#include <string>
#include <string_view>

#include "KCCriticalSection.h"
#include "NXCallLog.h"
#include "NXDispatch.h"
#include "NXMiddlewareRows.h"
#include "NXOptions.h"
#include "NXProfiling.h"
#include "NXStrArg.h"

namespace {

// Serialises the connects and the count of open servers; everything a
// connect does runs inside it, a disconnect only its reading and counting.
KCCriticalSection& ConnectServerCS() {
    static KCCriticalSection glbConnectServerCS;
    return glbConnectServerCS;
}

// Servers open through NXConnectServer; guarded by ConnectServerCS.
int glbNbSvrInstances = 0;

constexpr std::u16string_view kComPrefix = u"com:";

// Removes a leading "com:" (any letter case); true when there was one.
bool TakeComPrefix(KCString& name) {
    if (name.length() < kComPrefix.size() ||
        name.Left(kComPrefix.size()).Compare(kComPrefix, KCString::kNoCase) != 0) {
        return false;
    }
    name = name.Mid(kComPrefix.size());
    return true;
}

// A text as an API string in the form strings have at construction, for the
// length of one call.
class NXApiStringArg {
  public:
    explicit NXApiStringArg(const KCString& text)
        : wide_(glbIsWide.load(std::memory_order_acquire)) {
        if (wide_) {
            units_ = text.str();
        } else {
            bytes_ = text.AsUTF8();
        }
    }

    const NXChar* get() const {
        // A narrow API string travels in the same pointer type as a wide one.
        return wide_ ? units_.c_str() : reinterpret_cast<const NXChar*>(bytes_.c_str());
    }

  private:
    bool wide_;
    std::u16string units_;
    std::string bytes_;
};

// The host and server as the connect understands them.
struct ConnectTarget {
    KCString host;
    KCString server;
    // The SQL client's option string.
    KCString options;
    bool useCOM = false;
};

ConnectTarget ParseTarget(const NXChar* prmHostNameP, const NXChar* prmServerNameP) {
    ConnectTarget target{NXStrArg(prmHostNameP), NXStrArg(prmServerNameP), KCString(), glbUseCOM};
    // A host written as a network path's machine part.
    if (target.host.view().starts_with(u"\\\\")) {
        target.host = target.host.Mid(2);
    }
    std::size_t semicolon = target.host.Find(u";");
    if (semicolon != KCString::npos) {
        target.options = target.host.Mid(semicolon + 1);
        target.host = target.host.Left(semicolon);
    }
    // The SQL client must never reconnect on its own: a lost connection is
    // the caller's to handle.
    target.options += u";NoReconnect";
    if (TakeComPrefix(target.host)) {
        target.useCOM = true;
    }
    if (TakeComPrefix(target.server)) {
        target.useCOM = true;
    }
    // "&" is the local machine, which the SQL client reaches by an empty
    // host; the COM middleware reads "&" itself.
    if (!target.useCOM && target.host == u"&") {
        target.host = KCString();
    }
    return target;
}

bool UsingSQL() {
    return (glbImplIndex.load(std::memory_order_acquire) & 1) == 0;
}

NXSERVER_HDLS* ConnectSQL(const ConnectTarget& target) {
    NXLogCallScope scope("NXConnectServer[SQL]", [&](NXLogLine& line) {
        line.Item("hostName", NXLogQuoted{target.host.view()})
            .Item("serverName", NXLogQuoted{target.server.view()});
    });
    NXSERVER_HDLS* server = NXConnectServer_SQL(target.host, target.server, target.options);
    scope.Exit([&](NXLogLine& line) { line.Item("retH", server); });
    return server;
}

NXSERVER_HDLS* ConnectCOM(const ConnectTarget& target, const NXChar* prmHostNameP,
                          const NXChar* prmServerNameP) {
    NXLogCallScope scope("NXConnectServer[COM]", [&](NXLogLine& line) {
        line.Item("prmHostNameP", prmHostNameP).Item("prmServerNameP", prmServerNameP);
    });
    // While no server is open the attempt decides the middleware whose last
    // connect error the caller reads: after a fallback that fails too, the
    // SQL middleware's.
    if (glbNbSvrInstances == 0) {
        glbImplIndex.store(target.useCOM ? NXMW_COM : NXMW_SQL, std::memory_order_release);
    }
    NXApiStringArg host(target.host);
    NXApiStringArg server(target.server);
    NXSERVER_HDLS* handle =
        NX_STATE_FN(NX_COM_CONNECT_STATE, NXConnectServer_COM)(host.get(), server.get());
    scope.Exit([&](NXLogLine& line) { line.Item("retH", handle); });
    return handle;
}

NXSERVER_HDLS* Connect(const NXChar* prmHostNameP, const NXChar* prmServerNameP) {
    ConnectTarget target = ParseTarget(prmHostNameP, prmServerNameP);
    KCSemLock<KCCriticalSection> lock(ConnectServerCS());
    NXClearConnectError_SQL();

    const bool noneOpen = glbNbSvrInstances == 0;
    NXSERVER_HDLS* handle = nullptr;
    if (!target.useCOM && (noneOpen || UsingSQL())) {
        handle = ConnectSQL(target);
    }
    if (handle == nullptr && (noneOpen || !UsingSQL())) {
        handle = ConnectCOM(target, prmHostNameP, prmServerNameP);
        target.useCOM = handle != nullptr;
    }
    if (handle == nullptr) {
        return nullptr;
    }
    const int logging = NXCallLogOn() || NXProfilingOn() ? 2 : 0;
    glbImplIndex.store((target.useCOM ? NXMW_COM : NXMW_SQL) + logging, std::memory_order_release);
    ++glbNbSvrInstances;
    return handle;
}

int Disconnect(NXSERVER_HDLS* prmServerH) {
    bool sql = false;
    {
        // The server still counts as open meanwhile, so the middleware in
        // use stays the same.
        KCSemLock<KCCriticalSection> lock(ConnectServerCS());
        sql = UsingSQL();
    }
    // Outside the lock: the disconnect waits for the callbacks that run on
    // the server's sessions, and one of them may connect or disconnect.
    NXLogCallScope scope(sql ? "NXDisconnectServer[SQL]" : "NXDisconnectServer[COM]",
                         [&](NXLogLine& line) { line.Item("prmServerH", prmServerH); });
    const int result = sql ? NXDisconnectServer_SQL(prmServerH)
                           : NX_STATE_FN(NX_COM_CONNECT_STATE, NXDisconnectServer_COM)(prmServerH);
    scope.Exit([&](NXLogLine& line) { line.Item("ret", result); });
    // A refused disconnect leaves the server open, its handle and the name
    // the call log gives it.
    if (result == NXRC_COMMIT_IN_PROGRESS) {
        return result;
    }
    NXLogForgetHandle(NXHandleKind::Server, prmServerH);
    if (result == NXRC_OK) {
        KCSemLock<KCCriticalSection> lock(ConnectServerCS());
        if (--glbNbSvrInstances == 0 && NXProfilingOn()) {
            TermProfiling();
        }
    }
    return result;
}

}  // namespace

NXSERVER_HDLS* NXConnectServer(const NXChar* prmHostNameP, const NXChar* prmServerNameP) {
    try {
        return Connect(prmHostNameP, prmServerNameP);
    } catch (const NXEvent&) {
        // The COM middleware throws its error event to a caller who
        // registered no process-wide callback.
        throw;
    } catch (...) {
        // Only memory running out gets here.
        return nullptr;
    }
}

int NXDisconnectServer(NXSERVER_HDLS* prmServerH) {
    // No handle is no open server: answered at once, without a lock, a log
    // line or a change to the count.
    if (prmServerH == nullptr) {
        return NXRC_INVALID_HANDLE;
    }
    try {
        return Disconnect(prmServerH);
    } catch (...) {
        return NXRC_INVALID_HANDLE;
    }
}
