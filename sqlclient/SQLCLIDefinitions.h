// The small classes behind the parameter and column interfaces, made by the
// frame readers (SQLWire.h) and owned by the statement or cursor that read
// them.
#ifndef SQLCLIENT_SQLCLIDEFINITIONS_H_
#define SQLCLIENT_SQLCLIDEFINITIONS_H_

#include "SQLClient.h"

class SQLCLIParamDef : public SQLParamDefI {
  public:
    SQLCLIParamDef(const KCString& name, SQLValueI::Kind kind) : name_(name), kind_(kind) {}

    const KCString& GetName() const override { return name_; }
    SQLValueI::Kind GetType() const override { return kind_; }

  private:
    KCString name_;
    SQLValueI::Kind kind_;
};

// The four flag tests of a column definition and a column.
template <class Interface>
class SQLCLIColumnFlags : public Interface {
  public:
    explicit SQLCLIColumnFlags(int flags) : flags_(flags) {}

    bool IsID() const override { return (flags_ & SQLColumnDefI::FLAG_ID) != 0; }
    bool IsFK() const override { return (flags_ & SQLColumnDefI::FLAG_FK) != 0; }
    bool IsEnum() const override { return (flags_ & SQLColumnDefI::FLAG_ENUM) != 0; }
    bool IsMoney() const override { return (flags_ & SQLColumnDefI::FLAG_MONEY) != 0; }

  private:
    int flags_;
};

class SQLCLIColumnDef : public SQLCLIColumnFlags<SQLColumnDefI> {
  public:
    SQLCLIColumnDef(const KCString& name, SQLValueI::Kind kind, int flags)
        : SQLCLIColumnFlags(flags), name_(name), kind_(kind) {}

    const KCString& GetName() const override { return name_; }
    SQLValueI::Kind GetType() const override { return kind_; }

  private:
    KCString name_;
    SQLValueI::Kind kind_;
};

// A parameter's value holds its kind's default, not null, until the caller
// sets it; its kind is the value's current kind.
class SQLCLIParam : public SQLParamI {
  public:
    SQLCLIParam(const KCString& name, SQLValueI::Kind kind) : name_(name), value_(kind) {}

    const KCString& GetName() const override { return name_; }
    SQLValueI::Kind GetType() const override { return value_.GetKind(); }
    const SQLValueI& GetValue() const override { return value_; }
    bool SetValue(const SQLValueI& value, SQLErrorPtr& err) override {
        err = nullptr;
        value_ = value;
        return true;
    }

  private:
    KCString name_;
    SQLBindableValue value_;
};

class SQLCLIColumn : public SQLCLIColumnFlags<SQLColumnI> {
  public:
    SQLCLIColumn(const KCString& name, SQLValueI::Kind kind, int flags)
        : SQLCLIColumnFlags(flags), name_(name), value_(kind) {}

    const KCString& GetName() const override { return name_; }
    SQLValueI::Kind GetType() const override { return value_.GetKind(); }
    const SQLValueI& GetValue() const override { return value_; }
    // The cursor reads each row into it.
    SQLBindableValue& MutableValue() { return value_; }

  private:
    KCString name_;
    SQLBindableValue value_;
};

#endif  // SQLCLIENT_SQLCLIDEFINITIONS_H_
