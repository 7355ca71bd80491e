#include <korv_store/saved_profile.hpp>

#include "profile_reader.hpp"
#include "profile_writer.hpp"
#include "replacement_file.hpp"
#include "sqlite_connection.hpp"
#include "value_encoding.hpp"

#include <array>
#include <exception>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace korv_store {

namespace {

using detail::Connection;
using detail::SqliteFailure;

korv_runtime::Error error(const std::filesystem::path& path, std::string_view before, std::string_view after) {
    return korv_runtime::Error(std::string(before) + path.string() + std::string(after));
}

bool starts_as_sqlite(const std::filesystem::path& path) {
    constexpr std::string_view magic("SQLite format 3\0", 16);
    std::array<char, magic.size()> head{};
    std::ifstream file(path, std::ios::binary);
    return file.read(head.data(), head.size()) && std::string_view(head.data(), head.size()) == magic;
}

// What a failed SQLite call while reading says about the file.
korv_runtime::Error read_error(const std::filesystem::path& path, const SqliteFailure& failure) {
    switch (failure.code()) {
        case SQLITE_NOTADB:
            // SQLite's own header that SQLite cannot read is a damaged file;
            // anything else is some other kind of file.
            if (starts_as_sqlite(path)) {
                return error(path, "", std::string(" is damaged: ") + failure.what());
            }
            return error(path, "", " is not a korv profile");
        case SQLITE_CORRUPT:
        case SQLITE_ERROR:  // a table or column the statements name is not there
        case SQLITE_MISMATCH:
        case SQLITE_RANGE:
        case SQLITE_FORMAT:
        case SQLITE_SCHEMA:
        case SQLITE_TOOBIG:
        case SQLITE_CONSTRAINT:
            return error(path, "", std::string(" is damaged: ") + failure.what());
        default:
            return error(path, "cannot open ", std::string(": ") + failure.what());
    }
}

std::int64_t pragma_value(const Connection& connection, const char* sql) {
    detail::Statement pragma(connection, sql);
    return pragma.step() ? sqlite3_column_int64(pragma.get(), 0) : 0;
}

// Keeps the rollback journal in memory. A new file's pages have nothing to
// roll back to, so it stays small. (Defensive mode refuses journal_mode =
// OFF without a word, and a journal file then outlives a failed save: the
// mode is checked.)
void use_memory_journal(const Connection& connection) {
    detail::Statement pragma(connection, "PRAGMA journal_mode = MEMORY");
    const unsigned char* mode = pragma.step() ? sqlite3_column_text(pragma.get(), 0) : nullptr;
    if (mode == nullptr || std::string_view(reinterpret_cast<const char*>(mode)) != "memory") {
        throw SqliteFailure(SQLITE_ERROR, "SQLite keeps the rollback journal on disk");
    }
}

korv_runtime::Result<SavedProfile> read_file(const std::filesystem::path& path) {
    // Opening a pipe or a device would wait or read endlessly: only files
    // (and what the system's own error names, like a missing file) go on.
    std::error_code status_error;
    const std::filesystem::file_status status = std::filesystem::status(path, status_error);
    if (!status_error && !std::filesystem::is_regular_file(status) && !std::filesystem::is_directory(status)) {
        return std::unexpected(error(path, "cannot open ", ": not a regular file"));
    }
    // Read-only and never in WAL mode: nothing is written beside the file,
    // and any number of readers may share it.
    std::optional<Connection> connection_or_none;
    try {
        connection_or_none.emplace(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    } catch (const SqliteFailure& failure) {
        return std::unexpected(error(path, "cannot open ", std::string(": ") + failure.what()));
    }
    const Connection& connection = *connection_or_none;
    if (pragma_value(connection, "PRAGMA application_id") != application_id) {
        // SQLite reads a file that ends inside its first page as an empty
        // database; with SQLite's header at its start, it is a cut-off one.
        if (pragma_value(connection, "PRAGMA page_count") == 0 && starts_as_sqlite(path)) {
            return std::unexpected(error(path, "", " is damaged: the file ends inside its first page"));
        }
        return std::unexpected(error(path, "", " is not a korv profile"));
    }
    if (const std::int64_t version = pragma_value(connection, "PRAGMA user_version"); version != format_version) {
        return std::unexpected(error(path, "",
                                     " has profile format version " + std::to_string(version) +
                                         "; this library reads version " + std::to_string(format_version)));
    }
    return detail::read_profile(connection);
}

}  // namespace

korv_runtime::Result<void> save_profile(const std::filesystem::path& path, const SavedProfile& profile) {
    try {
        detail::ReplacementFile file(path);
        {
            Connection connection(file.path(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
            // The file is private until renamed, and removed if anything
            // fails: it needs no journal on disk, and one flush at the end
            // (the rename's) makes it durable.
            use_memory_journal(connection);
            connection.execute("PRAGMA synchronous = OFF; PRAGMA locking_mode = EXCLUSIVE");
            detail::write_profile(connection, profile);
            connection.close();
        }
        file.commit();
        return {};
    } catch (const SqliteFailure& failure) {
        return std::unexpected(error(path, "cannot write ", std::string(": ") + failure.what()));
    } catch (const std::system_error& failure) {
        return std::unexpected(error(path, "cannot write ", ": " + failure.code().message()));
    } catch (const std::bad_alloc&) {
        return std::unexpected(error(path, "cannot write ", ": out of memory"));
    } catch (const std::exception& failure) {
        return std::unexpected(error(path, "cannot write ", std::string(": ") + failure.what()));
    }
}

korv_runtime::Result<SavedProfile> load_profile(const std::filesystem::path& path) {
    try {
        return read_file(path);
    } catch (const SqliteFailure& failure) {
        return std::unexpected(read_error(path, failure));
    } catch (const detail::Damaged& damage) {
        return std::unexpected(error(path, "", std::string(" is damaged: ") + damage.what()));
    } catch (const std::bad_alloc&) {
        return std::unexpected(error(path, "cannot open ", ": out of memory"));
    } catch (const std::exception& failure) {
        return std::unexpected(error(path, "cannot open ", std::string(": ") + failure.what()));
    }
}

}  // namespace korv_store
