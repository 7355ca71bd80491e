#include "sqlite_connection.hpp"

#include <climits>
#include <system_error>

namespace korv_store::detail {

std::string sqlite_file_name(const std::filesystem::path& path) {
    std::string name = path.string();
    if (path.is_relative()) {
        name.insert(0, "./");
    }
    return name;
}

void raise_sqlite_failure(sqlite3* db, int code) {
    throw SqliteFailure(code & 0xFF, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code));
}

namespace {

// A statement's step failed. SQLite checks a page's cells once, as it reads
// the page into its cache: a page found damaged stays cached as read, and a
// later statement would take its cells on trust. Damage drops the cached
// pages no open statement holds (the failed one holds none), so that each
// statement judges a page by its bytes, whatever failed before it.
[[noreturn]] void raise_step_failure(sqlite3* db, int code) {
    if ((code & 0xFF) == SQLITE_CORRUPT) {
        sqlite3_db_release_memory(db);
    }
    raise_sqlite_failure(db, code);
}

}  // namespace

Connection::Connection(const std::filesystem::path& path, int flags) {
    if (path.native().find('\0') != std::string::npos) {
        throw SqliteFailure(SQLITE_CANTOPEN, "the path holds a NUL byte");
    }
    const int opened = sqlite3_open_v2(sqlite_file_name(path).c_str(), &db_, flags, nullptr);
    if (opened != SQLITE_OK) {
        // SQLite's message for a failed open says little ("unable to open
        // database file"); the system's says why.
        const int system_error = db_ != nullptr ? sqlite3_system_errno(db_) : 0;
        std::string message = system_error != 0 ? std::generic_category().message(system_error)
                                                : std::string(db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(opened));
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw SqliteFailure(opened & 0xFF, message);
    }
    sqlite3_extended_result_codes(db_, 0);
    // A file's schema is data, not code to trust: its views and triggers
    // may call no function with side effects, and nothing may write to
    // SQLite's own structures directly.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
}

Connection::~Connection() {
    sqlite3_close_v2(db_);
}

void Connection::execute(const char* sql) {
    const int result = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (result != SQLITE_OK) {
        raise_sqlite_failure(db_, result);
    }
}

void Connection::close() {
    if (db_ == nullptr) {
        return;
    }
    const int result = sqlite3_close(db_);
    if (result != SQLITE_OK) {
        raise_sqlite_failure(db_, result);
    }
    db_ = nullptr;
}

Statement::Statement(const Connection& connection, std::string_view sql) : db_(connection.get()) {
    if (sql.size() > INT_MAX) {
        throw SqliteFailure(SQLITE_TOOBIG, "statement too long");
    }
    const int result = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                          &statement_, nullptr);
    if (result != SQLITE_OK) {
        raise_sqlite_failure(db_, result);
    }
}

Statement::~Statement() {
    sqlite3_finalize(statement_);
}

bool Statement::step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) {
        return true;
    }
    if (result == SQLITE_DONE) {
        return false;
    }
    raise_step_failure(db_, result);
}

void Statement::run() {
    const int result = sqlite3_step(statement_);
    if (result != SQLITE_DONE && result != SQLITE_ROW) {
        raise_step_failure(db_, result);
    }
    sqlite3_reset(statement_);
}

std::int64_t pragma_value(const Connection& connection, const char* sql) {
    Statement pragma(connection, sql);
    return pragma.step() ? sqlite3_column_int64(pragma.get(), 0) : 0;
}

}  // namespace korv_store::detail
