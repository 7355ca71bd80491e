#pragma once

// How record values are kept in SQLite's types (internal to korv_store).
//
// SQLite integers are signed 64-bit: machine words up to 2^63 - 1 are stored
// as integers, larger ones as the text of their decimal digits. Texts that
// are well-formed UTF-8 without NUL are stored as SQL TEXT, anything else as
// a BLOB of the exact bytes; reading accepts either.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korv_store::detail {

__extension__ using Wide = unsigned __int128;

// Whether `text` is well-formed UTF-8 without a NUL byte (stored as TEXT).
bool is_plain_text(std::string_view text) noexcept;

void bind_word(sqlite3_stmt* statement, int index, std::uint64_t value);
void bind_wide(sqlite3_stmt* statement, int index, Wide value);
void bind_bytes(sqlite3_stmt* statement, int index, std::string_view text);
void bind_null(sqlite3_stmt* statement, int index);
// For values known to lie in 0..2^63 - 1 (32-bit fields, positions, ids).
void bind_integer(sqlite3_stmt* statement, int index, std::uint64_t value);

// A value in a file that its field cannot hold, or a row that does not fit
// the rest; the message says what, naming the table and row.
class Damaged : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads one row's columns back with the checks the fields need; failures
// raise Damaged naming `table`, the row and the column.
class ColumnReader {
public:
    ColumnReader(sqlite3_stmt* statement, const char* table) noexcept : statement_(statement), table_(table) {}

    // The row the next failures name.
    void at_row(std::int64_t row) noexcept { row_ = row; }

    // The row's id in `column`: the row the next failures name (as SQLite
    // converts it to an integer), then checked as number(column, 63).
    std::uint64_t row_id(int column);

    bool is_null(int column) const noexcept;
    // An integer in 0..2^bits - 1 (bits at most 63). One call into the
    // statement, then the value's own accessors, which cost next to nothing:
    // this runs for every column of every row.
    std::uint64_t number(int column, unsigned bits) const {
        sqlite3_value* const cell = sqlite3_column_value(statement_, column);
        return integer(cell, sqlite3_value_type(cell), column, bits);
    }
    // A machine word: an integer from 0, or the decimal text of one above 2^63 - 1.
    std::uint64_t word(int column) const;
    // The same, or none for NULL (one call into the statement either way).
    std::optional<std::uint64_t> word_or_null(int column) const;
    // A text's bytes, from TEXT or BLOB.
    std::string bytes(int column) const;

    // Raises Damaged: "<table> row <row>: <what>".
    [[noreturn]] void fail(const std::string& what) const;

private:
    std::uint64_t integer(sqlite3_value* cell, int type, int column, unsigned bits) const {
        if (type == SQLITE_INTEGER) {
            const sqlite3_int64 value = sqlite3_value_int64(cell);
            if (value >= 0 && (bits >= 63 || static_cast<std::uint64_t>(value) >> bits == 0)) {
                return static_cast<std::uint64_t>(value);
            }
        }
        not_an_integer(cell, type, column, bits);
    }
    // Raises Damaged for a cell that integer() refuses.
    [[noreturn]] void not_an_integer(sqlite3_value* cell, int type, int column, unsigned bits) const;
    std::uint64_t word(sqlite3_value* cell, int type, int column) const;
    std::string column_name(int column) const;

    sqlite3_stmt* statement_;
    const char* table_;
    std::int64_t row_ = 0;
};

}  // namespace korv_store::detail
