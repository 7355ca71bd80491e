#include <korv_view/html_report.hpp>

#include <korv_analysis/phase_tile_cycles.hpp>
#include <korv_view/profile_comparison.hpp>
#include <korv_view/profile_summary.hpp>

#include <korv_testing/result_matchers.hpp>

#include "encode/png_image.hpp"
#include "report_colours.hpp"
#include "text_report_reader.hpp"

#include <png.h>
#include <pugixml.hpp>
#include <zlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korv_view::html_report_test {
namespace {

using korv_analysis::KindCycles;
using korv_analysis::PhaseSummary;
using korv_analysis::PhaseTileCycles;
using korv_analysis::ProfileComparison;
using korv_analysis::ProfileSummary;
using korv_analysis::compare_profiles;
using korv_analysis::phase_tile_cycles;
using korv_analysis::summarize_profile;

using korv_package::CycleSample;
using korv_package::ProfileReport;
using korv_package::ProfileStepKind;
using korv_testing::IsErrorWithMessage;
using korv_testing::Succeeded;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr auto compute = ProfileStepKind::Compute;
constexpr auto sync = ProfileStepKind::Synchronization;
constexpr auto exchange = ProfileStepKind::Exchange;

// A small bulk-synchronous board: in each phase every tile computes
// `work(tile, phase)` cycles, then waits at a synchronization that releases
// 100 cycles after the last tile arrives, then exchanges for 50. Every tile's
// counters start alike (and wrap), so the tiles' clocks line up on the board.
struct Board {
    std::uint32_t tiles = 4;
    std::uint32_t phases = 3;
    std::uint64_t clock_hz = 1'000'000'000;
    std::uint32_t first_tile = 10;  // physical number of the first tile
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> work;  // (tile, phase): compute
    std::string operation = "matmul";
    std::string kernel;  // of the compute steps

    ProfileReport report() const {
        ProfileReport report{.clock_hz = clock_hz, .tiles = {}};
        report.tiles.resize(tiles);
        std::vector<std::uint32_t> clock(tiles, 0xFFFFF000U);  // counters that wrap
        for (std::uint32_t p = 0; p < phases; ++p) {
            std::uint32_t last = 0;
            for (std::uint32_t t = 0; t < tiles; ++t) {
                last = std::max(last, work_of(t, p));
            }
            for (std::uint32_t t = 0; t < tiles; ++t) {
                auto& samples = report.tiles[t].samples;
                report.tiles[t].physical_tile = first_tile + t;
                const auto add = [&](ProfileStepKind kind, std::string name, std::uint32_t cycles) {
                    const std::uint32_t start = clock[t];
                    clock[t] += cycles;
                    samples.push_back(CycleSample{.step = {.local_index = static_cast<std::uint32_t>(samples.size()),
                                                           .phase = p * 2,  // phases need not be consecutive
                                                           .epoch = 0,
                                                           .operation = std::move(name),
                                                           .kind = kind,
                                                           .kernel = kind == compute ? kernel : std::string(),
                                                           .metadata = {}},
                                                  .start_cycle = start,
                                                  .end_cycle = clock[t]});
                };
                add(compute, operation, work_of(t, p));
                add(sync, "sync", last - work_of(t, p) + 100);
                add(exchange, "exchange", 50);
            }
        }
        return report;
    }

