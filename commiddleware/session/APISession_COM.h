// The session proxy: a session whose operations are calls of the server's
// session interfaces.
#ifndef COMMIDDLEWARE_SESSION_APISESSION_COM_H_
#define COMMIDDLEWARE_SESSION_APISESSION_COM_H_

#include "records/VSRecords.h"
#include "session/APISession.h"

class APISession_COM : public APISession {
  public:
    APISession_COM(NXSERVER_HDLS* server, const KCString& database, NXMETA_HDLS* meta);

    // Turns a session event of the server into the API's event and
    // dispatches it (DispatchEvent).  Event 110 becomes type 5 with one int
    // argument, its first argument read as a decimal number (0 when it has
    // none); any other code becomes type 3 with its arguments as strings.
    virtual void OnEvent(const VS_SessionEvent& event);
};

#endif  // COMMIDDLEWARE_SESSION_APISESSION_COM_H_
