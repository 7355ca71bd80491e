/*
 * Adds up a run's samples tile by tile in one pass and turns the sums into a ProfileSummary.
 * begin_tile() closes the tile before it and resets the per-tile state; cycles gather per tile,
 * phase and operation and, if a matrix is wanted, in rows_, which flush_rows() moves into
 * per-phase blocks of cells_. Clock positions stay offsets from the first clock started, because
 * the earliest start is known only at the end. finish() closes the last tile, checks the board,
 * shifts the offsets and sorts the rows; it moves the results out, so the tally is spent
 * afterwards.
 */
#include <korv_analysis/profile_tally.hpp>

#include <korv_analysis/wait_causes.hpp>

#include <algorithm>
#include <string>
#include <string_view>

// Sums stay within 64 bits: each counter advances its tile's unwrapped clock by
// less than 2^32 cycles, so a sum overflows only past 2^31 samples, far more
// than a run holds.

namespace korv_analysis {
namespace {

// A kind added to KindCycles needs a line here, or end_tile() leaves it out of the board's totals.
KindCycles& operator+=(KindCycles& sum, const KindCycles& more) noexcept {
    sum.compute += more.compute;
    sum.idle += more.idle;
    sum.synchronization += more.synchronization;
    sum.exchange += more.exchange;
    return sum;
}

// Lays `blocks` blocks of `stride` cells out again `wider` cells apart, the
// new cells empty.
void restride(std::vector<KindCycles>& cells, std::size_t blocks, std::size_t stride, std::size_t wider) {
    // From 2 to 4 cells apart, block 1 moves from cell 2 to cell 4. The new stride must not be
    // below the old one, or a block would run into the next.
    std::vector<KindCycles> laid_out(blocks * wider);
    for (std::size_t block = 0; block < blocks; ++block) {
        std::copy_n(cells.begin() + static_cast<std::ptrdiff_t>(block * stride), stride,
                    laid_out.begin() + static_cast<std::ptrdiff_t>(block * wider));
    }
    cells = std::move(laid_out);
}

// Name and kind together key an operation, so no two rows tie on all three fields and the order
// doesn't depend on how operations_ is walked.
bool before(const OperationSummary& a, const OperationSummary& b) noexcept {
    if (a.cycles != b.cycles) {
        return a.cycles > b.cycles;
    }
    if (a.name != b.name) {
        return a.name < b.name;
    }
    return std::to_underlying(a.kind) < std::to_underlying(b.kind);
}

}  // namespace

// The tile count only sizes storage: begin_tile() widens the matrix if more tiles come, and
// take_matrix() trims it if fewer do.
ProfileTally::ProfileTally(std::uint64_t clock_hz, std::size_t tiles, bool matrix)
    : clock_hz_(clock_hz),
      matrix_(matrix),
      matrix_tiles_(tiles),
      summary_{.clock_hz = clock_hz, .board = {}, .tiles = {}, .phases = {}, .operations = {}} {
    summary_.tiles.reserve(tiles);
}

// Matches by address, so two tallies of one name stay separate entries; busiest_operation() adds
// them up.
void ProfileTally::PhaseTally::add_more_operation(OperationTally* operation, std::uint64_t cycles) {
    const auto found = std::ranges::find(more_operations, operation, &OperationCycles::first);
    if (found != more_operations.end()) {
        found->second += cycles;
    } else {
        more_operations.emplace_back(operation, cycles);
    }
}

// Picks the name with the most cycles over its entries: with 5 for "y" and 3 and 3 for "x", "x"
// wins 6 to 5. A tie goes to the lower name in byte order, and no entries give an empty name. The
// view points into a tally's name, so that tally must outlive it.
std::string_view ProfileTally::PhaseTally::busiest_operation() const noexcept {
    const auto at = [&](std::size_t i) -> const OperationCycles& {
        return i < tile_operation_count ? tile_operations.at(i) : more_operations[i - tile_operation_count];
    };
    const std::size_t size = tile_operation_count + more_operations.size();
    std::string_view busiest;
    std::uint64_t most = 0;
    bool found = false;
    for (std::size_t i = 0; i < size; ++i) {
        const std::string_view name = at(i).first->name;
        bool counted = false;  // with an earlier entry of the same name
        for (std::size_t j = 0; j < i && !counted; ++j) {
            counted = at(j).first->name == name;
        }
        if (counted) {
            continue;
        }
        std::uint64_t cycles = 0;
        for (std::size_t j = i; j < size; ++j) {
            if (at(j).first->name == name) {
                cycles += at(j).second;
            }
        }
        // The found flag lets an operation of 0 cycles win over nothing, since no name sorts below
        // the empty one.
        if (!found || cycles > most || (cycles == most && name < busiest)) {
            busiest = name;
            most = cycles;
            found = true;
        }
    }
    return busiest;
}

// The first clock started stays the reference for the whole board. The signed difference survives
// a wrap: against 0xFFFFFF00, a start at 0x10 gives 272 and one at 0xFFFFFE00 gives -256.
void ProfileTally::start_clock(std::uint32_t first_counter) noexcept {
    unwrap_ = CounterUnwrap(first_counter);
    unwrap_started_ = true;
    if (!reference_counter_) {
        reference_counter_ = first_counter;
    }
    // Clocks start within 2^31 cycles of each other, as the timeline assumes.
    origin_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(first_counter - *reference_counter_));
    earliest_origin_ = std::min(earliest_origin_, origin_);
}

