#include <korv_store/saved_profile.hpp>

#include "profile_file.hpp"
#include "profile_reader.hpp"
#include "profile_writer.hpp"
#include "replacement_file.hpp"
#include "sqlite_connection.hpp"

#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace korv_store {

namespace {

using detail::Connection;
using detail::SqliteFailure;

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
        return std::unexpected(detail::path_error(path, "cannot write ", std::string(": ") + failure.what()));
    } catch (const std::system_error& failure) {
        return std::unexpected(detail::path_error(path, "cannot write ", ": " + failure.code().message()));
    } catch (const std::bad_alloc&) {
        return std::unexpected(detail::path_error(path, "cannot write ", ": out of memory"));
    } catch (const std::exception& failure) {
        return std::unexpected(detail::path_error(path, "cannot write ", std::string(": ") + failure.what()));
    }
}

korv_runtime::Result<SavedProfile> load_profile(const std::filesystem::path& path) {
    return detail::read_saved(path, detail::read_profile);
}

}  // namespace korv_store
