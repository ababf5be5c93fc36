// NXSessionBase: what every session object of the SQL road is, as far as the
// handle table and event delivery are concerned: a handle of kind Session
// under its server, with its own event callback.
#ifndef SQLMIDDLEWARE_NXSESSIONBASE_H_
#define SQLMIDDLEWARE_NXSESSIONBASE_H_

#include "SQLClient.h"
#include "core/NXAbstractImpl.h"
#include "events/NXEventRegistration.h"

class NXSessionBase : public NXAbstractImpl {
  public:
    static constexpr NXHandleKind kKind = NXHandleKind::Session;

    // The session's own callback, empty at creation; its lock is the
    // session's callback lock.
    NXEventRegistration& EventRegistration() { return events_; }

    // Routes an error that an operation of this session met: no error and
    // warnings are dropped; a communication error goes to the session's
    // callback when it has one and the option CommErrorToSessionCallback is
    // on (called after the callback lock is left), otherwise to the
    // process-wide delivery; any other error reaches no callback.
    void DispatchEvent(const SQLErrorPtr& error);

  protected:
    explicit NXSessionBase(NXAbstractImpl* server) : NXAbstractImpl(kKind, server) {}

  private:
    NXEventRegistration events_;
};

#endif  // SQLMIDDLEWARE_NXSESSIONBASE_H_
