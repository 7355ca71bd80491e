#include <korv_store/saved_profile.hpp>

#include "profile_file.hpp"
#include "profile_reader.hpp"
#include "sqlite_connection.hpp"
#include "value_encoding.hpp"

#include <string>
#include <string_view>

namespace korv_store {

namespace {

// SQLite's own check of every page, b-tree and index of the file: its first
// finding, or none when it says "ok". A fixed statement: nothing of the
// caller's reaches the SQL.
void check_integrity(const detail::Connection& connection) {
    detail::Statement check(connection, "PRAGMA integrity_check(1)");
    if (!check.step()) {
        throw detail::Damaged("SQLite's integrity check gave no answer");
    }
    const unsigned char* text = sqlite3_column_text(check.get(), 0);
    std::string finding = text == nullptr ? std::string() : reinterpret_cast<const char*>(text);
    if (finding == "ok") {
        return;
    }
    // SQLite heads its findings with the database's name, which is always "main" here.
    constexpr std::string_view heading = "*** in database main ***\n";
    if (finding.starts_with(heading)) {
        finding.erase(0, heading.size());
    }
    for (char& c : finding) {
        if (c == '\n') {
            c = ' ';
        }
    }
    throw detail::Damaged("SQLite's integrity check: " + finding);
}

}  // namespace

korv_runtime::Result<void> check_saved_profile(const std::filesystem::path& path) {
    return detail::read_saved_file(path, [](const detail::Connection& connection) {
        check_integrity(connection);
        // Every table, every row and every value, with the loader's checks;
        // what it reads is dropped.
        static_cast<void>(detail::read_profile(connection));
    });
}

}  // namespace korv_store
