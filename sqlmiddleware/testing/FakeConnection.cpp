/*
 * Plays a database connection from a map of statement texts to results. Execute() records the
 * text, looks it up and wraps a result that has columns in a FakeCursor. Prepare() gives a
 * FakeStatement that finds its parameters in the text and, when run, hands the unchanged text back
 * to Execute(), so bound values have no influence on the answer. Logon, subscriptions, custom
 * messages and separate preparation are refused with error 9003.
 */
#include "testing/FakeConnection.h"

#include "KCFormatContext.h"
#include "SQLCLIError.h"
#include "SQLSocketBuffer.h"

namespace sqlmwtest {

namespace {

SQLErrorPtr Error(LONG code) {
    return SQLErrorPtr(new SQLCLIError(code, KCString(u"fake error ") + KCString::FromInt(code),
                                       SQLErrorI::SEV_ERROR));
}

// A column of the current row. Its type is that of the value last set, so it can change from row
// to row, and before a first row it is that of an empty SQLValue.
class FakeColumn : public SQLColumnI {
  public:
    explicit FakeColumn(const KCString& name) : name_(name) {}

    const KCString& GetName() const override { return name_; }
    SQLValueI::Kind GetType() const override { return value_.GetKind(); }
    bool IsID() const override { return false; }
    bool IsFK() const override { return false; }
    bool IsEnum() const override { return false; }
    bool IsMoney() const override { return false; }
    const SQLValueI& GetValue() const override { return value_; }

    void Set(const SQLValue& value) { value_ = value; }

  private:
    KCString name_;
    SQLValue value_;
};

class FakeCursor : public SQLCounted<SQLCursorI> {
  public:
    explicit FakeCursor(const FakeResult& result) : result_(result) {
        for (const KCString& name : result_.columns) {
            // owned_ keeps the columns alive while columns_ offers them as the plain pointers the
            // interface wants. The same objects serve all rows, so a pointer from FindCol() shows
            // the new value after each move.
            owned_.push_back(std::make_unique<FakeColumn>(name));
            columns_.push_back(owned_.back().get());
        }
        // The cursor starts on the first row. An empty result, or a move to row 0 that is set to
        // fail, leaves it at the end instead, and the error is dropped.
        SQLErrorPtr ignored;
        Goto(0, ignored);
    }

    const KCPointerVector<SQLColumnI*>& GetColumns() const override { return columns_; }
    SQLColumnI* FindCol(const KCString& name) const override {
        for (SQLColumnI* column : columns_) {
            if (column->GetName().Compare(name, KCString::kNoCase) == 0) {
                return column;
            }
        }
        return nullptr;
    }
    bool Goto(ULONG row, SQLErrorPtr& err) override {
        err = nullptr;
        // A scripted failure ends the cursor but leaves the position alone: when row 2 is set to
        // fail, GotoNext() from row 1 gives error 6201, and a second try meets row 2 again.
        if (result_.failingMoveTo == row) {
            err = Error(6201);
            end_ = true;
            return false;
        }
        // Past the last row the move returns false without an error, which is how a caller tells
        // the end from a failure. With three rows, Goto(3) sets position 3, and the columns keep
        // the values they had.
        position_ = row;
        end_ = row >= result_.rows.size();
        if (end_) {
            return false;
        }
        for (std::size_t i = 0; i < owned_.size(); ++i) {
            // Values are matched to columns by position without a check, so each row needs at
            // least as many values as there are column names.
            owned_[i]->Set(result_.rows[row][i]);
        }
        return true;
    }
    bool GotoNext(SQLErrorPtr& err) override { return Goto(position_ + 1, err); }
    bool End() const override { return end_; }
    ULONG GetPos() const override { return position_; }
    ULONG ForceGetRowCount(SQLErrorPtr& err) override {
        err = nullptr;
        // A result may report a count that differs from its rows; without one, the real number of
        // rows is given.
        return result_.reportedCount.value_or(static_cast<ULONG>(result_.rows.size()));
    }

  private:
    FakeResult result_;
    std::vector<std::unique_ptr<FakeColumn>> owned_;
    KCPointerVector<SQLColumnI*> columns_;
    ULONG position_ = 0;
    bool end_ = true;
};

// Takes a value of any kind and never refuses it; the type is that of the value last set.
class FakeParam : public SQLParamI {
  public:
    explicit FakeParam(const KCString& name) : name_(name) {}

    const KCString& GetName() const override { return name_; }
    SQLValueI::Kind GetType() const override { return value_.GetKind(); }
    const SQLValueI& GetValue() const override { return value_; }
    bool SetValue(const SQLValueI& value, SQLErrorPtr& err) override {
        err = nullptr;
        value_ = SQLValue(value);
        return true;
    }

