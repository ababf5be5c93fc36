// NXServerRequest: one request on a connection, as every administration and
// catalogue call makes it: the server object's on the server's own
// connection, a session's on the session's connection.
//
// The request's error is held until the request object goes, and then enters
// the error history.  A failure (an error that is not a warning) is handed to
// the event delivery when it happens, so that a lost connection reaches the
// event callback: the process-wide one for the server's requests, the
// session's dispatch for a session's.  A statement whose answer has to be
// read but that came back without a result, or without the row that is
// needed, has failed too, though no error says so.
#ifndef SQLMIDDLEWARE_NXSERVERREQUEST_H_
#define SQLMIDDLEWARE_NXSERVERREQUEST_H_

#include <initializer_list>
#include <utility>

#include "KCSmartPtr.h"
#include "KCString.h"
#include "SQLClient.h"
#include "SQLValue.h"
#include "WinTypes.h"
#include "errors/NXErrors.h"

class NXSessionBase;

class NXServerRequest {
  public:
    explicit NXServerRequest(SQLSessionI& connection) : connection_(connection) {}
    // A request of `session`, whose event dispatch receives its failures.
    NXServerRequest(SQLSessionI& connection, NXSessionBase& session)
        : connection_(connection), session_(&session) {}
    NXServerRequest(const NXServerRequest&) = delete;
    NXServerRequest& operator=(const NXServerRequest&) = delete;

    // Prepares `sql`; null when that failed.
    KCSmartPtr<SQLStatementI> Prepare(const KCString& sql);
    // Sets a parameter of a prepared statement; false when that failed.
    bool SetValue(SQLParamI& param, const SQLValueI& value);
    // Runs `sql`, whose result, if any, is not read.  False when it failed.
    bool Execute(const KCString& sql);
    // The same for a prepared statement, whose parameters are set.
    bool Execute(SQLStatementI& statement);
    // Runs `sql`, whose result is read: also false when none came back.  The
    // result then stands on its first row, or at its end when it has none.
    bool Query(const KCString& sql);
    // The same for a prepared statement, whose parameters are set.
    bool Query(SQLStatementI& statement);
    // Runs the statement held in `statement` with `params` set by name,
    // preparing it from `sql` first when it is null; a failed preparation
    // leaves it null, so that the next call prepares again.  False when a
    // step failed or the statement lacks one of the parameters.
    bool Query(KCSmartPtr<SQLStatementI>& statement, const KCString& sql,
               std::initializer_list<std::pair<const char16_t*, SQLValue>> params);
    // Query, and also false when the result has no row.
    bool QueryRow(const KCString& sql);
    // Runs `sql` and takes whatever result comes back: false when none did.
    // The error that came with it is dropped, neither held nor reported; a
    // caller that has another way to ask uses this for its first try.
    bool TryQuery(const KCString& sql);

    // The result of the last successful query.
    const SQLCursorI& Cursor() const { return *cursor_; }
    bool End() const { return cursor_->End(); }
    // Moves to the next row; false when the move failed.  At the last row it
    // succeeds and leaves the result at its end.
    bool Next();
    // Calls read() at each row from the current one to the end of the
    // result, but at most at `limit` rows; false when a move failed.
    template <class Read>
    bool ForEachRow(ULONG limit, Read&& read) {
        for (ULONG row = 0; row < limit && !End(); ++row) {
            read();
            if (!Next()) {
                return false;
            }
        }
        return true;
    }
    template <class Read>
    bool ForEachRow(Read&& read) {
        return ForEachRow(kAllRows, read);
    }
    // The number of rows of the result; false when it cannot be had.
    bool RowCount(ULONG& count);

    // The error that made the last call fail; null when it ended without
    // one or with a warning.
    SQLErrorI* FailureError() const;
    // What a failed request answers as a code: the error's code, or -2 when
    // no error says why it failed.
    LONG FailureCode() const;

  private:
    static constexpr ULONG kAllRows = 0xFFFFFFFF;

    // Whether the last call succeeded; hands a failure to event delivery.
    bool Succeeded();

    SQLSessionI& connection_;
    NXSessionBase* const session_ = nullptr;
    NXErrorISP error_;
    KCSmartPtr<SQLCursorI> cursor_;
};

#endif  // SQLMIDDLEWARE_NXSERVERREQUEST_H_
