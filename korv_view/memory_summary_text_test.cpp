/*
 * Pins the exact text and JSON written for a board's memory summary and for a comparison of two
 * boards. The tests build plain structs by hand, pass them to a writer with a string stream, check
 * the returned result and read back what was written. Text is matched as fragments or through
 * sections_of, which splits it into tables with a title, notes and rows of cells; JSON is parsed
 * first. Several tests take their figures from summary(), some after changing a few fields of the
 * copy, so an edit there moves the expected strings of several tests at once.
 */
#include <korv_view/memory_json.hpp>
#include <korv_view/memory_summary_text.hpp>

#include <korv_testing/result_matchers.hpp>

#include "text_report_reader.hpp"

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace korv_view::memory_summary_text_test {
namespace {

using korv_analysis::MemoryComparison;
using korv_analysis::MemorySummary;
using korv_testing::IsErrorWithMessage;
using korv_testing::Succeeded;
using text_report::sections_of;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ordered = nlohmann::ordered_json;

// Equal to 9223372036854775813, which no signed 64-bit integer holds and which a double would
// round to 2^63. A writer that passed moments through either type would show a different number in
// the tests below. The shift needs a 64-bit std::size_t.
constexpr std::size_t huge_moment = (std::size_t{1} << 63U) + 5;

// Two tiles in a 1000-byte window: logical 3 (physical 40) is over it, at a
// moment above 2^63; logical 1 (physical 7) holds less. Every figure differs,
// so that one written in another's place shows.
MemorySummary summary() {
    // The lists agree with each other, and an edit should keep that: the 2 + 3 regions of the
    // tiles are the 5 of the categories and the 5 of the names; the tile peaks 600 + 1200 are the
    // 1800 peak bytes of the categories and of the names; the regions at the peak, 700 + 500, make
    // its 1200. The value of fullest is an index into tiles, not a tile number, so 1 picks logical
    // 3. The byte 0xFF in one name is not valid UTF-8, so the writers have to replace it.
    return {.memory_base = 0x4c000,
            .memory_size = 1000,
            .tiles = {{.logical_tile = 1, .physical_tile = 7, .regions = 2, .covered_bytes = 600,
                       .peak_live_bytes = 600, .peak_moment = 2, .outside_bytes = 0, .always_live_bytes = 400},
                      {.logical_tile = 3, .physical_tile = 40, .regions = 3, .covered_bytes = 990,
                       .peak_live_bytes = 1200, .peak_moment = huge_moment, .outside_bytes = 16,
                       .always_live_bytes = 500}},
            .always_live_bytes = 900,
            .liveness = {{.moment = 0, .live_bytes = 900, .fullest_logical_tile = 3, .fullest_bytes = 500},
                         {.moment = 2, .live_bytes = 1300, .fullest_logical_tile = 1, .fullest_bytes = 600},
                         {.moment = huge_moment, .live_bytes = 1600, .fullest_logical_tile = 3,
                          .fullest_bytes = 1200}},
            .fullest = 1,
            .peak = korv_analysis::TilePeak{
                .logical_tile = 3, .physical_tile = 40, .peak_live_bytes = 1200, .peak_moment = huge_moment,
                .regions = {{.region = 2, .name = "logits", .category = "home", .tensor = std::nullopt,
                             .address = 0x4c200, .size = 700, .live_from = huge_moment, .live_until = std::nullopt},
                            {.region = 0, .name = "emb\xFF", .category = "home", .tensor = 9, .address = 0x4c000,
                             .size = 500, .live_from = 0, .live_until = huge_moment + 1}}},
            .categories = {{.category = "home", .regions = 4, .bytes = 1700, .peak_bytes = 1800},
                           {.category = "exchange_staging", .regions = 1, .bytes = 100, .peak_bytes = 0}},
            .names = {{.name = "logits", .tiles = 1, .regions = 1, .bytes = 700, .peak_bytes = 700},
                      {.name = "emb\xFF", .tiles = 2, .regions = 2, .bytes = 900, .peak_bytes = 900},
                      {.name = "tokens", .tiles = 1, .regions = 2, .bytes = 200, .peak_bytes = 200}}};
}

// ASSERT_THAT returns without a value and so cannot stand in a function that returns a string.
// EXPECT_THAT records the failure, and the caller still gets whatever text was written.
std::string report(const MemorySummary& memory, std::size_t top = 10) {
    std::ostringstream out;
    EXPECT_THAT(write_memory_summary(memory, out, top), Succeeded());
    return out.str();
}

// The percentages have different bases: the peak of 1200 is 120.0 % of the 1000-byte window, while
// the 500 bytes that are always live are 50.0 % of the window and 41.7 % of that tile's peak. The
// window's end is its base plus its size, one past the last byte: 0x4c000 + 1000 = 0x4c3e8.
TEST(MemorySummaryTextTest, TheHeadlineSaysWhetherItFitsAndWhatEachFigureIsOf) {
    const std::string text = report(summary());
    EXPECT_THAT(text, ::testing::StartsWith(
                          "Memory of 2 tiles, 5 regions; window 0x4c000 to 0x4c3e8, 1000 bytes a tile\n"
                          "fullest tile: logical 3, physical 40, peak 1200 live bytes (120.0 % of the window)\n"
                          "at moment 9223372036854775813; over the window by 200 bytes\n"
                          "tiles over the window: 1 of 2, their peak live bytes above 1000\n"
                          "outside the window: 16 bytes of regions, on 1 of 2 tiles\n"
                          "moments: the compiler's numbering of lifetimes;"));
    EXPECT_THAT(text, HasSubstr("on the fullest tile (logical 3, physical 40): 500 bytes, 50.0 % of the window, "
                                "41.7 % of its peak\nsummed over 2 tiles: 900 bytes\n"));

    // A peak equal to the window still fits, with a headroom of 0. Only the entry in tiles is
    // lowered while the peak member keeps its 1200, so the expected text also shows that the
    // headline takes its figure from tiles. With outside_bytes zero on both tiles the line about
    // bytes outside the window goes away, which is why "moments: " follows at once.
    MemorySummary fits = summary();
    fits.tiles[1].peak_live_bytes = 1000;
    fits.tiles[1].outside_bytes = 0;
    EXPECT_THAT(report(fits), HasSubstr("; headroom 0 bytes\ntiles over the window: none, every tile's peak fits\n"
                                        "moments: "));

    // Without tiles, fullest has no value and there is no peak to set against the window, whose
    // size is zero here. The writer must still succeed, which report() checks, and say so in
    // words.
    const MemorySummary empty{.memory_base = 0, .memory_size = 0, .tiles = {}, .always_live_bytes = 0,
                              .liveness = {}, .fullest = {}, .peak = {}, .categories = {}, .names = {}};
    EXPECT_THAT(report(empty), HasSubstr("fullest tile: none, the memory profile has no tiles\n"));
}

TEST(MemorySummaryTextTest, TablesListTilesRegionsMomentsAndNamesInTheirOrder) {
    // Sections are looked up by their title without the "(top 2 of 2)" ending, which the title
    // member keeps. The second number there counts the entries before the limit is applied.
    const auto sections = sections_of(report(summary(), 2));
    const auto& tiles = sections.at("Fullest tiles by peak live bytes, by their logical and physical numbers");
    EXPECT_EQ(tiles.title, "Fullest tiles by peak live bytes, by their logical and physical numbers (top 2 of 2)");
    // The rows come by falling peak, although summary() lists the smaller tile first.
    EXPECT_THAT(tiles.rows, ElementsAre(ElementsAre("3", "40", "1200", "120.0 %", "9223372036854775813"),
                                        ElementsAre("1", "7", "600", "60.0 %", "2")));

    const auto& live = sections.at("Live at the fullest tile's peak, largest first");
    EXPECT_EQ(live.notes.at(0), "the peak: logical tile 3, physical 40, moment 9223372036854775813, 1200 live bytes");
    // Shares here are of the tile's peak and not of the window: 700 / 1200 = 58.3 %. A region
    // without live_until reads "to the end", and the invalid byte of the other name comes out as
    // the three bytes of U+FFFD.
    EXPECT_THAT(live.rows,
                ElementsAre(ElementsAre("logits", "home", "700", "58.3 %", "0x4c200", "9223372036854775813 to the end"),
                            ElementsAre("emb\xEF\xBF\xBD", "home", "500", "41.7 %", "0x4c000",
                                        "0 to 9223372036854775814")));

    // The two highest points, in moment order, the highest marked.
    const auto& liveness = sections.at("The board's live bytes at its highest moments, in moment order");
    EXPECT_EQ(liveness.title, "The board's live bytes at its highest moments, in moment order (top 2 of 3)");
    // Of the points 900, 1300 and 1600 the lowest is dropped. The last column is the fullest
    // tile's share of the window, so 600 of 1000 gives 60.0 %.
    EXPECT_THAT(liveness.rows, ElementsAre(ElementsAre("2", "1300", "1", "600", "60.0 %"),
                                           ElementsAre("9223372036854775813 *", "1600", "3", "1200", "120.0 %")));

    const auto& names = sections.at("Names by bytes at the peaks");
    EXPECT_EQ(names.title, "Names by bytes at the peaks (top 2 of 3)");
    // Unlike the tiles, the names keep the order they are given in: logits with 700 bytes stays
    // ahead of the one with 900. The share is of the peak bytes of all three names, the row beyond
    // the limit included: 700 / 1800 = 38.9 %.
    EXPECT_THAT(names.rows, ElementsAre(ElementsAre("logits", "1", "1", "700", "700", "38.9 %"),
                                        ElementsAre("emb\xEF\xBF\xBD", "2", "2", "900", "900", "50.0 %")));
    // A category with no bytes at the peaks keeps its row and shows 0.0 %.
    EXPECT_THAT(sections.at("Categories by bytes at the peaks").rows,
                ElementsAre(ElementsAre("home", "4", "1700", "1800", "100.0 %"),
                            ElementsAre("exchange_staging", "1", "100", "0", "0.0 %")));
}

TEST(MemorySummaryTextTest, ATileAskedForIsNamedAsSuch) {
    MemorySummary asked = summary();
    // The peak now describes logical 1 while fullest still points at logical 3. That difference is
    // what turns the wording from the fullest tile to the tile asked for.
    asked.peak = korv_analysis::TilePeak{.logical_tile = 1, .physical_tile = 7, .peak_live_bytes = 600,
                                         .peak_moment = 2, .regions = {}};
    const std::string text = report(asked);
    // With no regions the heading counts "top 0 of 0", and a sentence stands where the rows would
    // be.
    EXPECT_THAT(text, HasSubstr("\nLive at the peak of the tile asked for, largest first (top 0 of 0)\n"
                                "the peak: logical tile 1, physical 7, moment 2, 600 live bytes\nno region is live"));
    // The peak assigned above carries no figure for bytes that are always live, so the 400 has to
    // come from the entry in tiles for the same tile.
    EXPECT_THAT(text, HasSubstr("on the tile asked for (logical 1, physical 7): 400 bytes"));
}

TEST(MemorySummaryTextTest, FitsEveryFigureInALine) {
    // The widest figure in every field at once (of tiles, as many as their
    // numbers allow), and a name and a category that need cutting: every line
    // stays within 100 code points.
    constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();
    constexpr std::uint32_t max32 = std::numeric_limits<std::uint32_t>::max();
    constexpr std::uint16_t max16 = std::numeric_limits<std::uint16_t>::max();
    constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
    // This is 121 code points in 123 bytes, as the euro sign takes three bytes. It is longer than
    // a whole line may be, so a name left uncut fails the width check, and a cut through its first
    // character fails the StartsWith below.
    const std::string long_name = "\xE2\x82\xAC" + std::string(120, 'x');
    const korv_analysis::TileMemorySummary widest{
        .logical_tile = max16, .physical_tile = max16, .regions = most, .covered_bytes = max64,
        .peak_live_bytes = max64, .peak_moment = most - 1, .outside_bytes = max64, .always_live_bytes = max64};
    const korv_analysis::PeakRegion region{.region = most, .name = long_name, .category = long_name,
                                           .tensor = most, .address = max32, .size = max32,
                                           .live_from = most - 1, .live_until = most - 1};
    MemorySummary memory{
        .memory_base = max32,
        .memory_size = max32,
        .tiles = {widest, widest},
        .always_live_bytes = max64,
        .liveness = {{.moment = most - 1, .live_bytes = max64, .fullest_logical_tile = max16,
                      .fullest_bytes = max64}},
        .fullest = 1,
        .peak = korv_analysis::TilePeak{.logical_tile = max16, .physical_tile = max16,
                                        .peak_live_bytes = max64, .peak_moment = most - 1,
                                        .regions = {region, region}},
        .categories = {{.category = long_name, .regions = most, .bytes = max64, .peak_bytes = max64}},
        .names = {{.name = long_name, .tiles = std::size_t{max16} + 1, .regions = most, .bytes = max64,
                   .peak_bytes = max64}}};
    // Both tiles have logical number 65535, so the physical number alone tells them apart: fullest
    // stays on index 1, physical 65535, and the peak belongs to index 0. The two assignments go
    // together, because a peak with physical 0 would otherwise match no entry in tiles.
    memory.tiles[0].physical_tile = 0;  // the tile asked for is another one
    memory.peak->physical_tile = 0;
    const std::string text = report(memory);
    // Width is counted in code points, so the euro sign and the ellipsis take one place each
    // despite their three bytes.
    for (const std::string& line : text_report::lines_of(text)) {
        EXPECT_LE(text_report::code_points(line), 100U) << line;
        EXPECT_FALSE(line.ends_with(' ')) << line;
    }
    // Nothing is lost to the width: the figures are all there, the names cut in their middle.
    EXPECT_THAT(text, HasSubstr("Memory of 2 tiles, 36893488147419103230 regions;\n"
                                "window 0xffffffff to 0x1fffffffe, 4294967295 bytes a tile\n"));
    // Twice 2^64 - 1 is 36893488147419103230, which needs 65 bits; a 64-bit sum would wrap to
    // 18446744073709551614. The region count above has the same sum, and the window's end,
    // 0x1fffffffe, no longer fits in 32 bits.
    EXPECT_THAT(text, HasSubstr("outside the window: 36893488147419103230 bytes of regions, on 2 of 2 tiles\n"));
    EXPECT_THAT(text, HasSubstr("at moment 18446744073709551614; over the window by "));
    EXPECT_THAT(text, HasSubstr("on the tile asked for (logical 65535, physical 0): 18446744073709551615 bytes"));
    const auto sections = sections_of(text);
    const auto& live = sections.at("Live at the peak of the tile asked for, largest first");
    // This has to stop the test, since the lines after it read rows[0].
    ASSERT_EQ(live.rows.size(), 2U);
    EXPECT_THAT(live.rows[0][0], ::testing::AllOf(::testing::StartsWith("\xE2\x82\xAC"),
                                                  HasSubstr("\xE2\x80\xA6"), ::testing::EndsWith("x")));
    EXPECT_THAT(live.rows[0], ::testing::Contains("18446744073709551614 to 18446744073709551614"));
    EXPECT_THAT(sections.at("Names by bytes at the peaks").rows.at(0),
                ::testing::Contains("18446744073709551615"));
}

TEST(MemorySummaryTextTest, TheComparisonShowsThePeaksAndWhatChanged) {
    // The highest peak moves from tile 3 at 1000 to tile 1 at 1050, so the overall change of +50
    // is no single tile's change: those are +150 and -10. Tile 4 and name b are equal on both
    // sides and are expected to have no row.
    const MemoryComparison comparison{
        .before = {.logical_tile = 3, .physical_tile = 40, .peak_live_bytes = 1000, .memory_size = 1000},
        .after = {.logical_tile = 1, .physical_tile = 7, .peak_live_bytes = 1050, .memory_size = 1000},
        .tiles = {{1, 7, 900, 1050}, {3, 40, 1000, 990}, {4, 41, 5, 5}},
        .names = {{"a", 0, 30}, {"b", 10, 10}, {"c", 100, 0}}};
    std::ostringstream out;
    ASSERT_THAT(write_memory_comparison(comparison, out), Succeeded());
    const std::string text = out.str();
    EXPECT_THAT(text, HasSubstr("before  logical 3, physical 40: 1000 bytes, 100.0 % of 1000\n"
                                "after   logical 1, physical 7: 1050 bytes, 105.0 % of 1000\n"
                                "change  +50 bytes, +5.0 % of before\n"));
    const auto sections = sections_of(text);
    // The percentage is of the value before: 150 / 900 = 16.7 %.
    EXPECT_THAT(sections.at("Tiles by change of peak live bytes").rows,
                ElementsAre(ElementsAre("1", "7", "900", "1050", "+150", "+16.7 %"),
                            ElementsAre("3", "40", "1000", "990", "-10", "-1.0 %")));
    // Rows are ordered by the size of the change whatever its sign, so c with -100 precedes a with
    // +30 although a is given first. A name that starts at 0 has no base for a percentage and
    // shows "-".
    EXPECT_THAT(sections.at("Names by change of bytes at the peaks").rows,
                ElementsAre(ElementsAre("c", "100", "0", "-100", "-100.0 %"), ElementsAre("a", "0", "30", "+30", "-")));
}

TEST(MemoryJsonTest, WritesEveryFigureExactlyUnderItsKey) {
    std::ostringstream out;
    ASSERT_THAT(write_memory_summary_json(summary(), out, {{"build", "7"}},
                                          GateVerdict{.allowed_percent = "90", .passed = false}),
                Succeeded());
    // Parsing is a check in itself: the parser throws on invalid UTF-8, so the byte 0xFF must have
    // been replaced on writing. It also keeps unsigned 64-bit integers exact, so the moment above
    // 2^63 can be compared to the last digit.
    const ordered document = ordered::parse(out.str());
    // Addresses are plain decimal numbers here: 0x4c000 is 311296 and 0x4c200 is 311808. An
    // optional value that is not set, such as the tensor of logits, is null under its key. The
    // label and the allowed percentage stay strings.
    const ordered expected = ordered::parse(R"({
        "format": "korv memory", "version": 1, "labels": {"build": "7"}, "base": 311296, "size": 1000,
        "always_live_bytes": 900,
        "tiles": [
          {"logical_tile": 1, "physical_tile": 7, "regions": 2, "covered_bytes": 600, "peak_live_bytes": 600,
           "peak_moment": 2, "outside_bytes": 0, "always_live_bytes": 400},
          {"logical_tile": 3, "physical_tile": 40, "regions": 3, "covered_bytes": 990, "peak_live_bytes": 1200,
           "peak_moment": 9223372036854775813, "outside_bytes": 16, "always_live_bytes": 500}],
        "liveness": [
          {"moment": 0, "live_bytes": 900, "fullest_logical_tile": 3, "fullest_bytes": 500},
          {"moment": 2, "live_bytes": 1300, "fullest_logical_tile": 1, "fullest_bytes": 600},
          {"moment": 9223372036854775813, "live_bytes": 1600, "fullest_logical_tile": 3, "fullest_bytes": 1200}],
        "peak": {"logical_tile": 3, "physical_tile": 40, "peak_live_bytes": 1200, "peak_moment": 9223372036854775813,
                 "regions": [
          {"region": 2, "name": "logits", "category": "home", "tensor": null, "address": 311808, "size": 700,
           "live_from": 9223372036854775813, "live_until": null},
          {"region": 0, "name": "emb\uFFFD", "category": "home", "tensor": 9, "address": 311296, "size": 500,
           "live_from": 0, "live_until": 9223372036854775814}]},
        "categories": [
          {"category": "home", "regions": 4, "bytes": 1700, "peak_bytes": 1800},
          {"category": "exchange_staging", "regions": 1, "bytes": 100, "peak_bytes": 0}],
        "names": [
          {"name": "logits", "tiles": 1, "regions": 1, "bytes": 700, "peak_bytes": 700},
          {"name": "emb\uFFFD", "tiles": 2, "regions": 2, "bytes": 900, "peak_bytes": 900},
          {"name": "tokens", "tiles": 1, "regions": 2, "bytes": 200, "peak_bytes": 200}],
        "gate": {"allowed_percent": "90", "passed": false}})");
    // An ordered_json keeps its keys in the order they were read, so comparing the dumps pins the
    // order of keys as well as the values, while spacing in the written text does not matter.
    EXPECT_EQ(document.dump(), expected.dump());

    // The index in fullest would point past the end of an empty list, so it is reset together with
    // the tiles and the peak.
    MemorySummary empty = summary();
    empty.tiles.clear();
    empty.fullest.reset();
    empty.peak.reset();
    std::ostringstream none;
    ASSERT_THAT(write_memory_summary_json(empty, none), Succeeded());
    const ordered without = ordered::parse(none.str());
    // An unset peak keeps its key with null, but a gate that was not passed in has no key at all;
    // code that reads the document has to handle the two differently.
    EXPECT_TRUE(without["peak"].is_null());
    EXPECT_FALSE(without.contains("gate"));
}

TEST(MemoryJsonTest, TheComparisonsMemoryAndAMemoryOnlyDocument) {
    // The side before has no fullest tile. It must show as null with a peak of 0, since 0 in its
    // place would read as a tile number.
    const MemoryComparison comparison{
        .before = {.logical_tile = std::nullopt, .physical_tile = std::nullopt, .peak_live_bytes = 0,
                   .memory_size = 1000},
        .after = {.logical_tile = 1, .physical_tile = 7, .peak_live_bytes = 1050, .memory_size = 1000},
        .tiles = {{1, 7, 0, 1050}},
        .names = {{"a", 0, 30}}};
    std::ostringstream out;
    // The sections other than memory are expected as null and not left out. The verdict stands
    // under "memory_gate" here, not under "gate" as in the summary's document.
    ASSERT_THAT(write_memory_only_comparison_json(
                    {.memory = &comparison, .gate = GateVerdict{.allowed_percent = "1", .passed = false}}, out),
                Succeeded());
    EXPECT_EQ(ordered::parse(out.str()).dump(), ordered::parse(R"({
        "format": "korv comparison", "version": 1, "before": null, "after": null, "phases": null, "operations": null,
        "causes": null, "kernels": null, "synchronizations": null, "tiles": null,
        "memory": {"before": {"fullest_logical_tile": null, "peak_live_bytes": 0, "size": 1000},
                   "after": {"fullest_logical_tile": 1, "peak_live_bytes": 1050, "size": 1000},
                   "tiles": [{"logical_tile": 1, "before_peak": 0, "after_peak": 1050}],
                   "names": [{"name": "a", "before_peak_bytes": 0, "after_peak_bytes": 30}]},
        "memory_gate": {"allowed_percent": "1", "passed": false}})").dump());
}

TEST(MemoryJsonTest, AFailingStreamIsAnError) {
    for (const bool json : {true, false}) {
        std::ostringstream out;
        // With badbit set beforehand, insertions write nothing, and they do not throw because
        // stream exceptions are off by default. The writers have to look at the stream's state and
        // turn it into an error, with the same message for both formats.
        out.setstate(std::ios::badbit);
        const auto written = json ? write_memory_summary_json(summary(), out) : write_memory_summary(summary(), out);
        EXPECT_THAT(written, IsErrorWithMessage("memory output failed"));
    }
}

}  // namespace
}  // namespace korv_view::memory_summary_text_test
