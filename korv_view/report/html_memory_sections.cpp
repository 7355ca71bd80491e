// The memory sections of the report: the memory map and the fullest tiles,
// the board's liveness over the moments, the fullest tile's live bytes by
// category, what is live at its peak and the names by bytes at the peaks;
// and, comparing two runs, how the peaks moved. Each chart's hover is in its
// shapes' <title>s, so that it reads without the page's script too.

#include "html_report_sections.hpp"

#include "encode/base64.hpp"
#include <korv_analysis/memory_comparison.hpp>
#include <korv_analysis/memory_summary.hpp>
#include <korv_analysis/memory_use.hpp>
#include <korv_view/encode/text_table.hpp>
#include <korv_view/memory_map.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korv_view::detail {
namespace memory_sections {
namespace {

using korv_analysis::LivenessPoint;
using korv_analysis::MemorySummary;
using korv_analysis::TileMemorySummary;
using korv_package::memory_profile::MemoryProfile;
using korv_package::memory_profile::MemoryRegion;
using korv_package::memory_profile::TileMemory;

// The drawing area is 1000 by 248 units: 24 above the plot, 200 of plot, 24 below for the moment
// labels. Both charts repeat these sizes as the literal viewBox "0 0 1000 248" and place labels at
// fixed spots such as x 996 and y 244, so a change to these constants has to be carried into those
// literals too.
constexpr double width = 1000;
constexpr double plot_top = 24;
constexpr double plot_height = 200;
constexpr double svg_height = plot_top + plot_height + 24;
// Categories drawn apart on the fullest tile's chart; the rest share one band.
constexpr std::size_t drawn_categories = 7;

std::string number_text(std::uint64_t value) { return std::to_string(value); }

// Sixteen digits are enough for any 64-bit value in base 16, so the conversion cannot run out of
// room. to_chars writes no terminator, which is why the string is built from the range up to the
// returned end. 0 gives "0x0" and 255 gives "0xff".
std::string hex(std::uint64_t value) {
    std::array<char, 16> digits{};
    auto* const end = std::to_chars(digits.data(), digits.data() + digits.size(), value, 16).ptr;
    return "0x" + std::string(digits.data(), end);
}

std::string tile_text(std::uint16_t logical, std::uint16_t physical) {
    return "logical " + std::to_string(logical) + ", physical " + std::to_string(physical);
}

// A zero whole gives 0 and not a division by zero, so bars and heights stay finite when nothing is
// live or no largest value exists. The result is not clamped: a part above the whole gives more
// than 1, so callers choose a whole at least as large as their parts.
double fraction(Wide part, Wide whole) {
    return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

// Bytes on a chart whose top is `most` bytes.
struct Scale {
    // The bytes that reach the top edge of the plot. Callers pick it above both the window and the
    // highest value drawn, so that no step leaves the plot.
    std::uint64_t most;
    // SVG's y grows downwards, so more bytes give a smaller y: 0 bytes lie at 224 and `most` bytes
    // at 24. With `most` at 1000, 250 bytes are a quarter of the plot's 200 units, so y is 224 -
    // 50 = 174.
    double y(Wide bytes) const { return plot_top + plot_height - fraction(bytes, most) * plot_height; }
};

// Appends one point to an SVG path: the first must be a move, since path data has to begin with
// one, and the others are lines from the point before. Callers add two points of equal height for
// each step, so that the line to the next step's first point becomes the vertical riser.
void step(std::string& path, bool first, double x, double y) {
    path += first ? 'M' : 'L';
    append_number(path, x);
    path += ' ';
    append_number(path, y);
}

// The window's line across a chart, and its label.
void window_line(HtmlWriter& html, const Scale& scale, std::uint32_t window) {
    // The label sits 4 units above the line and is anchored at its end near the right edge, so
    // that it grows leftwards and stays inside the drawing however many digits the window has.
    const double y = scale.y(window);
    html.empty_element("line", {{"class", "mem-window"}, {"x1", 0.0}, {"y1", y}, {"x2", width}, {"y2", y}});
    html.text_element("text", {{"x", 996.0}, {"y", y - 4}, {"text-anchor", "end"}},
                      "the window: " + std::to_string(window) + " bytes a tile");
}

// Rounds the mean to the nearest byte, halves upwards, by doubling both sides: 10 bytes over 4
// tiles is (20 + 4) / 8 = 3, while 9 bytes are (18 + 4) / 8 = 2. The sums are done in Wide; the
// mean is never above `bytes`, so narrowing it back loses nothing. No tiles gives 0.
std::uint64_t mean_of(std::uint64_t bytes, std::size_t tiles) {
    return tiles == 0 ? 0 : static_cast<std::uint64_t>((Wide{bytes} * 2 + tiles) / (Wide{tiles} * 2));
}

// Liveness points name a tile by its logical number alone, so this lookup supplies the physical
// one for their texts. try_emplace keeps the first entry if a logical tile were listed twice.
std::map<std::uint16_t, std::uint16_t> physical_of(const MemorySummary& summary) {
    std::map<std::uint16_t, std::uint16_t> physical;
    for (const TileMemorySummary& tile : summary.tiles) {
        physical.try_emplace(tile.logical_tile, tile.physical_tile);
    }
    return physical;
}

// One scan finds the peak and the chart's top, a second builds both curves as path text, and then
// the chart, its keys and a folded table are written from the same points. The table and the
// hovers use the same mean and share functions as the curves, so the figures agree wherever a
// point is shown.
void write_liveness(ReportPage& page, const MemorySummary& summary) {
    HtmlWriter& html = page.html();
    const std::vector<LivenessPoint>& points = summary.liveness;
    // Leaving here is also what allows the code below to divide by the number of points and to
    // take the first and last of them.
    if (points.empty()) {
        page.paragraph("No region of nonzero size is ever live: the board's liveness has no points.");
        return;
    }
    // The divisor of every mean on this chart: all tiles in the summary count, including those
    // with nothing live at a point.
    const std::size_t tiles = summary.tiles.size();
    // Starting from the window and not from 0 keeps the dashed window line inside the plot even
    // when no tile comes near it.
    std::uint64_t most = summary.memory_size;
    std::size_t peak = 0;  // the point where a tile is fullest, the earliest on a tie
    for (std::size_t i = 0; i < points.size(); ++i) {
        most = std::max(most, points[i].fullest_bytes);
        // The comparison is strict, so a later point with equal bytes does not replace an earlier
        // one: 80, 90, 90 gives index 1.
        if (points[i].fullest_bytes > points[peak].fullest_bytes) {
            peak = i;
        }
    }
    // A twentieth of headroom keeps the highest step off the top edge and leaves room for the
    // window's label. The added 1 keeps the scale nonzero when every value is 0, and gives some
    // room when the division yields 0. For 1000 bytes the top is 1000 + 50 + 1 = 1051.
    const Scale scale{.most = most + most / 20 + 1};
    // Every point gets the same width, whatever the distance between moments, so the x axis shows
    // the order of the points and not elapsed time. With 4 points each column is 250 units,
    // whether the moments are 0, 1, 2, 3 or 0, 1, 2, 900.
    const double column = width / static_cast<double>(points.size());
    const std::map<std::uint16_t, std::uint16_t> physical = physical_of(summary);
    // Falls back to the logical number alone when the summary has no entry for the tile, so a
    // missing pairing shortens the text and does not fail.
    const auto tile_of = [&](std::uint16_t logical) {
        const auto found = physical.find(logical);
        return found == physical.end() ? "logical " + std::to_string(logical) : tile_text(logical, found->second);
    };
    std::string fullest;
    std::string mean;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double x = static_cast<double>(i) * column;
        // Left and right end of the point's flat tread. Only the very first point of the path
        // starts it; the others join on, which draws the riser at the column's edge.
        step(fullest, i == 0, x, scale.y(points[i].fullest_bytes));
        step(fullest, false, x + column, scale.y(points[i].fullest_bytes));
        step(mean, i == 0, x, scale.y(mean_of(points[i].live_bytes, tiles)));
        step(mean, false, x + column, scale.y(mean_of(points[i].live_bytes, tiles)));
    }
    // Here `top` is the liveness point of the peak, not a limit on rows as the parameter of that
    // name is in the other functions.
    const LivenessPoint& top = points[peak];
    page.figure(
        "The board's live bytes over the moments (the compiler's numbering of lifetimes), one step per liveness "
        "point, where a region begins or ends: in red the live bytes of the tile fullest at that point, in blue the "
        "mean tile's (the board's live bytes over its " +
            std::to_string(tiles) +
            " tiles), against the window (dashed). The circle marks the peak: " + tile_of(top.fullest_logical_tile) +
            " holds " + std::to_string(top.fullest_bytes) + " bytes at moment " + std::to_string(top.moment) +
            ". Hover a step for its figures; the table below lists every point.",
        [&] {
            html.element("div", {{"class", "chart"}, {"id", "memory-liveness"}}, [&] {
                html.element(
                    "svg",
                    {{"width", width}, {"height", svg_height}, {"viewBox", "0 0 1000 248"},
                     {"preserveAspectRatio", "none"}, {"role", "img"},
                     {"aria-label", "the fullest and the mean tile's live bytes at every liveness point"}},
                    [&] {
                        // SVG paints later elements over earlier ones. The window comes first and
                        // the fullest tile's curve after the mean's, so where they meet the red
                        // curve stays visible, with the circle above it.
                        window_line(html, scale, summary.memory_size);
                        html.empty_element("path", {{"class", "mem-mean"}, {"d", mean}});
                        html.empty_element("path", {{"class", "mem-fullest"}, {"d", fullest}});
                        // The circle stands in the middle of the peak's column, half a column past
                        // its left edge, so it lies on the tread and not on a riser. For index 2
                        // of 4 points, cx is 2.5 * 250 = 625.
                        html.empty_element("circle", {{"class", "mem-peak"},
                                                      {"cx", (static_cast<double>(peak) + 0.5) * column},
                                                      {"cy", scale.y(top.fullest_bytes)},
                                                      {"r", 5.0}});
                        // One rectangle per point, as wide as its column and as high as the whole
                        // plot, so the hover answers anywhere above or below the curve. They are
                        // written after the curves because the topmost element receives the
                        // pointer; under them, the curves would take it where they pass.
                        html.element("g", {{"class", "hits"}}, [&] {
                            for (std::size_t i = 0; i < points.size(); ++i) {
                                const LivenessPoint& point = points[i];
                                html.element("rect", {{"x", static_cast<double>(i) * column}, {"y", plot_top},
                                                      {"width", column}, {"height", plot_height}},
                                             [&] {
                                                 html.text_element(
                                                     "title", {},
                                                     "moment " + std::to_string(point.moment) +
                                                         "\nfullest tile there: " + tile_of(point.fullest_logical_tile) +
                                                         ", " + std::to_string(point.fullest_bytes) + " bytes, " +
                                                         share_text(point.fullest_bytes, summary.memory_size) +
                                                         " of the window\nmean tile: " +
                                                         std::to_string(mean_of(point.live_bytes, tiles)) +
                                                         " bytes\nthe board: " + std::to_string(point.live_bytes) +
                                                         " bytes, summed over " + std::to_string(tiles) + " tiles");
                                             });
                            }
                        });
                        // This is the scale's top, headroom included, so it is larger than both
                        // the window and the peak.
                        html.text_element("text", {{"x", 4.0}, {"y", 16.0}},
                                          std::to_string(scale.most) + " bytes of a tile");
                        html.text_element("text", {{"x", 4.0}, {"y", 244.0}},
                                          "moment " + std::to_string(points.front().moment));
                        // The last point's moment, where the last column begins. That column has
                        // the same width as the others and says nothing about how long its state
                        // lasts.
                        html.text_element("text", {{"x", 996.0}, {"y", 244.0}, {"text-anchor", "end"}},
                                          "moment " + std::to_string(points.back().moment));
                    });
            });
            html.element("div", {{"class", "keys"}}, [&] {
                swatch(page, "mem-fullest-key", "the fullest tile at each point");
                swatch(page, "mem-mean-key", "the mean tile");
                swatch(page, "mem-window-key", "the window");
            });
        });
    // This table is not cut to the report's row limit, since the chart's text promises every
    // point. It is folded away instead, because its length grows with the number of points.
    page.folded("memory-liveness-details", "Every liveness point (" + std::to_string(points.size()) + "): show the table",
                [&] {
                    page.table({.id = "memory-liveness-table",
                                .caption = "The board's live bytes at every liveness point: summed over its tiles, "
                                           "the mean tile's, and the tile fullest there",
                                .sortable = true},
                               {{"moment"}, {"board's live bytes, summed over tiles"}, {"mean tile's"},
                                {"fullest tile there", false}, {"its live bytes"}, {"its % of the window"}},
                               [&](TableRows& rows) {
                                   for (const LivenessPoint& point : points) {
                                       rows.add({{number_text(point.moment)},
                                                 {number_text(point.live_bytes)},
                                                 {number_text(mean_of(point.live_bytes, tiles))},
                                                 {tile_of(point.fullest_logical_tile)},
                                                 {number_text(point.fullest_bytes)},
                                                 {share_text(point.fullest_bytes, summary.memory_size)}});
                                   }
                               });
                });
}

// One tile's live bytes by category at each moment where one of its regions
// of nonzero size begins or ends.
struct CategorySteps {
    std::vector<std::string> categories;              // drawn apart, most bytes at the peak first; then "other"
    bool other = false;                               // the last entry holds the rest
    std::vector<std::size_t> moments;                 // ascending
    // Row m belongs to moments[m] and entry c to categories[c]. Every row has an entry for every
    // category, zeros included, so the chart, the hovers and the table can index both ways without
    // a check.
    std::vector<std::vector<std::uint64_t>> bytes;    // [moment][category]
};

// Works in three stages: collect the categories and moments of the regions that are ever live,
// order the categories and give each a band, then sweep the moments to get the bytes per band. The
// peak moment settles just the order of the bands and which categories are merged; it does not
// affect the bytes counted.
CategorySteps category_steps(const TileMemory& tile, std::size_t peak_moment) {
    // The end is exclusive: a region from 3 until 5 is live at 3 and 4 but no longer at 5. The
    // sweep below follows the same rule by subtracting at `live_until` itself.
    const auto live_at = [](const MemoryRegion& region, std::size_t moment) {
        return region.live_from <= moment && moment < region.live_until;
    };
    std::map<std::string, std::uint64_t> at_peak;
    std::vector<std::size_t> moments;
    for (const MemoryRegion& region : tile.regions) {
        // A region with no bytes or an empty lifetime adds neither a category nor a step. The
        // sweep repeats this very test and relies on it: a region let through there but not here
        // could name a category with no band, and `band.at` would throw.
        if (region.size == 0 || region.live_from >= region.live_until) {
            continue;
        }
        // Adds 0 when the region is not live at the peak, and still creates the category's entry.
        // Without it, a category live only at other moments would have no band.
        at_peak[region.category] += live_at(region, peak_moment) ? region.size : 0;
        moments.push_back(region.live_from);
        // The value for "until the end" is a marker and not a moment, so it must not become a step
        // of its own. A region carrying it simply stays in the running sum through the last row.
        if (region.live_until != korv_analysis::live_to_the_end) {
            moments.push_back(region.live_until);
        }
    }
    // Sorting comes first because `unique` removes only neighbouring duplicates, and because
    // `index_of` searches this vector by bisection. Moments 4, 0, 4, 2 become 0, 2, 4.
    std::ranges::sort(moments);
    moments.erase(std::ranges::unique(moments).begin(), moments.end());
    std::vector<std::pair<std::string, std::uint64_t>> order(at_peak.begin(), at_peak.end());
    // The pairs come out of the map sorted by name, and a stable sort keeps that order among equal
    // bytes. Bands and their colours are therefore the same each time for the same profile, even
    // for the categories holding 0 bytes at the peak.
    std::ranges::stable_sort(order, [](const auto& a, const auto& b) { return a.second > b.second; });
    CategorySteps steps;
    std::map<std::string, std::size_t> band;
    for (const auto& [category, bytes] : order) {
        // With exactly 8 categories the shared band would hold a single one, so that one is drawn
        // under its own name instead. With 9, the first 7 get bands 0 to 6 and the last two share
        // band 7. Either way at most 8 bands exist, so the class numbers end at 7.
        if (steps.categories.size() < drawn_categories || order.size() == drawn_categories + 1) {
            band.emplace(category, steps.categories.size());
            steps.categories.push_back(category);
        } else {
            // Band 7 is the position that the shared entry takes when it is appended after this
            // loop. This branch is reached only once 7 names are in the list, so the index and the
            // entry agree.
            band.emplace(category, drawn_categories);
            steps.other = true;
        }
    }
    // Appended once, after the loop: doing it inside would add an entry for each merged category
    // and shift the indices already given out.
    if (steps.other) {
        steps.categories.emplace_back("other categories");
    }
    // A sweep: each region adds its size where it begins and takes it away where it ends.
    std::vector<std::vector<std::int64_t>> change(moments.size(), std::vector<std::int64_t>(steps.categories.size()));
    // Finds an exact match and not just a neighbour, because every moment asked for was collected
    // above. It holds `moments` by reference, so the vector must not be moved away before the last
    // call.
    const auto index_of = [&](std::size_t moment) {
        return static_cast<std::size_t>(std::ranges::lower_bound(moments, moment) - moments.begin());
    };
    for (const MemoryRegion& region : tile.regions) {
        if (region.size == 0 || region.live_from >= region.live_until) {
            continue;
        }
        const std::size_t c = band.at(region.category);
        // The table of changes is signed, because more bytes can end than begin at one moment. A
        // region of 100 bytes from 3 until 7 adds 100 in the row of 3 and takes 100 away in the
        // row of 7.
        change[index_of(region.live_from)][c] += region.size;
        if (region.live_until != korv_analysis::live_to_the_end) {
            change[index_of(region.live_until)][c] -= region.size;
        }
    }
    // Carried from row to row, so each row is the sum of all changes so far. With 100 bytes live
    // from 0 until 4 and 50 bytes from 2 until 6 in one category, the moments 0, 2, 4, 6 have
    // changes of +100, +50, -100, -50 and rows of 100, 150, 50, 0.
    std::vector<std::int64_t> running(steps.categories.size(), 0);
    for (std::size_t m = 0; m < moments.size(); ++m) {
        std::vector<std::uint64_t> row(steps.categories.size());
        for (std::size_t c = 0; c < row.size(); ++c) {
            running[c] += change[m][c];
            // Each region's start comes before its end, so its bytes are added before they are
            // taken away and the sum does not fall below zero; the cast to unsigned keeps its
            // value.
            row[c] = static_cast<std::uint64_t>(running[c]);
        }
        steps.bytes.push_back(std::move(row));
    }
    steps.moments = std::move(moments);
    return steps;
}

// Draws one tile in depth: the sweep's rows become bands stacked on each other, then hover
// rectangles and a folded table from the same rows. The summary gives the tile's peak and its
// place in the list, while the regions themselves come from the profile.
void write_fullest_over_moments(ReportPage& page, const MemorySummary& summary, const MemoryProfile& memory) {
    // Without a fullest tile or a peak nothing is written, not even a paragraph, so the section
    // goes on with the next part.
    if (!summary.fullest || summary.peak == std::nullopt) {
        return;
    }
    HtmlWriter& html = page.html();
    const TileMemorySummary& tile = summary.tiles.at(*summary.fullest);
    // The same index is used in the summary's tiles and in the profile's, so both lists must hold
    // the tiles in the same order. `at` throws if the index is outside either list.
    const CategorySteps steps = category_steps(memory.tiles.at(*summary.fullest), tile.peak_moment);
    const std::string name = tile_text(tile.logical_tile, tile.physical_tile);
    // The column width divides by the number of moments, and the labels read the first and the
    // last, so an empty list has to stop here.
    if (steps.moments.empty()) {
        page.paragraph("The fullest tile (" + name + ") holds no region of nonzero size that is ever live.");
        return;
    }
    // The same headroom as on the board's chart, over the larger of the window and this tile's
    // peak. A tile that overflows its window raises the top: for a window of 1000 and a peak of
    // 1200 it is 1200 + 60 + 1 = 1261.
    const Scale scale{.most = std::max<std::uint64_t>(summary.memory_size, tile.peak_live_bytes) +
                              std::max<std::uint64_t>(summary.memory_size, tile.peak_live_bytes) / 20 + 1};
    const double column = width / static_cast<double>(steps.moments.size());
    // The tile's live bytes at one step, with the shared band included, so that the shares in the
    // hovers and the table are of everything live there.
    const auto totals = [&](std::size_t m) {
        Wide total = 0;
        for (const std::uint64_t bytes : steps.bytes[m]) {
            total += bytes;
        }
        return total;
    };
    page.figure(
        "The fullest tile's live bytes over the moments, " + name + ", stacked by category (largest at its peak at "
        "the bottom), one step per moment where one of its regions begins or ends, against the window (dashed); the "
        "circle marks its peak, " + std::to_string(tile.peak_live_bytes) + " bytes at moment " +
            std::to_string(tile.peak_moment) + ". Hover a step for its figures; the table below lists them.",
        [&] {
            html.element("div", {{"class", "chart"}, {"id", "memory-fullest"}}, [&] {
                html.element(
                    "svg",
                    {{"width", width}, {"height", svg_height}, {"viewBox", "0 0 1000 248"},
                     {"preserveAspectRatio", "none"}, {"role", "img"},
                     {"aria-label", "the fullest tile's live bytes by category at each of its moments"}},
                    [&] {
                        // For each step, the height already taken by the bands drawn so far. Each
                        // band lies between this and this plus its own bytes: with 100 and 50
                        // bytes at a step, the first covers 0 to 100 and the second 100 to 150.
                        std::vector<Wide> below(steps.moments.size(), 0);
                        for (std::size_t c = 0; c < steps.categories.size(); ++c) {
                            std::string path;
                            for (std::size_t m = 0; m < steps.moments.size(); ++m) {
                                const double x = static_cast<double>(m) * column;
                                const Wide upper = below[m] + steps.bytes[m][c];
                                // The upper edge, from left to right. `below` must still be
                                // unchanged here, since the way back draws the lower edge from the
                                // same values.
                                step(path, m == 0, x, scale.y(upper));
                                step(path, false, x + column, scale.y(upper));
                            }
                            // The lower edge, from right to left, so that the outline encloses the
                            // band. The index is unsigned, so it is tested before it is decreased:
                            // the loop visits the last step first, ends after step 0 and does not
                            // wrap round.
                            for (std::size_t m = steps.moments.size(); m-- > 0;) {
                                const double x = static_cast<double>(m) * column;
                                // Right end before left end, because the path now runs leftwards;
                                // the other order would cross the outline over itself within each
                                // column.
                                step(path, false, x + column, scale.y(below[m]));
                                step(path, false, x, scale.y(below[m]));
                                // Raised only after both points of the lower edge are drawn, which
                                // leaves the next category standing on this one.
                                below[m] += steps.bytes[m][c];
                            }
                            path += 'Z';
                            // The class carries the band's number, and the keys below use the same
                            // number, so a band and its swatch match through their position in
                            // `categories`.
                            html.empty_element("path", {{"class", "mem-c" + std::to_string(c)}, {"d", path}});
                        }
                        // Drawn after the bands, unlike on the board's chart: these are closed
                        // shapes, and a filled one would cover a line drawn before it.
                        window_line(html, scale, summary.memory_size);
                        // Turns the peak's moment into a column number by taking the first step at
                        // or after it. With moments 0, 4, 9 and a peak at 4 this is 1, and the
                        // circle's centre is 1.5 columns from the left.
                        const auto peak_at = std::ranges::lower_bound(steps.moments, tile.peak_moment);
                        const auto peak_index = static_cast<double>(peak_at - steps.moments.begin());
                        html.empty_element("circle", {{"class", "mem-peak"}, {"cx", (peak_index + 0.5) * column},
                                                      {"cy", scale.y(tile.peak_live_bytes)}, {"r", 5.0}});
                        html.element("g", {{"class", "hits"}}, [&] {
                            for (std::size_t m = 0; m < steps.moments.size(); ++m) {
                                std::string hover = "moment " + std::to_string(steps.moments[m]) + ": " +
                                                    decimal(totals(m)) + " bytes live on " + name + ", " +
                                                    share_text(totals(m), summary.memory_size) + " of the window";
                                // Lists every category, those with 0 bytes too, so the lines keep
                                // their places as the pointer moves from step to step. The table
                                // leaves the zeros out.
                                for (std::size_t c = 0; c < steps.categories.size(); ++c) {
                                    hover += "\n" + terminal_text(steps.categories[c]) + ": " +
                                             std::to_string(steps.bytes[m][c]) + " bytes";
                                }
                                html.element("rect", {{"x", static_cast<double>(m) * column}, {"y", plot_top},
                                                      {"width", column}, {"height", plot_height}},
                                             [&] { html.text_element("title", {}, hover); });
                            }
                        });
                        html.text_element("text", {{"x", 4.0}, {"y", 16.0}},
                                          std::to_string(scale.most) + " bytes");
                        html.text_element("text", {{"x", 4.0}, {"y", 244.0}},
                                          "moment " + std::to_string(steps.moments.front()));
                        html.text_element("text", {{"x", 996.0}, {"y", 244.0}, {"text-anchor", "end"}},
                                          "moment " + std::to_string(steps.moments.back()));
                    });
            });
            html.element("div", {{"class", "keys"}}, [&] {
                // Follows the order of the bands, so the first swatch is the bottom one of the
                // stack. The names pass through `terminal_text` here as in the hovers and the
                // table, so all three spell them alike.
                for (std::size_t c = 0; c < steps.categories.size(); ++c) {
                    swatch(page, "mem-c" + std::to_string(c), terminal_text(steps.categories[c]));
                }
                swatch(page, "mem-window-key", "the window");
            });
        });
    page.folded("memory-fullest-details",
                "The fullest tile's live bytes by category at its " + std::to_string(steps.moments.size()) +
                    " moments: show the table",
                [&] {
                    page.table({.id = "memory-fullest-table",
                                .caption = "Live bytes of " + name + " by category at each moment where one of its "
                                           "regions begins or ends (categories with none live left out)",
                                .sortable = true},
                               {{"moment"}, {"category", false}, {"live bytes"}, {"% of the tile's live bytes there"}},
                               [&](TableRows& rows) {
                                   for (std::size_t m = 0; m < steps.moments.size(); ++m) {
                                       for (std::size_t c = 0; c < steps.categories.size(); ++c) {
                                           // Skipping zeros keeps the table to what is live, and a
                                           // moment at which nothing is live gets no row at all.
                                           // It also means that the total used for the share is
                                           // above zero in every row written.
                                           if (steps.bytes[m][c] != 0) {
                                               rows.add({{number_text(steps.moments[m])},
                                                         {terminal_text(steps.categories[c])},
                                                         {number_text(steps.bytes[m][c])},
                                                         {share_text(steps.bytes[m][c], totals(m))}});
                                           }
                                       }
                                   }
                               });
                });
}

// Takes the regions in the order in which the summary holds them and sorts nothing itself, so the
// caption's "largest first" and the choice of the first rows both depend on that order.
void write_peak_regions(ReportPage& page, const MemorySummary& summary, std::size_t top) {
    if (!summary.peak) {
        return;
    }
    const korv_analysis::TilePeak& peak = *summary.peak;
    // The limit may exceed the number of regions. The smaller of the two bounds the loop and is
    // also the count in the caption, so the two cannot disagree.
    const std::size_t shown = std::min(top, peak.regions.size());
    page.table({.id = "memory-peak-table",
                .caption = "Live at the fullest tile's peak, largest first (top " + std::to_string(shown) + " of " +
                           std::to_string(peak.regions.size()) + "): " +
                           tile_text(peak.logical_tile, peak.physical_tile) + ", moment " +
                           std::to_string(peak.peak_moment) + ", " + std::to_string(peak.peak_live_bytes) +
                           " bytes; live from the first moment up to, not including, the last",
                .sortable = true},
               {{"name", false}, {"category", false}, {"bytes"}, {"% of the peak"}, {"address", false},
                {"live from"}, {"live until", false}},
               [&](TableRows& rows) {
                   // A region with no `live_until` is shown as ending at "the end", which is why
                   // that column holds text while "live from" is a number.
                   for (std::size_t i = 0; i < shown; ++i) {
                       const korv_analysis::PeakRegion& region = peak.regions[i];
                       rows.add({{terminal_text(region.name)},
                                 {terminal_text(region.category)},
                                 {number_text(region.size)},
                                 {share_text(region.size, peak.peak_live_bytes)},
                                 {hex(region.address)},
                                 {number_text(region.live_from)},
                                 {region.live_until ? number_text(*region.live_until) : std::string("the end")}});
                   }
               });
}

void write_names(ReportPage& page, const MemorySummary& summary, std::size_t top) {
    // Summed over all tiles and not just over the names shown, so the percentages do not change
    // when the row limit does.
    Wide peaks = 0;
    for (const TileMemorySummary& tile : summary.tiles) {
        peaks += tile.peak_live_bytes;
    }
    const std::size_t shown = std::min(top, summary.names.size());
    // The first name's bytes set the full length of the bars. This needs the summary to hold the
    // names with the most bytes at the peaks first; otherwise a later bar would exceed its full
    // length. If there are no names, 0 stands in and `front` is not called.
    const std::uint64_t most = summary.names.empty() ? 0 : summary.names.front().peak_bytes;
    page.table({.id = "memory-names-table",
                .caption = "Names by bytes at the peaks (top " + std::to_string(shown) + " of " +
                           std::to_string(summary.names.size()) +
                           "): each name's bytes live at its own tile's peak moment, summed over tiles, and their "
                           "share of every tile's peak summed (" + decimal(peaks) + " bytes)",
                .sortable = true,
                .bar_header = "at the peaks, against the most"},
               {{"name", false}, {"tiles"}, {"regions"}, {"bytes, every region"}, {"at the peaks"},
                {"% of the peaks"}},
               [&](TableRows& rows) {
                   for (std::size_t i = 0; i < shown; ++i) {
                       const korv_analysis::NameMemory& name = summary.names[i];
                       rows.add({{terminal_text(name.name)},
                                 {number_text(name.tiles)},
                                 {number_text(name.regions)},
                                 {number_text(name.bytes)},
                                 {number_text(name.peak_bytes)},
                                 {share_text(name.peak_bytes, peaks)}},
                                Bar{.fraction = fraction(name.peak_bytes, most), .kind = "mem-c0"});
                   }
               });
}

// The map is an image of the whole board, and the table under it gives the exact figures for the
// tiles with the highest peaks. The two are independent: if the map fails, the table is still
// written.
void write_map_and_fullest_tiles(ReportPage& page, const MemoryProfile& memory, const MemorySummary& summary,
                                 std::size_t top) {
    // The drawing is collected in memory first, since it is needed whole for encoding and must not
    // reach the page if writing it fails.
    std::ostringstream svg;
    // The memory map's own checks pass for a profile that names no tiles.
    if (!write_memory_map_svg(memory, svg)) {
        page.paragraph("The memory map could not be drawn.");
    } else {
        // The image is embedded in the page as a data URI, so the report needs no second file
        // beside it.
        std::string uri = "data:image/svg+xml;base64,";
        append_base64(uri, svg.view());
        page.figure("The memory map: each tile's peak live bytes as a share of its window, and the fullest tiles' "
                    "regions by address and lifetime. The table below lists the fullest tiles.",
                    [&] {
                        page.html().element("div", {{"class", "map"}}, [&] {
                            page.html().empty_element(
                                "img", {{"id", "memory-map"}, {"src", uri}, {"alt", "the memory map of the board"}});
                        });
                    });
    }
    // Gives positions in `summary.tiles` and leaves that list in its own order, which other
    // functions depend on when they use `summary.fullest` as an index. Ties go to the lower
    // logical tile, so equal peaks are listed in the same order each time.
    const std::vector<std::size_t> shown =
        top_indices(summary.tiles, top, [](const TileMemorySummary& a, const TileMemorySummary& b) {
            if (a.peak_live_bytes != b.peak_live_bytes) {
                return a.peak_live_bytes > b.peak_live_bytes;
            }
            return a.logical_tile < b.logical_tile;
        });
    page.table({.id = "memory-table",
                .caption = "The fullest tiles (top " + std::to_string(shown.size()) + " of " +
                           std::to_string(summary.tiles.size()) + "), window of " +
                           std::to_string(memory.memory_size) + " bytes a tile",
                .sortable = true},
               {{"logical tile"}, {"physical tile"}, {"peak live bytes"}, {"peak, % of the window"}, {"regions"},
                {"bytes outside the window"}, {"peak moment"}, {"always live bytes"}},
               [&](TableRows& rows) {
                   for (const std::size_t i : shown) {
                       const TileMemorySummary& use = summary.tiles[i];
                       rows.add({{number_text(use.logical_tile)},
                                 {number_text(use.physical_tile)},
                                 {number_text(use.peak_live_bytes)},
                                 {share_text(use.peak_live_bytes, memory.memory_size)},
                                 {std::to_string(use.regions)},
                                 {number_text(use.outside_bytes)},
                                 {number_text(use.peak_moment)},
                                 {number_text(use.always_live_bytes)}});
                   }
               });
}

// Describes one run's fullest peak. The share is of that run's own window, so when two runs have
// different windows each is measured against its own. Without a tile there is nothing to name, and
// the text says so.
std::string side_text(const korv_analysis::FullestPeak& side) {
    if (!side.logical_tile || !side.physical_tile) {
        return "no tiles";
    }
    return std::to_string(side.peak_live_bytes) + " bytes on " + tile_text(*side.logical_tile, *side.physical_tile) +
           " (" + share_text(side.peak_live_bytes, side.memory_size) + " of its window)";
}

// The words are used as class names on the verdict and as the kind of a bar, not as text for the
// reader. In this section growth is "slower" and shrinking is "faster": from 100 to 120 bytes
// gives "slower", from 120 to 100 "faster".
std::string_view direction(std::uint64_t before, std::uint64_t after) {
    if (after > before) {
        return "slower";
    }
    return after < before ? "faster" : "same";
}

}  // namespace
}  // namespace memory_sections

