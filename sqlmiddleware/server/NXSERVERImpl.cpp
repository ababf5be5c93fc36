#include "server/NXSERVERImpl.h"

#include <algorithm>

#include "KCHostName.h"
#include "KCInterlocked.h"
#include "SQLCLIConnMessages.h"
#include "SQLCommandLine.h"
#include "WinServices.h"
#include "session/NXSessionBase.h"

namespace {

LONG glbTrnNameCounter = 0;
LONG glbSQLTableNameCounter = 0;

}  // namespace

NXSERVERImpl::NXSERVERImpl(const KCSmartPtr<SQLSessionI>& connection, const KCString& host,
                           const KCString& server, const KCString& options)
    : NXAbstractImpl(kKind, nullptr),
      connection_(connection),
      host_(host),
      server_(server),
      options_(options),
      noCommitImplicitTrns_(SQLCommandLine(options).GetArg(KCString(u"NoCommitImplicitTrns"), 0) !=
                            0) {}

NXSERVERImpl::~NXSERVERImpl() {
    EndSessions();
    DeleteChildren();
}

void NXSERVERImpl::FinishPendingWork() {
    EndSessions();
}

void NXSERVERImpl::EndSessions() {
    // The sessions use the catalogue and the connection: they go first, and
    // outside the handle table's lock, which DeleteChildren holds through
    // each child's end.  A session's end waits for the callbacks that run
    // for it, and a callback may call the API, which looks handles up under
    // that lock.  A session whose release another thread has claimed goes
    // by that thread's hand.
    while (NXSessionBase* session = ClaimNextSession()) {
        DestroyClaimed(*session);
    }
}

NXSessionBase* NXSERVERImpl::ClaimNextSession() {
    KCSemLock<KCCriticalSection> lock(sessionsLock_);
    for (NXSessionBase* session : sessions_) {
        if (session->ClaimEnd()) {
            return session;
        }
    }
    return nullptr;
}

bool NXSERVERImpl::TakeOwnConnection() {
    if (KCInterlockedIncrement(&logonCount_) == 1) {
        return true;
    }
    KCInterlockedDecrement(&logonCount_);
    return false;
}

void NXSERVERImpl::GiveBackOwnConnection() {
    KCInterlockedDecrement(&logonCount_);
}

void NXSERVERImpl::AddSession(NXSessionBase* session) {
    KCSemLock<KCCriticalSection> lock(sessionsLock_);
    sessions_.push_back(session);
}

void NXSERVERImpl::RemoveSession(NXSessionBase* session) {
    KCSemLock<KCCriticalSection> lock(sessionsLock_);
    sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), session), sessions_.end());
}

std::vector<NXSessionBase*> NXSERVERImpl::Sessions() const {
    KCSemLock<KCCriticalSection> lock(sessionsLock_);
    return sessions_;
}

KCString NXSERVERImpl::GenerateTrnName() {
    const LONG number = KCInterlockedIncrement(&glbTrnNameCounter);
    return KCGetHostName() + KCString(u":") + KCString::FromUInt(GetCurrentProcessId()) +
           KCString(u":") + KCString::FromInt(number);
}

KCString NXSERVERImpl::GenerateSQLTableName() {
    const LONG number = KCInterlockedIncrement(&glbSQLTableNameCounter);
    return KCString(u"SQLTable_") + KCString::FromInt(number);
}

const KCSmartPtr<KCMessageSource>& NXSQLMessageSource() {
    // The connection messages are part of this library's own string table,
    // which is found through the address of this very function.
    static const KCSmartPtr<KCMessageSource> glbSQLMsgSourceSP = [] {
        HMODULE module = win::ModuleOf(reinterpret_cast<const void*>(&NXSQLMessageSource));
        win::RegisterStringTable(module, kSQLCLIConnMessages);
        return KCSmartPtr<KCMessageSource>(new RCStringTableMsgSource(module));
    }();
    return glbSQLMsgSourceSP;
}
