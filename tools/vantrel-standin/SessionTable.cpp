/*
 * Keeps the open sessions by id under one mutex, with a second map from reconnect names to ids.
 * Lookups hand out shared pointers, so a session taken out by Close or Clear lives on while
 * someone still holds it. Both report the ended ids only after releasing the mutex, so the
 * callback may use the table.
 */
#include "SessionTable.h"

namespace standin {

std::shared_ptr<ServerSession> SessionTable::Open(const KCString& user, const KCString& database,
                                                  const KCString& host) {
    std::lock_guard<std::mutex> guard(mutex_);
    const DWORD id = nextSessionId_++;
    auto session = std::make_shared<ServerSession>(id, version_, user, database, host);
    sessions_.emplace(id, session);
    return session;
}

void SessionTable::Close(DWORD id) {
    bool known = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Whether the erase found the id decides who reports the end: a second Close of the same
        // id stays silent.
        known = sessions_.erase(id) != 0;
        std::erase_if(reconnectNames_, [id](const auto& entry) { return entry.second == id; });
    }
    if (known && ended_) {
        ended_(id);
    }
}

void SessionTable::Clear() {
    std::map<DWORD, std::shared_ptr<ServerSession>> ending;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Swapping empties the table in one step, so a Close running alongside cannot report the
        // same session again.
        ending.swap(sessions_);
        reconnectNames_.clear();
    }
    if (ended_) {
        for (const auto& [id, session] : ending) {
            ended_(id);
        }
    }
}

std::shared_ptr<ServerSession> SessionTable::Find(DWORD id) const {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = sessions_.find(id);
    return found == sessions_.end() ? nullptr : found->second;
}

void SessionTable::SetReconnectName(DWORD id, const KCString& name) {
    std::lock_guard<std::mutex> guard(mutex_);
    // An unknown id is ignored. A name already in use moves to the new session.
    if (!name.empty() && sessions_.count(id) != 0) {
        reconnectNames_.insert_or_assign(name, id);
    }
}

std::shared_ptr<ServerSession> SessionTable::FindByReconnectName(const KCString& name) const {
    std::lock_guard<std::mutex> guard(mutex_);
    auto named = reconnectNames_.find(name);
    if (named == reconnectNames_.end()) {
        return nullptr;
    }
    auto found = sessions_.find(named->second);
    return found == sessions_.end() ? nullptr : found->second;
}

std::vector<DWORD> SessionTable::Ids() const {
    std::vector<DWORD> ids;
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& [id, session] : sessions_) {
        ids.push_back(id);
    }
    return ids;
}

}  // namespace standin
