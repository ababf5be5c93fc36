// A connection that answers statements from a script, without any server:
// for what a server and the socket client never do on their own, such as a
// row count that disagrees with the rows or a move that fails midway.
// Prepared statements answer as their text does when executed, whatever
// their parameters hold.
#ifndef SQLMIDDLEWARE_TESTS_FAKECONNECTION_H_
#define SQLMIDDLEWARE_TESTS_FAKECONNECTION_H_

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "SQLClient.h"

namespace sqlmwtest {

// Values of the kinds the server sends.
inline SQLValue TextValue(const char16_t* text) {
    return SQLValue(KCString(text));
}
inline SQLValue LongValue(LONG value) {
    return SQLValue::Of<SQLValueI::LONG>(value);
}
inline SQLValue BoolValue(bool value) {
    return SQLValue(value);
}

struct FakeResult {
    std::vector<KCString> columns;
    std::vector<std::vector<SQLValue>> rows;
    // What the row count answers; the number of rows when not set.
    std::optional<ULONG> reportedCount;
    // The move onto this row fails with error 6201.
    std::optional<ULONG> failingMoveTo;
};

class FakeConnection : public SQLCounted<SQLSessionI> {
  public:
    // `destroyed`, when given, is set when the connection goes.
    explicit FakeConnection(bool* destroyed = nullptr) : destroyed_(destroyed) {}
    ~FakeConnection() override;

    // The answer to every later execution of `sql`; a text without an
    // answer fails with error 9003.
    void Answer(const KCString& sql, FakeResult result) { answers_[sql] = std::move(result); }
    // The texts executed, directly or as prepared statements, in order.
    const std::vector<KCString>& Texts() const { return texts_; }

    KCSmartPtr<SQLCursorI> Execute(const KCString& sql, ULONG* rowsAffected,
                                   SQLErrorPtr& err) override;
    // Its parameters are the text's ":Name" tokens.
    KCSmartPtr<SQLStatementI> Prepare(const KCString& sql, SQLErrorPtr& err) override;

    // Nothing else is scripted: these fail.
    bool LogonDB(const KCString&, const KCString&, const KCString&, const KCFormatContext&,
                 SQLErrorPtr& err) override;
    bool Reconnect(SQLErrorPtr& err) override;
    const KCFormatContext& GetFormatContext() const override;
    bool SetFormatContext(const KCFormatContext&) override { return false; }
    ULONG GetDefaultBatchSize() const override { return 1; }
    bool SetDefaultBatchSize(ULONG) override { return false; }
    KCSmartPtr<SQLPrepStatementI> PrepareOnly(const KCString&, SQLErrorPtr& err) override;
    KCSmartPtr<SQLStatementI> CreateExecStatement(const KCSmartPtr<SQLPrepStatementI>&,
                                                  SQLErrorPtr& err) override;
    bool SetNotifCallBack(const KCSmartPtr<SQLNotifCallBackI>&, SQLErrorPtr& err) override;
    bool Subscribe(NotifType, const KCString&, int, const KCString&, SQLErrorPtr& err) override;
    bool Unsubscribe(NotifType, const KCString&, const KCString&, SQLErrorPtr& err) override;
    KCSmartPtr<SQLSocketBuffer> CreateCustomMsgBuffer(ULONG, const KCString&,
                                                      SQLErrorPtr& err) override;
    void ProcessCustomMsg(SQLSocketBuffer&, SQLErrorPtr& err) override;

  private:
    bool* destroyed_;
    std::map<KCString, FakeResult, KCStringCompare<KCString::kExact>> answers_;
    std::vector<KCString> texts_;
};

}  // namespace sqlmwtest

#endif  // SQLMIDDLEWARE_TESTS_FAKECONNECTION_H_
