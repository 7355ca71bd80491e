/*
 * Reads the tables of a saved profile from SQLite row by row and raises an error at the first row
 * that does not fit the others. Ids must run from 0 without gaps, so a row's id doubles as its
 * index in the vector built from it. Texts and metadata lists are read before the steps and
 * regions that refer to them, and tile rows before the rows they own. Each tile row claims a run
 * of step or region rows; the claims are charged to a RowBudget, and the two cursors then match
 * the rows they read against those runs. A cursor borrows its tile rows and texts, so both must
 * outlive it unchanged.
 */
#include "profile_rows.hpp"

#include "profile_schema.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <numeric>
#include <set>
#include <string_view>

namespace korv_store::detail {

namespace {

using korv_package::ProfileMetadata;
using korv_package::ProfileStepKind;
namespace memory = korv_package::memory_profile;

// Fewest bytes a step or region row can take in a file, so that counts read
// from a file are held to what it can hold before anything is reserved.
constexpr std::uint64_t min_row_bytes = 16;

// Indexed by the kind column, which is read as a 2-bit number, so 0 to 3 cover the four entries
// exactly. The order is part of the file format: moving an entry changes what existing files mean.
constexpr std::array<ProfileStepKind, 4> step_kinds = {ProfileStepKind::Exchange, ProfileStepKind::Compute,
                                                       ProfileStepKind::Synchronization, ProfileStepKind::Idle};

// Reads the id column (column 0), which must run 0, 1, 2, ... in order.
std::uint64_t next_id(ColumnReader& row, std::uint64_t expected, const char* id_name) {
    const std::uint64_t id = row.row_id(0);
    // Because callers select in id order, one comparison catches both gaps and duplicates: ids 0,
    // 1, 3 fail at the third row, where 2 is expected, and 0, 1, 1 fail there too.
    if (id != expected) {
        row.fail(std::string(id_name) + " is not the next in the run from 0 (" + std::to_string(expected) + ")");
    }
    return id;
}

// Returns a reference into `texts`, not a copy. The cursors keep its address in their rows, so the
// vector must not grow or go away while such a row is in use.
const std::string& text_at(const ColumnReader& row, int column, const std::vector<std::string>& texts) {
    const std::uint64_t id = row.number(column, 63);
    if (id >= texts.size()) {
        row.fail("refers to text " + std::to_string(id) + ", which is not there");
    }
    return texts[id];
}

}  // namespace

void check_tables(const Connection& connection) {
    Statement tables(connection, "SELECT name FROM sqlite_schema WHERE type = 'table'");
    // The transparent comparator lets the lookup below take a string_view without building a
    // string for it.
    std::set<std::string, std::less<>> present;
    while (tables.step()) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(tables.get(), 0));
        if (name != nullptr) {
            // The pointer from SQLite holds only until the next step, so the name is copied into
            // the set here.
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
    // SQL cannot bind a table name as a parameter, so it is joined into the text. One row is
    // enough to decide, hence the limit.
    Statement rows(connection, "SELECT 1 FROM " + table + " LIMIT 1");
    if (rows.step()) {
        throw Damaged(table + " has rows in a profile without " + without);
    }
}

Header read_header(const Connection& connection) {
    Statement select(connection, "SELECT clock_hz, memory_base, memory_size FROM profile_data");
    ColumnReader row(select.get(), "profile_data");
    if (!select.step()) {
        throw Damaged("profile_data has no row");
    }
    Header header;
    // A NULL clock is accepted and leaves clock_hz empty.
    if (!row.is_null(0)) {
        header.clock_hz = row.word(0);
    }
    // The two columns make up one optional window: both NULL means there is none, and one without
    // the other is damage. After this check, testing column 1 alone is enough.
    if (row.is_null(1) != row.is_null(2)) {
        row.fail("memory_base and memory_size are not both present");
    }
    if (!row.is_null(1)) {
        header.memory_window = {static_cast<std::uint32_t>(row.number(1, 32)),
                                static_cast<std::uint32_t>(row.number(2, 32))};
    }
    // This second step moves the statement off its row, so it has to come after every column has
    // been read.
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
        // emplace leaves the map unchanged and reports false when the key is already there, so a
        // repeated key is an error rather than a silent overwrite.
        if (!labels.emplace(row.bytes(0), row.bytes(1)).second) {
            row.fail("key is listed twice");
        }
    }
    return labels;
}