    std::uint32_t work_of(std::uint32_t t, std::uint32_t p) const {
        const auto found = work.find({t, p});
        return found == work.end() ? 1000 + t : found->second;
    }
};

// A run as the page takes it, with what it is made from kept alive.
struct Measured {
    explicit Measured(const ProfileReport& report)
        : summary(summarize_profile(report).value()), cycles(phase_tile_cycles(report).value()) {}
    ReportRun run(const korv_package::memory_profile::MemoryProfile* memory = nullptr) const {
        return {.summary = summary, .cycles = cycles, .memory = memory, .labels = {{"program", "<b>demo</b> & co"}}};
    }
    ProfileSummary summary;
    PhaseTileCycles cycles;
};

std::string page_of(const ReportRun& run, const HtmlReportOptions& options = {}) {
    std::ostringstream out;
    EXPECT_THAT(write_html_report(run, out, options), Succeeded());
    return out.str();
}

pugi::xml_document parsed(const std::string& page) {
    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load_string(page.c_str(), pugi::parse_default | pugi::parse_doctype);
    EXPECT_TRUE(result) << result.description() << " at " << result.offset;
    return document;
}

std::string text_of(const pugi::xml_node& node) {
    std::string text;
    for (const pugi::xpath_node& piece : node.select_nodes(".//text()")) {
        text += piece.node().value();
    }
    return text;
}

// The body rows of the table with `id`, each as its cells' texts.
std::vector<std::vector<std::string>> rows_of(const pugi::xml_document& page, const std::string& id) {
    std::vector<std::vector<std::string>> rows;
    const pugi::xml_node table = page.select_node(("//table[@id='" + id + "']").c_str()).node();
    EXPECT_TRUE(table) << "no table " << id;
    for (const pugi::xml_node row : table.child("tbody").children("tr")) {
        std::vector<std::string> cells;
        for (const pugi::xml_node cell : row.children("td")) {
            cells.push_back(text_of(cell));
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

std::string base64_decoded(std::string_view text) {
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const std::size_t value = alphabet.find(c);
        if (value == std::string_view::npos) {
            continue;  // padding
        }
        bits = (bits << 6U) | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> static_cast<unsigned>(count)) & 0xFFU);
        }
    }
    return bytes;
}

// The image of the <img> with `id`, decoded with libpng into palette colours.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<detail::Rgb8> pixels;
    const detail::Rgb8& at(std::uint32_t x, std::uint32_t y) const { return pixels[(std::size_t{y} * width) + x]; }
};

Picture picture_of(const pugi::xml_document& page, const std::string& id) {
    const std::string src = page.select_node(("//img[@id='" + id + "']").c_str()).node().attribute("src").value();
    constexpr std::string_view prefix = "data:image/png;base64,";
    EXPECT_THAT(src, StartsWith(prefix));
    const std::string png = base64_decoded(std::string_view(src).substr(prefix.size()));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_NE(png_image_begin_read_from_memory(&image, png.data(), png.size()), 0) << image.message;
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    EXPECT_NE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr), 0) << image.message;
    Picture picture{.width = image.width, .height = image.height, .pixels = {}};
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        picture.pixels.push_back({rgb[i], rgb[i + 1], rgb[i + 2]});
    }
    png_image_free(&image);
    return picture;
}

std::size_t position_in(std::span<const detail::Rgb8> palette, const detail::Rgb8& colour) {
    return static_cast<std::size_t>(std::ranges::find(palette, colour) - palette.begin());
}

// The figures of the data block `id`: base64, zlib, then planes of `count`
// figures, each in the bytes its data-widths entry gives, byte plane by byte
// plane, low bytes first.
std::vector<std::uint64_t> figures_of(const pugi::xml_document& page, const std::string& id, std::size_t count) {
    const pugi::xml_node block = page.select_node(("//script[@id='" + id + "']").c_str()).node();
    const std::string compressed = base64_decoded(block.text().get());
    std::string raw(std::size_t{1} << 20U, '\0');
    uLongf size = raw.size();
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): zlib takes bytes
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(compressed.data()),
                         compressed.size()),
              Z_OK);
    raw.resize(size);
    std::vector<std::uint64_t> values;
    std::istringstream widths(block.attribute("data-widths").value());
    std::size_t at = 0;
    for (unsigned width = 0; widths >> width;) {
        const std::size_t base = values.size();
        values.resize(base + count, 0);
        for (unsigned b = 0; b < width; ++b, at += count) {
            for (std::size_t i = 0; i < count; ++i) {
                values[base + i] |= std::uint64_t{static_cast<unsigned char>(raw.at(at + i))} << (8U * b);
            }
        }
    }
    EXPECT_EQ(at, raw.size());
    return values;
}