  private:
    KCString name_;
    SQLValue value_;
};

bool IsNameUnit(char16_t unit) {
    return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z') ||
           (unit >= u'0' && unit <= u'9') || unit == u'_';
}

class FakeStatement : public SQLCounted<SQLStatementI> {
  public:
    FakeStatement(SQLSessionI& connection, const KCString& sql)
        : connection_(&connection), sql_(sql) {
        const std::u16string_view text = sql.view();
        // A parameter is a colon followed directly by letters, digits or underscores. In
        // "ClassName: :ClassName" the first colon is followed by a space, so its name is empty and
        // is skipped; the second gives ClassName. A name that occurs again, in whatever case, is
        // added once.
        for (std::size_t at = text.find(u':'); at != std::u16string_view::npos;
             at = text.find(u':', at + 1)) {
            std::size_t end = at + 1;
            while (end < text.size() && IsNameUnit(text[end])) {
                ++end;
            }
            const KCString name(text.substr(at + 1, end - at - 1));
            if (!name.empty() && FindParam(name) == nullptr) {
                owned_.push_back(std::make_unique<FakeParam>(name));
                params_.push_back(owned_.back().get());
            }
        }
    }

    const KCPointerVector<SQLParamI*>& GetParams() const override { return params_; }
    SQLParamI* FindParam(const KCString& name) const override {
        for (SQLParamI* param : params_) {
            if (param->GetName().Compare(name, KCString::kNoCase) == 0) {
                return param;
            }
        }
        return nullptr;
    }
    bool Execute(ULONG* rowsAffected, SQLErrorPtr& err) override {
        cursor_ = connection_->Execute(sql_, rowsAffected, err);
        // Success is judged by the error and not by the cursor, which is also null for a statement
        // that succeeds without a result set.
        return err == nullptr;
    }
    KCSmartPtr<SQLCursorI> GetCursor() override { return cursor_; }
    // Batches are not supported: each batch call returns false, and the batch size stays 1.
    bool BatchExecBegin(bool) override { return false; }
    bool BatchExecAdd(const BatchResult**) override { return false; }
    bool BatchExecEnd(const BatchResult**) override { return false; }
    ULONG GetBatchSize() const override { return 1; }
    bool SetBatchSize(ULONG) override { return false; }

  private:
    KCSmartPtr<SQLSessionI> connection_;
    KCString sql_;
    std::vector<std::unique_ptr<FakeParam>> owned_;
    KCPointerVector<SQLParamI*> params_;
    KCSmartPtr<SQLCursorI> cursor_;
};

}  // namespace

FakeConnection::~FakeConnection() {
    // Lets a test see when the connection is deleted. The flag belongs to the test and must
    // outlive the connection.
    if (destroyed_ != nullptr) {
        *destroyed_ = true;
    }
}

KCSmartPtr<SQLCursorI> FakeConnection::Execute(const KCString& sql, ULONG* rowsAffected,
                                               SQLErrorPtr& err) {
    err = nullptr;
    if (rowsAffected != nullptr) {
        *rowsAffected = 0;
    }
    // Recorded before the lookup, so the list also holds texts that have no answer.
    texts_.push_back(sql);
    auto answer = answers_.find(sql);
    if (answer == answers_.end()) {
        err = Error(9003);
        return nullptr;
    }
    // An answer without columns stands for a statement that returns no rows: the cursor is null
    // but the error stays clear, unlike for an unknown text.
    if (answer->second.columns.empty()) {
        return nullptr;
    }
    return KCSmartPtr<SQLCursorI>(new FakeCursor(answer->second));
}

bool FakeConnection::LogonDB(const KCString&, const KCString&, const KCString&,
                             const KCFormatContext&, SQLErrorPtr& err) {
    err = Error(9003);
    return false;
}

bool FakeConnection::Reconnect(SQLErrorPtr& err) {
    err = Error(9003);
    return false;
}

const KCFormatContext& FakeConnection::GetFormatContext() const {
    // One static object shared by all connections, because the caller gets a reference that must
    // stay valid.
    static const KCFormatContext context;
    return context;
}

KCSmartPtr<SQLPrepStatementI> FakeConnection::PrepareOnly(const KCString&, SQLErrorPtr& err) {
    err = Error(9003);
    return nullptr;
}

KCSmartPtr<SQLStatementI> FakeConnection::CreateExecStatement(const KCSmartPtr<SQLPrepStatementI>&,
                                                              SQLErrorPtr& err) {
    err = Error(9003);
    return nullptr;
}

KCSmartPtr<SQLStatementI> FakeConnection::Prepare(const KCString& sql, SQLErrorPtr& err) {
    err = nullptr;
    // Preparing succeeds for any text; one without an answer fails only when the statement is
    // executed.
    return KCSmartPtr<SQLStatementI>(new FakeStatement(*this, sql));
}

bool FakeConnection::SetNotifCallBack(const KCSmartPtr<SQLNotifCallBackI>&, SQLErrorPtr& err) {
    err = Error(9003);
    return false;
}

bool FakeConnection::Subscribe(NotifType, const KCString&, int, const KCString&, SQLErrorPtr& err) {
    err = Error(9003);
    return false;
}

bool FakeConnection::Unsubscribe(NotifType, const KCString&, const KCString&, SQLErrorPtr& err) {
    err = Error(9003);
    return false;
}

KCSmartPtr<SQLSocketBuffer> FakeConnection::CreateCustomMsgBuffer(ULONG, const KCString&,
                                                                  SQLErrorPtr& err) {
    err = Error(9003);
    return nullptr;
}

void FakeConnection::ProcessCustomMsg(SQLSocketBuffer&, SQLErrorPtr& err) {
    // There is no return value here, so the refusal shows only in the error.
    err = Error(9003);
}

}  // namespace sqlmwtest