std::vector<std::string> read_texts(const Connection& connection) {
    Statement select(connection, "SELECT text_id, value FROM text_data ORDER BY text_id");
    ColumnReader row(select.get(), "text_data");
    std::vector<std::string> texts;
    while (select.step()) {
        next_id(row, texts.size(), "text_id");
        texts.push_back(row.bytes(1));
    }
    return texts;
}

std::size_t read_metadata_lists(const Connection& connection, const std::vector<std::string>& texts,
                                std::vector<std::vector<ProfileMetadata>>* lists) {
    Statement select(connection, "SELECT list_id, position, name, value FROM metadata_data ORDER BY list_id, position");
    ColumnReader row(select.get(), "metadata_data");
    std::size_t count = 0;
    std::uint64_t entries = 0;  // in the last list
    for (std::int64_t index = 0; select.step(); ++index) {
        row.at_row(index);
        const std::uint64_t list = row.number(0, 63);
        const std::uint64_t position = row.number(1, 63);
        // `count` is the number of lists begun, so a new list must carry that number and start at
        // position 0. Rows (0,0), (0,1), (1,0) give two lists; a following (1,1) continues the
        // second, while (1,2) or (3,0) fails. A list exists only through its rows, so an empty one
        // cannot be stored.
        if (list == count && position == 0) {
            ++count;
            entries = 0;
            if (lists != nullptr) {
                lists->emplace_back();
            }
        } else if (count == 0 || list != count - 1 || position != entries) {
            row.fail("list " + std::to_string(list) + " position " + std::to_string(position) +
                     " does not continue the lists before it");
        }
        // Both texts are looked up even when nothing is kept, so a bad reference fails the same
        // way with or without `lists`.
        const std::string& name = text_at(row, 2, texts);
        const std::string& value = text_at(row, 3, texts);
        ++entries;
        if (lists != nullptr) {
            lists->back().push_back(ProfileMetadata{.name = name, .value = value});
        }
    }
    return count;
}

RowBudget::RowBudget(const Connection& connection)
    : left_(static_cast<std::uint64_t>(std::max<std::int64_t>(pragma_value(connection, "PRAGMA page_count"), 0)) *
            static_cast<std::uint64_t>(std::max<std::int64_t>(pragma_value(connection, "PRAGMA page_size"), 0)) /
            min_row_bytes) {}

void RowBudget::claim(const ColumnReader& row, std::uint64_t count) {
    // Comparing before subtracting keeps left_ from wrapping. Claims add up across calls: from
    // 768, a claim of 700 leaves 68, and a further claim of 100 fails.
    if (count > left_) {
        row.fail("claims " + std::to_string(count) + " rows, more than the file holds");
    }
    left_ -= count;
}

bool keeps_tile_spans(const Connection& connection) {
    Statement column(connection, "SELECT 1 FROM pragma_table_info('tile_data') WHERE name = 'span_cycles'");
    return column.step();
}