TEST(HtmlReport, StatesItsPolicyAndReachesNothingOutsideThePage) {
    const Measured run(Board{}.report());
    const pugi::xml_document page = parsed(page_of(run.run()));
    const std::string policy =
        page.select_node("//meta[@http-equiv='Content-Security-Policy']").node().attribute("content").value();
    EXPECT_THAT(policy, StartsWith("default-src 'none'; img-src data:; style-src 'sha256-"));
    EXPECT_THAT(policy, HasSubstr("; script-src 'sha256-"));
    EXPECT_THAT(policy, ::testing::Not(HasSubstr("unsafe")));
    // Everything is inline; links go to a section of the page itself.
    for (const pugi::xpath_node& reference : page.select_nodes("//@src | //@href | //@action | //@srcset")) {
        const std::string value = reference.attribute().value();
        if (value.starts_with('#') && std::string_view(reference.attribute().name()) == "href") {
            const std::string target = "//*[@id='" + value.substr(1) + "']";
            EXPECT_FALSE(page.select_nodes(target.c_str()).empty()) << value;
        } else {
            EXPECT_THAT(value, StartsWith("data:")) << reference.attribute().name();
        }
    }
    EXPECT_TRUE(page.select_nodes("//link | //iframe | //object | //embed | //base").empty());
    // Two scripts run: none. Data blocks are typed; the one script is inline.
    for (const pugi::xpath_node& script : page.select_nodes("//script")) {
        EXPECT_FALSE(script.node().attribute("src"));
    }
    EXPECT_EQ(page.select_nodes("//script[not(@type)]").size(), 1U);
}

TEST(HtmlReport, EveryPictureIsAFigureWithACaptionAndEveryTableHasHeaders) {
    Board board;
    const Measured before(board.report());
    board.work[{1, 1}] = 3000;
    const Measured after(board.report());
    const ReportRun baseline = before.run();
    for (const std::string& text : {page_of(after.run()), page_of(after.run(), {.baseline = &baseline})}) {
        const pugi::xml_document page = parsed(text);
        for (const pugi::xpath_node& picture : page.select_nodes("//img | //svg[@role='img']")) {
            const pugi::xml_node figure = picture.node().select_node("ancestor::figure").node();
            ASSERT_TRUE(figure) << picture.node().attribute("id").value();
            EXPECT_FALSE(text_of(figure.child("figcaption")).empty());
            const bool alternative = picture.node().attribute("alt") || picture.node().attribute("aria-label");
            EXPECT_TRUE(alternative) << picture.node().name();
        }
        for (const pugi::xpath_node& table : page.select_nodes("//table")) {
            EXPECT_FALSE(table.node().select_nodes("thead/tr/th[@scope='col']").empty());
            EXPECT_FALSE(text_of(table.node().child("caption")).empty());
        }
    }
}

TEST(HtmlReport, TablesHoldTheSummarysFigures) {
    Board board;
    board.work[{2, 1}] = 4000;
    const Measured run(board.report());
    const pugi::xml_document page = parsed(page_of(run.run()));
    // Phase 2 (the second) in busy cycles: tile 12 works 4050, the others 1050 to 1053; the others wait
    // 3100, 3099 and 3097 for it, tile 12 100.
    const std::vector<std::vector<std::string>> phases = rows_of(page, "phase-table");
    ASSERT_EQ(phases.size(), 3U);
    EXPECT_EQ(phases[1],
              (std::vector<std::string>{"2", "12", "4050", "1801", "1050", "2249", "55.5 %", "9396", "matmul"}));
    for (std::size_t p = 0; p < phases.size(); ++p) {
        const PhaseSummary& phase = run.summary.phases[p];
        EXPECT_EQ(phases[p][0], std::to_string(phase.phase));
        EXPECT_EQ(phases[p][2], std::to_string(phase.longest_cycles));
        EXPECT_EQ(phases[p][3], std::to_string(phase.mean_cycles));
    }
    // The table of every phase folds away.
    EXPECT_TRUE(page.select_node("//details[@id='phase-details']/table[@id='phase-table']"));
    // The board waited for tile 12 once, 2249 cycles past the mean arrival, and for tile 13 twice, 2 each.
    EXPECT_EQ(rows_of(page, "straggler-table"),
              (std::vector<std::vector<std::string>>{{"12", "1", "2249", "34.8 %", "1", "302"},
                                                     {"13", "2", "4", "0.1 %", "2", "3297"}}));
    const std::string facts = text_of(page.select_node("//dl[@class='facts']").node());
    // Each phase lasts its slowest tile's work and 150: (1153 + 4150 + 1153) cycles at 1 GHz.
    EXPECT_THAT(facts, HasSubstr("6456 cycles (6.456 \xC2\xB5s)"));
    EXPECT_THAT(facts, HasSubstr("2253 cycles (2.253 \xC2\xB5s), 34.9 % of the run length"));
    // The kinds' time is one tile's mean: 15016 compute cycles over 4 tiles at 1 GHz.
    EXPECT_EQ(rows_of(page, "kinds").at(0), (std::vector<std::string>{"Compute", "15016", "3.754 \xC2\xB5s", "58.1 %"}));
    // The operations as `korv summary` counts them.
    EXPECT_EQ(rows_of(page, "operation-table").size(), 3U);
    EXPECT_EQ(rows_of(page, "operation-table")[0][0], "matmul");
    // Labels are text, never markup.
    EXPECT_TRUE(page.select_nodes("//b").empty());
    EXPECT_THAT(text_of(page.select_node("//header/table").node()), HasSubstr("<b>demo</b> & co"));
}

