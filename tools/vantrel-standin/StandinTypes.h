// What the stand-in answers and what it records: the reply that the scripted
// engine gives for a statement, and the record of every message a client
// sent.
#ifndef TOOLS_VANTREL_STANDIN_STANDINTYPES_H_
#define TOOLS_VANTREL_STANDIN_STANDINTYPES_H_

#include <functional>
#include <memory>
#include <vector>

#include "KCString.h"
#include "SQLValue.h"
#include "WinTypes.h"

namespace standin {

class GeneratedRows;
class RowBlock;

// Bits of a column's flags.
enum ColumnFlag { kColumnID = 1, kColumnFK = 2, kColumnEnum = 4, kColumnMoney = 8 };

struct Column {
    KCString name;
    SQLValueI::Kind kind = SQLValueI::UNDEFINED;
    int flags = 0;
};

// A server error.  Code 0 is no error; as a nested entry it travels as an
// empty entry.  Severity 0 is an error, 1 a warning (which clients count as
// success), 2 a graver error.
struct Error {
    LONG code = 0;
    int severity = 0;
    KCString text;
    std::vector<Error> nested;

    bool IsSet() const { return code != 0; }
    // An error that makes the operation fail: set and not a warning.
    bool IsFailure() const { return code != 0 && severity != 1; }
};

struct Notification {
    LONG id = 0;
    std::vector<SQLValue> values;
};

using Row = std::vector<SQLValue>;

// The answer to one execution of a statement.  Rows are given in the kinds of
// the statement's columns (a null value of any kind is accepted), or as a
// block of rows already encoded in those kinds.
struct Reply {
    Error error;
    DWORD rowsAffected = 0;
    std::vector<Row> rows;
    std::shared_ptr<const RowBlock> block;
    // Sent to the session before the reply, in this order.
    std::vector<Notification> notifications;
};

struct BoundParam {
    KCString name;
    SQLValue value;
};

// One execution as the engine sees it: the statement's text as the client
// sent it, and one row of parameter values in the statement's parameter
// order (empty for a text executed directly).
struct Call {
    DWORD sessionId = 0;
    KCString text;
    std::vector<BoundParam> params;
};

using Handler = std::function<Reply(const Call&)>;

// A registered statement: its result columns (none: it returns no rows), the
// kinds of its parameters by name (a parameter not named here is announced
// with kind UNDEFINED), an error that its preparation answers (a failure
// refuses the statement, a warning comes with it), and its reply: the
// handler's when there is one, else the fixed one.  With generated rows, a
// result that succeeds holds them instead of the reply's rows.
struct Statement {
    std::vector<Column> columns;
    std::vector<std::pair<KCString, SQLValueI::Kind>> paramKinds;
    Error prepareError;
    Reply reply;
    Handler handler;
    std::shared_ptr<const GeneratedRows> generated;
};

// One message received by the launcher, as recorded.  Which fields a message
// fills is listed in docs/standins.md.
struct Request {
    int code = -1;
    // The session that the message belongs to; 0 before a logon.
    DWORD sessionId = 0;
    // The statement text (also for executions of a prepared statement), the
    // database of a logon, the name of a subscription or custom message, the
    // option text of the reconnection parameters or a reconnect name.
    KCString text;
    // The user of a logon, the second name of a subscription.
    KCString name;
    // The prepared statement or statement that the message names.
    DWORD objectId = 0;
    // The cursor that the message names.
    DWORD cursorId = 0;
    // A fetch's first row; an execution's row within its frame.
    DWORD row = 0;
    // An execution's rows in its frame.
    DWORD rowCount = 0;
    // A fetch's batch size, the batch size that an execution asks for.
    DWORD batchSize = 0;
    // A greeting's client version; a subscription's notification type.
    int number = 0;
    // A subscription's flags.
    int flags = 0;
    // An execution's flag; the switch of notifications.
    bool flag = false;
    // One row of an execution's parameter values.
    std::vector<BoundParam> params;
    // The message could not be read; the connection was closed.
    bool malformed = false;
};

}  // namespace standin

#endif  // TOOLS_VANTREL_STANDIN_STANDINTYPES_H_