std::vector<TileRow> read_tile_rows(const Connection& connection, RowBudget& budget) {
    const bool spans = keeps_tile_spans(connection);
    // Preparing a query that names a missing column fails, so files without span_cycles get their
    // own query. Column 4 may then be read only when `spans` is true.
    Statement select(connection, spans ? "SELECT tile_id, physical_tile, first_step, step_count, span_cycles "
                                         "FROM tile_data ORDER BY tile_id"
                                       : "SELECT tile_id, physical_tile, first_step, step_count "
                                         "FROM tile_data ORDER BY tile_id");
    ColumnReader row(select.get(), "tile_data");
    std::vector<TileRow> tiles;
    std::uint64_t first = 0;
    while (select.step()) {
        next_id(row, tiles.size(), "tile_id");
        const auto physical = static_cast<std::uint32_t>(row.number(1, 32));
        // Runs must lie end to end: step counts 3, 0, 2 require first_step 0, 3, 3. A tile without
        // steps shares its start with the next tile.
        if (row.number(2, 63) != first) {
            row.fail("first_step is not " + std::to_string(first) + ", where the tile's steps begin");
        }
        const std::uint64_t count = row.number(3, 63);
        // Claimed before the count is kept or summed, which also bounds the running sum in
        // `first`.
        budget.claim(row, count);
        tiles.push_back(TileRow{.physical_tile = physical,
                                .first_step = first,
                                .step_count = count,
                                .span_cycles = spans ? std::optional<std::uint64_t>(row.word(4)) : std::nullopt});
        first += count;
    }
    return tiles;
}

// reader_ is built from select_'s handle, so select_ must stay declared before it in the class.
// `metadata_lists` is the count from read_metadata_lists, against which each step's list id is
// checked.
StepCursor::StepCursor(const Connection& connection, const std::vector<TileRow>& tiles,
                       const std::vector<std::string>& texts, std::size_t metadata_lists)
    : select_(connection,
              "SELECT step_id, tile_id, local_index, phase, epoch, kind, operation, kernel, metadata, "
              "start_cycle, cycles FROM step_data ORDER BY step_id"),
      reader_(select_.get(), "step_data"),
      tiles_(tiles),
      texts_(texts),
      metadata_lists_(metadata_lists) {}

// Closes the owner's run and moves to the next tile, so it may be called only while owner_ is
// below the number of tiles. A tile without steps leaves span_ at 0, so a stored span for it must
// be 0 as well.
void StepCursor::leave_tile() {
    const TileRow& tile = tiles_[owner_];
    if (tile.span_cycles && *tile.span_cycles != span_) {
        throw Damaged("tile_data row " + std::to_string(owner_) + ": span_cycles " +
                      std::to_string(*tile.span_cycles) + " is not the span of the tile's steps (" +
                      std::to_string(span_) + ")");
    }
    ++owner_;
    in_tile_ = 0;
    span_ = 0;
}