TEST(HtmlReport, OpensWithTheFindingsLinkedToTheirSections) {
    Board board;
    board.kernel = "mm_f16";
    board.work[{2, 1}] = 4000;
    const Measured run(board.report());
    const pugi::xml_document page = parsed(page_of(run.run()));
    EXPECT_EQ(std::string(page.select_node("(//section)[1]").node().attribute("id").value()), "findings");
    EXPECT_TRUE(page.select_node("//header/section[@id='findings']"));
    // The board waited 2253 cycles in all, at three synchronizations whose
    // last tiles had computed matmul before them; tile 13 was last twice.
    const pugi::xpath_node_set findings = page.select_nodes("//ol[@id='finding-list']/li");
    ASSERT_EQ(findings.size(), 2U);
    EXPECT_THAT(text_of(findings[0].node()), StartsWith("kernel mm_f16: the board waited 2,253 cycles (34.9 % of the run"));
    EXPECT_THAT(text_of(findings[1].node()), StartsWith("tile 13: the board waited 4 cycles"));
    const auto links = [&](const pugi::xpath_node& finding) {
        std::vector<std::string> hrefs;
        for (const pugi::xpath_node& link : finding.node().select_nodes(".//a")) {
            hrefs.emplace_back(link.node().attribute("href").value());
        }
        return hrefs;
    };
    EXPECT_EQ(links(findings[0]), (std::vector<std::string>{"#phases", "#straggler-map", "#waiting"}));
    EXPECT_EQ(links(findings[1]), (std::vector<std::string>{"#stragglers"}));
    for (const std::string_view target : {"phases", "straggler-map", "waiting", "stragglers"}) {
        EXPECT_TRUE(page.select_node(("//section[@id='" + std::string(target) + "']").c_str())) << target;
    }
    const std::vector<std::vector<std::string>> kernels = rows_of(page, "wait-kernel-table");
    ASSERT_EQ(kernels.size(), 1U);
    EXPECT_EQ(std::vector<std::string>(kernels[0].begin(), kernels[0].begin() + 5),
              (std::vector<std::string>{"mm_f16", "3", "2", "2253", "100.0 %"}));
    EXPECT_EQ(rows_of(page, "wait-cause-table").at(0).at(0), "matmul");
    // The chart of lateness by cause: a bar for matmul, in a figure.
    EXPECT_EQ(page.select_nodes("//figure/svg[@id='wait-cause-chart']/rect").size(), 1U);
}

