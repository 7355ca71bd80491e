#include "profile_file.hpp"

#include "value_encoding.hpp"

#include <korv_store/saved_profile.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <system_error>

namespace korv_store::detail {

namespace {

constexpr std::string_view sqlite_magic("SQLite format 3\0", 16);

bool starts_as_sqlite(const std::filesystem::path& path) {
    std::array<char, sqlite_magic.size()> head{};
    std::ifstream file(path, std::ios::binary);
    return file.read(head.data(), head.size()) && std::string_view(head.data(), head.size()) == sqlite_magic;
}

// The application_id (bytes 68 to 71) of an SQLite file whose header asks
// for a write-ahead log (read version 2, at byte 19); none for other files.
std::optional<std::uint32_t> wal_file_application_id(const std::filesystem::path& path) {
    if (path.native().find('\0') != std::string::npos) {
        return std::nullopt;  // no file's name: opening it says so
    }
    std::array<char, 72> head{};
    std::ifstream file(path, std::ios::binary);
    if (!file.read(head.data(), head.size()) || std::string_view(head.data(), sqlite_magic.size()) != sqlite_magic ||
        head[19] != 2) {
        return std::nullopt;
    }
    std::uint32_t id = 0;
    for (std::size_t i = 68; i < head.size(); ++i) {
        id = (id << 8U) | static_cast<unsigned char>(head[i]);
    }
    return id;
}

// What a failed SQLite call while reading says about the file.
korv_runtime::Error read_error(const std::filesystem::path& path, const SqliteFailure& failure) {
    switch (failure.code()) {
        case SQLITE_NOTADB:
            // SQLite's own header that SQLite cannot read is a damaged file;
            // anything else is some other kind of file.
            if (starts_as_sqlite(path)) {
                return path_error(path, "", std::string(" is damaged: ") + failure.what());
            }
            return path_error(path, "", " is not a korv profile");
        case SQLITE_CORRUPT:
        case SQLITE_ERROR:  // a table or column the statements name is not there
        case SQLITE_MISMATCH:
        case SQLITE_RANGE:
        case SQLITE_FORMAT:
        case SQLITE_SCHEMA:
        case SQLITE_TOOBIG:
        case SQLITE_CONSTRAINT:
            return path_error(path, "", std::string(" is damaged: ") + failure.what());
        default:
            return path_error(path, "cannot open ", std::string(": ") + failure.what());
    }
}

korv_runtime::Result<void> read_file(const std::filesystem::path& path,
                                     const std::function<void(const Connection&)>& read) {
    // Opening a pipe or a device would wait or read endlessly: only files
    // (and what the system's own error names, like a missing file) go on.
    std::error_code status_error;
    const std::filesystem::file_status status = std::filesystem::status(path, status_error);
    if (!status_error && !std::filesystem::is_regular_file(status) && !std::filesystem::is_directory(status)) {
        return std::unexpected(path_error(path, "cannot open ", ": not a regular file"));
    }
    // SQLite reads a file in WAL mode through -wal and -shm files that it
    // creates beside it, even read-only, and leaves there. Saved profiles
    // are never in that mode: such a file is refused before SQLite opens it.
    if (const std::optional<std::uint32_t> id = wal_file_application_id(path)) {
        return std::unexpected(*id == application_id
                                   ? path_error(path, "cannot open ",
                                                ": the file keeps a write-ahead log (journal_mode WAL), which saved "
                                                "profiles never do")
                                   : path_error(path, "", " is not a korv profile"));
    }
    // Read-only and never in WAL mode: nothing is written beside the file,
    // and any number of readers may share it.
    std::optional<Connection> connection_or_none;
    try {
        connection_or_none.emplace(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    } catch (const SqliteFailure& failure) {
        return std::unexpected(path_error(path, "cannot open ", std::string(": ") + failure.what()));
    }
    // SQLite takes a page's cell pointers on trust unless asked: one that
    // leads outside the page's cells is read from the page's header or from
    // the memory past the page, which is not the file's and differs from one
    // connection to the next. Checked, every page is judged by its own bytes
    // alone, so that each reader meets the same first damage.
    connection_or_none->execute("PRAGMA cell_size_check = ON");
    const Connection& connection = *connection_or_none;
    if (pragma_value(connection, "PRAGMA application_id") != application_id) {
        // SQLite reads a file that ends inside its first page as an empty
        // database; with SQLite's header at its start, it is a cut-off one.
        if (pragma_value(connection, "PRAGMA page_count") == 0 && starts_as_sqlite(path)) {
            return std::unexpected(path_error(path, "", " is damaged: the file ends inside its first page"));
        }
        return std::unexpected(path_error(path, "", " is not a korv profile"));
    }
    if (const std::int64_t version = pragma_value(connection, "PRAGMA user_version"); version != format_version) {
        return std::unexpected(path_error(path, "",
                                          " has profile format version " + std::to_string(version) +
                                              "; this library reads version " + std::to_string(format_version)));
    }
    Statement begin(connection, "BEGIN");
    begin.run();
    read(connection);
    Statement commit(connection, "COMMIT");
    commit.run();
    return {};
}

}  // namespace

korv_runtime::Error path_error(const std::filesystem::path& path, std::string_view before, std::string_view after) {
    return korv_runtime::Error(std::string(before) + path.string() + std::string(after));
}

korv_runtime::Error current_read_error(const std::filesystem::path& path) {
    try {
        throw;
    } catch (const SqliteFailure& failure) {
        return read_error(path, failure);
    } catch (const Damaged& damage) {
        return path_error(path, "", std::string(" is damaged: ") + damage.what());
    } catch (const std::bad_alloc&) {
        return path_error(path, "cannot open ", ": out of memory");
    } catch (const std::exception& failure) {
        return path_error(path, "cannot open ", std::string(": ") + failure.what());
    }
}

korv_runtime::Result<void> read_saved_file(const std::filesystem::path& path,
                                           const std::function<void(const Connection&)>& read) {
    try {
        return read_file(path, read);
    } catch (const std::exception&) {
        return std::unexpected(current_read_error(path));
    }
}

}  // namespace korv_store::detail
