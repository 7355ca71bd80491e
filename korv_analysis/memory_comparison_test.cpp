/*
 * Checks compare_memory on small hand-made summaries, built directly by the helpers so that no
 * profile has to be measured. The tests compare the fullest tile of each side and the lists of
 * tile and name changes with exact expected values.
 */
#include <korv_analysis/memory_comparison.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace korv_analysis {
namespace {

TileMemorySummary tile(std::uint16_t logical, std::uint16_t physical, std::uint64_t peak) {
    return {.logical_tile = logical, .physical_tile = physical, .regions = 1, .covered_bytes = peak,
            .peak_live_bytes = peak, .peak_moment = 0, .outside_bytes = 0, .always_live_bytes = 0};
}

NameMemory name(std::string text, std::uint64_t peak_bytes) {
    return {.name = std::move(text), .tiles = 1, .regions = 1, .bytes = peak_bytes, .peak_bytes = peak_bytes};
}

// `fullest` is an index into `tiles`, not a tile number, so it must point inside the vector or be
// empty when there are no tiles.
MemorySummary summary(std::vector<TileMemorySummary> tiles, std::optional<std::size_t> fullest,
                      std::vector<NameMemory> names) {
    return {.memory_base = 0, .memory_size = 1000, .tiles = std::move(tiles), .always_live_bytes = 0,
            .liveness = {}, .fullest = fullest, .peak = {}, .categories = {}, .names = std::move(names)};
}

TEST(MemoryComparisonTest, EveryTileAndNameOfEitherSideWithZeroWhereAbsent) {
    // Tile 2 only before, tile 7 only after; logical 4 moves from physical
    // 40 to 41 and is listed twice after (its first entry counts).
    const MemorySummary before = summary({tile(4, 40, 500), tile(2, 20, 900)}, 1, {name("w", 700), name("a", 3)});
    const MemorySummary after =
        summary({tile(7, 70, 100), tile(4, 41, 950), tile(4, 42, 1)}, 1, {name("w", 900), name("\xC3\xA9", 5)});
    const MemoryComparison comparison = compare_memory(before, after);
    EXPECT_EQ(comparison.before, (FullestPeak{.logical_tile = 2, .physical_tile = 20, .peak_live_bytes = 900,
                                              .memory_size = 1000}));
    EXPECT_EQ(comparison.after, (FullestPeak{.logical_tile = 4, .physical_tile = 41, .peak_live_bytes = 950,
                                             .memory_size = 1000}));
    // Rows come in ascending logical number although neither input is sorted that way. For tile 4
    // the physical number is the later side's 41, and the 1 byte of its second entry is left out.
    EXPECT_EQ(comparison.tiles, (std::vector<TilePeakChange>{{2, 20, 900, 0}, {4, 41, 500, 950}, {7, 70, 0, 100}}));
    EXPECT_EQ(comparison.names,
              (std::vector<NamePeakChange>{{"a", 3, 0}, {"w", 700, 900}, {"\xC3\xA9", 0, 5}}));
}

TEST(MemoryComparisonTest, AProfileWithoutTilesHasNoFullestTile) {
    // With no index given, the optional tile numbers stay empty and the peak is 0, while the
    // memory size is still carried over.
    const MemoryComparison comparison = compare_memory(summary({}, {}, {}), summary({tile(0, 3, 8)}, 0, {}));
    EXPECT_EQ(comparison.before, (FullestPeak{.logical_tile = {}, .physical_tile = {}, .peak_live_bytes = 0,
                                              .memory_size = 1000}));
    EXPECT_EQ(comparison.after.peak_live_bytes, 8U);
    EXPECT_EQ(comparison.tiles, (std::vector<TilePeakChange>{{0, 3, 0, 8}}));
}

}  // namespace
}  // namespace korv_analysis
