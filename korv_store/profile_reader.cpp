#include "profile_reader.hpp"

#include "profile_schema.hpp"
#include "value_encoding.hpp"

#include <korv_package/memory_profile.hpp>
#include <korv_package/profile_report.hpp>
#include <korv_package/profile_step.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace korv_store::detail {

namespace {

using korv_package::ProfileMetadata;
using korv_package::ProfileStepKind;
namespace memory = korv_package::memory_profile;

// Fewest bytes a step or region row can take in a file, so that counts read
// from a file are held to what it can hold before anything is reserved.
constexpr std::uint64_t min_row_bytes = 16;

constexpr std::array<ProfileStepKind, 4> step_kinds = {ProfileStepKind::Exchange, ProfileStepKind::Compute,
                                                       ProfileStepKind::Synchronization, ProfileStepKind::Idle};

std::int64_t pragma_value(const Connection& connection, const char* sql) {
    Statement pragma(connection, sql);
    return pragma.step() ? sqlite3_column_int64(pragma.get(), 0) : 0;
}

void check_tables(const Connection& connection) {
    Statement tables(connection, "SELECT name FROM sqlite_schema WHERE type = 'table'");
    std::set<std::string, std::less<>> present;
    while (tables.step()) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(tables.get(), 0));
        if (name != nullptr) {
            present.emplace(name);
        }
    }
    for (const std::string_view table : data_tables) {
        if (!present.contains(table)) {
            throw Damaged("table " + std::string(table) + " is missing");
        }
    }
}

void check_empty(const Connection& connection, const std::string& table, const char* without) {
    Statement rows(connection, "SELECT 1 FROM " + table + " LIMIT 1");
    if (rows.step()) {
        throw Damaged(table + " has rows in a profile without " + without);
    }
}

// The one row of profile_data.
struct Header {
    std::optional<std::uint64_t> clock_hz;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> memory_window;
};

Header read_header(const Connection& connection) {
    Statement select(connection, "SELECT clock_hz, memory_base, memory_size FROM profile_data");
    ColumnReader row(select.get(), "profile_data");
    if (!select.step()) {
        throw Damaged("profile_data has no row");
    }
    Header header;
    if (!row.is_null(0)) {
        header.clock_hz = row.word(0);
    }
    if (row.is_null(1) != row.is_null(2)) {
        row.fail("memory_base and memory_size are not both present");
    }
    if (!row.is_null(1)) {
        header.memory_window = {static_cast<std::uint32_t>(row.number(1, 32)),
                                static_cast<std::uint32_t>(row.number(2, 32))};
    }
    if (select.step()) {
        throw Damaged("profile_data has more than one row");
    }
    return header;
}

std::map<std::string, std::string> read_labels(const Connection& connection) {
    Statement select(connection, "SELECT key, value FROM label_data");
    ColumnReader row(select.get(), "label_data");
    std::map<std::string, std::string> labels;
    for (std::int64_t index = 0; select.step(); ++index) {
        row.at_row(index);
        if (!labels.emplace(row.bytes(0), row.bytes(1)).second) {
            row.fail("key is listed twice");
        }
    }
    return labels;
}

// Reads `table`'s id column (column 0), which must run 0, 1, 2, ... in order.
std::uint64_t next_id(ColumnReader& row, sqlite3_stmt* statement, std::uint64_t expected, const char* id_name) {
    row.at_row(sqlite3_column_int64(statement, 0));
    const std::uint64_t id = row.number(0, 63);
    if (id != expected) {
        row.fail(std::string(id_name) + " is not the next in the run from 0 (" + std::to_string(expected) + ")");
    }
    return id;
}

std::vector<std::string> read_texts(const Connection& connection) {
    Statement select(connection, "SELECT text_id, value FROM text_data ORDER BY text_id");
    ColumnReader row(select.get(), "text_data");
    std::vector<std::string> texts;
    while (select.step()) {
        next_id(row, select.get(), texts.size(), "text_id");
        texts.push_back(row.bytes(1));
    }
    return texts;
}

const std::string& text_at(const ColumnReader& row, int column, const std::vector<std::string>& texts) {
    const std::uint64_t id = row.number(column, 63);
    if (id >= texts.size()) {
        row.fail("refers to text " + std::to_string(id) + ", which is not there");
    }
    return texts[id];
}