TEST(HtmlReport, TheStragglerMapDarkensTheTilesTheBoardWaitedFor) {
    Board board;
    board.tiles = 6;
    board.phases = 5;
    board.work[{4, 3}] = 21'000;  // tile 14 holds the board up in the fourth phase
    for (std::uint32_t t = 0; t < board.tiles; ++t) {
        board.work[{t, 0}] = 1000;  // and the first phase is balanced
    }
    const Measured run(board.report());
    const pugi::xml_document page = parsed(page_of(run.run()));
    const Picture map = picture_of(page, "straggler-cells");
    ASSERT_EQ(map.width, 5U);   // one column per phase
    ASSERT_EQ(map.height, 6U);  // one row per tile
    // Elsewhere tiles 10 to 15 work 1050 to 1055 busy cycles, 1052 the mean: tiles 13, 14 and 15 lie a
    // third, two thirds and all of the imbalance above it, a line along the slowest tile. In the fourth
    // phase tile 14 is the slowest and every other tile below the mean; the balanced first phase has no
    // straggler.
    const auto palette = detail::sequential_palette();
    const std::array<std::size_t, 6> usual = {0, 0, 0, detail::sequential_index(1.0 / 3),
                                              detail::sequential_index(2.0 / 3), detail::scale_steps};
    for (std::uint32_t y = 0; y < map.height; ++y) {
        for (std::uint32_t x = 0; x < map.width; ++x) {
            std::size_t expected = usual.at(y);
            if (x == 0) {
                expected = 0;
            } else if (x == 3) {
                expected = y == 4 ? detail::scale_steps : 0;
            }
            EXPECT_EQ(position_in(palette, map.at(x, y)), expected) << x << ", " << y;
        }
    }
    // The board colours tile 14, whose lateness is the most, the darkest.
    const Picture straggling = picture_of(page, "straggler-board");
    EXPECT_EQ(position_in(palette, straggling.at(4, 0)), detail::scale_steps);
    // By lateness: tile 14 arrived 16665 cycles after the mean (4335) once, tile 15 3 cycles after it
    // three times, tile 10 last of equals in the balanced phase, where it was no slower than the rest.
    std::vector<std::vector<std::string>> stragglers;
    for (const std::vector<std::string>& row : rows_of(page, "straggler-table")) {
        stragglers.push_back({row.at(0), row.at(1), row.at(2), row.at(4)});
    }
    EXPECT_EQ(stragglers, (std::vector<std::vector<std::string>>{
                              {"14", "1", "16665", "1"}, {"15", "3", "9", "3"}, {"10", "1", "0", "0"}}));
}

TEST(HtmlReport, EveryCellsExactFiguresAreInThePage) {
    Board board;
    board.work[{0, 0}] = 0x7FFFFFFF;  // four bytes in one plane
    const Measured run(board.report());
    const pugi::xml_document page = parsed(page_of(run.run()));
    const std::size_t count = run.cycles.cells.size();
    const std::vector<std::uint64_t> figures = figures_of(page, "cells", count);
    ASSERT_EQ(figures.size(), 4 * count);
    for (std::size_t i = 0; i < count; ++i) {
        const KindCycles& cell = run.cycles.cells[i];
        EXPECT_EQ((KindCycles{.compute = figures[i], .idle = figures[count + i], .synchronization = figures[2 * count + i],
                              .exchange = figures[3 * count + i]}),
                  cell);
    }
}

