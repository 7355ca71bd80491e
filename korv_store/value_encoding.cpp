/*
 * Moves unsigned numbers and byte strings into statement parameters and reads result columns back
 * under the same rules. The bind functions choose a storage class by value and pass SQLite's
 * result code to one check, so a refused bind raises SqliteFailure. ColumnReader goes the other
 * way: it looks at a cell's type before using its value, and a cell of the wrong type or range
 * ends in fail(), which raises Damaged with the table, row and column. The row in that message is
 * whatever row_id() or at_row() set last, so one of them has to run before a row's other columns
 * are read.
 */
#include "value_encoding.hpp"

#include "sqlite_connection.hpp"
#include <korv_analysis/utf8.hpp>

#include <array>
#include <charconv>
#include <limits>

namespace korv_store::detail {

namespace {

// Held as unsigned, so comparing it with a 64-bit word or a Wide involves no sign conversion.
constexpr std::uint64_t max_integer = std::numeric_limits<std::int64_t>::max();

// Takes the connection from the statement itself, so the bind functions need no Connection to
// report SQLite's message.
void check_bound(sqlite3_stmt* statement, int result) {
    if (result != SQLITE_OK) {
        raise_sqlite_failure(sqlite3_db_handle(statement), result);
    }
}

void bind_digits(sqlite3_stmt* statement, int index, Wide value) {
    std::array<char, 40> digits{};  // 2^128 has 39 digits
    std::size_t begin = digits.size();
    // Fills the array from its end, lowest digit first: 2^63 has 19 digits, so begin stops at 21
    // and the text is the last 19 bytes.
    do {
        digits[--begin] = static_cast<char>('0' + static_cast<unsigned>(value % 10));
        value /= 10;
    } while (value != 0);
    // SQLITE_TRANSIENT makes SQLite copy the digits, which is needed because the array is gone
    // when this function returns.
    check_bound(statement, sqlite3_bind_text(statement, index, digits.data() + begin,
                                             static_cast<int>(digits.size() - begin), SQLITE_TRANSIENT));
}

const char* type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "an integer";
        case SQLITE_FLOAT:
            return "a real number";
        case SQLITE_TEXT:
            return "text";
        case SQLITE_BLOB:
            return "a blob";
        default:
            return "NULL";
    }
}

}  // namespace

// Empty text counts as plain. The index moves by whole sequences, so each check starts on a
// character boundary.
bool is_plain_text(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == 0) {
            return false;
        }
        if (byte < 0x80) {
            ++i;
            continue;
        }
        std::size_t ill_formed = 0;
        const std::size_t length = korv_analysis::utf8_sequence(text.substr(i), &ill_formed);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

void bind_word(sqlite3_stmt* statement, int index, std::uint64_t value) {
    if (value <= max_integer) {
        check_bound(statement, sqlite3_bind_int64(statement, index, static_cast<sqlite3_int64>(value)));
    } else {
        bind_digits(statement, index, value);
    }
}

// A value above 2^64 - 1 is also stored as digits, but ColumnReader::word() refuses it on reading,
// as it parses into 64 bits.
void bind_wide(sqlite3_stmt* statement, int index, Wide value) {
    if (value <= max_integer) {
        check_bound(statement, sqlite3_bind_int64(statement, index, static_cast<sqlite3_int64>(value)));
    } else {
        bind_digits(statement, index, value);
    }
}

// Nothing checks the range here: 2^63 would be stored as a negative integer, which ColumnReader
// then refuses.
void bind_integer(sqlite3_stmt* statement, int index, std::uint64_t value) {
    check_bound(statement, sqlite3_bind_int64(statement, index, static_cast<sqlite3_int64>(value)));
}

void bind_null(sqlite3_stmt* statement, int index) {
    check_bound(statement, sqlite3_bind_null(statement, index));
}

void bind_bytes(sqlite3_stmt* statement, int index, std::string_view text) {
    // The bytes stay alive until the statement has run: no copy.
    if (is_plain_text(text)) {
        check_bound(statement, sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_STATIC,
                                                   SQLITE_UTF8));
    } else {
        check_bound(statement, sqlite3_bind_blob64(statement, index, text.data(), text.size(), SQLITE_STATIC));
    }
}

bool ColumnReader::is_null(int column) const noexcept {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::uint64_t ColumnReader::row_id(int column) {
    sqlite3_value* const cell = sqlite3_column_value(statement_, column);
    // Set before the check, so that a bad id is reported under its own row and not the previous
    // one.
    row_ = sqlite3_value_int64(cell);
    return integer(cell, sqlite3_value_type(cell), column, 63);
}

void ColumnReader::not_an_integer(sqlite3_value* cell, int type, int column, unsigned bits) const {
    if (type != SQLITE_INTEGER) {
        fail(column_name(column) + " is " + type_name(type) + ", not an integer");
    }
    // An integer gets here by being negative or too wide: 70000 read with 16 bits gives "70000
    // does not fit 16 bits".
    fail(column_name(column) + " " + std::to_string(sqlite3_value_int64(cell)) + " does not fit " +
         std::to_string(bits) + " bits");
}

std::uint64_t ColumnReader::word(int column) const {
    sqlite3_value* const cell = sqlite3_column_value(statement_, column);
    return word(cell, sqlite3_value_type(cell), column);
}

std::optional<std::uint64_t> ColumnReader::word_or_null(int column) const {
    sqlite3_value* const cell = sqlite3_column_value(statement_, column);
    const int type = sqlite3_value_type(cell);
    // NULL has to be caught first, since word() would refuse it as not an integer.
    if (type == SQLITE_NULL) {
        return std::nullopt;
    }
    return word(cell, type, column);
}

std::uint64_t ColumnReader::word(sqlite3_value* cell, int type, int column) const {
    if (type != SQLITE_TEXT) {
        return integer(cell, type, column, 63);
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, column));
    const std::string_view digits(text == nullptr ? "" : text, text == nullptr ? 0 : size);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Only what the writer writes: the canonical digits of a value that no
    // SQLite integer holds.
    if (error != std::errc{} || end != digits.data() + digits.size() || value <= max_integer ||
        digits.front() == '0') {
        fail(column_name(column) + " '" + std::string(digits.substr(0, 40)) + "' is not a number above 2^63 - 1");
    }
    return value;
}

std::string ColumnReader::bytes(int column) const {
    const int type = sqlite3_column_type(statement_, column);
    if (type != SQLITE_TEXT && type != SQLITE_BLOB) {
        fail(column_name(column) + " is " + type_name(type) + ", not text");
    }
    // column_blob hands a TEXT value's bytes over unconverted.
    const void* data = sqlite3_column_blob(statement_, column);
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, column));
    // SQLite gives a null pointer both for a zero-length value and when memory runs out. The size
    // and error code tell them apart, so a shortage raises SqliteFailure and is not taken for an
    // empty string.
    if (data == nullptr) {
        if (size != 0 || sqlite3_errcode(sqlite3_db_handle(statement_)) == SQLITE_NOMEM) {
            raise_sqlite_failure(sqlite3_db_handle(statement_), SQLITE_NOMEM);
        }
        return {};
    }
    return {static_cast<const char*>(data), size};
}

void ColumnReader::fail(const std::string& what) const {
    throw Damaged(std::string(table_) + " row " + std::to_string(row_) + ": " + what);
}

std::string ColumnReader::column_name(int column) const {
    const char* name = sqlite3_column_name(statement_, column);
    // SQLite may return no name, for instance when memory runs out; the message then gives the
    // position, such as "column 3".
    return name != nullptr ? name : "column " + std::to_string(column);
}

}  // namespace korv_store::detail