// Goes from the board to one tile to single names. The profile and the summary must describe the
// same run, because positions found in the one are used in the other. `top` limits the tables of
// tiles, regions and names, but not the folded tables under the charts.
void write_memory(ReportPage& page, const korv_package::memory_profile::MemoryProfile& memory,
                  const korv_runtime::Result<korv_analysis::MemorySummary>& summary, std::size_t top) {
    page.section("memory", "Memory", [&] {
        if (!summary) {  // only a tile asked for by number can be missing
            page.paragraph("The memory could not be summarized: " + summary.error().message());
            return;
        }
        memory_sections::write_map_and_fullest_tiles(page, memory, *summary, top);
        memory_sections::write_liveness(page, *summary);
        memory_sections::write_fullest_over_moments(page, *summary, memory);
        memory_sections::write_peak_regions(page, *summary, top);
        memory_sections::write_names(page, *summary, top);
    });
}

// States the change of the fullest peak first, then lists the tiles and the names that changed.
// Both lists are made the same way: drop what is equal, rank by the size of the change, show the
// first `top`, and scale the bars to the largest.
void write_memory_change(ReportPage& page, const korv_runtime::Result<korv_analysis::MemorySummary>& before_summary,
                         const korv_runtime::Result<korv_analysis::MemorySummary>& after_summary, std::size_t top) {
    using memory_sections::direction;
    using memory_sections::fraction;
    using memory_sections::number_text;
    using memory_sections::side_text;
    page.section("memory-change", "Memory: what changed", [&] {
        // Both summaries have to be present before they are dereferenced for the comparison; one
        // alone gives nothing to compare.
        if (!before_summary || !after_summary) {
            page.paragraph("The memory could not be summarized.");
            return;
        }
        const korv_analysis::MemoryComparison comparison = korv_analysis::compare_memory(*before_summary, *after_summary);
        // The highest peak of each run, which may be on different tiles. The verdict thus compares
        // the two maxima, and it can say "same" while single tiles have changed.
        const std::uint64_t was = comparison.before.peak_live_bytes;
        const std::uint64_t is = comparison.after.peak_live_bytes;
        page.html().block("p", {{"class", "verdict " + std::string(direction(was, is))}}, [&] {
            page.html().text("Fullest peak: " + side_text(comparison.before) + " before, " +
                             side_text(comparison.after) + " after, " + change_text(was, is) + " bytes (" +
                             change_share_text(was, is) + " of before).");
        });
        // Equal peaks are removed before ranking, so a large `top` does not fill the table with
        // rows of no change, and the caption can give the number changed out of all tiles.
        std::vector<korv_analysis::TilePeakChange> tiles;
        for (const korv_analysis::TilePeakChange& tile : comparison.tiles) {
            if (tile.before_peak != tile.after_peak) {
                tiles.push_back(tile);
            }
        }
        // Growth and shrinkage rank together by size, and the lower logical tile goes first on a
        // tie. The results are positions in the filtered `tiles`, not in `comparison.tiles`, so
        // the rows must be read from the former.
        const std::vector<std::size_t> shown_tiles = top_indices(tiles, top, [](const auto& a, const auto& b) {
            const std::uint64_t x = magnitude(a.before_peak, a.after_peak);
            const std::uint64_t y = magnitude(b.before_peak, b.after_peak);
            return x != y ? x > y : a.logical_tile < b.logical_tile;
        });
        // The first position shown has the largest change, and the others are drawn as a part of
        // it. The list can be empty even when tiles changed, if `top` is 0, so it is tested before
        // `front`.
        const std::uint64_t most_tile =
            shown_tiles.empty() ? 0 : magnitude(tiles[shown_tiles.front()].before_peak, tiles[shown_tiles.front()].after_peak);
        if (tiles.empty()) {
            page.paragraph("No tile's peak live bytes changed, of the " + std::to_string(comparison.tiles.size()) +
                           " tiles of either run.");
        } else {
            page.table({.id = "memory-tile-changes",
                        .caption = "Tiles by change of peak live bytes (top " + std::to_string(shown_tiles.size()) +
                                   " of the " + std::to_string(tiles.size()) + " of " +
                                   std::to_string(comparison.tiles.size()) + " that changed); red grew, blue shrank",
                        .sortable = true,
                        .bar_header = "change, against the largest"},
                       {{"logical tile"}, {"physical tile"}, {"peak before"}, {"peak after"}, {"change"}, {"% of before"}},
                       [&](TableRows& rows) {
                           for (const std::size_t i : shown_tiles) {
                               const korv_analysis::TilePeakChange& tile = tiles[i];
                               rows.add({{number_text(tile.logical_tile)},
                                         {number_text(tile.physical_tile)},
                                         {number_text(tile.before_peak)},
                                         {number_text(tile.after_peak)},
                                         {change_text(tile.before_peak, tile.after_peak)},
                                         {change_share_text(tile.before_peak, tile.after_peak)}},
                                        Bar{.fraction = fraction(magnitude(tile.before_peak, tile.after_peak), most_tile),
                                            .kind = direction(tile.before_peak, tile.after_peak)});
                           }
                       });
        }
        // The same filter for names. A name whose bytes at the peaks stayed equal is dropped even
        // if its bytes moved between tiles, since just the sums over tiles are compared.
        std::vector<korv_analysis::NamePeakChange> names;
        for (const korv_analysis::NamePeakChange& name : comparison.names) {
            if (name.before_peak_bytes != name.after_peak_bytes) {
                names.push_back(name);
            }
        }
        // Equal changes are ordered by name, which keeps the table's order fixed for the same two
        // runs.
        const std::vector<std::size_t> shown_names = top_indices(names, top, [](const auto& a, const auto& b) {
            const std::uint64_t x = magnitude(a.before_peak_bytes, a.after_peak_bytes);
            const std::uint64_t y = magnitude(b.before_peak_bytes, b.after_peak_bytes);
            return x != y ? x > y : a.name < b.name;
        });
        // Leaves the section's lambda and not just this step. That works because the table of
        // names is the last part; anything added after it would be skipped when no name changed.
        if (names.empty()) {
            page.paragraph("No name's bytes at the peaks changed, of the " + std::to_string(comparison.names.size()) +
                           " names of either run.");
            return;
        }
        // Names have a largest change of their own, so a full bar here and a full bar in the table
        // of tiles stand for different numbers of bytes.
        const std::uint64_t most_name =
            shown_names.empty() ? 0
                                : magnitude(names[shown_names.front()].before_peak_bytes,
                                            names[shown_names.front()].after_peak_bytes);
        page.table({.id = "memory-name-changes",
                    .caption = "Names by change of bytes at the peaks (top " + std::to_string(shown_names.size()) +
                               " of the " + std::to_string(names.size()) + " of " +
                               std::to_string(comparison.names.size()) +
                               " that changed): each name's bytes live at its tile's peak moment, summed over tiles",
                    .sortable = true,
                    .bar_header = "change, against the largest"},
                   {{"name", false}, {"at the peaks before"}, {"after"}, {"change"}, {"% of before"}},
                   [&](TableRows& rows) {
                       for (const std::size_t i : shown_names) {
                           const korv_analysis::NamePeakChange& name = names[i];
                           rows.add({{terminal_text(name.name)},
                                     {number_text(name.before_peak_bytes)},
                                     {number_text(name.after_peak_bytes)},
                                     {change_text(name.before_peak_bytes, name.after_peak_bytes)},
                                     {change_share_text(name.before_peak_bytes, name.after_peak_bytes)}},
                                    Bar{.fraction = fraction(magnitude(name.before_peak_bytes, name.after_peak_bytes),
                                                             most_name),
                                        .kind = direction(name.before_peak_bytes, name.after_peak_bytes)});
                       }
                   });
    });
}

}  // namespace korv_view::detail
