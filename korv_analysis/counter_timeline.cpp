/*
 * Validates a profile's clock and tile list, places the tiles' 32-bit cycle counters on one 64-bit
 * timeline, and turns cycles into whole nanoseconds. Both the check and the origins have a form
 * that takes a report and one that takes plain values; the first gathers the values and hands them
 * to the second. The nanosecond functions divide by the clock rate without testing it, so a zero
 * clock has to be turned away first, as check_board does.
 */
#include <korv_analysis/counter_timeline.hpp>

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_set>

namespace korv_analysis {

korv_runtime::Result<void> check_report(const korv_package::ProfileReport& report) {
    std::vector<std::uint32_t> physical_tiles;
    physical_tiles.reserve(report.tiles.size());
    for (const korv_package::TileProfile& tile : report.tiles) {
        physical_tiles.push_back(tile.physical_tile);
    }
    return check_board(report.clock_hz, physical_tiles);
}

korv_runtime::Result<void> check_board(std::uint64_t clock_hz, std::span<const std::uint32_t> physical_tiles) {
    if (clock_hz == 0) {
        return std::unexpected(korv_runtime::Error("profile clock rate is zero"));
    }
    std::unordered_set<std::uint32_t> seen;
    seen.reserve(physical_tiles.size());
    // Stops at the first id seen before, so the order of the list decides which duplicate is
    // named.
    for (const std::uint32_t tile : physical_tiles) {
        if (!seen.insert(tile).second) {
            return std::unexpected(korv_runtime::Error("profile report lists physical tile " + std::to_string(tile) +
                                                       " twice"));
        }
    }
    return {};
}

std::vector<std::uint64_t> tile_origins(const korv_package::ProfileReport& report, std::span<const std::size_t> tiles) {
    std::vector<std::optional<std::uint32_t>> first_counters(tiles.size());
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        // The entries of tiles are positions in the report, not physical ids; at() throws on one
        // out of range.
        const korv_package::TileProfile& tile = report.tiles.at(tiles[i]);
        if (!tile.samples.empty()) {
            first_counters[i] = tile.samples.front().start_cycle;
        }
    }
    return tile_origins(first_counters);
}

std::vector<std::uint64_t> tile_origins(std::span<const std::optional<std::uint32_t>> first_counters) {
    // Signed offsets from the reference tile's first counter; each fits in 32
    // bits, so shifting them by the smallest never overflows.
    std::vector<std::int64_t> offsets(first_counters.size(), 0);
    std::optional<std::uint32_t> reference;
    std::int64_t earliest = 0;
    for (std::size_t i = 0; i < first_counters.size(); ++i) {
        const std::optional<std::uint32_t>& counter = first_counters[i];
        if (!counter) {
            continue;
        }
        if (!reference) {
            reference = counter;
        }
        // Unsigned subtraction wraps, and the signed reading picks the nearer direction. From
        // reference 4294967290, a counter of 10 is 16 cycles later, not 4294967280 earlier. This
        // holds while counters lie within 2^31 of the reference.
        const auto difference = static_cast<std::uint32_t>(counter.value() - reference.value());
        offsets[i] = static_cast<std::int32_t>(difference);
        earliest = std::min(earliest, offsets[i]);
    }
    std::vector<std::uint64_t> origins(first_counters.size(), 0);
    for (std::size_t i = 0; i < first_counters.size(); ++i) {
        if (first_counters[i]) {
            // The earliest tile lands on 0; a tile without a counter also keeps 0.
            origins[i] = static_cast<std::uint64_t>(offsets[i] - earliest);
        }
    }
    return origins;
}

Nanoseconds mean_tile_ns(std::uint64_t cycles, std::size_t tiles, std::uint64_t clock_hz) noexcept {
    if (tiles == 0) {
        return 0;
    }
    constexpr Nanoseconds ns_per_second = 1'000'000'000;
    const Nanoseconds divisor = Nanoseconds{clock_hz} * tiles;  // below 2^128 for any realistic tile count
    // Halves round up: 3 cycles over 2 tiles at 1 GHz give 8e9 / 4e9 = 2.
    return ((Nanoseconds{2} * cycles * ns_per_second) + divisor) / (2 * divisor);
}

Nanoseconds cycles_to_ns(std::uint64_t cycles, std::uint64_t clock_hz) noexcept {
    constexpr std::uint64_t ns_per_second = 1'000'000'000;
    // round(c * 1e9 / f) with halves up is floor((2 * c * 1e9 + f) / (2 * f)).
    // 64-bit arithmetic serves while the numerator fits, as it does for
    // realistic clocks and runs; 128 bits serve for every input.
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // The first test keeps the subtraction in the second from underflowing.
    if (clock_hz <= max / 4 && cycles <= (max / 2 - clock_hz) / ns_per_second / 2) {
        return (2 * cycles * ns_per_second + clock_hz) / (2 * clock_hz);
    }
    const Nanoseconds numerator = Nanoseconds{2} * cycles * ns_per_second + clock_hz;
    return numerator / (Nanoseconds{2} * clock_hz);
}

}  // namespace korv_analysis
