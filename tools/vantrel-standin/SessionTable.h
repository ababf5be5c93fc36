// SessionTable: the server's logged-on sessions by id, and the numbers of the
// objects they create.  Sessions are shared: a connection serves one, a test
// may notify it, and a held session outlives its connection until a client
// reconnects to it.
#ifndef TOOLS_VANTREL_STANDIN_SESSIONTABLE_H_
#define TOOLS_VANTREL_STANDIN_SESSIONTABLE_H_

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "KCString.h"
#include "ServerSession.h"
#include "WinTypes.h"

namespace standin {

class SessionTable {
  public:
    // `ended` hears of every session that ends, outside the table's lock.
    SessionTable(int version, std::function<void(DWORD)> ended)
        : version_(version), ended_(std::move(ended)) {}

    std::shared_ptr<ServerSession> Open(const KCString& user, const KCString& database,
                                        const KCString& host);
    void Close(DWORD id);
    void Clear();

    // Null when no session has the id.
    std::shared_ptr<ServerSession> Find(DWORD id) const;
    // Keeps the session under `name` for a later reconnection (an empty name
    // keeps nothing).
    void SetReconnectName(DWORD id, const KCString& name);
    // The session kept under a reconnect name, or null.
    std::shared_ptr<ServerSession> FindByReconnectName(const KCString& name) const;
    std::vector<DWORD> Ids() const;

    // A new number for a prepared statement, statement or cursor; unique in
    // the server and never 0.
    DWORD NewObjectId() { return nextObjectId_.fetch_add(1); }

  private:
    const int version_;
    const std::function<void(DWORD)> ended_;
    mutable std::mutex mutex_;
    std::map<DWORD, std::shared_ptr<ServerSession>> sessions_;
    std::map<KCString, DWORD, KCStringCompare<KCString::kExact>> reconnectNames_;
    DWORD nextSessionId_ = 1;
    std::atomic<DWORD> nextObjectId_{1};
};

}  // namespace standin

#endif  // TOOLS_VANTREL_STANDIN_SESSIONTABLE_H_