TEST(HtmlReport, AComparisonShowsThePlantedRegressionAsSlower) {
    Board board;
    board.tiles = 5;
    board.phases = 4;
    const Measured before(board.report());
    board.work[{2, 1}] = 1502;  // tile 12 now works 500 cycles more in the second phase, and the others wait
    board.phases = 5;           // and there is a new phase
    const Measured after(board.report());
    const ReportRun baseline = before.run();
    const pugi::xml_document page = parsed(page_of(after.run(), {.baseline = &baseline}));

    // Only the slow tile's work changed: its cell is the largest change, at the red end; the others'
    // longer waits change no busy cycles.
    const Picture map = picture_of(page, "change-map");
    ASSERT_EQ(map.width, 4U);  // the phases both runs have
    ASSERT_EQ(map.height, 5U);
    const auto palette = detail::diverging_palette();
    for (std::uint32_t y = 0; y < map.height; ++y) {
        for (std::uint32_t x = 0; x < map.width; ++x) {
            const std::size_t expected = x == 1 && y == 2 ? detail::scale_steps : detail::scale_steps / 2;
            EXPECT_EQ(position_in(palette, map.at(x, y)), expected) << x << ", " << y;
        }
    }
    // The headline and tables as `korv diff` figures them.
    const ProfileComparison comparison = compare_profiles(before.summary, after.summary);
    const std::string verdict = text_of(page.select_node("//p[contains(@class, 'verdict')]").node());
    EXPECT_THAT(verdict, HasSubstr(std::to_string(comparison.before_run_cycles) + " before, " +
                                   std::to_string(comparison.after_run_cycles) + " after"));
    EXPECT_EQ(std::string(page.select_node("//p[contains(@class, 'verdict')]").node().attribute("class").value()),
              "verdict slower");
    // The new phase makes the boards differ: said ahead of the verdict.
    EXPECT_EQ(text_of(page.select_node("//p[contains(@class, 'verdict')]/preceding-sibling::p[1]").node()),
              "The runs are of different boards: 4 phases before, 5 after.");
    const ReportRun same = after.run();
    const pugi::xml_document same_board = parsed(page_of(after.run(), {.baseline = &same}));
    EXPECT_FALSE(same_board.select_node("//p[contains(., 'different boards')]"));
    EXPECT_EQ(rows_of(page, "run-change").at(0).at(1), std::to_string(comparison.before_run_cycles));
    // Every phase's change, in a table that folds away: the new phase from nothing, then the slow one.
    const auto phases = rows_of(page, "phase-change-table");
    ASSERT_EQ(phases.size(), 5U);
    EXPECT_EQ(phases[0][0], "8");
    EXPECT_EQ(phases[0][4], "new");
    EXPECT_EQ(phases[1], (std::vector<std::string>{"2", "1054", "1552", "+498", "+47.2 %",
                                                   "14 \u2192 12 (another tile now)"}));
    EXPECT_TRUE(page.select_node("//details[@id='phase-change-details']/table[@id='phase-change-table']"));
    EXPECT_THAT(text_of(page.select_node("//section[@id='change']").node()), HasSubstr("New phases (only after): 8."));
    EXPECT_EQ(rows_of(page, "tile-change-table")[0][0], "12");
    // The before run's cells on the change map's grid, for the hover.
    constexpr std::size_t plane = std::size_t{4} * 5;
    const std::vector<std::uint64_t> before_cells = figures_of(page, "before-cells", plane);
    ASSERT_EQ(before_cells.size(), 4 * plane);
    constexpr std::size_t at = (std::size_t{1} * 5) + 2;  // the second column, the third row
    EXPECT_EQ((KindCycles{.compute = before_cells[at],
                          .idle = before_cells[plane + at],
                          .synchronization = before_cells[(2 * plane) + at],
                          .exchange = before_cells[(3 * plane) + at]}),
              before.cycles.at(1, 2));
}

TEST(HtmlReport, MemorySectionOnlyWithAMemoryProfile) {
    const Measured run(Board{}.report());
    const korv_package::memory_profile::MemoryProfile memory{
        .memory_base = 0x1000, .memory_size = 0x1000, .tiles = {{.logical_tile = 3, .physical_tile = 11, .regions = {}}}};
    EXPECT_TRUE(parsed(page_of(run.run())).select_nodes("//section[@id='memory']").empty());
    const pugi::xml_document page = parsed(page_of(run.run(&memory)));
    EXPECT_THAT(std::string(page.select_node("//img[@id='memory-map']").node().attribute("src").value()),
                StartsWith("data:image/svg+xml;base64,"));
    EXPECT_EQ(rows_of(page, "memory-table").at(0).at(0), "3");
}

// Two tiles in a 1000-byte window: logical 1 (physical 4) peaks at moment 2
// with 900 bytes, its weights (always live) and its activations; logical 0
// (physical 9) holds 300 bytes of weights. The activations reach past the
// window, 112 bytes of them at 600.
korv_package::memory_profile::MemoryProfile small_memory(std::uint32_t activations = 600) {
    using korv_package::memory_profile::MemoryRegion;
    const auto region = [](std::uint32_t address, std::uint32_t size, std::string name, std::string category,
                           std::size_t from, std::size_t until) {
        return MemoryRegion{.address = address, .size = size, .category = std::move(category),
                            .name = std::move(name), .tensor = {}, .live_from = from, .live_until = until};
    };
    constexpr std::size_t end = std::numeric_limits<std::size_t>::max();
    return {.memory_base = 0x1000,
            .memory_size = 1000,
            .tiles = {{.logical_tile = 0, .physical_tile = 9, .regions = {region(0x1000, 300, "weights", "home", 0, end)}},
                      {.logical_tile = 1, .physical_tile = 4,
                       .regions = {region(0x1000, 300, "weights", "home", 0, end),
                                   region(0x1200, activations, "act", "exchange_staging", 2, 5)}}}};
}

