/*
 * Checks summarize_memory, tile_peak and regions_live_at against profiles small enough to work out
 * by hand, and one generated profile against a plain recount. The tests build regions with
 * `region`, run them through `summary_of`, which turns an unexpected error into a test failure,
 * and state expected peaks with `live`, which converts an input region to its listed form. The
 * cases include aliasing, ties, empty boards, very high moments, sums past 32 bits and texts that
 * are arbitrary bytes. Lifetimes are half-open throughout: a region is live at `live_from` and no
 * longer at `live_until`.
 */
#include <korv_analysis/memory_summary.hpp>

#include <korv_analysis/memory_use.hpp>
#include <korv_testing/printers.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace korv_analysis::memory_summary_test {
namespace {

using korv_package::memory_profile::MemoryProfile;
using korv_package::memory_profile::MemoryRegion;
using korv_package::memory_profile::TileMemory;
using ::testing::ElementsAre;
using ::testing::Field;

constexpr std::size_t end = live_to_the_end;
constexpr std::size_t high = std::size_t{1} << 63U;  // moments past the signed range

MemoryRegion region(std::string name, std::string category, std::uint32_t address, std::uint32_t size,
                    std::size_t live_from, std::size_t live_until) {
    return {.address = address, .size = size, .category = std::move(category), .name = std::move(name),
            .tensor = {}, .live_from = live_from, .live_until = live_until};
}

// Gives the form in which a region is expected in a peak: `index` is its place on its tile, and a
// region live to the end has an empty `live_until` rather than the marker value.
PeakRegion live(std::size_t index, const MemoryRegion& r) {
    return {.region = index, .name = r.name, .category = r.category, .tensor = r.tensor, .address = r.address,
            .size = r.size, .live_from = r.live_from,
            .live_until = r.live_until == end ? std::nullopt : std::optional<std::size_t>(r.live_until)};
}

// Records a failure and hands back an empty summary on error, so the test goes on to its
// comparisons instead of reading a value that isn't there.
MemorySummary summary_of(const MemoryProfile& profile, std::optional<std::uint16_t> physical_tile = {}) {
    auto summary = summarize_memory(profile, physical_tile);
    if (!summary) {
        ADD_FAILURE() << summary.error().message();
        return {};
    }
    return *summary;
}

TilePeak peak_of(const MemorySummary& summary) {
    if (!summary.peak) {
        ADD_FAILURE() << "the summary has no peak";
        return {};
    }
    return *summary.peak;
}

// Aliasing, a zero-size region and one never live on one tile; a region
// across the window's end and one wholly past it on another; a third with
// no regions. Worked by hand:
//   logical 2: 1000 from 0 to the end, 500 over it from 2 to 5, 300 from 4
//     to 6, so 1000, 1500 at 2, 1800 at 4 (its peak), 1300 at 5, 1000 at 6;
//   logical 0: 512 from 1 to 3 (half past the window's end), 100 from 3 to 4
//     (wholly outside), so 512 at 1 (its peak), 100 at 3, 0 at 4.
struct WorkedBoard {
    // `act` starts at the same address as `weights`; live bytes count both, covered bytes count
    // the shared addresses once. `ghost` has equal start and end and so is never live.
    std::vector<MemoryRegion> fullest = {
        region("weights", "home", 0x1000, 1000, 0, end), region("act", "home", 0x1000, 500, 2, 5),
        region("stage", "exchange_staging", 0x1400, 300, 4, 6), region("marker", "home", 0x1800, 0, 0, 9),
        region("ghost", "home", 0x1900, 700, 7, 7)};
    // The window ends at 0x2000, so `act`, from 0x1F00 to 0x2100, has 256 bytes on either side of
    // that end, and `far` lies outside with its 100.
    std::vector<MemoryRegion> other = {region("act", "home", 0x1F00, 512, 1, 3),
                                       region("far", "scratch", 0x5000, 100, 3, 4)};
    // The initializer copies `fullest` and `other`, and members are initialized in order of
    // declaration, so both vectors must stay above this one.
    MemoryProfile profile{.memory_base = 0x1000,
                          .memory_size = 0x1000,
                          .tiles = {TileMemory{.logical_tile = 2, .physical_tile = 10, .regions = fullest},
                                    TileMemory{.logical_tile = 0, .physical_tile = 11, .regions = other},
                                    TileMemory{.logical_tile = 1, .physical_tile = 12, .regions = {}}}};
};

TEST(MemorySummaryTest, WorkedBoard) {
    const WorkedBoard board;
    const MemorySummary summary = summary_of(board.profile);
    EXPECT_EQ(summary.memory_base, 0x1000U);
    EXPECT_EQ(summary.memory_size, 0x1000U);
    // Covered bytes ignore lifetimes: on logical 2 they are 1000 for `weights` with `act` inside
    // it, 300 for `stage` and 700 for the never live `ghost`, 2000 in all. On logical 0, 256 + 100
    // bytes fall outside the window.
    EXPECT_THAT(summary.tiles,
                ElementsAre(TileMemorySummary{.logical_tile = 2, .physical_tile = 10, .regions = 5,
                                              .covered_bytes = 2000, .peak_live_bytes = 1800, .peak_moment = 4,
                                              .outside_bytes = 0, .always_live_bytes = 1000},
                            TileMemorySummary{.logical_tile = 0, .physical_tile = 11, .regions = 2,
                                              .covered_bytes = 256, .peak_live_bytes = 512, .peak_moment = 1,
                                              .outside_bytes = 356, .always_live_bytes = 0},
                            TileMemorySummary{.logical_tile = 1, .physical_tile = 12, .regions = 0,
                                              .covered_bytes = 0, .peak_live_bytes = 0, .peak_moment = 0,
                                              .outside_bytes = 0, .always_live_bytes = 0}));
    EXPECT_EQ(summary.always_live_bytes, 1000U);
    // Each point adds up both busy tiles and names the fuller: 1000 + 512 at 1, 1500 + 512 at 2,
    // 1500 + 100 at 3, and 1800 + 0 at 4.
    EXPECT_THAT(summary.liveness, ElementsAre(LivenessPoint{0, 1000, 2, 1000}, LivenessPoint{1, 1512, 2, 1000},
                                              LivenessPoint{2, 2012, 2, 1500}, LivenessPoint{3, 1600, 2, 1500},
                                              LivenessPoint{4, 1800, 2, 1800}, LivenessPoint{5, 1300, 2, 1300},
                                              LivenessPoint{6, 1000, 2, 1000}));
    EXPECT_EQ(summary.fullest, std::optional<std::size_t>(0));
    // Zero-size regions live at the peak are listed; the one never live is not.
    EXPECT_EQ(summary.peak, (TilePeak{.logical_tile = 2, .physical_tile = 10, .peak_live_bytes = 1800, .peak_moment = 4,
                                      .regions = {live(0, board.fullest[0]), live(1, board.fullest[1]),
                                                  live(2, board.fullest[2]), live(3, board.fullest[3])}}));
    // Peak bytes add what is live on each tile at that tile's own peak moment: for `home`, 1000 +
    // 500 on logical 2 at 4 and 512 on logical 0 at 1, so 2012. `ghost` counts among the 2712
    // bytes but not here.
    EXPECT_THAT(summary.categories, ElementsAre(CategoryMemory{"home", 5, 2712, 2012},
                                                CategoryMemory{"exchange_staging", 1, 300, 300},
                                                CategoryMemory{"scratch", 1, 100, 0}));
    EXPECT_THAT(summary.names,
                ElementsAre(NameMemory{"act", 2, 2, 1012, 1012}, NameMemory{"weights", 1, 1, 1000, 1000},
                            NameMemory{"stage", 1, 1, 300, 300}, NameMemory{"ghost", 1, 1, 700, 0},
                            NameMemory{"far", 1, 1, 100, 0}, NameMemory{"marker", 1, 1, 0, 0}));

    // The figures memory_use gives stay its own.
    const std::vector<TileMemoryUse> uses = memory_use(board.profile);
    ASSERT_EQ(uses.size(), summary.tiles.size());
    for (std::size_t tile = 0; tile < uses.size(); ++tile) {
        const TileMemorySummary& s = summary.tiles[tile];
        EXPECT_EQ(uses[tile], (TileMemoryUse{s.logical_tile, s.physical_tile, s.regions, s.covered_bytes,
                                             s.peak_live_bytes, s.outside_bytes}));
    }
}

// Asking for a tile by number changes the `peak` member alone, and tile_peak gives the same answer
// for the tile taken by itself. An unknown number yields an error naming the range of physical
// tiles held.
TEST(MemorySummaryTest, PeakOfTheTileAskedForByItsPhysicalNumber) {
    const WorkedBoard board;
    struct Case {
        std::uint16_t physical_tile;
        TilePeak expected;
    };
    // At moment 1 `far` hasn't begun, so only `act` is listed; a tile without regions has a peak
    // of 0 at moment 0.
    const Case cases[] = {
        {11, {.logical_tile = 0, .physical_tile = 11, .peak_live_bytes = 512, .peak_moment = 1,
              .regions = {live(0, board.other[0])}}},
        {12, {.logical_tile = 1, .physical_tile = 12, .peak_live_bytes = 0, .peak_moment = 0, .regions = {}}},
    };
    const MemorySummary fullest = summary_of(board.profile);
    for (const Case& c : cases) {
        MemorySummary asked = summary_of(board.profile, c.physical_tile);
        EXPECT_EQ(asked.peak, c.expected) << c.physical_tile;
        const auto tile = std::ranges::find(board.profile.tiles, c.physical_tile, &TileMemory::physical_tile);
        EXPECT_EQ(tile_peak(*tile), c.expected) << c.physical_tile;
        // Only the peak differs.
        asked.peak = fullest.peak;
        EXPECT_EQ(asked, fullest) << c.physical_tile;
    }
    EXPECT_EQ(tile_peak(board.profile.tiles[0]), fullest.peak);

    const MemoryProfile none{.memory_base = 0, .memory_size = 0x1000, .tiles = {}};
    struct Missing {
        const MemoryProfile* profile;
        std::uint16_t physical_tile;
        std::string message;
    };
    // 2 is a logical number on this board, which shows that the lookup goes by physical numbers
    // alone. The message names the least and greatest held, and has its own wording when there are
    // no tiles.
    const Missing missing[] = {
        {&board.profile, 2, "the memory profile has no physical tile 2; it holds physical tiles 10 to 12"},
        {&board.profile, 65535, "the memory profile has no physical tile 65535; it holds physical tiles 10 to 12"},
        {&none, 0, "the memory profile has no physical tile 0; it holds no tiles"},
    };
    for (const Missing& m : missing) {
        const auto summary = summarize_memory(*m.profile, m.physical_tile);
        ASSERT_FALSE(summary.has_value()) << m.message;
        EXPECT_EQ(summary.error().message(), m.message);
    }
}

TEST(MemorySummaryTest, BoardWithoutTilesOrRegions) {
    // With no tile asked for, a board without tiles is a success: the window is passed through and
    // `fullest` and `peak` stay empty.
    const MemorySummary empty = summary_of(MemoryProfile{.memory_base = 0x4c000, .memory_size = 638976, .tiles = {}});
    EXPECT_EQ(empty, (MemorySummary{.memory_base = 0x4c000, .memory_size = 638976, .tiles = {}, .always_live_bytes = 0,
                                    .liveness = {}, .fullest = std::nullopt, .peak = std::nullopt, .categories = {},
                                    .names = {}}));

    // Tiles whose regions are never live or of size zero: no moment, no peak.
    const MemoryProfile idle{
        .memory_base = 0,
        .memory_size = 0x1000,
        .tiles = {TileMemory{.logical_tile = 4, .physical_tile = 9,
                             .regions = {region("zero", "home", 0, 0, 3, end), region("never", "home", 0, 64, 5, 2)}},
                  TileMemory{.logical_tile = 3, .physical_tile = 8, .regions = {}}}};
    // `zero` has no bytes and `never` ends at 2 before it starts at 5, so neither contributes a
    // moment.
    const MemorySummary summary = summary_of(idle);
    EXPECT_THAT(summary.liveness, ElementsAre());
    EXPECT_EQ(summary.always_live_bytes, 0U);
    EXPECT_EQ(summary.fullest, std::optional<std::size_t>(1));  // a tie at nothing: the lower logical tile
    EXPECT_EQ(summary.peak, (TilePeak{.logical_tile = 3, .physical_tile = 8, .peak_live_bytes = 0, .peak_moment = 0,
                                      .regions = {}}));
    EXPECT_THAT(summary.names, ElementsAre(NameMemory{"never", 1, 1, 64, 0}, NameMemory{"zero", 1, 1, 0, 0}));
    // At moment 0 the region of size zero is live, and listed, on the tile that holds it.
    EXPECT_EQ(peak_of(summary_of(idle, 9)).regions, std::vector<PeakRegion>{});
    // `zero` starts at 3: it isn't listed at the peak moment 0 above, but is when moment 3 is
    // asked for.
    EXPECT_EQ(regions_live_at(idle.tiles[0], 3), std::vector<PeakRegion>{live(0, idle.tiles[0].regions[0])});
}

// Ties, worked by hand: logical 5 holds 100 from 10 to 12 and from 14 to 16
// (its peak twice: the earlier counts), logical 3 holds 100 from 12 to 14,
// logical 4 nothing, logical 6 20 from 5 to 6 and 50 from 11 to 13.
TEST(MemorySummaryTest, Ties) {
    const MemoryProfile profile{
        .memory_base = 0,
        .memory_size = 0x10000,
        .tiles = {TileMemory{.logical_tile = 5, .physical_tile = 0,
                             .regions = {region("a", "home", 0, 100, 10, 12), region("b", "home", 0, 100, 14, 16)}},
                  TileMemory{.logical_tile = 3, .physical_tile = 1, .regions = {region("c", "home", 0, 100, 12, 14)}},
                  TileMemory{.logical_tile = 4, .physical_tile = 2, .regions = {}},
                  TileMemory{.logical_tile = 6, .physical_tile = 3,
                             .regions = {region("d", "home", 0, 50, 11, 13), region("e", "home", 0, 20, 5, 6)}}}};
    const MemorySummary summary = summary_of(profile);
    // `a` and `b` both reach 100 on logical 5, and the peak moment is the first of the two, 10 and
    // not 14.
    EXPECT_THAT(summary.tiles, ElementsAre(Field(&TileMemorySummary::peak_moment, 10),
                                           Field(&TileMemorySummary::peak_moment, 12),
                                           Field(&TileMemorySummary::peak_moment, 0),
                                           Field(&TileMemorySummary::peak_moment, 11)));
    // Where every tile holds nothing, the lowest logical tile is the fullest.
    EXPECT_THAT(summary.liveness, ElementsAre(LivenessPoint{5, 20, 6, 20}, LivenessPoint{6, 0, 3, 0},
                                              LivenessPoint{10, 100, 5, 100}, LivenessPoint{11, 150, 5, 100},
                                              LivenessPoint{12, 150, 3, 100}, LivenessPoint{13, 100, 3, 100},
                                              LivenessPoint{14, 100, 5, 100}, LivenessPoint{16, 0, 3, 0}));
    EXPECT_EQ(summary.fullest, std::optional<std::size_t>(1));  // logical 3 and 5 peak alike
    EXPECT_EQ(peak_of(summary).logical_tile, 3);
    // Equal peak bytes and bytes: by the text's bytes.
    EXPECT_THAT(summary.names,
                ElementsAre(NameMemory{"a", 1, 1, 100, 100}, NameMemory{"c", 1, 1, 100, 100},
                            NameMemory{"d", 1, 1, 50, 50}, NameMemory{"b", 1, 1, 100, 0},
                            NameMemory{"e", 1, 1, 20, 0}));
    // 370 is the size of the five regions together; at the tiles' own peaks only `a`, `c` and `d`
    // are live, 100 + 100 + 50.
    EXPECT_THAT(summary.categories, ElementsAre(CategoryMemory{"home", 5, 370, 250}));
    // The number asked for is physical, so 0 means logical 5; `b` isn't live at its earlier peak.
    EXPECT_THAT(peak_of(summary_of(profile, 0)).regions, ElementsAre(live(0, profile.tiles[0].regions[0])));

    // Regions live at a peak: by size, then address, then place on the tile.
    const TileMemory same{.logical_tile = 0, .physical_tile = 0,
                          .regions = {region("x", "home", 0x40, 8, 0, 1), region("y", "home", 0x20, 8, 0, 1),
                                      region("z", "home", 0x20, 8, 0, 1), region("w", "home", 0x10, 9, 0, 1)}};
    // `w` is largest with 9 bytes; `y` and `z` share size and address, so their places 1 and 2
    // decide; `x` has the highest address.
    EXPECT_THAT(regions_live_at(same, 0), ElementsAre(Field(&PeakRegion::region, 3), Field(&PeakRegion::region, 1),
                                                      Field(&PeakRegion::region, 2), Field(&PeakRegion::region, 0)));
}

// Moments past 2^63 and regions live to the end. The board's first moment
// is high + 5 (a region of size zero from high does not count): logical 0's
// two regions from then to the end are always live, its region from high + 9
// to the end is not, nor logical 1's from high + 8.
TEST(MemorySummaryTest, LiveToTheEndAndHighMoments) {
    const MemoryProfile profile{
        .memory_base = 0x1000,
        .memory_size = 0x1000,
        .tiles = {TileMemory{.logical_tile = 0, .physical_tile = 0,
                             .regions = {region("embedding", "home", 0x1000, 100, high + 5, end),
                                         region("weights", "home", 0x1100, 50, high + 5, end),
                                         region("late", "home", 0x1200, 30, high + 9, end),
                                         region("tmp", "home", 0x1300, 10, high + 6, high + 7)}},
                  TileMemory{.logical_tile = 1, .physical_tile = 1,
                             .regions = {region("embedding", "home", 0x1000, 100, high + 8, end),
                                         region("zero", "home", 0x1100, 0, high, end),
                                         region("never", "home", 0x1200, 40, end, end)}}}};
    const MemorySummary summary = summary_of(profile);
    // Logical 0 peaks at high + 9 with 100 + 50 + 30, after `tmp` is gone. On logical 1 the
    // covered 140 include the 40 bytes of `never`, whose lifetime is empty.
    EXPECT_THAT(summary.tiles,
                ElementsAre(TileMemorySummary{.logical_tile = 0, .physical_tile = 0, .regions = 4, .covered_bytes = 190,
                                              .peak_live_bytes = 180, .peak_moment = high + 9, .outside_bytes = 0,
                                              .always_live_bytes = 150},
                            TileMemorySummary{.logical_tile = 1, .physical_tile = 1, .regions = 3, .covered_bytes = 140,
                                              .peak_live_bytes = 100, .peak_moment = high + 8, .outside_bytes = 0,
                                              .always_live_bytes = 0}));
    // 100 + 50 from high + 5; logical 1 starts after the board's first moment and adds nothing,
    // though its `embedding` also lasts to the end.
    EXPECT_EQ(summary.always_live_bytes, 150U);
    // No point marks the end: a region live to the end has no moment where its bytes go away.
    EXPECT_THAT(summary.liveness, ElementsAre(LivenessPoint{high + 5, 150, 0, 150}, LivenessPoint{high + 6, 160, 0, 160},
                                              LivenessPoint{high + 7, 150, 0, 150}, LivenessPoint{high + 8, 250, 0, 150},
                                              LivenessPoint{high + 9, 280, 0, 180}));
    EXPECT_EQ(peak_of(summary).regions, (std::vector<PeakRegion>{live(0, profile.tiles[0].regions[0]),
                                                              live(1, profile.tiles[0].regions[1]),
                                                              live(2, profile.tiles[0].regions[2])}));
    EXPECT_EQ(peak_of(summary).regions[0].live_until, std::nullopt);
    EXPECT_EQ(peak_of(summary_of(profile, 1)).regions, (std::vector<PeakRegion>{live(0, profile.tiles[1].regions[0]),
                                                                             live(1, profile.tiles[1].regions[1])}));
    // `embedding` is one name on two tiles, so 2 tiles, 2 regions and 200 bytes; `late` precedes
    // `never` because only the former has peak bytes.
    EXPECT_THAT(summary.names, ElementsAre(NameMemory{"embedding", 2, 2, 200, 200}, NameMemory{"weights", 1, 1, 50, 50},
                                           NameMemory{"late", 1, 1, 30, 30}, NameMemory{"never", 1, 1, 40, 0},
                                           NameMemory{"tmp", 1, 1, 10, 0}, NameMemory{"zero", 1, 1, 0, 0}));
}

// A tile far over its window, with regions at the top of the 32-bit range
// whose sums pass 2^32.
TEST(MemorySummaryTest, TileOverTheWindowPast32Bits) {
    constexpr std::uint64_t big = 0xFFFFFFFF;
    // The window ends exactly at 2^32, and `low` and both `huge` regions reach past it, so their
    // end addresses need more than 32 bits.
    const MemoryProfile profile{
        .memory_base = 0xFFFFF000,
        .memory_size = 0x1000,
        .tiles = {TileMemory{.logical_tile = 0, .physical_tile = 7,
                             .regions = {region("low", "home", 0xFFFFFF00, 0x200, 0, 4),
                                         region("huge", "home", 0xFFFFFFFF, 0xFFFFFFFF, 1, 3),
                                         region("huge", "home", 0xFFFFFFFF, 0xFFFFFFFF, 2, 3)}}}};
    const MemorySummary summary = summary_of(profile);
    // All three regions are live at 2, giving 512 + 2 * 4294967295 = 8589935102 bytes. The peak
    // isn't cut to the window of 4096.
    EXPECT_EQ(summary.tiles[0].peak_live_bytes, 0x200 + (2 * big));
    EXPECT_EQ(summary.tiles[0].peak_moment, 2U);
    EXPECT_GT(summary.tiles[0].peak_live_bytes, summary.memory_size);
    // The two `huge` regions end together at 3, so one step takes both away and only the 512 bytes
    // of `low` remain until 4.
    EXPECT_THAT(summary.liveness,
                ElementsAre(LivenessPoint{0, 0x200, 0, 0x200}, LivenessPoint{1, 0x200 + big, 0, 0x200 + big},
                            LivenessPoint{2, 0x200 + (2 * big), 0, 0x200 + (2 * big)},
                            LivenessPoint{3, 0x200, 0, 0x200}, LivenessPoint{4, 0, 0, 0}));
    EXPECT_THAT(peak_of(summary).regions, ElementsAre(Field(&PeakRegion::region, 1), Field(&PeakRegion::region, 2),
                                                   Field(&PeakRegion::region, 0)));
    EXPECT_THAT(summary.names, ElementsAre(NameMemory{"huge", 1, 2, 2 * big, 2 * big}, NameMemory{"low", 1, 1, 0x200, 0x200}));
}

// Names and categories are any bytes, ordered by them unsigned; the same
// name twice on a tile is one tile and two regions.
TEST(MemorySummaryTest, TextsAreBytes) {
    const std::string invalid = "\xff\xfe";
    // The explicit length keeps the zero byte and what follows; without it the string would be `a`
    // and merge with the other name.
    const std::string with_nul("a\0b", 3);
    const MemoryProfile profile{
        .memory_base = 0,
        .memory_size = 0x1000,
        .tiles = {TileMemory{.logical_tile = 0, .physical_tile = 0,
                             .regions = {region(invalid, "spill", 0, 10, 0, 1), region("a", "\xc3\xa9t\xc3\xa9", 0, 10, 0, 1),
                                         region(with_nul, "", 0, 10, 0, 1), region("a", "", 0, 10, 2, 3)}},
                  TileMemory{.logical_tile = 1, .physical_tile = 1,
                             .regions = {region("a", "spill", 0, 10, 0, 1)}}}};
    const MemorySummary summary = summary_of(profile);
    // `a` is live at the peak on each of the two tiles, 10 + 10; its region from 2 to 3 adds to
    // the 30 bytes only. The other two names tie on bytes, and 0x61 sorts before 0xFF as unsigned
    // bytes.
    EXPECT_THAT(summary.names, ElementsAre(NameMemory{"a", 2, 3, 30, 20}, NameMemory{with_nul, 1, 1, 10, 10},
                                           NameMemory{invalid, 1, 1, 10, 10}));
    EXPECT_THAT(summary.categories, ElementsAre(CategoryMemory{"spill", 2, 20, 20}, CategoryMemory{"", 2, 20, 10},
                                                CategoryMemory{"\xc3\xa9t\xc3\xa9", 1, 10, 10}));
}

// The tally gives what summarize_memory gives, however the tiles are laid
// out; and the liveness agrees with every tile's own sweep.
TEST(MemorySummaryTest, LivenessAgreesWithEachTilesLiveBytes) {
    MemoryProfile profile{.memory_base = 0, .memory_size = 0x10000, .tiles = {}};
    // 7 has no common factor with 12, so every logical number from 0 to 11 appears once, out of
    // order: 0, 7, 2, 9 and so on.
    for (std::uint16_t tile = 0; tile < 12; ++tile) {
        TileMemory& memory = profile.tiles.emplace_back(TileMemory{
            .logical_tile = static_cast<std::uint16_t>((tile * 7) % 12), .physical_tile = tile, .regions = {}});
        for (std::size_t i = 0; i < 20; ++i) {
            // Starts wrap at 17, so tiles share moments. Some lifetimes are empty: tile 1 with i =
            // 4 starts at 23 % 17 = 6 and ends at 6 + 5 % 5 = 6. Every sixth region lasts to the
            // end.
            const std::size_t from = ((std::size_t{tile} * 3) + (i * 5)) % 17;
            const std::size_t until = i % 6 == 0 ? end : from + (tile + i) % 5;
            memory.regions.push_back(region("r" + std::to_string(i % 4), i % 3 == 0 ? "home" : "exchange_staging",
                                            static_cast<std::uint32_t>(i * 64),
                                            static_cast<std::uint32_t>((i * 37 + tile) % 9 * 16), from, until));
        }
    }
    const MemorySummary summary = summary_of(profile);
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(summary.liveness.empty());
    // Recounts each point from the regions alone, with the half-open lifetime test and the same
    // tie rule as the summary.
    for (const LivenessPoint& point : summary.liveness) {
        std::uint64_t board = 0;
        std::uint64_t fullest = 0;
        // Starting from the greatest number lets a tile holding nothing win the first tie at 0
        // bytes.
        std::uint16_t fullest_tile = std::numeric_limits<std::uint16_t>::max();
        for (const TileMemory& tile : profile.tiles) {
            std::uint64_t bytes = 0;
            for (const MemoryRegion& r : tile.regions) {
                bytes += r.live_from <= point.moment && point.moment < r.live_until ? r.size : 0;
            }
            board += bytes;
            if (bytes > fullest || (bytes == fullest && tile.logical_tile < fullest_tile)) {
                fullest = bytes;
                fullest_tile = tile.logical_tile;
            }
        }
        EXPECT_EQ(point, (LivenessPoint{point.moment, board, fullest_tile, fullest}));
    }
    for (std::size_t tile = 0; tile < profile.tiles.size(); ++tile) {
        const TilePeak peak = tile_peak(profile.tiles[tile]);
        EXPECT_EQ(summary.tiles[tile].peak_moment, peak.peak_moment);
        // The regions listed at the peak must account for every live byte, with overlapping ones
        // counted in full.
        std::uint64_t at_peak = 0;
        for (const PeakRegion& r : peak.regions) {
            at_peak += r.size;
        }
        EXPECT_EQ(at_peak, summary.tiles[tile].peak_live_bytes);
    }
}

}  // namespace
}  // namespace korv_analysis::memory_summary_test