std::vector<std::vector<ProfileMetadata>> read_metadata_lists(const Connection& connection,
                                                              const std::vector<std::string>& texts) {
    Statement select(connection, "SELECT list_id, position, name, value FROM metadata_data ORDER BY list_id, position");
    ColumnReader row(select.get(), "metadata_data");
    std::vector<std::vector<ProfileMetadata>> lists;
    for (std::int64_t index = 0; select.step(); ++index) {
        row.at_row(index);
        const std::uint64_t list = row.number(0, 63);
        const std::uint64_t position = row.number(1, 63);
        if (list == lists.size() && position == 0) {
            lists.emplace_back();
        } else if (lists.empty() || list != lists.size() - 1 || position != lists.back().size()) {
            row.fail("list " + std::to_string(list) + " position " + std::to_string(position) +
                     " does not continue the lists before it");
        }
        lists.back().push_back(ProfileMetadata{.name = text_at(row, 2, texts), .value = text_at(row, 3, texts)});
    }
    return lists;
}

// How many rows a run of tiles claims, checked against what the file holds.
class RowBudget {
public:
    explicit RowBudget(const Connection& connection)
        : left_(static_cast<std::uint64_t>(std::max<std::int64_t>(pragma_value(connection, "PRAGMA page_count"), 0)) *
                static_cast<std::uint64_t>(std::max<std::int64_t>(pragma_value(connection, "PRAGMA page_size"), 0)) /
                min_row_bytes) {}

    void claim(const ColumnReader& row, std::uint64_t count) {
        if (count > left_) {
            row.fail("claims " + std::to_string(count) + " rows, more than the file holds");
        }
        left_ -= count;
    }

private:
    std::uint64_t left_;
};

korv_package::ProfileReport read_report(const Connection& connection, std::uint64_t clock_hz,
                                        const std::vector<std::string>& texts,
                                        const std::vector<std::vector<ProfileMetadata>>& lists, RowBudget& budget) {
    korv_package::ProfileReport report{.clock_hz = clock_hz, .tiles = {}};
    std::vector<std::uint64_t> counts;
    {
        Statement select(connection,
                         "SELECT tile_id, physical_tile, first_step, step_count FROM tile_data ORDER BY tile_id");
        ColumnReader row(select.get(), "tile_data");
        std::uint64_t first = 0;
        while (select.step()) {
            next_id(row, select.get(), report.tiles.size(), "tile_id");
            const auto physical = static_cast<std::uint32_t>(row.number(1, 32));
            if (row.number(2, 63) != first) {
                row.fail("first_step is not " + std::to_string(first) + ", where the tile's steps begin");
            }
            const std::uint64_t count = row.number(3, 63);
            budget.claim(row, count);
            report.tiles.push_back(korv_package::TileProfile{.physical_tile = physical, .samples = {}});
            report.tiles.back().samples.reserve(count);
            counts.push_back(count);
            first += count;
        }
    }
    Statement select(connection,
                     "SELECT step_id, tile_id, local_index, phase, epoch, kind, operation, kernel, metadata, "
                     "start_cycle, cycles FROM step_data ORDER BY step_id");
    ColumnReader row(select.get(), "step_data");
    std::uint64_t step_id = 0;
    std::size_t owner = 0;  // the tile whose run holds `step_id`
    while (select.step()) {
        next_id(row, select.get(), step_id, "step_id");
        while (owner < counts.size() && report.tiles[owner].samples.size() == counts[owner]) {
            ++owner;
        }
        const std::uint64_t tile = row.number(1, 63);
        if (tile >= report.tiles.size()) {
            row.fail("tile_id " + std::to_string(tile) + " refers to a tile that is not there");
        }
        if (tile != owner) {
            row.fail("tile_id " + std::to_string(tile) + " is not the tile whose steps this row is among");
        }
        const auto start = static_cast<std::uint32_t>(row.number(9, 32));
        const auto cycles = static_cast<std::uint32_t>(row.number(10, 32));
        std::vector<ProfileMetadata> metadata;
        if (!row.is_null(8)) {
            const std::uint64_t list = row.number(8, 63);
            if (list >= lists.size()) {
                row.fail("metadata refers to list " + std::to_string(list) + ", which is not there");
            }
            metadata = lists[list];
        }
        report.tiles[owner].samples.push_back(korv_package::CycleSample{
            .step = {.local_index = static_cast<std::uint32_t>(row.number(2, 32)),
                     .phase = static_cast<std::uint32_t>(row.number(3, 32)),
                     .epoch = static_cast<std::uint32_t>(row.number(4, 32)),
                     .operation = text_at(row, 6, texts),
                     .kind = step_kinds[row.number(5, 2)],
                     .kernel = text_at(row, 7, texts),
                     .metadata = std::move(metadata)},
            .start_cycle = start,
            .end_cycle = static_cast<std::uint32_t>(start + cycles)});
        ++step_id;
    }
    const std::uint64_t claimed = std::accumulate(counts.begin(), counts.end(), std::uint64_t{0});
    if (step_id != claimed) {
        throw Damaged("step_data holds " + std::to_string(step_id) + " steps where tile_data counts " +
                      std::to_string(claimed));
    }
    return report;
}

