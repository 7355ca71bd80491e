#pragma once

// The one accumulation behind the profile summary and the phase-by-tile
// matrix, fed by a report in memory and by a saved profile's step rows
// alike.
//
// Feed it tile by tile, in report order, and each tile's samples in recording
// order: begin_tile(), then add() once per sample. It keeps per-tile,
// per-phase and per-operation totals, never the samples. The summary's rules
// live here and nowhere else:
//   - a sample's cycles are (end - start) mod 2^32, counted against its
//     `phase`, its kind and its operation (the step's event name);
//   - a tile's span runs from its first start to its last end on the tile's
//     unwrapped clock, and its gap is the span no sample covers;
//   - a phase's figures count busy cycles, every kind but Synchronization:
//     its longest tile is the tile with the most busy cycles in it (the
//     lowest physical number on a tie), its mean is over the tiles that have
//     steps in it, rounded down, and its operation is the event name on
//     which that tile spent the most busy cycles there (ties: byte order);
//   - the board axis places each tile's unwrapped clock by its first counter
//     against the first fed tile with samples (the reference), as the
//     timeline does; the earliest first counter is cycle 0, and the run's
//     length is the latest sample end on it;
//   - a synchronization is the Synchronization steps of one phase that are
//     each tile's n-th of that phase: their starts are its arrivals, their
//     latest end its release, the tile that arrived last (the lowest physical
//     number on a tie) its last tile, and the last arrival less the mean
//     arrival (rounded down) its lateness;
//   - a synchronization's cause is the event name on which its last tile
//     spent the most busy cycles in its superstep before it (its samples
//     since its previous Synchronization sample, or since its first), and
//     its cause kernel the nonempty kernel on which it did (ties: byte order;
//     "" when there is none): worked out as a tile takes the lead, from the
//     current tile's superstep totals, which are all the tally keeps of it;
//   - a kind outside the enumeration counts towards its operation, the
//     tile's coverage and the phase's busy totals, and towards no kind or
//     cell.
// Arrivals are kept as offsets from the reference tile's origin and shifted
// onto the board axis once, in finish(): a tile earlier than the reference
// may come at any point of the feed.

#include <korv_analysis/counter_timeline.hpp>

#include <korv_analysis/phase_tile_cycles.hpp>
#include <korv_analysis/profile_summary.hpp>
#include <korv_package/profile_step.hpp>
#include <korv_runtime/error.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ranges>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korv_analysis {

// Equal texts, without a library call for the short ones most names and
// kernels are: the tally compares a sample's texts on every sample.
inline bool same_text(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    if (a.data() == b.data()) {
        return true;
    }
    const std::size_t size = a.size();
    if (size < 8) {
        for (std::size_t i = 0; i < size; ++i) {
            if (a[i] != b[i]) {
                return false;
            }
        }
        return true;
    }
    if (size > 32) {
        return std::memcmp(a.data(), b.data(), size) == 0;
    }
    // Words of 8 bytes, the last one overlapping the one before it.
    const auto word = [](const char* at) {
        std::uint64_t value = 0;
        std::memcpy(&value, at, sizeof value);
        return value;
    };
    for (std::size_t at = 0; at + 8 < size; at += 8) {
        if (word(a.data() + at) != word(b.data() + at)) {
            return false;
        }
    }
    return word(a.data() + size - 8) == word(b.data() + size - 8);
}

// Sums of signed 64-bit offsets.
__extension__ using SignedWide = __int128;

inline void add_kind_cycles(KindCycles& cycles, korv_package::ProfileStepKind kind, std::uint64_t count) noexcept {
    using enum korv_package::ProfileStepKind;
    switch (kind) {
        case Compute: cycles.compute += count; return;
        case Idle: cycles.idle += count; return;
        case Synchronization: cycles.synchronization += count; return;
        case Exchange: cycles.exchange += count; return;
    }
}

// What a tally gives at the end. `cycles` is filled only when the tally was
// asked for the matrix.
struct ProfileTotals {
    ProfileSummary summary;
    PhaseTileCycles cycles;
};

class ProfileTally {
public:
    // `tiles`: how many tiles will be fed (the matrix is laid out for them;
    // more are accepted at the cost of a re-layout). `matrix`: whether to
    // keep the phase-by-tile cells.
    ProfileTally(std::uint64_t clock_hz, std::size_t tiles, bool matrix);

    // Lays the matrix out for `phases` phases at once, sparing the copies as
    // phases appear. A hint: more phases are accepted.
    void reserve_phases(std::size_t phases);