void ProfileTally::reserve_phases(std::size_t phases) {
    phases_.reserve(phases);
    if (matrix_) {
        cells_.reserve(phases * matrix_tiles_);
    }
}

void ProfileTally::begin_tile(std::uint32_t physical_tile) {
    if (in_tile_) {
        end_tile();
        ++tile_index_;
    }
    in_tile_ = true;
    tile_ = TileSummary{.physical_tile = physical_tile, .cycles = {}, .span_cycles = 0, .gap_cycles = 0};
    covered_ = 0;
    unwrap_started_ = false;
    superstep_.clear();
    // Both pointers belong to the tile before; left set, they would lead to that tile's phase and
    // row.
    phase_ = nullptr;
    cell_ = nullptr;
    if (matrix_) {
        if (tile_index_ - rows_first_ == row_tiles) {
            flush_rows(row_tiles);
            rows_first_ = tile_index_;
        }
        if (tile_index_ >= matrix_tiles_) {
            // At least doubled, so that tiles beyond the count given don't each cause a new
            // layout; the + 1 covers a tally made for 0 tiles.
            widen_matrix(std::max(tile_index_ + 1, matrix_tiles_ * 2));
        }
    }
}

void ProfileTally::end_tile() {
    // Without samples, origin_ is still an earlier tile's and says nothing about this one.
    if (unwrap_started_) {
        latest_end_ = std::max(latest_end_, origin_ + static_cast<std::int64_t>(tile_.span_cycles));
    }
    tile_.gap_cycles = tile_.span_cycles - covered_;
    summary_.board += tile_.cycles;
    summary_.tiles.push_back(tile_);
}

void ProfileTally::enter_phase(std::uint32_t phase) {
    phase_number_ = phase;
    auto [at, added] = phases_.try_emplace(phase);
    phase_ = &at->second;
    if (!matrix_) {
        return;
    }
    if (added) {
        // Columns follow the order in which phases first turn up, not their numbers; take_matrix()
        // sorts them later.
        phase_->column = phases_.size() - 1;
        if (phase_->column >= row_columns_) {
            widen_rows(std::max({std::size_t{16}, row_columns_ * 2, phase_->column + 1}));
        }
    }
    // Taken after widen_rows(), which replaces the storage of rows_ and would leave an earlier
    // pointer dangling.
    cell_ = &rows_[((tile_index_ - rows_first_) * row_columns_) + phase_->column];
}

void ProfileTally::widen_rows(std::size_t columns) {
    restride(rows_, row_tiles, row_columns_, columns);
    row_columns_ = columns;
}

