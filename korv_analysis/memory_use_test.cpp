/*
 * Checks the per-tile memory figures against hand-worked numbers: a table of small tiles, each
 * measured alone, and one profile of several tiles. Each table case goes through memory_use for
 * the byte figures, then through a measurer of its own for the moment of the peak, which
 * memory_use does not pass on. Covered and outside bytes follow from addresses and the window, the
 * peak from lifetimes and full sizes, so they can differ widely for one tile.
 */
#include <korv_analysis/memory_use.hpp>


#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string_view>
#include <vector>

namespace korv_analysis {
namespace {

using korv_package::memory_profile::MemoryProfile;
using korv_package::memory_profile::MemoryRegion;
using korv_package::memory_profile::TileMemory;
using ::testing::ElementsAre;

// The measurer records no end for this value, so the region's bytes stay in the live sum through
// the last moment.
constexpr std::size_t to_the_end = std::numeric_limits<std::size_t>::max();

MemoryRegion region(std::uint32_t address, std::uint32_t size, std::size_t live_from, std::size_t live_until) {
    return {.address = address, .size = size, .category = "home", .name = "r", .tensor = {}, .live_from = live_from,
            .live_until = live_until};
}

// Gathers a case's three byte counts so that one EXPECT_EQ compares them together; PrintTo lets
// GoogleTest show them by name on a mismatch.
struct Figures {
    std::uint64_t covered;
    std::uint64_t peak;
    std::uint64_t outside;
    friend bool operator==(const Figures&, const Figures&) = default;
    friend void PrintTo(const Figures& f, std::ostream* out) {
        *out << "{covered " << f.covered << ", peak " << f.peak << ", outside " << f.outside << "}";
    }
};

TEST(MemoryUseTest, WorkedCases) {
    struct Case {
        std::string_view name;
        std::uint32_t memory_base;
        std::uint32_t memory_size;
        std::vector<MemoryRegion> regions;
        Figures expected;
        std::size_t peak_from;
    };
    // In the case across the window's edges, 0x80 of the first region and 0x100 of the second lie
    // inside, 0x180 covered, and 0x80 + 0x100 + 0x10 = 0x190 lies outside. The peak still counts
    // whole sizes, 0x100 + 0x200 = 0x300, as clipping does not touch lifetimes. At the top of the
    // range, each huge region has one byte inside and 0xFFFFFFFE outside.
    const Case cases[] = {
        {"no regions", 0x1000, 0x1000, {}, {0, 0, 0}, 0},
        {"overlapping", 0x1000, 0x1000, {region(0x1000, 0x100, 0, 10), region(0x1080, 0x100, 0, 10)}, {0x180, 0x200, 0}, 0},
        {"nested, counted once in covered and twice in peak",
         0x1000, 0x1000, {region(0x1000, 0x400, 0, 10), region(0x1100, 0x100, 2, 4)}, {0x400, 0x500, 0}, 2},
        {"across the window's start and end, and wholly past it",
         0x1000, 0x1000,
         {region(0x0F80, 0x100, 0, 1), region(0x1F00, 0x200, 0, 1), region(0x3000, 0x10, 5, 6)},
         {0x180, 0x300, 0x190}, 0},
        {"at the top of the 32-bit range, sums past 32 bits",
         0xFFFFF000, 0x1000,
         {region(0xFFFFFF00, 0x200, 0, 4), region(0xFFFFFFFF, 0xFFFFFFFF, 1, 3), region(0xFFFFFFFF, 0xFFFFFFFF, 2, 3)},
         {0x100, 0x200 + 2 * std::uint64_t{0xFFFFFFFF}, 0x100 + 2 * std::uint64_t{0xFFFFFFFE}}, 2},
        {"lifetimes that touch are not live together",
         0x1000, 0x1000, {region(0x1000, 100, 0, 5), region(0x1100, 200, 5, 9), region(0x1200, 150, 9, 12)},
         {450, 200, 0}, 5},
        {"live to the end", 0x1000, 0x1000,
         {region(0x1000, 500, 0, 3), region(0x1200, 100, 3, to_the_end), region(0x1300, 450, 1'000'000, 1'000'001)},
         {1050, 550, 0}, 1'000'000},
        {"empty and inverted lifetimes are never live",
         0x1000, 0x1000, {region(0x1000, 1000, 5, 5), region(0x1400, 1000, 7, 2), region(0x1800, 10, 0, 10)},
         {2010, 10, 0}, 0},
        {"zero-size regions", 0x1000, 0x1000, {region(0x1000, 0, 0, 4), region(0x3000, 0, 0, 4)}, {0, 0, 0}, 0},
        {"a window of zero bytes", 0x1000, 0,
         {region(0x1000, 0x10, 0, 2), region(0x0FF0, 0x20, 1, 3)}, {0, 0x30, 0x30}, 1},
    };
    for (const Case& c : cases) {
        const MemoryProfile profile{.memory_base = c.memory_base,
                                    .memory_size = c.memory_size,
                                    .tiles = {TileMemory{.logical_tile = 7, .physical_tile = 300, .regions = c.regions}}};
        const std::vector<TileMemoryUse> uses = memory_use(profile);
        // Fatal on failure, so that uses[0] below is not read from an empty vector.
        ASSERT_EQ(uses.size(), 1U) << c.name;
        EXPECT_EQ(uses[0].regions, c.regions.size()) << c.name;
        EXPECT_EQ((Figures{uses[0].covered_bytes, uses[0].peak_live_bytes, uses[0].outside_bytes}), c.expected) << c.name;
        EXPECT_EQ(TileMeasurer(c.memory_base, c.memory_size)(profile.tiles[0]).peak_from, c.peak_from) << c.name;
    }
}

// One measurer serves all tiles of a profile, so anything left from the first would show in the
// next: the tile without regions must read zero, and the third 0x10, not 0x800. Logical tiles come
// as 2, 0, 1, which shows that the result is not sorted.
TEST(MemoryUseTest, OneEntryPerTileInProfileOrderWithScratchResetBetweenTiles) {
    const MemoryProfile profile{
        .memory_base = 0,
        .memory_size = 0x1000,
        .tiles = {TileMemory{.logical_tile = 2, .physical_tile = 40, .regions = {region(0, 0x800, 0, 9)}},
                  TileMemory{.logical_tile = 0, .physical_tile = 10, .regions = {}},
                  TileMemory{.logical_tile = 1, .physical_tile = 5, .regions = {region(0x100, 0x10, 3, 4)}}}};
    EXPECT_THAT(memory_use(profile),
                ElementsAre(TileMemoryUse{.logical_tile = 2, .physical_tile = 40, .regions = 1, .covered_bytes = 0x800,
                                          .peak_live_bytes = 0x800, .outside_bytes = 0},
                            TileMemoryUse{.logical_tile = 0, .physical_tile = 10, .regions = 0, .covered_bytes = 0,
                                          .peak_live_bytes = 0, .outside_bytes = 0},
                            TileMemoryUse{.logical_tile = 1, .physical_tile = 5, .regions = 1, .covered_bytes = 0x10,
                                          .peak_live_bytes = 0x10, .outside_bytes = 0}));
}

}  // namespace
}  // namespace korv_analysis
