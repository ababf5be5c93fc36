// RawClient: a test's hand-made client of the stand-in, speaking frames
// field by field, so that the stand-in is checked against the protocol
// rather than against the SQL client it serves.
#ifndef TOOLS_VANTREL_STANDIN_TESTS_RAWCLIENT_H_
#define TOOLS_VANTREL_STANDIN_TESTS_RAWCLIENT_H_

#include <optional>
#include <string>
#include <vector>

#include "KCFormatContext.h"
#include "KCSocket.h"
#include "KCString.h"
#include "SQLSocketBuffer.h"
#include "SQLValue.h"
#include "SQLWire.h"
#include "StandinTypes.h"
#include "WinTypes.h"

namespace standin_test {

// Reached only when a test fails, so it can be generous: statements of
// hundreds of kilobytes take seconds under the sanitizers on a loaded machine.
inline constexpr LONG kPatience = 20000;

// A notification as a test reads it.
struct ReadNotification {
    std::optional<ULONG> number;
    LONG id = 0;
    std::vector<SQLValue> values;
};

// The 2-byte answer of a daemon lookup, or nullopt when the daemon closed
// the connection without one.
std::optional<WORD> LookUp(WORD daemonPort, const std::u16string& name);

class RawClient {
  public:
    explicit RawClient(int version) : version_(version) {}

    bool Connect(WORD port) {
        return socket_.Connect("127.0.0.1", port, kPatience) == KCSocket::kOk;
    }
    KCSocket& Socket() { return socket_; }
    int Version() const { return version_; }
    // In reconnect mode every request goes in an envelope and replies and
    // notifications carry numbers; requests are numbered on from
    // `lastNumber`, as a session goes on numbering across a reconnection.
    void SetReconnectMode(bool on, ULONG lastNumber = 0) {
        reconnectMode_ = on;
        requestNumber_ = lastNumber;
    }
    ULONG LastRequestNumber() const { return requestNumber_; }

    bool Send(const SQLSocketBuffer& request);
    // Sends `request` (with the envelope in reconnect mode) under the given
    // number instead of the next one.
    bool SendNumbered(const SQLSocketBuffer& request, ULONG number);
    bool Receive(SQLSocketBuffer& frame, LONG limitMs = kPatience);

    // Sends a request that expects a reply, gathers the notifications that
    // come first (from version 5, whose replies have the prefix), and gives
    // the reply positioned behind its prefix.  The reply's number (in reconnect mode) goes to
    // *replyNumber when given.
    bool Exchange(const SQLSocketBuffer& request, SQLSocketBuffer& reply,
                  std::vector<ReadNotification>* notifications = nullptr,
                  ULONG* replyNumber = nullptr);
    // Reads the frame that follows as a notification.
    bool ReceiveNotification(ReadNotification& notification, LONG limitMs = kPatience);

    // The greeting: the peer version answered.
    std::optional<int> Hello();
    // A logon: the error answered and the session id.
    struct LogonReply {
        standin::Error error;
        ULONG sessionId = 0;
        std::optional<KCFormatContext> formatContext;
        std::optional<ULONG> instanceId;
        std::optional<bool> reconnectAllowed;
    };
    std::optional<LogonReply> Logon(const std::u16string& user, const std::u16string& password,
                                    const std::u16string& database = u"Main");
    // Greeting and logon with the stand-in's defaults; the session id, or 0.
    ULONG Open(WORD launcherPort);

    // Prepares `text` (code 6): the statement id, its parameters' names and
    // kinds, the cursor id and the columns.
    struct Prepared {
        standin::Error error;
        ULONG statementId = 0;
        std::vector<standin::Column> params;
        ULONG cursorId = 0;
        std::vector<standin::Column> columns;
    };
    std::optional<Prepared> Prepare(ULONG sessionId, const std::u16string& text);

  private:
    int version_;
    KCSocket socket_;
    bool reconnectMode_ = false;
    ULONG requestNumber_ = 0;
};

// A request frame of the client's version holding its code.
class RequestFrame : public SQLSocketBuffer {
  public:
    RequestFrame(const RawClient& client, int code)
        : SQLSocketBuffer(1016, static_cast<ULONG>(client.Version())) {
        *this << code;
    }
};

// Field readers for replies.
standin::Error ReadError(SQLSocketBuffer& frame);
std::vector<standin::Column> ReadColumns(SQLSocketBuffer& frame);
std::vector<standin::Column> ReadParams(SQLSocketBuffer& frame);
// A fetch body: ok, error, rows of values without kind in the columns' kinds.
struct Window {
    bool ok = false;
    standin::Error error;
    std::vector<std::vector<SQLValue>> rows;
};
Window ReadWindow(SQLSocketBuffer& frame, const std::vector<standin::Column>& columns);

}  // namespace standin_test

#endif  // TOOLS_VANTREL_STANDIN_TESTS_RAWCLIENT_H_
