/*
 * Rebuilds a whole SavedProfile from one connection. Texts and metadata lists are read before the
 * report and the memory profile, since steps and regions refer to texts, and steps to lists, by
 * index. The header decides which of the two records is read; the tables of an absent one must be
 * empty.
 */
#include "profile_reader.hpp"

#include "profile_rows.hpp"

#include <korv_package/profile_report.hpp>
#include <korv_package/profile_step.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace korv_store::detail {

namespace {

using korv_package::ProfileMetadata;

korv_package::ProfileReport read_report(const Connection& connection, std::uint64_t clock_hz,
                                        const std::vector<std::string>& texts,
                                        const std::vector<std::vector<ProfileMetadata>>& lists, RowBudget& budget) {
    korv_package::ProfileReport report{.clock_hz = clock_hz, .tiles = {}};
    const std::vector<TileRow> tiles = read_tile_rows(connection, budget);
    report.tiles.reserve(tiles.size());
    for (const TileRow& tile : tiles) {
        report.tiles.push_back(korv_package::TileProfile{.physical_tile = tile.physical_tile, .samples = {}});
        // The count comes from the file, so read_tile_rows gets the row budget first: a claim of
        // 1000000000000 steps ends there as damage, not here as a huge allocation.
        report.tiles.back().samples.reserve(tile.step_count);
    }
    // The cursor is told how many lists there are, so that a reference past them raises Damaged
    // before `lists` is indexed below.
    StepCursor cursor(connection, tiles, texts, lists.size());
    while (cursor.next()) {
        const StepRow& row = cursor.row();
        report.tiles[cursor.tile()].samples.push_back(korv_package::CycleSample{
            .step = {.local_index = row.local_index,
                     .phase = row.phase,
                     .epoch = row.epoch,
                     .operation = *row.operation,
                     .kind = row.kind,
                     .kernel = *row.kernel,
                     .metadata = row.metadata ? lists[*row.metadata] : std::vector<ProfileMetadata>{}},
            .start_cycle = row.start_cycle,
            .end_cycle = row.end_cycle});
    }
    return report;
}

}  // namespace

SavedProfile read_profile(const Connection& connection) {
    check_tables(connection);
    RowBudget budget(connection);
    const Header header = read_header(connection);
    SavedProfile profile;
    profile.labels = read_labels(connection);
    const std::vector<std::string> texts = read_texts(connection);
    std::vector<std::vector<ProfileMetadata>> lists;
    read_metadata_lists(connection, texts, &lists);
    if (header.clock_hz) {
        profile.report = read_report(connection, *header.clock_hz, texts, lists, budget);
    } else {
        // Without a clock rate there is no report, so leftover rows are damage. With rows in both
        // tables, tile_data is the one named.
        check_empty(connection, "tile_data", "a report");
        check_empty(connection, "step_data", "a report");
    }
    if (header.memory_window) {
        profile.memory = read_memory(connection, *header.memory_window, texts, budget);
    } else {
        check_empty(connection, "memory_tile_data", "a memory profile");
        check_empty(connection, "memory_region_data", "a memory profile");
    }
    return profile;
}

}  // namespace korv_store::detail