TEST(HtmlReport, TheMemoryChartsShowTheLivenessAndTheFullestTileWithTablesAndHover) {
    const Measured run(Board{}.report());
    const korv_package::memory_profile::MemoryProfile memory = small_memory();
    const pugi::xml_document page = parsed(page_of(run.run(&memory)));
    // The liveness points 0, 2 and 5: a step each, hovered with its figures.
    const pugi::xpath_node_set liveness = page.select_nodes("//div[@id='memory-liveness']//g[@class='hits']/rect/title");
    ASSERT_EQ(liveness.size(), 3U);
    EXPECT_EQ(text_of(liveness[1].node()),
              "moment 2\nfullest tile there: logical 1, physical 4, 900 bytes, 90.0 % of the window\nmean tile: 600 "
              "bytes\nthe board: 1200 bytes, summed over 2 tiles");
    EXPECT_THAT(text_of(page.select_node("//div[@id='memory-liveness']/ancestor::figure/figcaption").node()),
                HasSubstr("The circle marks the peak: logical 1, physical 4 holds 900 bytes at moment 2."));
    EXPECT_EQ(rows_of(page, "memory-liveness-table").at(1),
              (std::vector<std::string>{"2", "1200", "600", "logical 1, physical 4", "900", "90.0 %"}));
    // The fullest tile by category at its moments 0, 2 and 5.
    const pugi::xpath_node_set steps = page.select_nodes("//div[@id='memory-fullest']//g[@class='hits']/rect/title");
    ASSERT_EQ(steps.size(), 3U);
    EXPECT_EQ(text_of(steps[1].node()), "moment 2: 900 bytes live on logical 1, physical 4, 90.0 % of the window\n"
                                        "exchange_staging: 600 bytes\nhome: 300 bytes");
    EXPECT_EQ(rows_of(page, "memory-fullest-table").size(), 4U);  // home at 0, 2 and 5; staging at 2
    EXPECT_EQ(rows_of(page, "memory-peak-table"),
              (std::vector<std::vector<std::string>>{{"act", "exchange_staging", "600", "66.7 %", "0x1200", "2", "5"},
                                                     {"weights", "home", "300", "33.3 %", "0x1000", "0", "the end"}}));
    EXPECT_EQ(rows_of(page, "memory-names-table").at(0),
              (std::vector<std::string>{"act", "1", "1", "600", "600", "50.0 %", ""}));
    EXPECT_EQ(rows_of(page, "memory-table").at(0),
              (std::vector<std::string>{"1", "4", "900", "90.0 %", "2", "112", "2", "300"}));
    // The findings end with the fullest tile's share of its window, linked to the memory.
    const pugi::xml_node line = page.select_node("//section[@id='findings']/p[@id='finding-memory']").node();
    EXPECT_EQ(text_of(line), "Memory: the fullest tile, logical 1 (physical 4), peaks at 900 live bytes, 90.0 % of its "
                             "1000-byte window, at moment 2. See the memory.");
    EXPECT_EQ(std::string(line.child("a").attribute("href").value()), "#memory");
}

TEST(HtmlReport, TheFindingsSayNothingOfMemoryWithoutAMemoryProfile) {
    const Measured run(Board{}.report());
    EXPECT_FALSE(parsed(page_of(run.run())).select_node("//p[@id='finding-memory']"));
}

TEST(HtmlReport, AComparisonShowsTheMemoryChange) {
    const Measured run(Board{}.report());
    const korv_package::memory_profile::MemoryProfile before = small_memory();
    const korv_package::memory_profile::MemoryProfile after = small_memory(660);
    const ReportRun baseline = run.run(&before);
    const pugi::xml_document page = parsed(page_of(run.run(&after), {.baseline = &baseline}));
    const pugi::xml_node verdict = page.select_node("//section[@id='memory-change']/p[contains(@class, 'verdict')]").node();
    EXPECT_EQ(text_of(verdict), "Fullest peak: 900 bytes on logical 1, physical 4 (90.0 % of its window) before, 960 "
                                "bytes on logical 1, physical 4 (96.0 % of its window) after, +60 bytes (+6.7 % of "
                                "before).");
    EXPECT_EQ(std::string(verdict.attribute("class").value()), "verdict slower");
    EXPECT_EQ(rows_of(page, "memory-tile-changes"),
              (std::vector<std::vector<std::string>>{{"1", "4", "900", "960", "+60", "+6.7 %", ""}}));
    EXPECT_EQ(rows_of(page, "memory-name-changes"),
              (std::vector<std::vector<std::string>>{{"act", "600", "660", "+60", "+10.0 %", ""}}));
    // Without a memory profile on one side there is nothing to compare.
    const ReportRun without = run.run();
    EXPECT_TRUE(parsed(page_of(run.run(&after), {.baseline = &without})).select_nodes("//section[@id='memory-change']").empty());
}