bool StepCursor::next() {
    if (!select_.step()) {
        const std::uint64_t claimed = std::accumulate(tiles_.begin(), tiles_.end(), std::uint64_t{0},
                                                      [](std::uint64_t sum, const TileRow& tile) {
                                                          return sum + tile.step_count;
                                                      });
        // Only a shortfall can get here, because a row beyond the last claimed run already fails
        // the tile check further down.
        if (step_id_ != claimed) {
            throw Damaged("step_data holds " + std::to_string(step_id_) + " steps where tile_data counts " +
                          std::to_string(claimed));
        }
        // With the totals equal, the runs still open are the last one read and empty ones after
        // it. Leaving them here checks their spans, which no later row would do. Afterwards tile()
        // is no longer a valid index.
        while (owner_ < tiles_.size()) {
            leave_tile();
        }
        return false;
    }
    ColumnReader& row = reader_;
    next_id(row, step_id_, "step_id");
    // A loop, not a single test, because empty tiles may follow. With counts 2, 0, 1, the third
    // row finds tile 0 full, leaves it, leaves tile 1 at once since 0 equals 0, and lands on tile
    // 2.
    while (owner_ < tiles_.size() && in_tile_ == tiles_[owner_].step_count) {
        leave_tile();
    }
    const std::uint64_t tile = row.number(1, 63);
    if (tile >= tiles_.size()) {
        row.fail("tile_id " + std::to_string(tile) + " refers to a tile that is not there");
    }
    // Also catches surplus rows: once all runs are full, owner_ equals the number of tiles, which
    // no tile id that passed the check above can match.
    if (tile != owner_) {
        row.fail("tile_id " + std::to_string(tile) + " is not the tile whose steps this row is among");
    }
    const auto start = static_cast<std::uint32_t>(row.number(9, 32));
    const auto cycles = static_cast<std::uint32_t>(row.number(10, 32));
    std::optional<std::uint64_t> metadata;
    if (!row.is_null(8)) {
        const std::uint64_t list = row.number(8, 63);
        if (list >= metadata_lists_) {
            row.fail("metadata refers to list " + std::to_string(list) + ", which is not there");
        }
        metadata = list;
    }
    // row_ is reused for every step, so a caller that needs values after the next call must copy
    // them.
    row_.local_index = static_cast<std::uint32_t>(row.number(2, 32));
    row_.phase = static_cast<std::uint32_t>(row.number(3, 32));
    row_.epoch = static_cast<std::uint32_t>(row.number(4, 32));
    row_.operation = &text_at(row, 6, texts_);
    row_.kind = step_kinds[row.number(5, 2)];
    row_.kernel = &text_at(row, 7, texts_);
    row_.metadata = metadata;
    row_.start_cycle = start;
    // The sum wraps at 32 bits by design, like the counter it stands for: start 4294967290 with 10
    // cycles ends at 4. The unwrapped clock below turns such readings back into a growing count.
    row_.end_cycle = static_cast<std::uint32_t>(start + cycles);

    // Each tile's span is measured from its own first start, so the clock begins anew with the
    // first row of a run.
    if (in_tile_ == 0) {
        unwrap_ = korv_analysis::CounterUnwrap(start);
    }
    // The result is dropped; the call is made so that the clock passes through the start before
    // the end, and a wrap in the gap between two steps is seen. span_ then holds the latest end,
    // which is the whole span once the run is complete.
    unwrap_(start);
    span_ = unwrap_(row_.end_cycle);
    ++in_tile_;
    ++step_id_;
    return true;
}

std::vector<MemoryTileRow> read_memory_tile_rows(const Connection& connection, RowBudget& budget) {
    Statement select(connection,
                     "SELECT memory_tile_id, logical_tile, physical_tile, first_region, region_count "
                     "FROM memory_tile_data ORDER BY memory_tile_id");
    ColumnReader row(select.get(), "memory_tile_data");
    std::vector<MemoryTileRow> tiles;
    std::uint64_t first = 0;
    while (select.step()) {
        next_id(row, tiles.size(), "memory_tile_id");
        const auto logical = static_cast<std::uint16_t>(row.number(1, 16));
        const auto physical = static_cast<std::uint16_t>(row.number(2, 16));
        // The same end-to-end rule as for steps: region counts 2, 0, 3 require first_region 0, 2,
        // 2. The value is only checked, not kept, since the counts alone give the runs.
        if (row.number(3, 63) != first) {
            row.fail("first_region is not " + std::to_string(first) + ", where the tile's regions begin");
        }
        const std::uint64_t count = row.number(4, 63);
        budget.claim(row, count);
        tiles.push_back(MemoryTileRow{.logical_tile = logical, .physical_tile = physical, .region_count = count});
        first += count;
    }
    return tiles;
}

RegionCursor::RegionCursor(const Connection& connection, const std::vector<MemoryTileRow>& tiles,
                           const std::vector<std::string>& texts)
    : select_(connection,
              "SELECT region_id, memory_tile_id, address, size, category, name, tensor, live_from, live_until "
              "FROM memory_region_data ORDER BY region_id"),
      reader_(select_.get(), "memory_region_data"),
      tiles_(tiles),
      texts_(texts) {}