    // Starts the next tile of the report. Ends the previous one.
    void begin_tile(std::uint32_t physical_tile);

private:
    struct OperationTally {
        std::uint64_t cycles = 0;
        std::size_t samples = 0;
        std::string_view name;  // the key's
    };

public:
    // An operation's totals, found once by its event name and kind: a reader
    // that knows its samples' operations by number keeps these rather than
    // look each name up again. Valid until finish().
    class Operation {
        friend class ProfileTally;
        explicit Operation(OperationTally& tally) noexcept : tally_(&tally) {}
        OperationTally* tally_;
    };

    // `name` is the step's event name (step_event_name) and must stay
    // valid until finish().
    Operation operation(std::string_view name, korv_package::ProfileStepKind kind) {
        return Operation(operation_tally(name, kind));
    }

    // One sample of the current tile. `operation` is the step's event name
    // (step_event_name) and `kernel` its kernel; both must stay valid until
    // finish().
    void add(std::string_view operation, std::string_view kernel, korv_package::ProfileStepKind kind,
             std::uint32_t phase, std::uint32_t start_cycle, std::uint32_t end_cycle) {
        add(Operation(find_operation(operation, kind)), kernel, kind, phase, start_cycle, end_cycle);
    }

    // The same, with `operation` found for this sample's name and kind.
    void add(Operation operation, std::string_view kernel, korv_package::ProfileStepKind kind, std::uint32_t phase,
             std::uint32_t start_cycle, std::uint32_t end_cycle) {
        const std::uint64_t start = unwrap_start(start_cycle);
        const std::uint64_t end = unwrap_(end_cycle);
        const std::uint64_t cycles = end - start;  // unwrapping never goes back
        covered_ += cycles;
        tile_.span_cycles = end;  // the first start is 0
        add_kind_cycles(tile_.cycles, kind, cycles);
        if (phase_ == nullptr || phase_number_ != phase) {
            enter_phase(phase);
        }
        if (kind == korv_package::ProfileStepKind::Synchronization) {
            phase_->add_wait(tile_index_, tile_.physical_tile, cycles, origin_ + static_cast<std::int64_t>(start),
                             origin_ + static_cast<std::int64_t>(end), superstep_);
            superstep_.clear();
        } else {
            phase_->add_busy(tile_index_, tile_.physical_tile, cycles, operation.tally_);
            superstep_.add(operation.tally_->name, kernel, cycles);
        }
        if (cell_ != nullptr) {
            add_kind_cycles(*cell_, kind, cycles);
        }
        operation.tally_->cycles += cycles;
        ++operation.tally_->samples;
    }

    // Ends the last tile and gives the totals, or the first error of the
    // report: "profile clock rate is zero", then "profile report lists
    // physical tile N twice" (N the first tile seen a second time).
    korv_runtime::Result<ProfileTotals> finish() &&;

private:
    // The current tile's busy cycles since its previous Synchronization
    // sample, by event name and kernel together: a superstep mostly holds one
    // or two of them, so a search from the back finds most at once.
    struct Superstep {
        struct Entry {
            std::string_view name;  // an operation's key: one view per name and kind
            std::string_view kernel;
            std::uint64_t cycles;
        };
        std::vector<Entry> entries;

        void add(std::string_view name, std::string_view kernel, std::uint64_t cycles) {
            for (Entry& entry : std::ranges::reverse_view(entries)) {
                if (entry.name.data() == name.data() && same_text(entry.kernel, kernel)) {
                    entry.cycles += cycles;
                    return;
                }
            }
            entries.push_back({name, kernel, cycles});
        }

        void clear() noexcept { entries.clear(); }

