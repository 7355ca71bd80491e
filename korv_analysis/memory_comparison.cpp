/*
 * Joins two memory summaries into one comparison, matching tiles by logical number and names by
 * text. Both sides go into ordered maps, `before` first, so an entry found on one side only keeps
 * a peak of 0 for the other. The vectors filled from those maps are therefore sorted by logical
 * tile and by name, whatever the input order.
 */
#include <korv_analysis/memory_comparison.hpp>

#include <map>
#include <utility>

namespace korv_analysis {
namespace {

FullestPeak fullest_of(const MemorySummary& summary) {
    if (!summary.fullest) {
        return {.logical_tile = {}, .physical_tile = {}, .peak_live_bytes = 0, .memory_size = summary.memory_size};
    }
    // `fullest` is a position in `tiles`, not a tile number; at() throws std::out_of_range if it
    // does not fit.
    const TileMemorySummary& tile = summary.tiles.at(*summary.fullest);
    return {.logical_tile = tile.logical_tile,
            .physical_tile = tile.physical_tile,
            .peak_live_bytes = tile.peak_live_bytes,
            .memory_size = summary.memory_size};
}

}  // namespace

MemoryComparison compare_memory(const MemorySummary& before, const MemorySummary& after) {
    std::map<std::uint16_t, TilePeakChange> tiles;
    for (const TileMemorySummary& tile : before.tiles) {
        tiles.try_emplace(tile.logical_tile, TilePeakChange{.logical_tile = tile.logical_tile,
                                                            .physical_tile = tile.physical_tile,
                                                            .before_peak = tile.peak_live_bytes,
                                                            .after_peak = 0});
    }
    std::map<std::uint16_t, bool> seen_after;
    for (const TileMemorySummary& tile : after.tiles) {
        // The first record of a logical tile counts, as with `before` above. `tiles` cannot reveal
        // a repeat, since it already holds the tiles of `before`.
        if (!seen_after.try_emplace(tile.logical_tile, true).second) {
            continue;
        }
        auto [entry, added] = tiles.try_emplace(tile.logical_tile, TilePeakChange{.logical_tile = tile.logical_tile,
                                                                                  .physical_tile = tile.physical_tile,
                                                                                  .before_peak = 0,
                                                                                  .after_peak = 0});
        // The later placement wins: logical tile 5 on physical 9 with peak 100 before, then on
        // physical 12 with peak 80, gives physical 12, 100 and 80.
        entry->second.physical_tile = tile.physical_tile;
        entry->second.after_peak = tile.peak_live_bytes;
    }
    std::map<std::string, NamePeakChange> names;
    for (const NameMemory& name : before.names) {
        names.try_emplace(name.name, NamePeakChange{.name = name.name, .before_peak_bytes = name.peak_bytes,
                                                    .after_peak_bytes = 0});
    }
    for (const NameMemory& name : after.names) {
        auto [entry, added] = names.try_emplace(name.name, NamePeakChange{.name = name.name, .before_peak_bytes = 0,
                                                                          .after_peak_bytes = 0});
        entry->second.after_peak_bytes = name.peak_bytes;
    }
    MemoryComparison comparison{.before = fullest_of(before), .after = fullest_of(after), .tiles = {}, .names = {}};
    comparison.tiles.reserve(tiles.size());
    for (auto& [logical, change] : tiles) {
        comparison.tiles.push_back(change);
    }
    comparison.names.reserve(names.size());
    for (auto& [name, change] : names) {
        // Moving the text out of `change` leaves the map's order intact, because the key is a
        // separate string.
        comparison.names.push_back(std::move(change));
    }
    return comparison;
}

}  // namespace korv_analysis
