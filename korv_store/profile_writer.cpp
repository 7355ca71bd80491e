/*
 * Turns a profile held in memory into the rows of an SQLite database, within a single transaction.
 * write_profile creates the schema, marks the file with its ids, and writes the header and labels,
 * then the report and the memory profile if the profile has them. Steps and regions are numbered
 * by one count that runs on across tiles, so a tile's row finds its own by first id and count.
 * Both large writers share one set of text ids. A failure leaves as an exception, which skips the
 * COMMIT.
 */
#include "profile_writer.hpp"

#include <korv_analysis/counter_timeline.hpp>
#include "interned_texts.hpp"
#include "profile_schema.hpp"
#include "value_encoding.hpp"

#include <korv_package/memory_profile.hpp>
#include <korv_package/profile_report.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace korv_store::detail {

namespace {

using korv_package::CycleSample;
using korv_package::ProfileReport;
using korv_package::ProfileStepKind;
namespace memory = korv_package::memory_profile;

// The codes must agree with the CASE in the step view and with the order of step_kind_names. That
// CASE has no ELSE, so an unknown code would read as a NULL kind.
std::uint64_t kind_code(ProfileStepKind kind) {
    switch (kind) {
        case ProfileStepKind::Exchange:
            return 0;
        case ProfileStepKind::Compute:
            return 1;
        case ProfileStepKind::Synchronization:
            return 2;
        case ProfileStepKind::Idle:
            return 3;
    }
    // Reached when the enum holds a value outside its four names, for instance through a cast.
    // Throwing here ends the save before the COMMIT.
    throw SqliteFailure(SQLITE_MISMATCH, "step kind " + std::to_string(static_cast<int>(kind)) +
                                             " is not Exchange, Compute, Synchronization or Idle");
}

// Writes exactly one row even if the profile has neither report nor memory, since the profile view
// reads its single row from here.
void write_header(const Connection& connection, const SavedProfile& profile) {
    Statement insert(connection, "INSERT INTO profile_data(clock_hz, memory_base, memory_size) VALUES(?1, ?2, ?3)");
    sqlite3_stmt* const row = insert.get();
    if (profile.report) {
        // The clock may be any machine word, so it goes through bind_word, which stores values
        // above 2^63 - 1 as digits.
        bind_word(row, 1, profile.report->clock_hz);
    } else {
        bind_null(row, 1);
    }
    if (profile.memory) {
        bind_integer(row, 2, profile.memory->memory_base);
        bind_integer(row, 3, profile.memory->memory_size);
    } else {
        bind_null(row, 2);
        bind_null(row, 3);
    }
    insert.run();
}

// Keys of the map are unique, as the table's primary key requires.
void write_labels(const Connection& connection, const std::map<std::string, std::string>& labels) {
    Statement insert(connection, "INSERT INTO label_data(key, value) VALUES(?1, ?2)");
    for (const auto& [key, value] : labels) {
        bind_bytes(insert.get(), 1, key);
        bind_bytes(insert.get(), 2, value);
        insert.run();
    }
}

// Steps with their place on the board's time axis, as the timeline export
// gives it; no place on any step when the export refuses the report.
void write_report(const Connection& connection, const ProfileReport& report, TextIds& texts,
                  MetadataListIds& lists) {
    std::vector<std::uint64_t> origins;
    // Only the yes or no is used. A refused report is still saved, without times.
    const bool placed = korv_analysis::check_report(report).has_value();
    if (placed) {
        // Selects every tile in report order, so that origins[i] belongs to the tile with tile_id
        // i.
        std::vector<std::size_t> all(report.tiles.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            all[i] = i;
        }
        origins = korv_analysis::tile_origins(report, all);
    }
    Statement tile_insert(connection,
                          "INSERT INTO tile_data(tile_id, physical_tile, first_step, step_count, span_cycles) "
                          "VALUES(?1, ?2, ?3, ?4, ?5)");
    Statement step_insert(connection,
                          "INSERT INTO step_data(step_id, tile_id, local_index, phase, epoch, kind, operation, kernel, "
                          "metadata, start_cycle, cycles, ts_ns, dur_ns) "
                          "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
    sqlite3_stmt* const tile_row = tile_insert.get();
    sqlite3_stmt* const step_row = step_insert.get();
    // Never reset between tiles: its value at the start of a tile is that tile's first_step.
    std::uint64_t step_id = 0;
    for (std::size_t tile_id = 0; tile_id < report.tiles.size(); ++tile_id) {
        const korv_package::TileProfile& tile = report.tiles[tile_id];
        bind_integer(tile_row, 1, tile_id);
        bind_integer(tile_row, 2, tile.physical_tile);
        bind_integer(tile_row, 3, step_id);
        bind_integer(tile_row, 4, tile.samples.size());
        std::uint64_t span = 0;
        // A pass of its own, because the span goes into the tile's row ahead of its steps. The
        // unwrapped clock starts at 0 with the first sample, so the end seen last is the span. A
        // tile without samples keeps 0.
        korv_analysis::for_each_unwrapped(
            tile, [&](const CycleSample&, korv_analysis::UnwrappedSample cycles) { span = cycles.end; });
        bind_word(tile_row, 5, span);
        tile_insert.run();

        korv_analysis::for_each_unwrapped(
            tile, [&](const CycleSample& sample, korv_analysis::UnwrappedSample cycles) {
                const korv_package::ProfileStep& step = sample.step;
                bind_integer(step_row, 1, step_id++);
                bind_integer(step_row, 2, tile_id);
                bind_integer(step_row, 3, step.local_index);
                bind_integer(step_row, 4, step.phase);
                bind_integer(step_row, 5, step.epoch);
                bind_integer(step_row, 6, kind_code(step.kind));
                bind_integer(step_row, 7, texts(step.operation));
                bind_integer(step_row, 8, texts(step.kernel));
                // The list gets its id from lists, which needs texts because names and values are
                // stored as text ids. No value means that the step has no metadata.
                if (const std::optional<std::uint64_t> list = lists(step.metadata, texts)) {
                    bind_integer(step_row, 9, *list);
                } else {
                    bind_null(step_row, 9);
                }
                bind_integer(step_row, 10, sample.start_cycle);
                // Unsigned subtraction reduced to 32 bits gives the right duration across a
                // counter wrap: from 512 to 384 it is 4294967168.
                bind_integer(step_row, 11, static_cast<std::uint32_t>(sample.end_cycle - sample.start_cycle));
                if (placed) {
                    // Both ends are converted from whole cycle counts on the board's axis, so
                    // rounding cannot add up from step to step. The result is Wide because
                    // nanoseconds can outgrow 64 bits: 21474836471 cycles at 1 Hz are
                    // 21474836471000000000 ns, more than 2^64.
                    const Wide start = korv_analysis::cycles_to_ns(origins[tile_id] + cycles.start, report.clock_hz);
                    const Wide end = korv_analysis::cycles_to_ns(origins[tile_id] + cycles.end, report.clock_hz);
                    bind_wide(step_row, 12, start);
                    bind_wide(step_row, 13, end - start);
                } else {
                    // origins is empty in this case, so it must not be indexed.
                    bind_null(step_row, 12);
                    bind_null(step_row, 13);
                }
                step_insert.run();
            });
    }
}

// Same layout as the report: region_id runs on across tiles, and first_region with region_count
// marks each tile's run.
void write_memory(const Connection& connection, const memory::MemoryProfile& profile, TextIds& texts) {
    Statement tile_insert(connection,
                          "INSERT INTO memory_tile_data(memory_tile_id, logical_tile, physical_tile, first_region, "
                          "region_count) VALUES(?1, ?2, ?3, ?4, ?5)");
    Statement region_insert(connection,
                            "INSERT INTO memory_region_data(region_id, memory_tile_id, address, size, category, name, "
                            "tensor, live_from, live_until) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    sqlite3_stmt* const tile_row = tile_insert.get();
    sqlite3_stmt* const region_row = region_insert.get();
    std::uint64_t region_id = 0;
    for (std::size_t tile_id = 0; tile_id < profile.tiles.size(); ++tile_id) {
        const memory::TileMemory& tile = profile.tiles[tile_id];
        bind_integer(tile_row, 1, tile_id);
        bind_integer(tile_row, 2, tile.logical_tile);
        bind_integer(tile_row, 3, tile.physical_tile);
        bind_integer(tile_row, 4, region_id);
        bind_integer(tile_row, 5, tile.regions.size());
        tile_insert.run();
        for (const memory::MemoryRegion& region : tile.regions) {
            bind_integer(region_row, 1, region_id++);
            bind_integer(region_row, 2, tile_id);
            bind_integer(region_row, 3, region.address);
            bind_integer(region_row, 4, region.size);
            bind_integer(region_row, 5, texts(region.category));
            bind_integer(region_row, 6, texts(region.name));
            if (region.tensor) {
                bind_word(region_row, 7, *region.tensor);
            } else {
                bind_null(region_row, 7);
            }
            bind_word(region_row, 8, region.live_from);
            // The largest word means "live to the end" and becomes NULL. A reader must map NULL
            // back to it.
            if (region.live_until == std::numeric_limits<std::size_t>::max()) {
                bind_null(region_row, 9);
            } else {
                bind_word(region_row, 9, region.live_until);
            }
            region_insert.run();
        }
    }
}

}  // namespace

void write_profile(Connection& connection, const SavedProfile& profile) {
    connection.execute("BEGIN");
    connection.execute(create_schema_sql);
    connection.execute(("PRAGMA application_id = " + std::to_string(application_id) + "; PRAGMA user_version = " +
                        std::to_string(format_version))
                           .c_str());
    write_header(connection, profile);
    write_labels(connection, profile.labels);
    {
        // One object serves both writers, so a text used in the report and in the memory profile
        // gets a single row and id.
        TextIds texts(connection);
        MetadataListIds lists(connection);
        if (profile.report) {
            write_report(connection, *profile.report, texts, lists);
        }
        if (profile.memory) {
            write_memory(connection, *profile.memory, texts);
        }
    }
    connection.execute("COMMIT");
}

}  // namespace korv_store::detail
