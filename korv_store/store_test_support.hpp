#pragma once

// Helpers for korv_store's tests: a scratch directory, and hostile records
// that exercise every corner of the file format.

#include <korv_store/saved_profile.hpp>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace korv_store::testing {

// The value an optional holds; throws (failing the test) without one.
template <class T>
T& held(std::optional<T>& value) {
    if (!value) {
        throw std::logic_error("no value");
    }
    return *value;
}
template <class T>
const T& held(const std::optional<T>& value) {
    if (!value) {
        throw std::logic_error("no value");
    }
    return *value;
}

// A fresh directory, removed with everything in it at the end of the test.
class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string name = (std::filesystem::temp_directory_path() / "korv_store_test_XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
        }
        path_ = name;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ScratchDirectory(ScratchDirectory&&) = delete;
    ScratchDirectory& operator=(ScratchDirectory&&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // The names in the directory, sorted.
    std::vector<std::string> names() const { return names_of(path_); }

    static std::vector<std::string> names_of(const std::filesystem::path& directory) {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            found.push_back(entry.path().filename().string());
        }
        std::ranges::sort(found);
        return found;
    }

private:
    std::filesystem::path path_;
};

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    // Through the stream buffer rather than istreambuf_iterator, which g++ 12
    // at -O3 reports as a possible null dereference.
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return std::move(bytes).str();
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A board of `tiles` tiles with `samples` steps each, counters wrapping
// past 2^32 - 1, metadata on every step and a few regions per tile.
inline SavedProfile small_board(std::uint32_t tiles = 4, std::uint32_t samples = 100) {
    using korv_package::ProfileStepKind;
    SavedProfile profile;
    profile.report = korv_package::ProfileReport{.clock_hz = 1'330'000'000, .tiles = {}};
    profile.memory = korv_package::memory_profile::MemoryProfile{.memory_base = 0x4C000, .memory_size = 0x10000, .tiles = {}};
    for (std::uint32_t tile = 0; tile < tiles; ++tile) {
        korv_package::TileProfile& profile_tile =
            profile.report->tiles.emplace_back(korv_package::TileProfile{.physical_tile = 100 + tile, .samples = {}});
        std::uint32_t counter = 0xFFFFF000U + tile * 7;
        for (std::uint32_t i = 0; i < samples; ++i) {
            const std::uint32_t start = counter;
            counter += 50 + (i * 37 + tile * 11) % 400;
            const auto kind = static_cast<ProfileStepKind>(i % 4);
            profile_tile.samples.push_back(korv_package::CycleSample{
                .step = {.local_index = i, .phase = i / 2, .epoch = i / 50,
                         .operation = i % 4 == 3 ? "" : "operation " + std::to_string(i % 9), .kind = kind,
                         .kernel = i % 4 == 1 ? "kernel " + std::to_string(i % 3) : "",
                         .metadata = {{.name = "layer", .value = std::to_string(i / 24)}, {.name = "role", .value = "block"}}},
                .start_cycle = start,
                .end_cycle = counter});
        }
        auto& memory_tile = profile.memory->tiles.emplace_back(korv_package::memory_profile::TileMemory{
            .logical_tile = static_cast<std::uint16_t>(tile), .physical_tile = static_cast<std::uint16_t>(100 + tile), .regions = {}});
        for (std::uint32_t r = 0; r < 5; ++r) {
            memory_tile.regions.push_back({.address = 0x4C000 + r * 0x800, .size = 0x400 + tile * 0x10, .category = r % 2 == 0 ? "weights" : "activations",
                                           .name = "tensor " + std::to_string(r), .tensor = r, .live_from = r, .live_until = r + 3});
        }
    }
    profile.labels = {{"program", "small board"}, {"tiles", std::to_string(tiles)}};
    return profile;
}

// Runs `sql` on the database at `path` and returns its rows, each value as
// SQLite's text of it (a blob's bytes as they are), NULL as no value.
using SqlRow = std::vector<std::optional<std::string>>;
inline std::vector<SqlRow> query(const std::filesystem::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::vector<SqlRow> rows;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db);
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    }
    int result = SQLITE_DONE;
    while (statement != nullptr && (result = sqlite3_step(statement)) == SQLITE_ROW) {
        SqlRow& row = rows.emplace_back();
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
                row.emplace_back();
                continue;
            }
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
            row.emplace_back(text == nullptr ? std::string() : std::string(text, size));
        }
    }
    if (result != SQLITE_DONE) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// Runs statements that change the database at `path`, as another program
// would (to damage a file on purpose).
inline void execute(const std::filesystem::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    }
    sqlite3_close(db);
}

// Points the second cell pointer of the first leaf page of `table` (a
// table with rowids) at `offset` in its page, as damage on disk would.
inline void point_second_cell_at(const std::filesystem::path& path, const std::string& table, std::uint16_t offset) {
    const auto page_size = query(path, "PRAGMA page_size");
    const auto leaves = query(path, "SELECT pageno FROM dbstat WHERE name = '" + table +
                                        "' AND pagetype = 'leaf' ORDER BY path LIMIT 1");
    if (page_size.size() != 1 || leaves.size() != 1) {
        ADD_FAILURE() << table << " has no leaf page";
        return;
    }
    const std::size_t page = std::stoul(held(page_size[0].at(0)));
    // A table leaf's header is 8 bytes, its cell pointers follow.
    const std::size_t at = (std::stoul(held(leaves[0].at(0))) - 1) * page + 8 + 2;
    std::string bytes = read_bytes(path);
    bytes.at(at) = static_cast<char>(offset >> 8U);
    bytes.at(at + 1) = static_cast<char>(offset & 0xFFU);
    write_bytes(path, bytes);
}

}  // namespace korv_store::testing
