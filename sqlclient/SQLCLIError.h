// SQLCLIError: the errors that the SQL client reads from the server or makes
// itself, and that the SQL middleware makes for its own failures.
#ifndef SQLCLIENT_SQLCLIERROR_H_
#define SQLCLIENT_SQLCLIERROR_H_

#include "SQLClient.h"

class SQLCLIError : public SQLCounted<SQLErrorI> {
  public:
    // `code` is never 0 for an error that exists: a 0 on the wire is no error.
    SQLCLIError(LONG code, const KCString& text, Severity severity)
        : code_(code), text_(text), severity_(severity) {}

    LONG GetCode() const override { return code_; }
    KCString AsString() const override { return text_; }
    Severity GetSeverity() const override { return severity_; }
    ErrorVector& GetTrnErrors() override { return nested_; }

  private:
    LONG code_;
    KCString text_;
    Severity severity_;
    ErrorVector nested_;
};

#endif  // SQLCLIENT_SQLCLIERROR_H_
