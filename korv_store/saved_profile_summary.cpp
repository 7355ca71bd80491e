#include <korv_store/saved_profile_summary.hpp>

#include "profile_file.hpp"
#include "profile_rows.hpp"
#include <korv_analysis/profile_tally.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korv_store {

namespace {

using detail::Connection;

// The tables a summary reads, checked as load_profile checks them; the
// summary's own error (a zero clock rate, a tile listed twice) is left in
// `totals`. No totals without a report.
struct SummaryRead {
    std::map<std::string, std::string> labels;
    std::optional<korv_runtime::Result<korv_analysis::ProfileTotals>> totals;
    std::optional<korv_package::memory_profile::MemoryProfile> memory;
};

// After the steps, as loading reads it.
std::optional<korv_package::memory_profile::MemoryProfile> read_memory_after_steps(
    const Connection& connection, const detail::Header& header, const std::vector<std::string>& texts,
    detail::RowBudget& budget) {
    if (header.memory_window) {
        return detail::read_memory(connection, *header.memory_window, texts, budget);
    }
    detail::check_empty(connection, "memory_tile_data", "a memory profile");
    detail::check_empty(connection, "memory_region_data", "a memory profile");
    return std::nullopt;
}

// How many phases the board likely has: those of its first tile with steps,
// which most boards' tiles share. Only a hint, so the rows are not checked,
// a failure gives none, and none is given where the matrix would have more
// cells than the file has steps.
std::size_t phase_hint(const Connection& connection, const std::vector<detail::TileRow>& tiles) {
    const auto first = std::ranges::find_if(tiles, [](const detail::TileRow& tile) { return tile.step_count > 0; });
    if (first == tiles.end()) {
        return 0;
    }
    std::uint64_t steps = 0;
    for (const detail::TileRow& tile : tiles) {
        steps += tile.step_count;
    }
    try {
        detail::Statement count(connection,
                                "SELECT count(DISTINCT phase) FROM step_data WHERE step_id BETWEEN ?1 AND ?2");
        detail::bind_integer(count.get(), 1, first->first_step);
        detail::bind_integer(count.get(), 2, first->first_step + first->step_count - 1);
        const auto phases = count.step() ? static_cast<std::uint64_t>(sqlite3_column_int64(count.get(), 0)) : 0;
        return phases <= steps / tiles.size() ? static_cast<std::size_t>(phases) : 0;
    } catch (const detail::SqliteFailure&) {
        return 0;
    }
}

SummaryRead read_summary(const Connection& connection, MemoryRead memory) {
    detail::check_tables(connection);
    detail::RowBudget budget(connection);
    const detail::Header header = detail::read_header(connection);
    SummaryRead read{.labels = detail::read_labels(connection), .totals = {}, .memory = {}};
    const std::vector<std::string> texts = detail::read_texts(connection);
    const std::size_t lists = detail::read_metadata_lists(connection, texts, nullptr);
    if (!header.clock_hz) {
        detail::check_empty(connection, "tile_data", "a report");
        detail::check_empty(connection, "step_data", "a report");
        return read;  // no summary: "holds no profile report", whatever the memory holds
    }
    const std::vector<detail::TileRow> tiles = detail::read_tile_rows(connection, budget);
    korv_analysis::ProfileTally tally(*header.clock_hz, tiles.size(), true);
    tally.reserve_phases(phase_hint(connection, tiles));
    // The operations' totals by text id and kind, found on first use: texts
    // are few, samples many, and a name is looked up once rather than per step.
    constexpr auto kinds = static_cast<std::size_t>(korv_package::ProfileStepKind::Idle) + 1;  // all a row can hold
    std::vector<std::optional<korv_analysis::ProfileTally::Operation>> operations(texts.size() * kinds);
    detail::StepCursor cursor(connection, tiles, texts, lists);
    detail::for_each_step(
        cursor, tiles.size(), [&](std::size_t tile) { tally.begin_tile(tiles[tile].physical_tile); },
        [&](const detail::StepRow& step) {
            const auto text = static_cast<std::size_t>(step.operation - texts.data());
            auto& operation = operations[(text * kinds) + static_cast<std::size_t>(step.kind)];
            if (!operation) {
                // The step's event name, as korv_analysis::step_event_name gives it:
                // a view into the texts, which outlive the tally.
                const std::string_view name =
                    step.operation->empty() ? korv_package::to_string(step.kind) : std::string_view(*step.operation);
                operation = tally.operation(name, step.kind);
            }
            tally.add(*operation, *step.kernel, step.kind, step.phase, step.start_cycle, step.end_cycle);
        });
    read.totals = std::move(tally).finish();
    if (memory == MemoryRead::Read) {
        read.memory = read_memory_after_steps(connection, header, texts, budget);
    }
    return read;
}

}  // namespace