// Follows the same course as StepCursor::next, but tiles have no span to compare, so leaving one
// is just a step of owner_, and tiles still open at the end need no further work once the totals
// agree.
bool RegionCursor::next() {
    if (!select_.step()) {
        const std::uint64_t claimed =
            std::accumulate(tiles_.begin(), tiles_.end(), std::uint64_t{0},
                            [](std::uint64_t sum, const MemoryTileRow& tile) { return sum + tile.region_count; });
        if (region_id_ != claimed) {
            throw Damaged("memory_region_data holds " + std::to_string(region_id_) +
                          " regions where memory_tile_data counts " + std::to_string(claimed));
        }
        return false;
    }
    ColumnReader& row = reader_;
    next_id(row, region_id_, "region_id");
    // Passes over full and empty tiles alike, so that owner_ names the tile whose run this row
    // must belong to.
    while (owner_ < tiles_.size() && in_tile_ == tiles_[owner_].region_count) {
        ++owner_;
        in_tile_ = 0;
    }
    const std::uint64_t tile = row.number(1, 63);
    if (tile >= tiles_.size()) {
        row.fail("memory_tile_id " + std::to_string(tile) + " refers to a tile that is not there");
    }
    if (tile != owner_) {
        row.fail("memory_tile_id " + std::to_string(tile) + " is not the tile whose regions this row is among");
    }
    // The columns are checked in order, so that a row damaged twice names
    // its first damaged column.
    row_.address = static_cast<std::uint32_t>(row.number(2, 32));
    row_.size = static_cast<std::uint32_t>(row.number(3, 32));
    row_.category = &text_at(row, 4, texts_);
    row_.name = &text_at(row, 5, texts_);
    row_.tensor = row.word_or_null(6);
    row_.live_from = row.word(7);
    // NULL means the region lives to the end, which is kept as the largest std::size_t so that
    // comparisons need no special case.
    row_.live_until = row.word_or_null(8).value_or(std::numeric_limits<std::size_t>::max());
    ++in_tile_;
    ++region_id_;
    return true;
}

memory::MemoryProfile read_memory(const Connection& connection, std::pair<std::uint32_t, std::uint32_t> window,
                                  const std::vector<std::string>& texts, RowBudget& budget) {
    memory::MemoryProfile profile{.memory_base = window.first, .memory_size = window.second, .tiles = {}};
    const std::vector<MemoryTileRow> tile_rows = read_memory_tile_rows(connection, budget);
    profile.tiles.reserve(tile_rows.size());
    // Every tile gets its entry before any region is read, so cursor.tile() is a valid index below
    // and tiles without regions still appear in the profile.
    for (const MemoryTileRow& tile : tile_rows) {
        profile.tiles.push_back(
            memory::TileMemory{.logical_tile = tile.logical_tile, .physical_tile = tile.physical_tile, .regions = {}});
        // The count comes from the file, but the budget has already held it to what the file's
        // size allows, so it can be reserved as it stands.
        profile.tiles.back().regions.reserve(tile.region_count);
    }
    RegionCursor cursor(connection, tile_rows, texts);
    while (cursor.next()) {
        const RegionRow& row = cursor.row();
        profile.tiles[cursor.tile()].regions.push_back(memory::MemoryRegion{.address = row.address,
                                                                            .size = row.size,
                                                                            .category = *row.category,
                                                                            .name = *row.name,
                                                                            .tensor = row.tensor,
                                                                            .live_from = row.live_from,
                                                                            .live_until = row.live_until});
    }
    return profile;
}

void check_memory(const Connection& connection, const std::vector<std::string>& texts, RowBudget& budget) {
    const std::vector<MemoryTileRow> tile_rows = read_memory_tile_rows(connection, budget);
    RegionCursor cursor(connection, tile_rows, texts);
    // The body is empty because next() does the checking and throws on damage; running to the end
    // is also what compares the number of regions with the tiles' claims.
    while (cursor.next()) {
    }
}

}  // namespace korv_store::detail
