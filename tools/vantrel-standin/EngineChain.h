// EngineChain: the engines of one server asked in turn for each statement
// and custom message: the scripted engine's registrations first (unless the
// server answers from its object store alone), then the services the server
// runs, then the object store.
#ifndef TOOLS_VANTREL_STANDIN_ENGINECHAIN_H_
#define TOOLS_VANTREL_STANDIN_ENGINECHAIN_H_

#include <memory>

#include "KCString.h"
#include "ScriptedEngine.h"
#include "StatementEngine.h"
#include "WinTypes.h"

namespace standin {

class EngineChain {
  public:
    // `store` may be null: the scripted engine alone.  Without `useScripted`
    // the scripted engine's registrations are passed over.
    EngineChain(ScriptedEngine& scripted, StatementEngine& services,
                std::shared_ptr<StatementEngine> store, bool useScripted)
        : scripted_(scripted),
          services_(services),
          store_(std::move(store)),
          useScripted_(useScripted) {}

    std::shared_ptr<const Statement> Find(const KCString& text, const SessionInfo& session) const;
    StatementEngine::CustomHandler FindCustom(const KCString& name,
                                              const SessionInfo& session) const;
    // The store's answer; without a store every subscription is taken.
    Error Subscription(int type, const KCString& name, const SessionInfo& session) const;
    void SessionStarted(const SessionInfo& session) const;
    void SessionEnded(DWORD sessionId) const;

  private:
    ScriptedEngine& scripted_;
    StatementEngine& services_;
    const std::shared_ptr<StatementEngine> store_;
    const bool useScripted_;
};

}  // namespace standin

#endif  // TOOLS_VANTREL_STANDIN_ENGINECHAIN_H_