        // The name (or, with `kernels`, the nonempty kernel) with the most
        // cycles, entries of one text added together (ties: byte order); ""
        // for none.
        std::string_view busiest(bool kernels) const noexcept {
            const auto text = [&](const Entry& entry) { return kernels ? entry.kernel : entry.name; };
            if (entries.size() == 1) {
                return text(entries.front());
            }
            std::string_view best;
            std::uint64_t most = 0;
            bool found = false;
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const std::string_view name = text(entries[i]);
                bool counted = name.empty() && kernels;  // steps without a kernel count towards none
                for (std::size_t j = 0; j < i && !counted; ++j) {
                    counted = same_text(text(entries[j]), name);
                }
                if (counted) {
                    continue;
                }
                std::uint64_t cycles = 0;
                for (std::size_t j = i; j < entries.size(); ++j) {
                    if (same_text(text(entries[j]), name)) {
                        cycles += entries[j].cycles;
                    }
                }
                if (!found || cycles > most || (cycles == most && name < best)) {
                    best = name;
                    most = cycles;
                    found = true;
                }
            }
            return best;
        }
    };

    // One synchronization's arrivals so far, as offsets from the reference
    // tile's origin. Offsets of every tile share that origin, so the lead is
    // decided as the arrivals come, and the leader's cause with it.
    struct SyncTally {
        std::size_t tiles = 0;
        std::int64_t first_arrival = 0;
        std::int64_t last_arrival = 0;
        std::size_t last_index = 0;  // the last tile's report index
        std::uint32_t last_tile = 0;
        std::int64_t release = 0;
        SignedWide arrival_sum = 0;
        std::uint64_t wait_cycles = 0;
        std::string_view cause;         // the last tile's
        std::string_view cause_kernel;  // the last tile's

        void add(std::size_t index, std::uint32_t physical_tile, std::uint64_t cycles, std::int64_t arrival,
                 std::int64_t end, const Superstep& superstep) noexcept {
            if (tiles == 0) {
                first_arrival = arrival;
                release = end;
            }
            if (tiles == 0 || arrival > last_arrival || (arrival == last_arrival && physical_tile < last_tile)) {
                last_arrival = arrival;
                last_index = index;
                last_tile = physical_tile;
                cause = superstep.busiest(false);
                cause_kernel = superstep.busiest(true);
            }
            ++tiles;
            first_arrival = std::min(first_arrival, arrival);
            release = std::max(release, end);
            arrival_sum += arrival;
            wait_cycles += cycles;
        }
    };

    // One phase's figures, tile by tile. A tile's steps in the phase need not
    // be adjacent: its busy cycles add up in `tile_cycles` until another tile
    // reaches the phase, or the report ends, and only then count towards the
    // longest and the total.
    struct PhaseTally {
        // The tile being added up, which each of its samples here touches
        // (first, so that they share as few cache lines as can be).
        using OperationCycles = std::pair<OperationTally*, std::uint64_t>;
        std::size_t tiles = 0;
        std::size_t tile_index = 0;  // the report index of the tile being added up, once `tiles` > 0
        std::uint32_t tile = 0;
        std::uint32_t tile_operation_count = 0;  // of `tile_operations`, at most 2
        std::uint64_t tile_cycles = 0;
        std::size_t tile_waits = 0;  // the tile's Synchronization steps here so far
        // The tile's busy cycles here by operation (name and kind): most tiles
        // have one or two operations in a phase, kept in place, and any more
        // in `more_operations`.
        std::array<OperationCycles, 2> tile_operations{};
        std::uint64_t wait_cycles = 0;
        std::vector<SyncTally> synchronizations;  // by ordinal
        // The phase's figures so far.
        std::uint64_t longest = 0;
        std::uint32_t longest_tile = 0;
        std::string_view longest_operation;  // "" while the longest tile has only waits here
        std::uint64_t total = 0;
        std::vector<OperationCycles> more_operations;
        std::size_t column = 0;  // the phase's block of cells, in the order phases were first seen

        void add_busy(std::size_t index, std::uint32_t physical_tile, std::uint64_t cycles,
                      OperationTally* operation) {
            enter_tile(index, physical_tile);
            tile_cycles += cycles;
            if (tile_operation_count == 0) {
                tile_operations[0] = {operation, cycles};
                tile_operation_count = 1;
            } else if (tile_operations[0].first == operation) {
                tile_operations[0].second += cycles;
            } else if (tile_operation_count == 1) {
                tile_operations[1] = {operation, cycles};
                tile_operation_count = 2;
            } else if (tile_operations[1].first == operation) {
                tile_operations[1].second += cycles;
            } else {
                add_more_operation(operation, cycles);
            }
        }

        void add_wait(std::size_t index, std::uint32_t physical_tile, std::uint64_t cycles, std::int64_t arrival,
                      std::int64_t end, const Superstep& superstep) {
            enter_tile(index, physical_tile);
            wait_cycles += cycles;
            if (tile_waits == synchronizations.size()) {
                synchronizations.emplace_back();
            }
            synchronizations[tile_waits++].add(index, physical_tile, cycles, arrival, end, superstep);
        }

        // Adds to the tile's cycles on `operation`, one past the first two.
        void add_more_operation(OperationTally* operation, std::uint64_t cycles);

        void enter_tile(std::size_t index, std::uint32_t physical_tile) noexcept {
            if (tiles == 0 || index != tile_index) {
                if (tiles != 0) {
                    close_tile();
                }
                ++tiles;
                tile_index = index;
                tile = physical_tile;
                tile_cycles = 0;
                tile_waits = 0;
                tile_operation_count = 0;
                more_operations.clear();
            }
        }

        // Called once per tile, while `tiles` counts that tile as the last.
        void close_tile() noexcept {
            total += tile_cycles;
            if (tiles == 1 || tile_cycles > longest || (tile_cycles == longest && tile < longest_tile)) {
                longest = tile_cycles;
                longest_tile = tile;
                longest_operation = busiest_operation();
            }
        }

        // The name on which the tile spent the most busy cycles here, its
        // operations of several kinds added together; ties go to the first
        // in byte order.
        std::string_view busiest_operation() const noexcept;
    };

    struct OperationKey {
        std::string_view name;
        korv_package::ProfileStepKind kind;
        friend bool operator==(const OperationKey&, const OperationKey&) = default;
    };
    struct OperationKeyHash {
        std::size_t operator()(const OperationKey& key) const noexcept {
            constexpr std::size_t golden = 0x9E3779B97F4A7C15U;
            return std::hash<std::string_view>{}(key.name) ^ (static_cast<std::size_t>(key.kind) * golden);
        }
    };
    // The last operation seen of each kind: steps of one kind tend to repeat
    // their operation from phase to phase, and comparing a name costs less
    // than hashing it.
    struct RecentOperation {
        std::string_view name;
        OperationTally* tally = nullptr;
    };

    std::uint64_t unwrap_start(std::uint32_t counter) noexcept {
        if (!unwrap_started_) {
            start_clock(counter);
        }
        return unwrap_(counter);
    }

    OperationTally& operation_tally(std::string_view name, korv_package::ProfileStepKind kind) {
        auto [at, added] = operations_.try_emplace({name, kind});
        if (added) {
            at->second.name = at->first.name;
        }
        return at->second;  // references into an unordered_map survive rehashing
    }

    OperationTally& find_operation(std::string_view name, korv_package::ProfileStepKind kind) {
        const auto slot = static_cast<std::size_t>(std::to_underlying(kind));
        if (slot >= recent_.size()) {
            return operation_tally(name, kind);
        }
        RecentOperation& recent = recent_[slot];
        if (recent.tally == nullptr || !same_text(recent.name, name)) {
            recent.name = name;
            recent.tally = &operation_tally(name, kind);
        }
        return *recent.tally;
    }

    void start_clock(std::uint32_t first_counter) noexcept;

    void enter_phase(std::uint32_t phase);
    void end_tile();
    void widen_matrix(std::size_t tiles);
    void widen_rows(std::size_t columns);
    void flush_rows(std::size_t rows);
    PhaseTileCycles take_matrix(const ProfileSummary& summary);

    std::uint64_t clock_hz_;
    bool matrix_;
    std::size_t matrix_tiles_;  // the stride of `cells_`
    ProfileSummary summary_;

    // The current tile.
    bool in_tile_ = false;
    std::size_t tile_index_ = 0;
    TileSummary tile_{};
    std::uint64_t covered_ = 0;
    CounterUnwrap unwrap_{0};
    bool unwrap_started_ = false;
    std::int64_t origin_ = 0;  // the tile's first counter less the reference's, as a signed 32-bit difference

    // The board axis, from the reference tile's origin.
    std::optional<std::uint32_t> reference_counter_;
    std::int64_t earliest_origin_ = 0;
    std::int64_t latest_end_ = 0;
    Superstep superstep_;          // the current tile's
    PhaseTally* phase_ = nullptr;  // the current phase; references into an unordered_map survive rehashing
    std::uint32_t phase_number_ = 0;
    KindCycles* cell_ = nullptr;  // the current tile's cell of the current phase, with the matrix

    std::unordered_map<std::uint32_t, PhaseTally> phases_;
    std::vector<KindCycles> cells_;  // a block per phase: cells_[column * matrix_tiles_ + tile], up to the rows
    // The last few tiles' cells, a row per tile, written to `cells_` a block of
    // tiles at a time: a tile's samples then touch one short row rather than
    // a cell in every phase's block.
    static constexpr std::size_t row_tiles = 16;
    std::vector<KindCycles> rows_;  // rows_[(tile - rows_first_) * row_columns_ + column]
    std::size_t row_columns_ = 0;
    std::size_t rows_first_ = 0;  // the tile index of the first row
    std::unordered_map<OperationKey, OperationTally, OperationKeyHash> operations_;
    std::array<RecentOperation, 4> recent_{};  // by kind, for the kinds of the enumeration
};

// Feeds a whole report through a tally: what summarize_profile and
// phase_tile_cycles share.
korv_runtime::Result<ProfileTotals> tally_report(const korv_package::ProfileReport& report, bool matrix);

}  // namespace korv_analysis