TEST(HtmlReport, TheSameInputsGiveTheSameBytes) {
    Board board;
    board.work[{3, 2}] = 2500;
    const Measured before(board.report());
    board.work[{1, 0}] = 1900;
    const Measured after(board.report());
    const ReportRun baseline = before.run();
    EXPECT_EQ(page_of(after.run()), page_of(Measured(board.report()).run()));
    EXPECT_EQ(page_of(after.run(), {.baseline = &baseline}), page_of(after.run(), {.baseline = &baseline}));
}

TEST(HtmlReport, EmptyRunsStillMakeAPage) {
    const Measured empty(ProfileReport{.clock_hz = 1000, .tiles = {}});
    const pugi::xml_document page = parsed(page_of(empty.run()));
    EXPECT_TRUE(page.select_nodes("//img[@id='straggler-cells']").empty());
    const Measured board(Board{}.report());
    const ReportRun baseline = board.run();
    EXPECT_FALSE(parsed(page_of(empty.run(), {.baseline = &baseline})).select_nodes("//section[@id='change']").empty());
}

TEST(HtmlReport, ErrorsComeBeforeTheFirstByte) {
    const Measured good(Board{}.report());
    Board zero_clock;
    zero_clock.clock_hz = 0;
    ProfileSummary no_clock = good.summary;
    no_clock.clock_hz = 0;
    PhaseTileCycles other_tiles = good.cycles;
    other_tiles.tiles.back() += 100;
    PhaseTileCycles missing_cells = good.cycles;
    missing_cells.cells.pop_back();
    const ReportRun zero{.summary = no_clock, .cycles = good.cycles, .memory = nullptr, .labels = {}};
    const ReportRun mismatched{.summary = good.summary, .cycles = other_tiles, .memory = nullptr, .labels = {}};
    const ReportRun short_matrix{.summary = good.summary, .cycles = missing_cells, .memory = nullptr, .labels = {}};
    struct Case {
        const char* name;
        const ReportRun& run;
        const ReportRun* baseline;
        const char* message;
    };
    const ReportRun fine = good.run();
    const Case cases[] = {
        {"clock of the run", zero, nullptr, "profile clock rate is zero"},
        {"clock of the baseline", fine, &zero, "profile clock rate is zero"},
        {"other tiles", mismatched, nullptr, "the phase-by-tile cycles do not match the summary"},
        {"cells missing", fine, &short_matrix, "the phase-by-tile cycles do not match the summary"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        EXPECT_THAT(write_html_report(c.run, out, {.baseline = c.baseline}), IsErrorWithMessage(c.message)) << c.name;
        EXPECT_TRUE(out.str().empty()) << c.name;
    }
}

TEST(HtmlReport, AFailingStreamIsReported) {
    const Measured run(Board{}.report());
    {
        std::ostringstream failed;
        failed.setstate(std::ios::badbit);
        EXPECT_THAT(write_html_report(run.run(), failed), IsErrorWithMessage("report output failed"));
    }
    for (const std::size_t room : {std::size_t{0}, std::size_t{100}, std::size_t{20'000}}) {
        text_report::FullBuffer full(room);
        std::ostream out(&full);
        EXPECT_THAT(write_html_report(run.run(), out), IsErrorWithMessage("report output failed")) << room;
        text_report::FullBuffer full_throwing(room);
        std::ostream throwing(&full_throwing);
        throwing.exceptions(std::ios::badbit | std::ios::failbit);
        EXPECT_THAT(write_html_report(run.run(), throwing), IsErrorWithMessage("report output failed")) << room;
    }
}

}  // namespace
}  // namespace korv_view::html_report_test
