#pragma once

// Thin owners of SQLite's handles (internal to korv_store): a connection and
// a prepared statement, each released when it goes out of scope, and the
// failure they raise when SQLite refuses a call.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korv_store::detail {

// A failed SQLite call: its primary result code and SQLite's message. Raised
// inside korv_store only; save_profile and load_profile turn it into an
// error value.
class SqliteFailure : public std::runtime_error {
public:
    SqliteFailure(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const noexcept { return code_; }

private:
    int code_;
};

// The name SQLite is given for `path`: always a plain file name, never a URI
// or one of SQLite's special names (":memory:", ""), so a relative path is
// spelled "./path".
std::string sqlite_file_name(const std::filesystem::path& path);

// Raises SqliteFailure for `code` with the connection's current message.
[[noreturn]] void raise_sqlite_failure(sqlite3* db, int code);

class Connection {
public:
    // Opens `path` with the given sqlite3_open_v2 flags (SQLITE_OPEN_URI is
    // never added); raises SqliteFailure when SQLite cannot.
    Connection(const std::filesystem::path& path, int flags);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&&) = delete;
    Connection& operator=(Connection&&) = delete;

    sqlite3* get() const noexcept { return db_; }

    // Runs statements that return no rows.
    void execute(const char* sql);

    // Closes the connection now, raising SqliteFailure if SQLite cannot
    // finish (its last writes fail); later calls do nothing.
    void close();

private:
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement(const Connection& connection, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&&) = delete;
    Statement& operator=(Statement&&) = delete;

    sqlite3_stmt* get() const noexcept { return statement_; }

    // Steps once: true with a row to read, false when done.
    bool step();
    // Steps a statement that returns no rows, then resets it for the next
    // bindings.
    void run();

private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

// The integer a one-value statement such as "PRAGMA page_count" gives; 0
// when it gives no row.
std::int64_t pragma_value(const Connection& connection, const char* sql);

}  // namespace korv_store::detail