memory::MemoryProfile read_memory(const Connection& connection, std::pair<std::uint32_t, std::uint32_t> window,
                                  const std::vector<std::string>& texts, RowBudget& budget) {
    memory::MemoryProfile profile{.memory_base = window.first, .memory_size = window.second, .tiles = {}};
    std::vector<std::uint64_t> counts;
    {
        Statement select(connection,
                         "SELECT memory_tile_id, logical_tile, physical_tile, first_region, region_count "
                         "FROM memory_tile_data ORDER BY memory_tile_id");
        ColumnReader row(select.get(), "memory_tile_data");
        std::uint64_t first = 0;
        while (select.step()) {
            next_id(row, select.get(), profile.tiles.size(), "memory_tile_id");
            const auto logical = static_cast<std::uint16_t>(row.number(1, 16));
            const auto physical = static_cast<std::uint16_t>(row.number(2, 16));
            if (row.number(3, 63) != first) {
                row.fail("first_region is not " + std::to_string(first) + ", where the tile's regions begin");
            }
            const std::uint64_t count = row.number(4, 63);
            budget.claim(row, count);
            profile.tiles.push_back(memory::TileMemory{.logical_tile = logical, .physical_tile = physical, .regions = {}});
            profile.tiles.back().regions.reserve(count);
            counts.push_back(count);
            first += count;
        }
    }
    Statement select(connection,
                     "SELECT region_id, memory_tile_id, address, size, category, name, tensor, live_from, live_until "
                     "FROM memory_region_data ORDER BY region_id");
    ColumnReader row(select.get(), "memory_region_data");
    std::uint64_t region_id = 0;
    std::size_t owner = 0;
    while (select.step()) {
        next_id(row, select.get(), region_id, "region_id");
        while (owner < counts.size() && profile.tiles[owner].regions.size() == counts[owner]) {
            ++owner;
        }
        const std::uint64_t tile = row.number(1, 63);
        if (tile >= profile.tiles.size()) {
            row.fail("memory_tile_id " + std::to_string(tile) + " refers to a tile that is not there");
        }
        if (tile != owner) {
            row.fail("memory_tile_id " + std::to_string(tile) + " is not the tile whose regions this row is among");
        }
        profile.tiles[owner].regions.push_back(memory::MemoryRegion{
            .address = static_cast<std::uint32_t>(row.number(2, 32)),
            .size = static_cast<std::uint32_t>(row.number(3, 32)),
            .category = text_at(row, 4, texts),
            .name = text_at(row, 5, texts),
            .tensor = row.is_null(6) ? std::nullopt : std::optional<std::size_t>(row.word(6)),
            .live_from = row.word(7),
            .live_until = row.is_null(8) ? std::numeric_limits<std::size_t>::max() : row.word(8)});
        ++region_id;
    }
    const std::uint64_t claimed = std::accumulate(counts.begin(), counts.end(), std::uint64_t{0});
    if (region_id != claimed) {
        throw Damaged("memory_region_data holds " + std::to_string(region_id) +
                      " regions where memory_tile_data counts " + std::to_string(claimed));
    }
    return profile;
}

}  // namespace

SavedProfile read_profile(const Connection& connection) {
    // One read transaction: every table is read from the same snapshot.
    Statement begin(connection, "BEGIN");
    begin.run();
    check_tables(connection);
    RowBudget budget(connection);
    const Header header = read_header(connection);
    SavedProfile profile;
    profile.labels = read_labels(connection);
    const std::vector<std::string> texts = read_texts(connection);
    const std::vector<std::vector<ProfileMetadata>> lists = read_metadata_lists(connection, texts);
    if (header.clock_hz) {
        profile.report = read_report(connection, *header.clock_hz, texts, lists, budget);
    } else {
        check_empty(connection, "tile_data", "a report");
        check_empty(connection, "step_data", "a report");
    }
    if (header.memory_window) {
        profile.memory = read_memory(connection, *header.memory_window, texts, budget);
    } else {
        check_empty(connection, "memory_tile_data", "a memory profile");
        check_empty(connection, "memory_region_data", "a memory profile");
    }
    Statement commit(connection, "COMMIT");
    commit.run();
    return profile;
}

}  // namespace korv_store::detail
