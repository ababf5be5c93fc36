#include "RawClient.h"

#include "KCContainers.h"
#include "SQLClient.h"
#include "StandinProtocol.h"

namespace standin_test {

using standin::Column;
using standin::Error;

std::optional<WORD> LookUp(WORD daemonPort, const std::u16string& name) {
    KCSocket socket;
    if (socket.Connect("127.0.0.1", daemonPort, kPatience) != KCSocket::kOk) {
        return std::nullopt;
    }
    std::string request;
    const ULONG units = static_cast<ULONG>(name.size());
    // The count is in UTF-16 units, not bytes, and goes out low byte first. A name of four units
    // gives the bytes 4 0 0 0 and then eight bytes of text, each unit again with its low byte
    // first.
    for (int i = 0; i < 4; ++i) {
        request += static_cast<char>(units >> (8 * i));
    }
    for (const char16_t unit : name) {
        request += static_cast<char>(unit & 0xFF);
        request += static_cast<char>(unit >> 8);
    }
    unsigned char answer[2] = {};
    if (socket.SendBytes(request.data(), request.size(), kPatience) != KCSocket::kOk ||
        socket.ReceiveBytes(answer, 2, kPatience) != KCSocket::kOk) {
        return std::nullopt;
    }
    // The port comes low byte first as well: the bytes 0x39 and 0x30 give 0x3039, which is 12345.
    return static_cast<WORD>(answer[0] | (answer[1] << 8));
}

// The next number is only proposed here; SendNumbered stores it, and does so in reconnect mode
// alone. Otherwise the counter stays where it was.
bool RawClient::Send(const SQLSocketBuffer& request) {
    return SendNumbered(request, requestNumber_ + 1);
}

bool RawClient::SendNumbered(const SQLSocketBuffer& request, ULONG number) {
    if (!reconnectMode_) {
        return socket_.SendFrame(request, kPatience) == KCSocket::kOk;
    }
    // The number is stored before the frame is sent, so a failed send uses it up too. After a
    // request sent as number 9, Send goes on with 10.
    requestNumber_ = number;
    SQLSocketBuffer envelope(request.Length(), static_cast<ULONG>(version_));
    // The envelope starts with the number and a zero field, and the payload of the request follows
    // them.
    envelope << number << ULONG{0};
    envelope.WritePayloadOf(request);
    return socket_.SendFrame(envelope, kPatience) == KCSocket::kOk;
}

bool RawClient::Receive(SQLSocketBuffer& frame, LONG limitMs) {
    return socket_.ReceiveFrame(frame, limitMs) == KCSocket::kOk;
}

namespace {

// Reads what follows the prefix flag: the number if there is one, the id, a count, and that many
// values which each bring their own kind.
bool ReadNotificationBody(SQLSocketBuffer& frame, bool numbered, ReadNotification& notification) {
    if (numbered) {
        ULONG number = 0;
        frame >> number;
        notification.number = number;
    }
    ULONG count = 0;
    frame >> notification.id >> count;
    // The loop also stops at the first failed read, so a damaged count cannot keep it appending
    // values for up to four billion rounds.
    for (ULONG i = 0; i < count && frame.ok(); ++i) {
        SQLValue value;
        UnstreamSQLValueWiKind(frame, value);
        notification.values.push_back(value);
    }
    return frame.ok();
}

}  // namespace

bool RawClient::Exchange(const SQLSocketBuffer& request, SQLSocketBuffer& reply,
                         std::vector<ReadNotification>* notifications, ULONG* replyNumber) {
    if (!Send(request)) {
        return false;
    }
    for (;;) {
        if (!Receive(reply)) {
            return false;
        }
        // Before version 5 a reply has no prefix, so the first frame is taken as the reply,
        // unread, and *replyNumber is left untouched.
        if (version_ < 5) {
            return true;
        }
        bool isNotification = false;
        reply >> isNotification;
        if (!isNotification) {
            // Outside reconnect mode no number is on the wire, and a caller who asks for it gets
            // 0.
            ULONG number = 0;
            if (reconnectMode_) {
                reply >> number;
            }
            if (replyNumber != nullptr) {
                *replyNumber = number;
            }
            return reply.ok();
        }
        ReadNotification notification;
        if (!ReadNotificationBody(reply, reconnectMode_, notification)) {
            return false;
        }
        // A notification is read in full even when the caller wants none, so a damaged one makes
        // the exchange fail either way.
        if (notifications != nullptr) {
            notifications->push_back(std::move(notification));
        }
    }
}

bool RawClient::ReceiveNotification(ReadNotification& notification, LONG limitMs) {
    SQLSocketBuffer frame(1016, static_cast<ULONG>(version_));
    bool isNotification = false;
    if (!Receive(frame, limitMs)) {
        return false;
    }
    frame >> isNotification;
    // If a reply arrives instead, the result is false and its frame is gone, so a later Exchange
    // will not find it.
    return isNotification && ReadNotificationBody(frame, reconnectMode_, notification);
}

std::optional<int> RawClient::Hello() {
    RequestFrame frame(*this, MsgHello);
    // The greeting carries 13 whatever version the client was made with; version_ governs the
    // frames and the fields that are read.
    frame << 13;
    if (!Send(frame) || !Receive(frame)) {
        return std::nullopt;
    }
    int version = 0;
    frame >> version;
    return frame.ok() ? std::optional<int>(version) : std::nullopt;
}

std::optional<RawClient::LogonReply> RawClient::Logon(const std::u16string& user,
                                                      const std::u16string& password,
                                                      const std::u16string& database) {
    RequestFrame frame(*this, MsgLogon);
    frame << KCString(u"testhost") << KCString(database) << KCString(user).Encrypt(nullptr, nullptr)
          << KCString(password).Encrypt(nullptr, nullptr) << KCFormatContext();
    // The logon answer is read with Receive rather than Exchange, because its first field is the
    // error and no notification prefix comes before it.
    if (!Send(frame) || !Receive(frame)) {
        return std::nullopt;
    }
    LogonReply reply;
    reply.error = ReadError(frame);
    frame >> reply.sessionId;
    // The remaining fields come only with a successful logon and grow with the version: a client
    // of version 9 reads the format context alone, one of version 10 the instance id as well.
    if (!reply.error.IsSet()) {
        if (version_ >= 6) {
            KCFormatContext context;
            frame >> context;
            reply.formatContext = context;
        }
        if (version_ >= 10) {
            ULONG instance = 0;
            frame >> instance;
            reply.instanceId = instance;
        }
        if (version_ >= 11) {
            bool allowed = false;
            frame >> allowed;
            reply.reconnectAllowed = allowed;
        }
    }
    // Bytes left over count as a failure just like missing ones, so a field too many in the reply
    // is noticed.
    if (!frame.ok() || frame.Remaining() != 0) {
        return std::nullopt;
    }
    return reply;
}

ULONG RawClient::Open(WORD launcherPort) {
    if (!Connect(launcherPort) || !Hello()) {
        return 0;
    }
    const std::optional<LogonReply> reply = Logon(u"Admin", u"secret");
    return reply ? reply->sessionId : 0;
}

std::optional<RawClient::Prepared> RawClient::Prepare(ULONG sessionId, const std::u16string& text) {
    RequestFrame frame(*this, MsgPrepare);
    frame << sessionId << KCString(text);
    if (!Exchange(frame, frame)) {
        return std::nullopt;
    }
    Prepared prepared;
    prepared.error = ReadError(frame);
    frame >> prepared.statementId;
    // The reply ends early where there is nothing to describe: statement id 0 means that no
    // parameters or cursor id follow, and cursor id 0 that no columns do.
    if (prepared.statementId != 0) {
        prepared.params = ReadParams(frame);
        frame >> prepared.cursorId;
        if (prepared.cursorId != 0) {
            prepared.columns = ReadColumns(frame);
        }
    }
    if (!frame.ok() || frame.Remaining() != 0) {
        return std::nullopt;
    }
    return prepared;
}

namespace {

// Copies the error tree by recursion. A null pointer becomes an unset Error, and a null nested one
// still takes its place in the list, so positions are kept.
Error ToError(const SQLErrorPtr& error) {
    Error result;
    if (error.IsNull()) {
        return result;
    }
    result.code = error->GetCode();
    result.severity = error->GetSeverity();
    result.text = error->AsString();
    for (const SQLErrorPtr& nested : error->GetTrnErrors()) {
        result.nested.push_back(ToError(nested));
    }
    return result;
}

}  // namespace

Error ReadError(SQLSocketBuffer& frame) {
    SQLErrorPtr error;
    frame >> error;
    return ToError(error);
}

std::vector<Column> ReadColumns(SQLSocketBuffer& frame) {
    KCPointerVector<SQLColumnDefI*> read;
    sqlwire::UnstreamList(frame, read, sqlwire::kMinDefinitionBytes);
    std::vector<Column> columns;
    for (const SQLColumnDefI* column : read) {
        const int flags = (column->IsID() ? standin::kColumnID : 0) |
                          (column->IsFK() ? standin::kColumnFK : 0) |
                          (column->IsEnum() ? standin::kColumnEnum : 0) |
                          (column->IsMoney() ? standin::kColumnMoney : 0);
        columns.push_back(Column{column->GetName(), column->GetType(), flags});
    }
    // The definitions are deleted only after the loop, which still reads from them.
    KCDeleteAll(read, true);
    return columns;
}

std::vector<Column> ReadParams(SQLSocketBuffer& frame) {
    KCPointerVector<SQLParamDefI*> read;
    sqlwire::UnstreamList(frame, read, sqlwire::kMinDefinitionBytes);
    std::vector<Column> params;
    for (const SQLParamDefI* param : read) {
        params.push_back(Column{param->GetName(), param->GetType(), 0});
    }
    KCDeleteAll(read, true);
    return params;
}

// The error is read even when the window is not ok, but then no rows follow. The caller must pass
// the columns of the very cursor that was fetched from.
Window ReadWindow(SQLSocketBuffer& frame, const std::vector<Column>& columns) {
    Window window;
    frame >> window.ok;
    window.error = ReadError(frame);
    if (!window.ok) {
        return window;
    }
    ULONG count = 0;
    frame >> count;
    for (ULONG i = 0; i < count && frame.ok(); ++i) {
        std::vector<SQLValue> row;
        for (const Column& column : columns) {
            // The wire leaves out the kind, so the value gets it from its column before it is
            // read. With the wrong columns, this value and what follows it would be misread.
            SQLValue value(column.kind);
            UnstreamSQLValueWoKind(frame, value);
            row.push_back(value);
        }
        window.rows.push_back(std::move(row));
    }
    return window;
}

}  // namespace standin_test
