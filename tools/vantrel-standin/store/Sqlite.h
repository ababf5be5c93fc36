// Sqlite: the few parts of SQLite's C interface the object store uses, each
// resource owned by one object: the connection and its prepared statements.
#ifndef TOOLS_VANTREL_STANDIN_STORE_SQLITE_H_
#define TOOLS_VANTREL_STANDIN_STORE_SQLITE_H_

#include <map>
#include <memory>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace standin::store {

// A prepared statement; reset (bindings cleared) when given back.
class SqliteStatement {
  public:
    SqliteStatement() = default;
    explicit SqliteStatement(sqlite3_stmt* statement) : statement_(statement) {}
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept : statement_(other.release()) {}
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    sqlite3_stmt* get() const { return statement_; }
    sqlite3_stmt* release() {
        sqlite3_stmt* held = statement_;
        statement_ = nullptr;
        return held;
    }

  private:
    sqlite3_stmt* statement_ = nullptr;
};

class SqliteDatabase {
  public:
    // An empty file name keeps the database in memory.  Null, with the
    // reason in *error, when it cannot be opened.
    static std::unique_ptr<SqliteDatabase> Open(const std::string& file, std::string* error);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    sqlite3* handle() const { return db_; }
    // Runs statements without parameters; throws StoreFailure on an error.
    void Exec(const std::string& sql);
    // A statement of that text, prepared once and kept; reset before it is
    // handed out.  Throws StoreFailure when the text does not prepare.
    sqlite3_stmt* Cached(const std::string& sql);
    // The same for a statement that binds `values` values: one that binds
    // more than the database takes in one statement is refused, in words
    // that count the values, before SQLite refuses it in its own.
    sqlite3_stmt* Cached(const std::string& sql, std::size_t values);
    // Prepares a statement that the caller keeps.
    SqliteStatement Prepare(const std::string& sql);
    std::string LastError() const;

  private:
    explicit SqliteDatabase(sqlite3* db) : db_(db) {}

    sqlite3* db_;
    std::map<std::string, SqliteStatement> cache_;
};

// Resets a statement when it goes out of scope, so that no read stays
// pending across the end of a savepoint.
class ResetOnExit {
  public:
    explicit ResetOnExit(sqlite3_stmt* statement) : statement_(statement) {}
    ~ResetOnExit();
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

  private:
    sqlite3_stmt* statement_;
};

// Steps a statement; true while it gives a row.  Throws StoreFailure on an
// error of the statement.
bool StepRow(sqlite3* db, sqlite3_stmt* statement);

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_SQLITE_H_