korv_runtime::Result<SavedProfileSummary> summarize_saved_profile(const std::filesystem::path& path,
                                                                  MemoryRead memory) {
    auto summary =
        detail::read_saved(path, [memory](const Connection& connection) { return read_summary(connection, memory); });
    if (!summary) {
        return std::unexpected(std::move(summary.error()));
    }
    SummaryRead& read = *summary;
    if (!read.totals) {
        return std::unexpected(korv_runtime::Error(path.string() + " holds no profile report"));
    }
    auto& totals = *read.totals;
    if (!totals) {
        return std::unexpected(std::move(totals.error()));
    }
    return SavedProfileSummary{.labels = std::move(read.labels),
                               .summary = std::move(totals->summary),
                               .cycles = std::move(totals->cycles),
                               .memory = std::move(read.memory)};
}

namespace {

// The tables before the memory profile's, checked as load_profile checks
// them; then `read_memory(window, texts, budget)` when the file holds a
// memory profile, or the check that its tables are empty.
template <class ReadMemory>
std::map<std::string, std::string> read_before_memory(const Connection& connection, ReadMemory read_memory) {
    detail::check_tables(connection);
    detail::RowBudget budget(connection);
    const detail::Header header = detail::read_header(connection);
    std::map<std::string, std::string> labels = detail::read_labels(connection);
    const std::vector<std::string> texts = detail::read_texts(connection);
    if (header.clock_hz) {
        // The tiles' claims on the file's rows come before the memory
        // profile's, as when loading.
        detail::read_tile_rows(connection, budget);
    } else {
        detail::check_empty(connection, "tile_data", "a report");
        detail::check_empty(connection, "step_data", "a report");
    }
    if (header.memory_window) {
        read_memory(*header.memory_window, texts, budget);
    } else {
        detail::check_empty(connection, "memory_tile_data", "a memory profile");
        detail::check_empty(connection, "memory_region_data", "a memory profile");
    }
    return labels;
}

struct MemorySummaryRead {
    std::map<std::string, std::string> labels;
    std::optional<korv_runtime::Result<korv_analysis::MemorySummary>> summary;  // none without a memory profile
};

// Feeds `tally` the file's memory tiles in order, each with its region rows:
// one tile's rows are held at a time, their texts pointing into the file's.
void feed_regions(const Connection& connection, const std::vector<std::string>& texts,
                  const std::vector<detail::MemoryTileRow>& tile_rows, korv_analysis::MemorySummaryTally& tally) {
    std::vector<detail::RegionRow> rows;  // of the tile being read, so far
    std::size_t begun = 0;                // tiles begun
    const auto next_tile = [&] {
        if (begun > 0) {
            const detail::MemoryTileRow& tile = tile_rows[begun - 1];
            tally.add(tile.logical_tile, tile.physical_tile, std::span<const detail::RegionRow>(rows));
        }
        rows.clear();
        if (begun < tile_rows.size()) {
            // As many as the tile claims (held to what the file can hold), so
            // that the largest tile is never outgrown twice over.
            rows.reserve(tile_rows[begun].region_count);
        }
        ++begun;
    };
    detail::RegionCursor cursor(connection, tile_rows, texts);
    while (cursor.next()) {
        while (begun <= cursor.tile()) {
            next_tile();
        }
        rows.push_back(cursor.row());
    }
    while (begun <= tile_rows.size()) {
        next_tile();
    }
}

}  // namespace

korv_runtime::Result<SavedProfileMemory> load_profile_memory(const std::filesystem::path& path) {
    return detail::read_saved(path, [](const Connection& connection) {
        SavedProfileMemory loaded;
        loaded.labels = read_before_memory(connection, [&](std::pair<std::uint32_t, std::uint32_t> window,
                                                           const std::vector<std::string>& texts,
                                                           detail::RowBudget& budget) {
            loaded.memory = detail::read_memory(connection, window, texts, budget);
        });
        return loaded;
    });
}

korv_runtime::Result<SavedMemorySummary> summarize_saved_memory(const std::filesystem::path& path,
                                                                std::optional<std::uint16_t> peak_physical_tile) {
    auto read = detail::read_saved(path, [&](const Connection& connection) {
        MemorySummaryRead summary;
        summary.labels = read_before_memory(connection, [&](std::pair<std::uint32_t, std::uint32_t> window,
                                                            const std::vector<std::string>& texts,
                                                            detail::RowBudget& budget) {
            const std::vector<detail::MemoryTileRow> tile_rows = detail::read_memory_tile_rows(connection, budget);
            korv_analysis::MemorySummaryTally tally(window.first, window.second, peak_physical_tile);
            feed_regions(connection, texts, tile_rows, tally);
            summary.summary = std::move(tally).finish();
        });
        return summary;
    });
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    MemorySummaryRead& memory = *read;
    if (!memory.summary) {
        return std::unexpected(korv_runtime::Error(path.string() + " holds no memory profile"));
    }
    auto& summary = *memory.summary;
    if (!summary) {
        return std::unexpected(std::move(summary.error()));
    }
    return SavedMemorySummary{.labels = std::move(memory.labels), .summary = std::move(*summary)};
}

}  // namespace korv_store
