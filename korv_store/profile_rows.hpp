#pragma once

// A saved profile's tables, read and checked one at a time (internal to
// korv_store). Whatever reads a file - loading it whole, summing its steps,
// telling what it holds - reads each table it needs through these, so that a
// file is judged alike by all of them: the same checks, in the same order,
// with the same messages. Each raises Damaged for what does not fit and
// SqliteFailure when SQLite refuses.

#include <korv_analysis/counter_timeline.hpp>
#include "sqlite_connection.hpp"
#include "value_encoding.hpp"

#include <korv_package/memory_profile.hpp>
#include <korv_package/profile_step.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korv_store::detail {

// Every table a reader needs is there (a file without one is damaged).
void check_tables(const Connection& connection);

// `table` has no rows (in a profile without the record they would belong to).
void check_empty(const Connection& connection, const std::string& table, const char* without);

// The one row of profile_data.
struct Header {
    std::optional<std::uint64_t> clock_hz;  // no report without it
    std::optional<std::pair<std::uint32_t, std::uint32_t>> memory_window;  // base and size; no memory profile without it
};
Header read_header(const Connection& connection);

std::map<std::string, std::string> read_labels(const Connection& connection);

// text_data, indexed by text_id.
std::vector<std::string> read_texts(const Connection& connection);

// metadata_data's lists, checked entry by entry; how many there are. Keeps
// them in `lists` when given.
std::size_t read_metadata_lists(const Connection& connection, const std::vector<std::string>& texts,
                                std::vector<std::vector<korv_package::ProfileMetadata>>* lists);

// How many rows the tiles of both records claim, held to what the file can
// hold before anything is reserved for them.
class RowBudget {
public:
    explicit RowBudget(const Connection& connection);
    void claim(const ColumnReader& row, std::uint64_t count);

private:
    std::uint64_t left_;
};

// One row of tile_data. `span_cycles`: from the tile's first start to its
// last end on its unwrapped clock, as the file keeps it; files saved before
// it was kept have none (tile_data has no span_cycles column).
struct TileRow {
    std::uint32_t physical_tile;
    std::uint64_t first_step;
    std::uint64_t step_count;
    std::optional<std::uint64_t> span_cycles;
};

// Whether tile_data keeps each tile's span.
bool keeps_tile_spans(const Connection& connection);

std::vector<TileRow> read_tile_rows(const Connection& connection, RowBudget& budget);

// One step of step_data, its values checked against their fields and its
// references against the other tables.
struct StepRow {
    std::uint32_t local_index;
    std::uint32_t phase;
    std::uint32_t epoch;
    korv_package::ProfileStepKind kind;
    const std::string* operation;  // into the texts
    const std::string* kernel;
    std::optional<std::uint64_t> metadata;  // a list id below the number of lists
    std::uint32_t start_cycle;
    std::uint32_t end_cycle;
};

// step_data's rows in step order, each checked as it is read, and each
// tile's run of rows against its tile_data row: the rows' tile ids, their
// number and, where the file keeps it, the tile's span.
class StepCursor {
public:
    StepCursor(const Connection& connection, const std::vector<TileRow>& tiles, const std::vector<std::string>& texts,
               std::size_t metadata_lists);

    // Reads the next row: false after the last, once the runs are checked.
    bool next();
    const StepRow& row() const noexcept { return row_; }
    // The index (into the tiles) of the tile whose run holds the row.
    std::size_t tile() const noexcept { return owner_; }

private:
    void leave_tile();

    Statement select_;
    ColumnReader reader_;
    const std::vector<TileRow>& tiles_;
    const std::vector<std::string>& texts_;
    std::size_t metadata_lists_;
    std::uint64_t step_id_ = 0;
    std::size_t owner_ = 0;
    std::uint64_t in_tile_ = 0;  // rows of the owner's run read so far
    korv_analysis::CounterUnwrap unwrap_{0};  // the owner's clock
    std::uint64_t span_ = 0;                      // the owner's last end on it
    StepRow row_{};
};

// Steps through `cursor`, calling begin_tile(index) for every tile in order
// (those without steps too), then add(row) for each of the tile's steps.
template <class BeginTile, class Add>
void for_each_step(StepCursor& cursor, std::size_t tiles, BeginTile begin_tile, Add add) {
    std::size_t begun = 0;
    while (cursor.next()) {
        while (begun <= cursor.tile()) {
            begin_tile(begun++);
        }
        add(cursor.row());
    }
    while (begun < tiles) {
        begin_tile(begun++);
    }
}

// One row of memory_tile_data.
struct MemoryTileRow {
    std::uint16_t logical_tile;
    std::uint16_t physical_tile;
    std::uint64_t region_count;
};
std::vector<MemoryTileRow> read_memory_tile_rows(const Connection& connection, RowBudget& budget);

// One row of memory_region_data, its values checked against their fields
// and its references against the other tables.
struct RegionRow {
    std::uint32_t address;
    std::uint32_t size;
    const std::string* category;  // into the texts
    const std::string* name;
    std::optional<std::size_t> tensor;
    std::size_t live_from;
    std::size_t live_until;  // the largest std::size_t: to the end (NULL in the file)
};

// memory_region_data's rows in order, each checked as it is read, and each
// tile's run of rows against its memory_tile_data row.
class RegionCursor {
public:
    RegionCursor(const Connection& connection, const std::vector<MemoryTileRow>& tiles,
                 const std::vector<std::string>& texts);

    // Reads the next row: false after the last, once the runs are checked.
    bool next();
    const RegionRow& row() const noexcept { return row_; }
    // The index (into the tiles) of the tile whose run holds the row.
    std::size_t tile() const noexcept { return owner_; }

private:
    Statement select_;
    ColumnReader reader_;
    const std::vector<MemoryTileRow>& tiles_;
    const std::vector<std::string>& texts_;
    std::uint64_t region_id_ = 0;
    std::size_t owner_ = 0;
    std::uint64_t in_tile_ = 0;  // rows of the owner's run read so far
    RegionRow row_{};
};

// The memory profile whole, from memory_tile_data and memory_region_data.
korv_package::memory_profile::MemoryProfile read_memory(const Connection& connection,
                                                        std::pair<std::uint32_t, std::uint32_t> window,
                                                        const std::vector<std::string>& texts, RowBudget& budget);
// memory_tile_data and memory_region_data checked as read_memory checks
// them, keeping nothing of the regions.
void check_memory(const Connection& connection, const std::vector<std::string>& texts, RowBudget& budget);

}  // namespace korv_store::detail
