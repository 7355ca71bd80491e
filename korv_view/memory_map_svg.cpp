// The memory map as an SVG 1.1 document: an overview of the board (one cell per
// tile, its fill the tile's peak as a share of the window) and, for a few
// tiles, a chart of address (the window, top to bottom) against lifetime (left
// to right) with one rectangle per region. Everything a region or tile holds
// is in the hover text (<title>) of its shape.

#include "encode/checked_output.hpp"
#include <korv_analysis/memory_use.hpp>
#include "encode/xml_writer.hpp"

#include <korv_view/memory_map.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <limits>
#include <ostream>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korv_view {

using korv_package::memory_profile::MemoryProfile;
using korv_package::memory_profile::MemoryRegion;
using korv_package::memory_profile::TileMemory;
using korv_runtime::Error;
using korv_runtime::Result;

namespace {

using detail::XmlWriter;

// Used by fullest_tiles() when the options name no tiles; a profile with fewer tiles gets a chart
// for each one it has.
constexpr std::size_t default_detail_tiles = 4;
// As a region's live_until this marks a lifetime without a finite end. It is the largest
// std::size_t, so adding one to it would wrap to zero; code that does arithmetic on moments has to
// test for it first.
constexpr std::size_t live_to_the_end = std::numeric_limits<std::size_t>::max();

// Layout, in pixels.
constexpr double page_width = 1000;
constexpr double margin = 24;
constexpr double header_height = 72;
constexpr double section_title_height = 26;
constexpr double row_label_width = 48;
// The cell size while the grid is narrow enough. The grid has 1000 - 2 * 24 - 48 = 904 pixels, so
// up to 32 columns keep 28-pixel cells, 33 columns shrink them to about 27.4, and the full 64
// columns give 14.125.
constexpr double max_cell = 28;
constexpr std::size_t max_columns = 64;
constexpr double scale_legend_height = 64;
constexpr double legend_row_height = 20;
constexpr double legend_swatch = 12;
constexpr double chart_heading_height = 50;
constexpr double axis_label_width = 72;
constexpr double plot_height = 240;
constexpr double chart_footer_height = 44;
// Comes to 96, which leaves a plot_width of 880. Both axes, the ticks and the region rectangles
// are placed from these two values, so they have to share them to line up.
constexpr double plot_left = margin + axis_label_width;
constexpr double plot_width = page_width - plot_left - margin;
constexpr std::size_t legend_text_limit = 48;  // code points of a category shown in the legend

// The class names here have to match those in tile_classes, region_classes and the drawing
// methods. Where two rules set the same property, the later one wins: a tile both over and chosen
// gets the dark chosen stroke and shows its excess by its fill, while a region both never and
// outside keeps the faint fill of the first and takes the red dashes of the second. Fills of tiles
// and regions are left to attributes, because a rule here would override them.
constexpr std::string_view style_sheet = R"(
text { font-family: "DejaVu Sans", Verdana, Arial, sans-serif; fill: #222222; }
.heading { font-size: 20px; font-weight: bold; }
.subheading { font-size: 12px; fill: #555555; }
.section { font-size: 14px; font-weight: bold; }
.label { font-size: 11px; }
.small { font-size: 10px; fill: #555555; }
.end { text-anchor: end; }
.middle { text-anchor: middle; }
.overview rect { stroke: #ffffff; stroke-width: 1; }
.overview rect.over { stroke: #7f0000; stroke-width: 1.5; }
.overview rect.chosen { stroke: #111111; stroke-width: 2.5; }
.plot { fill: #fafafa; stroke: #888888; stroke-width: 1; }
.grid { stroke: #e2e2e2; stroke-width: 1; }
.regions rect { stroke: #000000; stroke-opacity: 0.35; stroke-width: 0.5; fill-opacity: 0.9; }
.regions rect.never { fill-opacity: 0.25; stroke-dasharray: 2 2; stroke-opacity: 0.8; }
.regions rect.outside, .swatch.outside { stroke: #d62728; stroke-opacity: 1; stroke-width: 1.5; stroke-dasharray: 4 2; }
.peak { stroke: #d62728; stroke-width: 1.5; stroke-dasharray: 6 3; }
.peak-label { font-size: 10px; fill: #d62728; }
)";

// The overview's scale, from an empty tile to a full one; the legend's
// gradient uses the same stops, so the two agree.
struct Rgb {
    double red;
    double green;
    double blue;
};
// The stops are evenly spaced, at 0, 25, 50, 75 and 100 percent. scale_colour() and definitions()
// derive the spacing from the array's size, so stops can be added, but at least two are needed:
// both subtract from the size.
constexpr std::array<Rgb, 5> scale_stops = {{
    {240, 249, 232},
    {186, 228, 188},
    {123, 204, 196},
    {67, 162, 202},
    {8, 104, 172},
}};
// Deliberately not a point on the scale, so a tile over the window differs from one that is
// exactly full.
constexpr std::string_view over_colour = "#d62728";

// Assigned by a category's position in sorted order, modulo ten, so an eleventh category shares
// the first one's colour.
constexpr std::array<std::string_view, 10> category_colours = {
    "#4e79a7", "#f28e2b", "#59a14f", "#b07aa1", "#76b7b2", "#edc948", "#ff9da7", "#9c755f", "#8cd17d", "#499894",
};

// Class names of overview cells: plain, over the window, drawn in detail, both.
constexpr std::array<std::string_view, 4> tile_classes = {"tile", "tile over", "tile chosen", "tile over chosen"};
// Class names of regions: live, with bytes outside the window, never live, both.
constexpr std::array<std::string_view, 4> region_classes = {"live", "outside", "never", "never outside"};

using Colour = std::array<char, 7>;  // "#rrggbb"

// Rounds each channel and writes it as two lower-case hex digits: 186 is 11 * 16 + 10 and becomes
// "ba". The array has no terminating zero, so it has to be read through view(), which passes the
// length.
Colour colour_text(const Rgb& rgb) {
    constexpr std::string_view hex = "0123456789abcdef";
    Colour text{'#'};
    const double channels[] = {rgb.red, rgb.green, rgb.blue};
    for (std::size_t c = 0; c < 3; ++c) {
        // The clamp keeps the value within two hex digits; a larger one would index past the end
        // of `hex`.
        const auto value = static_cast<unsigned>(std::lround(std::clamp(channels[c], 0.0, 255.0)));
        text[1 + 2 * c] = hex[value / 16];
        text[2 + 2 * c] = hex[value % 16];
    }
    return text;
}

// The result points into `colour`, so the array has to outlive its use; a temporary lasts just to
// the end of the full expression.
std::string_view view(const Colour& colour) { return {colour.data(), colour.size()}; }

// `share` of the window in use (0 to 1) on the overview's scale.
Colour scale_colour(double share) {
    // Interpolates linearly between neighbouring stops. A share of 0.6 gives position 2.4, so low
    // is 2 and t is 0.4: 40 percent of the way from the third stop to the fourth, or "#65bbc6".
    const double position = std::clamp(share, 0.0, 1.0) * static_cast<double>(scale_stops.size() - 1);
    // A share of 1 gives position 4, the last stop. Capping `low` at 3 makes t equal 1 there,
    // which yields the last stop exactly and keeps low + 1 inside the array.
    const auto low = std::min(static_cast<std::size_t>(position), scale_stops.size() - 2);
    const double t = position - static_cast<double>(low);
    const Rgb& a = scale_stops[low];
    const Rgb& b = scale_stops[low + 1];
    return colour_text({a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t, a.blue + (b.blue - a.blue) * t});
}

// Hover and label texts.
class Text {
public:
    // Each appending method returns the object, so numbers and literals can be mixed in one chain,
    // as in decimal(n) << " tiles".
    Text& operator<<(std::string_view text) {
        text_ += text;
        return *this;
    }
    Text& operator<<(char c) {
        text_ += c;
        return *this;
    }
    Text& decimal(std::uint64_t value) {
        // The largest 64-bit value has 20 decimal digits, so the conversion cannot run out of room
        // and its error code needs no check.
        char digits[20];
        text_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
        return *this;
    }
    Text& hex(std::uint64_t value) {
        // Sixteen hex digits hold any 64-bit value; the prefix goes straight to the string and
        // takes no room here.
        char digits[16];
        text_ += "0x";
        text_.append(digits, std::to_chars(digits, digits + sizeof digits, value, 16).ptr);
        return *this;
    }
    Text& percent(double value) {
        // Fixed notation writes out every digit before the point, up to 309 for the largest
        // double, so the buffer is far larger than a usual percentage needs.
        char digits[400];
        text_.append(digits, std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 1).ptr);
        text_ += '%';
        return *this;
    }
    Text& bytes(std::uint64_t value) { return decimal(value) << (value == 1 ? " byte" : " bytes"); }
    // "<bytes> (<share>% of the window)", or only the bytes for an empty window.
    Text& bytes_of_window(std::uint64_t value, std::uint32_t memory_size) {
        bytes(value);
        // Also keeps the division below from having a zero divisor. With a window of 4096, a value
        // of 1536 reads "1536 bytes (37.5% of the window)".
        if (memory_size != 0) {
            *this << " (";
            percent(static_cast<double>(value) / static_cast<double>(memory_size) * 100) << " of the window)";
        }
        return *this;
    }
    Text& clear() {
        text_.clear();
        return *this;
    }
    // The view refers to text_ and is valid until the next append or clear(). Callers that build a
    // second text in the same object lose the first.
    operator std::string_view() const { return text_; }  // NOLINT(google-explicit-constructor): read like a string

private:
    std::string text_;
};

// Code points in well-formed text; each other byte counts as one.
std::size_t display_length(std::string_view text) {
    // Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx), so a two-byte
    // letter such as 0xC3 0xA9 counts once.
    return static_cast<std::size_t>(
        std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U; }));
}

// `text` cut before its `limit + 1`-th code point.
std::string_view shortened(std::string_view text, std::size_t limit) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // `seen` advances on lead bytes alone, because the increment sits behind the continuation
        // test. The cut therefore falls before a whole character and cannot split one. A text of
        // exactly `limit` code points reaches the end of the loop and comes back whole.
        if ((static_cast<unsigned char>(text[i]) & 0xC0U) != 0x80U && seen++ == limit) {
            return text.substr(0, i);
        }
    }
    return text;
}

// A legend entry's width: swatch, gap, text at about 6.5 pixels a character, space.
double legend_entry_width(std::string_view text) {
    // The limit plus one leaves room for the ellipsis that category_legend() adds to a cut name. A
    // name of 60 characters is counted as 49 and gets 358.5 pixels; "never live" gets 105. The
    // width is an estimate, since no font is measured here.
    return legend_swatch + 6 + 6.5 * static_cast<double>(std::min(display_length(text), legend_text_limit + 1)) + 22;
}

// `x` is a position on the page, while `y` is relative to the legend's first row;
// category_legend() adds the top.
struct LegendEntry {
    double x;
    double y;
};

// Places entries of the given widths left to right, wrapping at the page's
// right margin; returns the number of rows.
std::size_t place_legend(std::span<const double> widths, std::vector<LegendEntry>& entries) {
    entries.clear();
    double x = margin;
    std::size_t row = 0;
    for (const double width : widths) {
        // The first test keeps an entry too wide for the page at the start of its row; without it
        // such an entry would leave an empty row behind. Widths of 500, 400 and 300 go to x = 24
        // and x = 524 on row 0, then to x = 24 on row 1, because 924 + 300 passes 976.
        if (x > margin && x + width > page_width - margin) {
            x = margin;
            ++row;
        }
        entries.push_back({x, static_cast<double>(row) * legend_row_height});
        x += width;
    }
    return widths.empty() ? 0 : row + 1;
}

// A chart's horizontal axis: lifetimes [first, last] across the plot.
struct LifetimeAxis {
    std::size_t first;
    std::size_t last;  // after `first`

    // Divides by last - first, so the axis needs a span of at least one, which lifetime_axis()
    // provides. Moments beyond either end land on the plot's edge. On an axis from 10 to 30,
    // moment 15 is a quarter of the way: 96 + 220 = 316.
    double x(std::size_t moment) const {
        const std::size_t clamped = std::clamp(moment, first, last);
        return plot_left + static_cast<double>(clamped - first) / static_cast<double>(last - first) * plot_width;
    }
};

// From the earliest start to the latest finite end; a region that is never
// live or live to the end counts as one moment from its start.
LifetimeAxis lifetime_axis(const TileMemory& tile) {
    if (tile.regions.empty()) {
        // No region gives no moments, so an arbitrary span of one keeps x() and the ticks well
        // defined.
        return {0, 1};
    }
    std::size_t first = live_to_the_end;
    std::size_t last = 0;
    for (const MemoryRegion& region : tile.regions) {
        first = std::min(first, region.live_from);
        // Counting a moment from the start keeps the span positive even if no region has a finite
        // end: a single region from 8 to the end gives the axis 8 to 9. The largest moment is left
        // as it is, since adding one would wrap.
        const std::size_t one_moment = region.live_from == live_to_the_end ? live_to_the_end : region.live_from + 1;
        // An unbounded end enters as 0 so that it cannot stretch the axis. Regions [2, 6) and 4 to
        // the end give the axis 2 to 6, and the second is drawn to the right edge.
        last = std::max({last, one_moment, region.live_until == live_to_the_end ? 0 : region.live_until});
    }
    if (last <= first) {  // only when every start is the largest moment
        first = last - 1;
    }
    return {first, last};
}

// A chart's vertical axis: the window, top to bottom.
struct AddressAxis {
    std::uint64_t base;
    std::uint64_t size;
    double top;

    // Addresses outside the window are moved to its nearer edge, so a region that sticks out is
    // drawn cut off at that edge. With base 0x1000 and size 0x1000, address 0x1800 lies 120 pixels
    // below `top`. An empty window puts each address at `top` and avoids dividing by zero.
    double y(std::uint64_t address) const {
        if (size == 0) {
            return top;
        }
        const std::uint64_t clamped = std::clamp(address, base, base + size);
        return top + static_cast<double>(clamped - base) / static_cast<double>(size) * plot_height;
    }
};

// Draws the whole document in one pass. The constructor works out the grid and the legend's rows,
// and write() turns them into positions and emits the elements in painting order. The measures run
// parallel to profile.tiles, and the detail tiles are positions in both. The profile, measures and
// positions are borrowed, so they have to outlive the picture. Most texts are built in the shared
// text_, so a view of it has to be used before the next text is started.
class MemoryMapPicture {
public:
    // Members are initialised in the order they are declared, so columns_ has to stay before rows_
    // and cell_, which use it. 100 tiles give 64 columns, (100 + 63) / 64 = 2 rows and cells of
    // 14.125 pixels. No tiles give one column and no rows; the lower bound of one keeps the
    // divisions defined.
    MemoryMapPicture(const MemoryProfile& profile, std::span<const korv_analysis::TileMeasure> measures,
                     std::span<const std::size_t> detail_tiles, std::ostream& out)
        : profile_(profile),
          measures_(measures),
          detail_tiles_(detail_tiles),
          xml_(out),
          columns_(std::clamp<std::size_t>(profile.tiles.size(), 1, max_columns)),
          rows_((profile.tiles.size() + columns_ - 1) / columns_),
          cell_(std::min(max_cell, (page_width - 2 * margin - row_label_width) / static_cast<double>(columns_))) {
        collect_categories();
    }

    // Fixes every vertical position before the first element, because the root element states the
    // page's height. With 100 tiles, four charts and one legend row, the scale starts at 126.25,
    // the categories at 190.25 and the charts at 248.25; four charts of 334 and the margin bring
    // the height to 1609.
    void write() {
        overview_top_ = header_height;
        // At least one row is reserved, so the message for a profile without tiles has a place to
        // stand.
        const double scale_top = overview_top_ + section_title_height + std::max(1.0, static_cast<double>(rows_)) * cell_;
        categories_top_ = scale_top + scale_legend_height;
        charts_top_ = categories_top_;
        // Has to agree with the condition around category_legend() below, or the legend would
        // overlap the first chart or leave a gap.
        if (!detail_tiles_.empty()) {
            charts_top_ += section_title_height + static_cast<double>(legend_rows_) * legend_row_height + 12;
        }
        // Rounded up to a whole number so that the view box, which is written in whole pixels, has
        // exactly the same height and the page is not scaled.
        const double height = std::ceil(charts_top_ + chart_height() * static_cast<double>(detail_tiles_.size()) + margin);

        xml_.declaration();
        xml_.element("svg",
                     {{"xmlns", "http://www.w3.org/2000/svg"},
                      {"version", "1.1"},
                      {"width", page_width},
                      {"height", height},
                      {"viewBox", text_.clear().decimal(0) << " 0 " << view_box_size(height)}},
                     [&] {
                         xml_.text_element("title", {}, "Tile memory map");
                         xml_.text_element("style", {{"type", "text/css"}}, style_sheet);
                         definitions();
                         // SVG paints in document order, so the background has to come before
                         // everything visible.
                         xml_.element("rect", {{"width", page_width}, {"height", height}, {"fill", "#ffffff"}});
                         header();
                         overview();
                         scale_legend(scale_top);
                         if (!detail_tiles_.empty()) {
                             category_legend();
                         }
                         for (std::size_t i = 0; i < detail_tiles_.size(); ++i) {
                             chart(detail_tiles_[i], charts_top_ + chart_height() * static_cast<double>(i));
                         }
                     });
    }

private:
    static double chart_height() { return chart_heading_height + plot_height + chart_footer_height; }

    // "<width> <height>" of the page, whole pixels.
    std::string_view view_box_size(double height) {
        // Uses its own buffer because write() calls this while text_ already holds the start of
        // the view box; clearing text_ here would lose the "0 0 " in front.
        view_box_size_.clear();
        view_box_size_.decimal(static_cast<std::uint64_t>(page_width)) << ' ';
        view_box_size_.decimal(static_cast<std::uint64_t>(height));
        return view_box_size_;
    }

    // Gathers the categories of the tiles drawn in detail, since the overview does not colour by
    // category. Sorting first brings equal names together for unique() and gives category_colour()
    // the order its binary search needs. The widths follow the same order, so legend entry i
    // belongs to category i and the extra entries come after the last category.
    void collect_categories() {
        for (const std::size_t tile : detail_tiles_) {
            for (const MemoryRegion& region : profile_.tiles[tile].regions) {
                categories_.emplace_back(region.category);
            }
        }
        std::ranges::sort(categories_);
        const auto [first, last] = std::ranges::unique(categories_);
        categories_.erase(first, last);
        std::vector<double> widths;
        widths.reserve(categories_.size() + 3);
        for (const std::string_view category : categories_) {
            widths.push_back(legend_entry_width(category));
        }
        for (const std::string_view fixed : extra_legend_entries) {
            widths.push_back(legend_entry_width(fixed));
        }
        legend_rows_ = place_legend(widths, legend_entries_);
    }

    // The order matters: category_legend() picks the symbol of each entry by its position here.
    static constexpr std::array<std::string_view, 3> extra_legend_entries = {
        "bytes outside the window", "never live", "peak: the most bytes live at once"};

    // Expects a category that collect_categories() has gathered, which holds for regions of the
    // detail tiles. The search finds a position rather than checking for a match. Using the
    // position keeps the legend and all charts in agreement on a colour.
    std::string_view category_colour(std::string_view category) const {
        const auto found = std::ranges::lower_bound(categories_, category);
        return category_colours[static_cast<std::size_t>(found - categories_.begin()) % category_colours.size()];
    }

    // Defines the gradient that scale_legend() refers to by the id "peak-scale"; the two names
    // have to stay equal. Offsets run 0, 0.25, 0.5, 0.75 and 1, the same spacing scale_colour()
    // assumes.
    void definitions() {
        xml_.element("defs", {}, [&] {
            xml_.element("linearGradient", {{"id", "peak-scale"}, {"x1", "0"}, {"x2", "1"}, {"y1", "0"}, {"y2", "0"}},
                         [&] {
                             for (std::size_t i = 0; i < scale_stops.size(); ++i) {
                                 const double offset = static_cast<double>(i) / static_cast<double>(scale_stops.size() - 1);
                                 xml_.element("stop", {{"offset", offset}, {"stop-color", view(colour_text(scale_stops[i]))}});
                             }
                         });
        });
    }

    void header() {
        xml_.text_element("text", {{"class", "heading"}, {"x", margin}, {"y", 34.0}}, "Tile memory");
        // The base is widened to 64 bits before the addition, so the sum is not made in a narrower
        // type. The end is exclusive: it is the first address after the window.
        const std::uint64_t window_end = std::uint64_t{profile_.memory_base} + profile_.memory_size;
        text_.clear().decimal(profile_.tiles.size()) << (profile_.tiles.size() == 1 ? " tile" : " tiles")
                                                     << ", window ";
        text_.hex(profile_.memory_base) << " to ";
        text_.hex(window_end) << " (";
        text_.bytes(profile_.memory_size) << " a tile)";
        // Among equal peaks the first in profile order is named.
        const auto fullest = std::ranges::max_element(measures_, [](const auto& a, const auto& b) {
            return a.use.peak_live_bytes < b.use.peak_live_bytes;
        });
        // Without tiles there is no fullest one, and the line ends after the window.
        if (fullest != measures_.end()) {
            text_ << "; fullest: logical tile ";
            text_.decimal(fullest->use.logical_tile) << " with ";
            text_.bytes_of_window(fullest->use.peak_live_bytes, profile_.memory_size) << " live at its peak";
        }
        xml_.text_element("text", {{"class", "subheading"}, {"x", margin}, {"y", 56.0}}, text_);
    }

    void overview() {
        xml_.text_element("text", {{"class", "section"}, {"x", margin}, {"y", overview_top_ + 16}},
                          "Peak live bytes per tile, by physical tile number (hover a tile for its figures)");
        const double grid_top = overview_top_ + section_title_height;
        const double grid_left = margin + row_label_width;
        // `order` maps a cell to a profile position. Cells follow the physical tile number, while
        // measures_ and `chosen` are indexed by profile position, so each lookup below has to go
        // through it. The stable sort keeps tiles with the same physical number in profile order.
        std::vector<std::size_t> order(profile_.tiles.size());
        std::ranges::copy(std::views::iota(std::size_t{0}, order.size()), order.begin());
        std::ranges::stable_sort(order, {}, [&](std::size_t i) { return profile_.tiles[i].physical_tile; });
        if (order.empty()) {
            xml_.text_element("text", {{"class", "label"}, {"x", grid_left}, {"y", grid_top + 14}},
                              "The profile lists no tiles.");
        }
        for (std::size_t row = 0; row < rows_; ++row) {
            // Labels a row with the physical number of its first tile, which need not be a
            // multiple of the column count if numbers are missing. rows_ is rounded up, so even
            // the last row has a first tile and the index stays in range.
            text_.clear().decimal(profile_.tiles[order[row * columns_]].physical_tile);
            xml_.text_element("text",
                              {{"class", "small end"}, {"x", grid_left - 6}, {"y", grid_top + (static_cast<double>(row) + 0.5) * cell_ + 3.5}},
                              text_);
        }
        std::vector<bool> chosen(profile_.tiles.size(), false);
        for (const std::size_t tile : detail_tiles_) {
            chosen[tile] = true;
        }
        xml_.element("g", {{"class", "overview"}}, [&] {
            for (std::size_t k = 0; k < order.size(); ++k) {
                const korv_analysis::TileMemoryUse& use = measures_[order[k]].use;
                // A tile that fills the window exactly is not over it and takes the last colour of
                // the scale.
                const bool over = use.peak_live_bytes > profile_.memory_size;
                // Held in a variable because the attribute list takes a view of it. Tiles over the
                // window leave it blank and use over_colour.
                const Colour fill = over ? Colour{} : scale_colour(share(use.peak_live_bytes));
                // The two flags form a two-bit index, over as 1 and chosen as 2, so a tile with
                // both picks entry 3, "tile over chosen". region_shape() builds its index the same
                // way.
                const std::string_view class_name = tile_classes[(over ? 1U : 0U) + (chosen[order[k]] ? 2U : 0U)];
                // With 64 columns, cell 70 lands in row 1, column 6.
                const std::size_t row = k / columns_;
                const std::size_t column = k % columns_;
                xml_.element("rect",
                             {{"class", class_name},
                              {"x", grid_left + static_cast<double>(column) * cell_},
                              {"y", grid_top + static_cast<double>(row) * cell_},
                              {"width", cell_},
                              {"height", cell_},
                              {"fill", over ? over_colour : view(fill)}},
                             [&] { xml_.text_element("title", {}, tile_text(use)); });
            }
        });
    }

    // An empty window has no meaningful ratio: no bytes count as 0, and any bytes as 2, which is
    // beyond full. Otherwise the result may exceed 1, and scale_colour() clamps it.
    double share(std::uint64_t bytes) const {
        if (profile_.memory_size == 0) {
            return bytes == 0 ? 0.0 : 2.0;
        }
        return static_cast<double>(bytes) / static_cast<double>(profile_.memory_size);
    }

    // Builds the hover text in text_ and returns a view of it, so it has to be written out before
    // another text is begun.
    std::string_view tile_text(const korv_analysis::TileMemoryUse& use) {
        text_.clear() << "logical tile ";
        text_.decimal(use.logical_tile) << ", physical tile ";
        text_.decimal(use.physical_tile) << '\n';
        text_.decimal(use.regions) << (use.regions == 1 ? " region\n" : " regions\n");
        text_ << "peak live: ";
        text_.bytes_of_window(use.peak_live_bytes, profile_.memory_size) << "\ncovered: ";
        text_.bytes_of_window(use.covered_bytes, profile_.memory_size) << "\noutside the window: ";
        text_.bytes(use.outside_bytes);
        if (use.peak_live_bytes > profile_.memory_size) {
            text_ << "\nmore live at its peak than the window holds";
        }
        return text_;
    }

    void scale_legend(double top) {
        const double left = margin + row_label_width;
        const double bar_width = 240;
        const double y = top + 22;
        xml_.element("rect", {{"x", left}, {"y", y}, {"width", bar_width}, {"height", 12.0}, {"fill", "url(#peak-scale)"},
                              {"stroke", "#888888"}, {"stroke-width", 0.5}});
        // The bar is 240 pixels wide, so the labels 0%, 25%, 50%, 75% and 100% are centred 60
        // pixels apart, at the gradient's stops.
        for (int quarter = 0; quarter <= 4; ++quarter) {
            text_.clear().decimal(static_cast<std::uint64_t>(quarter) * 25) << "%";
            xml_.text_element("text",
                              {{"class", "small middle"}, {"x", left + bar_width * quarter / 4}, {"y", y + 26}}, text_);
        }
        xml_.text_element("text", {{"class", "small"}, {"x", left}, {"y", y - 4}},
                          "peak live bytes as a share of the window");
        const double over_left = left + bar_width + 40;
        // The strokes of this sample and the next are given as attributes because the stylesheet's
        // rules for over and chosen apply inside the overview group alone. A change of colour
        // there has to be repeated here.
        xml_.element("rect", {{"x", over_left}, {"y", y}, {"width", 12.0}, {"height", 12.0}, {"fill", over_colour},
                              {"stroke", "#7f0000"}});
        xml_.text_element("text", {{"class", "label"}, {"x", over_left + 18}, {"y", y + 10}}, "more than the window");
        const double chosen_left = over_left + 170;
        xml_.element("rect", {{"x", chosen_left}, {"y", y}, {"width", 12.0}, {"height", 12.0}, {"fill", "#ffffff"},
                              {"stroke", "#111111"}, {"stroke-width", 2.5}});
        xml_.text_element("text", {{"class", "label"}, {"x", chosen_left + 18}, {"y", y + 10}}, "drawn in detail below");
    }

    void category_legend() {
        xml_.text_element("text", {{"class", "section"}, {"x", margin}, {"y", categories_top_ + 16}},
                          "Regions by category: address (top to bottom) against lifetime (left to right)");
        const double top = categories_top_ + section_title_height;
        for (std::size_t i = 0; i < legend_entries_.size(); ++i) {
            const LegendEntry& entry = legend_entries_[i];
            const double y = top + entry.y;
            // Entries are placed in the order collect_categories() measured them: the categories
            // first, then the extra entries.
            if (i < categories_.size()) {
                xml_.element("rect", {{"x", entry.x}, {"y", y}, {"width", legend_swatch}, {"height", legend_swatch},
                                      {"fill", category_colour(categories_[i])}});
                text_.clear() << shortened(categories_[i], legend_text_limit);
                // Uses the same limit as shortened(), so the ellipsis appears exactly when
                // something was cut.
                if (display_length(categories_[i]) > legend_text_limit) {
                    text_ << "\u2026";
                }
                xml_.text_element("text", {{"class", "label"}, {"x", entry.x + legend_swatch + 6}, {"y", y + 10}}, text_);
                continue;
            }
            const std::size_t extra = i - categories_.size();
            if (extra == 0) {
                // The class takes the red dashed outline from the rule that also styles regions
                // outside the window, so the sample and the charts stay alike.
                xml_.element("rect", {{"class", "swatch outside"}, {"x", entry.x}, {"y", y}, {"width", legend_swatch},
                                      {"height", legend_swatch}, {"fill", "#ffffff"}});
            } else if (extra == 1) {
                xml_.element("rect", {{"x", entry.x}, {"y", y}, {"width", legend_swatch}, {"height", legend_swatch},
                                      {"fill", "#bbbbbb"}, {"stroke", "#555555"}, {"stroke-dasharray", "2 2"}});
            } else {
                // A short upright line, with the class of the peak marker in the charts, that
                // reaches two pixels past the swatch height at both ends.
                xml_.element("line", {{"class", "peak"}, {"x1", entry.x + legend_swatch / 2}, {"x2", entry.x + legend_swatch / 2},
                                      {"y1", y - 2}, {"y2", y + legend_swatch + 2}});
            }
            xml_.text_element("text", {{"class", "label"}, {"x", entry.x + legend_swatch + 6}, {"y", y + 10}},
                              extra_legend_entries[extra]);
        }
    }

    // Draws one tile below `top`: two heading lines, the plot, its ticks, the regions and the peak
    // marker. `tile_index` is a position in the profile, not a tile number, and picks the matching
    // measure too. Both axes are built once here and passed on, so that ticks, rectangles and
    // marker use the same mapping.
    void chart(std::size_t tile_index, double top) {
        const TileMemory& tile = profile_.tiles[tile_index];
        const korv_analysis::TileMeasure& measure = measures_[tile_index];
        const double plot_top = top + chart_heading_height;
        const LifetimeAxis lifetime = lifetime_axis(tile);
        const AddressAxis address{.base = profile_.memory_base, .size = profile_.memory_size, .top = plot_top};
        text_.clear() << "detail-tile-";
        text_.decimal(tile.logical_tile);
        xml_.element("g", {{"class", "detail"}, {"id", text_}}, [&] {
            text_.clear() << "Logical tile ";
            text_.decimal(tile.logical_tile) << ", physical tile ";
            text_.decimal(tile.physical_tile);
            xml_.text_element("text", {{"class", "section"}, {"x", margin}, {"y", top + 14}}, text_);
            text_.clear() << "peak ";
            text_.bytes_of_window(measure.use.peak_live_bytes, profile_.memory_size) << " live";
            // A peak of zero bytes has no moment worth naming, so the moment is left out here and
            // the marker line below.
            if (measure.use.peak_live_bytes != 0) {
                text_ << " from moment ";
                text_.decimal(measure.peak_from);
            }
            text_ << "; ";
            text_.decimal(measure.use.regions) << (measure.use.regions == 1 ? " region, " : " regions, ");
            text_.bytes(measure.use.covered_bytes) << " covered, ";
            text_.bytes(measure.use.outside_bytes) << " outside the window";
            xml_.text_element("text", {{"class", "subheading"}, {"x", margin}, {"y", top + 31}}, text_);

            xml_.element("rect", {{"class", "plot"}, {"x", plot_left}, {"y", plot_top}, {"width", plot_width},
                                  {"height", plot_height}});
            // The ticks come before the regions so that the grid lines lie beneath the rectangles;
            // the peak line comes after them and stays visible on top.
            address_ticks(address);
            lifetime_ticks(lifetime, plot_top + plot_height, tile);
            xml_.element("g", {{"class", "regions"}}, [&] {
                for (const MemoryRegion& region : tile.regions) {
                    region_shape(region, lifetime, address);
                }
            });
            if (measure.use.peak_live_bytes != 0) {
                const double x = lifetime.x(measure.peak_from);
                xml_.element("line", {{"class", "peak"}, {"x1", x}, {"x2", x}, {"y1", plot_top - 4},
                                      {"y2", plot_top + plot_height}});
                xml_.text_element("text", {{"class", "peak-label"}, {"x", x + 3}, {"y", plot_top - 4}}, "peak");
            }
        });
    }

    // Labels the window's two ends and its quarters. Base 0x10000 and size 0x8000 give 0x10000,
    // 0x12000, 0x14000, 0x16000 and 0x18000. The ends get no grid line because the plot's border
    // is there. An empty window gets a single label and a note.
    void address_ticks(const AddressAxis& address) {
        const std::uint64_t steps = address.size == 0 ? 0 : 4;
        for (std::uint64_t k = 0; k <= steps; ++k) {
            // Multiplying before dividing spreads the rounding when the size is not a multiple of
            // four: a size of 10 gives offsets 0, 2, 5, 7 and 10, ending exactly at the window's
            // end.
            const std::uint64_t value = address.base + address.size * k / 4;
            const double y = address.y(value);
            if (k != 0 && k != steps) {
                xml_.element("line", {{"class", "grid"}, {"x1", plot_left}, {"x2", plot_left + plot_width}, {"y1", y}, {"y2", y}});
            }
            text_.clear().hex(value);
            xml_.text_element("text", {{"class", "small end"}, {"x", plot_left - 6}, {"y", y + 3.5}}, text_);
        }
        if (address.size == 0) {
            xml_.text_element("text", {{"class", "small"}, {"x", plot_left + 6}, {"y", address.top + 14}},
                              "the window is empty: every region lies outside it");
        }
    }

    void lifetime_ticks(const LifetimeAxis& lifetime, double axis_y, const TileMemory& tile) {
        const std::size_t span = lifetime.last - lifetime.first;
        // A span shorter than four gets one step per moment, so no label repeats. The axis spans
        // at least one moment, so `steps` is not zero in the division below.
        const std::size_t steps = std::min<std::size_t>(span, 4);
        for (std::size_t k = 0; k <= steps; ++k) {
            __extension__ using Wide = unsigned __int128;
            // The product can pass 64 bits when a lifetime is very long, so it is made in 128; the
            // quotient is at most `span`, and the cast loses nothing. From 10 to 20 the labels are
            // 10, 12, 15, 17 and 20. Each is placed by its rounded value, so it stands where that
            // moment really lies.
            const auto value = static_cast<std::size_t>(lifetime.first + Wide{span} * k / steps);
            const double x = lifetime.x(value);
            text_.clear().decimal(value);
            xml_.text_element("text", {{"class", "small middle"}, {"x", x}, {"y", axis_y + 14}}, text_);
        }
        const bool reaches_end =
            std::ranges::any_of(tile.regions, [](const MemoryRegion& r) { return r.live_until == live_to_the_end; });
        xml_.text_element("text", {{"class", "small end"}, {"x", plot_left + plot_width}, {"y", axis_y + 30}},
                          reaches_end ? "lifetime (regions live to the end run to the right edge)" : "lifetime");
    }

    // Maps a region to a rectangle: its address range gives top and height, its lifetime gives
    // left and width. With a window of 0x1000 bytes at 0x1000, a region of 0x400 bytes at 0x1800
    // starts 120 pixels down and is 60 high.
    void region_shape(const MemoryRegion& region, const LifetimeAxis& lifetime, const AddressAxis& address) {
        const std::uint64_t begin = region.address;
        const std::uint64_t end = begin + region.size;
        // Lifetimes are half-open, so an end equal to the start means no moment at all.
        const bool live = region.live_from < region.live_until;
        // Both ends are exclusive, so a region that stops exactly at the window's end is inside.
        const bool outside = begin < address.base || end > address.base + address.size;
        // At least a pixel each way, kept inside the plot.
        double y = address.y(begin);
        const double height = std::max(address.y(end) - y, 1.0);
        // Raising a thin shape to one pixel could push it past the bottom edge, so it moves up by
        // as much as needed. A region wholly above the window's addresses in value becomes a
        // one-pixel line along the bottom.
        y = std::min(y, address.top + plot_height - height);
        const double x = lifetime.x(region.live_from);
        // An unbounded lifetime has no moment to map, so it runs to the plot's right edge.
        const double right = region.live_until == live_to_the_end ? plot_left + plot_width : lifetime.x(region.live_until);
        // A region that is not live has no extent in time and gets a two-pixel mark at its start.
        // The smaller of the two x positions below shifts a widened shape left where it would
        // cross the right edge.
        const double width = live ? std::max(right - x, 1.0) : 2.0;
        const std::string_view class_name = region_classes[(outside ? 1U : 0U) + (live ? 0U : 2U)];
        xml_.element("rect",
                     {{"class", class_name},
                      {"x", std::min(x, plot_left + plot_width - width)},
                      {"y", y},
                      {"width", width},
                      {"height", height},
                      {"fill", category_colour(region.category)}},
                     [&] { xml_.text_element("title", {}, region_text(region, address)); });
    }

    // Builds the hover text in text_, like tile_text(), with the same limit on how long the view
    // lasts. The figures are the region's own, not those cut to the window for drawing.
    std::string_view region_text(const MemoryRegion& region, const AddressAxis& address) {
        const std::uint64_t end = std::uint64_t{region.address} + region.size;
        text_.clear() << region.name << "\ncategory: " << region.category << "\naddress ";
        text_.hex(region.address) << " to ";
        text_.hex(end) << ", ";
        text_.bytes(region.size) << "\n";
        if (region.tensor) {
            text_ << "tensor ";
            text_.decimal(*region.tensor);
        } else {
            text_ << "no tensor";
        }
        text_ << "\nlive ";
        // The second test sends a region whose start is also the largest moment to the other
        // branch, where it is reported as never live instead of running to the end.
        if (region.live_until == live_to_the_end && region.live_from < region.live_until) {
            text_ << "from ";
            text_.decimal(region.live_from) << " to the end";
        } else {
            text_ << '[';
            text_.decimal(region.live_from) << ", ";
            text_.decimal(region.live_until) << ')';
            if (region.live_until <= region.live_from) {
                text_ << ": never live";
            }
        }
        const std::uint64_t inside_begin = std::max<std::uint64_t>(region.address, address.base);
        const std::uint64_t inside_end = std::min(end, address.base + address.size);
        // The overlap of region and window, tested first because the unsigned subtraction would
        // wrap if they do not meet. For a window from 0x1000 to 0x2000 and a region from 0x1c00 to
        // 0x2400, 0x400 bytes are inside and the text reports 1024 bytes outside.
        const std::uint64_t inside = inside_begin < inside_end ? inside_end - inside_begin : 0;
        if (inside != region.size) {
            text_ << '\n';
            text_.bytes(region.size - inside) << " outside the window";
        }
        return text_;
    }

    const MemoryProfile& profile_;
    // One measure per tile, in the order of profile_.tiles.
    std::span<const korv_analysis::TileMeasure> measures_;
    // Positions in profile_.tiles, in the order the charts are drawn.
    std::span<const std::size_t> detail_tiles_;
    XmlWriter xml_;
    // Scratch space shared by nearly all drawing methods; each clears it before building a new
    // text.
    Text text_;
    Text view_box_size_;
    std::size_t columns_ = 1;
    std::size_t rows_ = 0;
    double cell_ = max_cell;
    std::vector<std::string_view> categories_;  // of the detail tiles' regions, sorted, each once
    std::vector<LegendEntry> legend_entries_;   // categories, then the extra entries
    std::size_t legend_rows_ = 0;
    // This and the next two are page positions that write() sets before it calls the methods that
    // read them.
    double overview_top_ = 0;
    double categories_top_ = 0;
    double charts_top_ = 0;
};

// Profile positions of the `default_detail_tiles` tiles with the highest peak,
// ties to the lower logical tile, fullest first.
std::vector<std::size_t> fullest_tiles(std::span<const korv_analysis::TileMeasure> measures) {
    std::vector<std::size_t> order(measures.size());
    std::ranges::copy(std::views::iota(std::size_t{0}, order.size()), order.begin());
    // The smaller of the two counts keeps the middle iterator within the range when there are
    // fewer tiles than charts wanted.
    const auto count = static_cast<std::ptrdiff_t>(std::min(default_detail_tiles, order.size()));
    std::ranges::partial_sort(order, order.begin() + count, [&](std::size_t a, std::size_t b) {
        const korv_analysis::TileMemoryUse& x = measures[a].use;
        const korv_analysis::TileMemoryUse& y = measures[b].use;
        if (x.peak_live_bytes != y.peak_live_bytes) {
            return x.peak_live_bytes > y.peak_live_bytes;
        }
        // The position decides last, so no two entries compare equal and the result does not
        // depend on how partial_sort, which is not stable, moves them. Peaks 100, 300, 300 on
        // logical tiles 0, 5, 2 give the positions 2, 1, 0.
        return x.logical_tile != y.logical_tile ? x.logical_tile < y.logical_tile : a < b;
    });
    order.erase(order.begin() + count, order.end());
    return order;
}

// Profile positions of the `named` logical tiles, each once, in the order
// named; the first entry of a logical tile the profile lists twice.
Result<std::vector<std::size_t>> named_tiles(const MemoryProfile& profile, std::span<const std::uint16_t> named) {
    constexpr std::size_t absent = std::numeric_limits<std::size_t>::max();
    // One slot for each possible 16-bit tile number, 65536 in all, so a named tile can be looked
    // up without a range check.
    std::vector<std::size_t> position(std::size_t{std::numeric_limits<std::uint16_t>::max()} + 1, absent);
    // Runs from the back so that the first entry of a repeated logical tile is written last and
    // stays.
    for (std::size_t i = profile.tiles.size(); i-- > 0;) {
        position[profile.tiles[i].logical_tile] = i;
    }
    std::vector<std::size_t> chosen;
    std::vector<bool> taken(profile.tiles.size(), false);
    for (const std::uint16_t logical : named) {
        const std::size_t i = position[logical];
        // One unknown tile fails the whole request, rather than drawing the others without it.
        if (i == absent) {
            return std::unexpected(Error("logical tile " + std::to_string(logical) + " is not in the memory profile"));
        }
        // Naming tiles 5, 2, 5 gives two charts, tile 5 and then tile 2.
        if (!taken[i]) {
            taken[i] = true;
            chosen.push_back(i);
        }
    }
    return chosen;
}

}  // namespace

// Measures every tile, chooses the ones to chart and draws the picture. An empty list in the
// options asks for the fullest tiles, not for a map without charts, so charts are missing just
// when the profile has no tiles. An unknown tile is reported before the drawing starts.
Result<void> write_memory_map_svg(const MemoryProfile& profile, std::ostream& out, const MemoryMapOptions& options) {
    std::vector<korv_analysis::TileMeasure> measures;
    measures.reserve(profile.tiles.size());
    korv_analysis::TileMeasurer measure(profile.memory_base, profile.memory_size);
    for (const TileMemory& tile : profile.tiles) {
        // Appended in profile order, which the picture and fullest_tiles() rely on when they use
        // one index for both tile and measure.
        measures.push_back(measure(tile));
    }
    const auto detail_tiles =
        options.detail_tiles.empty() ? Result<std::vector<std::size_t>>(fullest_tiles(measures)) : named_tiles(profile, options.detail_tiles);
    if (!detail_tiles) {
        return std::unexpected(detail_tiles.error());
    }
    // The picture lives for this one write() and borrows the measures and positions, which stay in
    // scope until the call returns.
    return detail::write_checked(out, "memory map output failed",
                                 [&] { MemoryMapPicture(profile, measures, *detail_tiles, out).write(); });
}

}  // namespace korv_view
