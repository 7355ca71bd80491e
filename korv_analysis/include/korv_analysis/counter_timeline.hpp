#pragma once

// From raw 32-bit cycle counters to one board-wide time axis: what the
// timelines, the summary and the saved profile's step view all place samples
// by.
//
// A tile's counters are read in the order the tile recorded them: start of its
// first sample, end of it, start of the next, and so on. A counter smaller
// than the one before it has wrapped once more past 2^32 - 1. Across tiles,
// the clocks run together and start within 2^31 cycles of each other, so a
// tile's first counter is placed against a reference tile's first counter by
// their difference read as a signed 32-bit number.

#include <korv_package/profile_report.hpp>
#include <korv_package/profile_step.hpp>
#include <korv_runtime/error.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace korv_analysis {

// What a report must satisfy to be put on a time axis: a clock rate that is
// not zero ("profile clock rate is zero") and no physical tile listed twice
// ("profile report lists physical tile N twice", N the first tile, in report
// order, that is seen a second time).
korv_runtime::Result<void> check_report(const korv_package::ProfileReport& report);
// The same for a report known by its clock rate and its tiles' physical
// numbers, in report order.
korv_runtime::Result<void> check_board(std::uint64_t clock_hz, std::span<const std::uint32_t> physical_tiles);

// Cycles since a tile's first counter, one counter at a time in recording order.
class CounterUnwrap {
public:
    explicit CounterUnwrap(std::uint32_t first_counter) noexcept : first_(first_counter), last_(first_counter) {}

    std::uint64_t operator()(std::uint32_t counter) noexcept {
        if (counter < last_) {
            wrapped_ += std::uint64_t{1} << 32U;
        }
        last_ = counter;
        return wrapped_ + counter - first_;  // never below zero: a wrap adds more than `first_`
    }

private:
    std::uint32_t first_;
    std::uint32_t last_;
    std::uint64_t wrapped_ = 0;
};

// One sample's start and end in cycles since its tile's first counter.
struct UnwrappedSample {
    std::uint64_t start;
    std::uint64_t end;
};

// Calls `visit(sample, unwrapped)` for each sample of `tile`, in order.
// `visit` is taken by value, as the standard algorithms take theirs: it is
// called many times, so never forwarded.
template <class Visit>
void for_each_unwrapped(const korv_package::TileProfile& tile, Visit visit) {
    if (tile.samples.empty()) {
        return;
    }
    CounterUnwrap unwrap(tile.samples.front().start_cycle);
    for (const korv_package::CycleSample& sample : tile.samples) {
        const std::uint64_t start = unwrap(sample.start_cycle);
        const std::uint64_t end = unwrap(sample.end_cycle);
        visit(sample, UnwrappedSample{.start = start, .end = end});
    }
}

// Where each of the given tiles' first counter lies on a board-wide cycle axis
// whose 0 is the earliest first counter among them. `tiles` indexes
// `report.tiles`; the result is parallel to it. The reference is the first of
// `tiles` that has samples; a tile without samples gets 0.
std::vector<std::uint64_t> tile_origins(const korv_package::ProfileReport& report, std::span<const std::size_t> tiles);
// The same for tiles known by their first counters (none for a tile without
// samples).
std::vector<std::uint64_t> tile_origins(std::span<const std::optional<std::uint32_t>> first_counters);

// Nanoseconds in `cycles` at `clock_hz` (not zero), rounded to the nearest
// integer, halves up, computed exactly.
__extension__ using Nanoseconds = unsigned __int128;
Nanoseconds cycles_to_ns(std::uint64_t cycles, std::uint64_t clock_hz) noexcept;

// The nanoseconds of `cycles` spread evenly over `tiles` at `clock_hz` (the
// mean tile's time), rounded to the nearest, halves up; 0 without tiles.
Nanoseconds mean_tile_ns(std::uint64_t cycles, std::size_t tiles, std::uint64_t clock_hz) noexcept;

// The name a step goes by in every view: its operation, or the kind's debug
// text ("Compute", "Exchange", "Synchronization", "Idle") when it has none.
inline std::string_view step_event_name(korv_package::ProfileStepKind kind, std::string_view operation) {
    return operation.empty() ? korv_package::to_string(kind) : operation;
}
inline std::string_view step_event_name(const korv_package::ProfileStep& step) {
    return step_event_name(step.kind, step.operation);
}

}  // namespace korv_analysis
