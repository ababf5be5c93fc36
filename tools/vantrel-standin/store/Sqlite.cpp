#include "Sqlite.h"

#include <sqlite3.h>

#include <string>

#include "StoreFailure.h"

namespace standin::store {

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(statement_);
}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(statement_);
        statement_ = other.release();
    }
    return *this;
}

std::unique_ptr<SqliteDatabase> SqliteDatabase::Open(const std::string& file, std::string* error) {
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const int result =
        sqlite3_open_v2(file.empty() ? ":memory:" : file.c_str(), &db, flags, nullptr);
    if (result != SQLITE_OK) {
        if (error != nullptr) {
            *error = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(result);
        }
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    // SQLite lifts the constants of a statement out of its loops, and looks
    // through those it lifted before for each: a condition of many terms,
    // each with a constant of its own, would cost the square of its terms.
    // A bound value is read again for each row instead, in constant time.
    constexpr int kFactorOutConstants = 0x0008;
    sqlite3_test_control(SQLITE_TESTCTRL_OPTIMIZATIONS, db, kFactorOutConstants);
    return std::unique_ptr<SqliteDatabase>(new SqliteDatabase(db));
}

SqliteDatabase::~SqliteDatabase() {
    cache_.clear();
    sqlite3_close(db_);
}

void SqliteDatabase::Exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string why = message != nullptr ? message : LastError();
        sqlite3_free(message);
        Fail(kErrorStorage, "The store's database failed: " + why);
    }
}

sqlite3_stmt* SqliteDatabase::Cached(const std::string& sql) {
    auto found = cache_.find(sql);
    if (found == cache_.end()) {
        found = cache_.emplace(sql, Prepare(sql)).first;
    }
    sqlite3_stmt* statement = found->second.get();
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return statement;
}

sqlite3_stmt* SqliteDatabase::Cached(const std::string& sql, std::size_t values) {
    const int most = sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    if (values > static_cast<std::size_t>(most)) {
        Fail(kErrorNotSupported, "A request holds " + std::to_string(values) +
                                     " values to compare or to write; the store takes at most " +
                                     std::to_string(most) + " in one request");
    }
    return Cached(sql);
}

SqliteStatement SqliteDatabase::Prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) !=
        SQLITE_OK) {
        Fail(kErrorStorage,
             "The store cannot prepare its own statement (" + LastError() + "): " + sql);
    }
    return SqliteStatement(statement);
}

std::string SqliteDatabase::LastError() const {
    return sqlite3_errmsg(db_);
}

ResetOnExit::~ResetOnExit() {
    sqlite3_reset(statement_);
}

bool StepRow(sqlite3* db, sqlite3_stmt* statement) {
    const int result = sqlite3_step(statement);
    if (result == SQLITE_ROW) {
        return true;
    }
    if (result == SQLITE_DONE) {
        return false;
    }
    const int primary = result & 0xFF;
    const std::string why = sqlite3_errmsg(db);
    sqlite3_reset(statement);
    // The store's own triggers say in full what they refuse.
    if (result == SQLITE_CONSTRAINT_TRIGGER) {
        Fail(kErrorConstraint, why);
    }
    // A value worked out for a field that the field cannot hold.
    if (result == SQLITE_CONSTRAINT_CHECK) {
        Fail(kErrorBadParameter, why);
    }
    if (primary == SQLITE_CONSTRAINT) {
        Fail(kErrorConstraint, "A constraint of the store is violated: " + why);
    }
    Fail(kErrorStorage, "The store's database failed: " + why);
}

}  // namespace standin::store
