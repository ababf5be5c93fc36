/*
 * Puts each question to the engines in a fixed order and returns the first answer found, so an
 * earlier engine hides a later one that knows the same text. The store comes last and may be
 * absent, so each use of it checks for null.
 */
#include "EngineChain.h"

namespace standin {

std::shared_ptr<const Statement> EngineChain::Find(const KCString& text,
                                                   const SessionInfo& session) const {
    if (useScripted_) {
        if (std::shared_ptr<const Statement> found = scripted_.Find(text, session)) {
            return found;
        }
    }
    if (std::shared_ptr<const Statement> found = services_.Find(text, session)) {
        return found;
    }
    return store_ ? store_->Find(text, session) : nullptr;
}

// Only the scripted engine and the store are asked here, not services_; an empty handler means
// that neither knows the name.
StatementEngine::CustomHandler EngineChain::FindCustom(const KCString& name,
                                                       const SessionInfo& session) const {
    if (useScripted_) {
        if (StatementEngine::CustomHandler found = scripted_.FindCustom(name, session)) {
            return found;
        }
    }
    return store_ ? store_->FindCustom(name, session) : StatementEngine::CustomHandler();
}

Error EngineChain::Subscription(int type, const KCString& name, const SessionInfo& session) const {
    return store_ ? store_->Subscription(type, name, session) : Error{};
}

// Session starts and ends are passed to the store alone.
void EngineChain::SessionStarted(const SessionInfo& session) const {
    if (store_) {
        store_->SessionStarted(session);
    }
}

void EngineChain::SessionEnded(DWORD sessionId) const {
    if (store_) {
        store_->SessionEnded(sessionId);
    }
}

}  // namespace standin
