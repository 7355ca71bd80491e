/*
 * Cross-checks a finished memory summary against its profile in a single pass that changes
 * neither. It first settles that both list the same number of tiles, because the tile loop then
 * indexes them side by side together with the result of memory_use. That loop gathers board
 * totals, which the later category and name loops must reproduce. The fullest tile and the board's
 * peak are checked last, each only if the summary has one.
 */
#pragma once

// What holds of every memory summary, checked against the profile it was
// worked out from: the figures memory_use gives, peaks no larger than what
// the tile holds, always-live bytes within the peak, every tile's peak seen
// at its moment in the board's liveness, and the bytes by name adding up to
// the bytes by category (and, at the peaks, to the tiles' peaks).

#include "fuzz_checks.hpp"

#include <korv_analysis/memory_summary.hpp>
#include <korv_analysis/memory_use.hpp>
#include <korv_package/memory_profile.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korv_fuzz {

// Expects summary to have been made from this same profile, with tiles in the same order.
inline void check_memory_summary(const korv_package::memory_profile::MemoryProfile& profile,
                                 const korv_analysis::MemorySummary& summary) {
    using korv_analysis::LivenessPoint;
    const std::vector<korv_analysis::TileMemoryUse> uses = korv_analysis::memory_use(profile);
    check(summary.memory_base == profile.memory_base && summary.memory_size == profile.memory_size);
    check(summary.tiles.size() == profile.tiles.size());
    // Moments must rise with no repeats, so 1, 2, 2 is refused and each lookup by moment below has
    // at most one match.
    check(std::ranges::is_sorted(summary.liveness, std::ranges::less_equal{}, &LivenessPoint::moment) &&
          std::ranges::adjacent_find(summary.liveness, {}, &LivenessPoint::moment) == summary.liveness.end());
    std::uint64_t always_live = 0;
    std::uint64_t peaks = 0;
    std::size_t regions = 0;
    for (std::size_t t = 0; t < profile.tiles.size(); ++t) {
        const korv_analysis::TileMemorySummary& tile = summary.tiles[t];
        check(uses[t] == korv_analysis::TileMemoryUse{tile.logical_tile, tile.physical_tile, tile.regions,
                                                      tile.covered_bytes, tile.peak_live_bytes, tile.outside_bytes});
        // Adds every region whether or not it overlaps another or is live at the same time, in 64
        // bits so that large 32-bit sizes do not wrap. Two regions of 40 and 24 bytes that are
        // never live together have a sum of 64 and may have a peak of 40.
        std::uint64_t sizes = 0;
        for (const auto& region : profile.tiles[t].regions) {
            sizes += region.size;
        }
        check(tile.peak_live_bytes <= sizes);
        check(tile.always_live_bytes <= tile.peak_live_bytes);
        // A tile with a peak of 0 need not have a matching liveness point. Otherwise the board's
        // live bytes at that moment include this tile's, and the fullest tile then holds at least
        // as much.
        if (tile.peak_live_bytes > 0) {
            const auto point = std::ranges::find(summary.liveness, tile.peak_moment, &LivenessPoint::moment);
            check(point != summary.liveness.end() && point->live_bytes >= tile.peak_live_bytes &&
                  point->fullest_bytes >= tile.peak_live_bytes);
        }
        always_live += tile.always_live_bytes;
        peaks += tile.peak_live_bytes;
        regions += tile.regions;
    }
    check(summary.always_live_bytes == always_live);

    std::uint64_t category_bytes = 0;
    std::uint64_t category_peaks = 0;
    std::size_t category_regions = 0;
    for (const auto& category : summary.categories) {
        check(category.peak_bytes <= category.bytes);
        category_bytes += category.bytes;
        category_peaks += category.peak_bytes;
        category_regions += category.regions;
    }
    std::uint64_t name_bytes = 0;
    std::uint64_t name_peaks = 0;
    std::size_t name_regions = 0;
    for (const auto& name : summary.names) {
        // A tile counts for a name only if it holds a region of that name, so three regions spread
        // over two tiles give regions 3 and tiles 2.
        check(name.peak_bytes <= name.bytes && name.tiles <= name.regions && name.tiles <= profile.tiles.size());
        name_bytes += name.bytes;
        name_peaks += name.peak_bytes;
        name_regions += name.regions;
    }
    check(name_bytes == category_bytes && name_peaks == category_peaks && category_peaks == peaks);
    check(name_regions == regions && category_regions == regions);

    check(summary.fullest.has_value() == !profile.tiles.empty());
    if (summary.fullest) {
        const auto& fullest = summary.tiles[*summary.fullest];
        for (const auto& tile : summary.tiles) {
            // Ties go to the lowest logical tile: peaks of 40, 64 and 64 on tiles 0, 1 and 2 make
            // tile 1 the fullest. The fullest tile meets itself in this loop and passes through
            // the equality.
            check(tile.peak_live_bytes < fullest.peak_live_bytes ||
                  (tile.peak_live_bytes == fullest.peak_live_bytes && tile.logical_tile >= fullest.logical_tile));
        }
    }
    if (summary.peak) {
        std::uint64_t live = 0;
        for (const auto& region : summary.peak->regions) {
            live += region.size;
        }
        check(live == summary.peak->peak_live_bytes);
    }
}

}  // namespace korv_fuzz