// Moves the first `rows` rows into the phases' blocks and clears them.
void ProfileTally::flush_rows(std::size_t rows) {
    // The blocks are made here, a block of tiles late, so that a board whose
    // first tile has every phase allocates them once.
    const std::size_t columns = phases_.size();
    if (cells_.size() < columns * matrix_tiles_) {
        cells_.resize(columns * matrix_tiles_);
    }
    // Turns rows by tile into blocks by phase: row r of column c lands r cells past rows_first_ in
    // block c.
    for (std::size_t column = 0; column < columns; ++column) {
        KindCycles* const block = cells_.data() + (column * matrix_tiles_) + rows_first_;
        for (std::size_t row = 0; row < rows; ++row) {
            block[row] = rows_[(row * row_columns_) + column];
        }
    }
    // A later tile that skips a phase must find zeros there, not the cells of the tile whose row
    // it reuses.
    std::ranges::fill(rows_, KindCycles{});
}

// Lays the cells out again for more tiles per phase.
void ProfileTally::widen_matrix(std::size_t tiles) {
    // Before the first flush there are no blocks, and only the stride changes. The test for 0
    // avoids a division by zero.
    restride(cells_, matrix_tiles_ == 0 ? 0 : cells_.size() / matrix_tiles_, matrix_tiles_, tiles);
    matrix_tiles_ = tiles;
}

// Puts the phases' blocks of cells in ascending phase order, in place (one
// block of scratch), and trims each block to the tiles fed.
PhaseTileCycles ProfileTally::take_matrix(const ProfileSummary& summary) {
    PhaseTileCycles matrix;
    matrix.phases.reserve(summary.phases.size());
    for (const PhaseSummary& phase : summary.phases) {
        matrix.phases.push_back(phase.phase);
    }
    matrix.tiles.reserve(summary.tiles.size());
    for (const TileSummary& tile : summary.tiles) {
        matrix.tiles.push_back(tile.physical_tile);
    }
    const std::size_t count = matrix.phases.size();
    // source[i]: the column that belongs at position i.
    std::vector<std::size_t> source(count);
    for (std::size_t i = 0; i < count; ++i) {
        source[i] = phases_.at(matrix.phases[i]).column;
    }
    const std::size_t stride = matrix_tiles_;
    auto block = [&](std::size_t column) { return cells_.begin() + static_cast<std::ptrdiff_t>(column * stride); };
    std::vector<bool> placed(count, false);
    std::vector<KindCycles> scratch;
    // Each round follows one cycle of the permutation. Phases 7, 2, 4 in columns 0, 1, 2 give
    // source {1, 2, 0}: block 0 goes to scratch, 1 to 0, 2 to 1, and scratch to 2.
    for (std::size_t start = 0; start < count; ++start) {
        if (placed[start] || source[start] == start) {
            continue;
        }
        scratch.assign(block(start), block(start) + static_cast<std::ptrdiff_t>(stride));
        std::size_t at = start;
        while (source[at] != start) {
            std::copy_n(block(source[at]), stride, block(at));
            placed[at] = true;
            at = source[at];
        }
        std::ranges::copy(scratch, block(at));
        placed[at] = true;
    }
    const std::size_t tiles = matrix.tiles.size();
    if (tiles != stride) {  // fewer tiles fed than laid out for: close the blocks up
        // Runs upwards because blocks move down: from stride 4 to 3, block 2 goes from cell 8 to
        // 6, over cells already copied.
        for (std::size_t column = 0; column < count; ++column) {
            std::copy_n(block(column), tiles, cells_.begin() + static_cast<std::ptrdiff_t>(column * tiles));
        }
        cells_.resize(count * tiles);
    }
    matrix.cells = std::move(cells_);
    return matrix;
}

korv_runtime::Result<ProfileTotals> ProfileTally::finish() && {
    if (in_tile_) {
        end_tile();
        if (matrix_) {
            // The last batch may be part full: with rows_first_ at 0 and tile_index_ at 2, 3 rows
            // are in use.
            flush_rows(tile_index_ + 1 - rows_first_);
        }
        in_tile_ = false;
    }
    std::vector<std::uint32_t> physical_tiles;
    physical_tiles.reserve(summary_.tiles.size());
    for (const TileSummary& tile : summary_.tiles) {
        physical_tiles.push_back(tile.physical_tile);
    }
    // Comes before summary_ is moved from; a failed check returns its error alone, without a
    // partial summary.
    if (auto checked = check_board(clock_hz_, physical_tiles); !checked) {
        return std::unexpected(std::move(checked.error()));
    }

    ProfileTotals totals{.summary = std::move(summary_), .cycles = {}};
    ProfileSummary& summary = totals.summary;
    // Offsets from the reference's origin, moved onto the board axis.
    const auto on_axis = [shift = -earliest_origin_](std::int64_t offset) {
        // The reference's own origin is 0, so the earliest is 0 or less and the sum isn't
        // negative: with -256 as the earliest, offset 344 becomes 600.
        return static_cast<std::uint64_t>(offset + shift);
    };
    summary.run_cycles = reference_counter_ ? on_axis(latest_end_) : 0;

    std::vector<std::pair<std::uint32_t, PhaseTally*>> phases;
    phases.reserve(phases_.size());
    for (auto& [number, tally] : phases_) {
        phases.emplace_back(number, &tally);
    }
    std::ranges::sort(phases, {}, &std::pair<std::uint32_t, PhaseTally*>::first);
    summary.phases.reserve(phases.size());
    for (const auto& [number, tally] : phases) {
        // Has to precede the reads below, which take the tally's figures as final.
        tally->close_tile();
        summary.phases.push_back(PhaseSummary{.phase = number,
                                              .longest_cycles = tally->longest,
                                              .longest_tile = tally->longest_tile,
                                              .mean_cycles = tally->total / tally->tiles,
                                              .tiles = tally->tiles,
                                              .wait_cycles = tally->wait_cycles,
                                              .operation = std::string(tally->longest_operation)});
        for (std::size_t ordinal = 0; ordinal < tally->synchronizations.size(); ++ordinal) {
            const SyncTally& sync = tally->synchronizations[ordinal];
            // The arrivals' sum on the axis is not below 0, so its quotient
            // rounds down.
            const auto sum = sync.arrival_sum + (static_cast<SignedWide>(sync.tiles) * -earliest_origin_);
            // The sum is shifted before it is divided: offsets 72, -128 and -228 make -284, and 3
            // * 528 more make 1300, mean 433. Dividing first would truncate towards 0 and give -94
            // + 528 = 434.
            const auto mean = static_cast<std::uint64_t>(sum / static_cast<SignedWide>(sync.tiles));
            const std::uint64_t last = on_axis(sync.last_arrival);
            summary.synchronizations.push_back(SyncSummary{.phase = number,
                                                           .ordinal = ordinal,
                                                           .tiles = sync.tiles,
                                                           .first_arrival = on_axis(sync.first_arrival),
                                                           .last_arrival = last,
                                                           .mean_arrival = mean,
                                                           .release = on_axis(sync.release),
                                                           .last_tile = sync.last_tile,
                                                           .wait_cycles = sync.wait_cycles,
                                                           .lateness_cycles = last - mean,
                                                           .cause = std::string(sync.cause),
                                                           .cause_kernel = std::string(sync.cause_kernel)});
            // last_index is a place in the tiles as fed, so they must not be reordered before
            // this.
            TileSummary& late = summary.tiles[sync.last_index];
            ++late.last_arrivals;
            late.lateness_cycles += last - mean;
            summary.imbalance_cycles += last - mean;
        }
    }

    summary.operations.reserve(operations_.size());
    for (const auto& [key, tally] : operations_) {
        summary.operations.push_back(OperationSummary{
            .name = std::string(key.name), .kind = key.kind, .cycles = tally.cycles, .samples = tally.samples});
    }
    std::ranges::sort(summary.operations, before);
    charge_waits(summary);

    // Comes after the phases are sorted, as take_matrix() lays its blocks out in the order of
    // summary.phases.
    if (matrix_) {
        totals.cycles = take_matrix(summary);
    }
    return totals;
}

}  // namespace korv_analysis
