// The plain-text reports of a MemorySummary and a MemoryComparison.

#include <korv_view/memory_summary_text.hpp>

#include "report_text.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korv_view {
namespace {

using korv_analysis::CategoryMemory;
using korv_analysis::FullestPeak;
using korv_analysis::LivenessPoint;
using korv_analysis::MemoryComparison;
using korv_analysis::MemorySummary;
using korv_analysis::NameMemory;
using korv_analysis::NamePeakChange;
using korv_analysis::PeakRegion;
using korv_analysis::TileMemorySummary;
using korv_analysis::TilePeakChange;

using detail::Align;
using detail::change_share_text;
using detail::change_text;
using detail::decimal;
using detail::magnitude;
using detail::share_text;
using detail::TextTable;
using detail::top_indices;
using detail::Wide;
using detail::write_table;
using detail::write_title;

std::string hex(std::uint64_t value) {
    // Sixteen hex digits hold the largest 64-bit value, so to_chars cannot run out of room. It
    // writes no terminator, which is why the string is built from the end pointer.
    char digits[16];
    auto* const end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    return "0x" + std::string(digits, end);
}

std::string tile_text(std::uint16_t logical, std::uint16_t physical) {
    return "logical " + std::to_string(logical) + ", physical " + std::to_string(physical);
}

// The parts on one line, each after its separator, or from the part that
// would pass the line width on a line of its own (the separator's trailing
// space dropped); the first part has no separator.
void write_parts(std::string& out, std::initializer_list<std::pair<std::string_view, std::string>> parts) {
    // Holds the line being filled; it reaches out only when the next part does not fit or the
    // parts run out.
    std::string line;
    for (const auto& [separator, part] : parts) {
        // The empty check lets a part wider than the whole line stand on its own line instead of
        // leaving a blank one before it. Width is measured by text_width and not by bytes.
        if (!line.empty() && detail::text_width(line) + separator.size() + detail::text_width(part) > detail::line_width) {
            // The separator stays at the end of the line it closes: "; " leaves ";". For an empty
            // or all-space separator find_last_not_of gives npos, npos + 1 wraps to 0, and nothing
            // is added.
            out.append(line).append(separator.substr(0, separator.find_last_not_of(' ') + 1)).append("\n");
            line = part;
        } else {
            line.append(line.empty() ? std::string_view() : separator).append(part);
        }
    }
    out.append(line).append("\n");
}

// Tiles can peak at different moments, so this sum may be more than the board ever holds at once.
// It is the base for the shares in write_texts. With peaks of 4096 at moment 2 and 1024 at moment
// 7 it gives 5120.
Wide peaks_summed(const MemorySummary& summary) {
    Wide total = 0;
    for (const TileMemorySummary& tile : summary.tiles) {
        total += tile.peak_live_bytes;
    }
    return total;
}

// Appends the opening lines: size of the profile, window, fullest tile and how many tiles do not
// fit. One pass over the tiles gathers the totals first, since the lines mix them with figures of
// the fullest tile.
void write_headline(std::string& out, const MemorySummary& summary) {
    Wide regions = 0;
    Wide outside = 0;
    std::size_t over = 0;
    std::size_t outside_tiles = 0;
    for (const TileMemorySummary& tile : summary.tiles) {
        regions += tile.regions;
        outside += tile.outside_bytes;
        // Strictly greater: a tile whose peak equals the window fits, in line with the headroom of
        // 0 bytes printed for it below.
        over += tile.peak_live_bytes > summary.memory_size ? 1 : 0;
        outside_tiles += tile.outside_bytes != 0 ? 1 : 0;
    }
    // The base is widened before the addition, so a window that ends past 32 bits prints its true
    // end: 0xfffff000 plus 0x1000 gives 0x100000000.
    const std::uint64_t window_end = std::uint64_t{summary.memory_base} + summary.memory_size;
    write_parts(out, {{"", "Memory of " + std::to_string(summary.tiles.size()) + " tiles, " + decimal(regions) +
                               " regions"},
                      {"; ", "window " + hex(summary.memory_base) + " to " + hex(window_end) + ", " +
                                 std::to_string(summary.memory_size) + " bytes a tile"}});
    // fullest is an index into tiles and is empty when there are none. The remaining lines all
    // speak of tiles or moments, so they are left out too.
    if (!summary.fullest) {
        out += "fullest tile: none, the memory profile has no tiles\n";
        return;
    }
    const TileMemorySummary& fullest = summary.tiles.at(*summary.fullest);
    write_parts(out, {{"", "fullest tile: " + tile_text(fullest.logical_tile, fullest.physical_tile)},
                      {", ", "peak " + std::to_string(fullest.peak_live_bytes) + " live bytes (" +
                                 share_text(fullest.peak_live_bytes, summary.memory_size) + " of the window)"}});
    out += "at moment " + std::to_string(fullest.peak_moment) + "; ";
    // The branch keeps the unsigned subtraction from wrapping. With a window of 4096 bytes a peak
    // of 1024 leaves headroom 3072, and a peak of 6144 is over by 2048.
    if (fullest.peak_live_bytes <= summary.memory_size) {
        out += "headroom " + std::to_string(summary.memory_size - fullest.peak_live_bytes) + " bytes\n";
    } else {
        out += "over the window by " + std::to_string(fullest.peak_live_bytes - summary.memory_size) + " bytes\n";
    }
    if (over == 0) {
        out += "tiles over the window: none, every tile's peak fits\n";
    } else {
        out += "tiles over the window: " + std::to_string(over) + " of " + std::to_string(summary.tiles.size()) +
               ", their peak live bytes above " + std::to_string(summary.memory_size) + "\n";
    }
    // Counted from outside_bytes and not from the peaks, so this line can appear even when no tile
    // is over the window. It is left out when there is nothing to tell.
    if (outside_tiles != 0) {
        out += "outside the window: " + decimal(outside) + " bytes of regions, on " + std::to_string(outside_tiles) +
               " of " + std::to_string(summary.tiles.size()) + " tiles\n";
    }
    write_parts(out, {{"", "moments: the compiler's numbering of lifetimes"},
                      {"; ", "a region is live from its first moment up to, not including, its last"}});
}

void write_fullest_tiles(std::string& out, const MemorySummary& summary, std::size_t top) {
    // The result holds indices into summary.tiles, best first, so the summary itself is neither
    // copied nor reordered.
    const std::vector<std::size_t> shown =
        top_indices(summary.tiles, top, [](const TileMemorySummary& a, const TileMemorySummary& b) {
            // Equal peaks fall to the lower logical number, which keeps the rows the same from run
            // to run: tiles 4 and 0 with 1024 bytes each are listed as 0, 4.
            if (a.peak_live_bytes != b.peak_live_bytes) {
                return a.peak_live_bytes > b.peak_live_bytes;
            }
            return a.logical_tile < b.logical_tile;
        });
    // Five columns of the widest figures fit the line; a tile's always-live
    // bytes, regions and bytes outside the window are in the JSON.
    TextTable table({{"logical", Align::Right},
                     {"physical", Align::Right},
                     {"peak live bytes", Align::Right},
                     {"% of the window", Align::Right},
                     {"peak moment", Align::Right}});
    for (const std::size_t index : shown) {
        const TileMemorySummary& tile = summary.tiles[index];
        table.add_row({std::to_string(tile.logical_tile), std::to_string(tile.physical_tile),
                       std::to_string(tile.peak_live_bytes), share_text(tile.peak_live_bytes, summary.memory_size),
                       std::to_string(tile.peak_moment)});
    }
    write_title(out, "Fullest tiles by peak live bytes, by their logical and physical numbers", shown.size(),
                summary.tiles.size());
    write_table(out, table);
    // The explanation of the column is of use only under rows; with no tiles, or a top of 0, it is
    // dropped.
    if (!shown.empty()) {
        out += "peak live bytes: the most bytes live at one moment on the tile, aliasing regions each counted\n";
    }
}

// An empty live_until means the region has no end: "2 to 6" against "2 to the end".
std::string lifetime_text(const PeakRegion& region) {
    return std::to_string(region.live_from) + " to " +
           (region.live_until ? std::to_string(*region.live_until) : std::string("the end"));
}

void write_peak_regions(std::string& out, const MemorySummary& summary, std::size_t top) {
    // The peak is optional in the summary; without one the whole section is missing, title
    // included.
    if (!summary.peak) {
        return;
    }
    const korv_analysis::TilePeak& peak = *summary.peak;
    // The peak may belong to a tile the user asked for, so both of its numbers are compared with
    // those of the fullest tile to pick the title.
    const bool fullest = summary.fullest && summary.tiles.at(*summary.fullest).logical_tile == peak.logical_tile &&
                         summary.tiles.at(*summary.fullest).physical_tile == peak.physical_tile;
    // The summary lists the regions largest first.
    const std::size_t shown = std::min(top, peak.regions.size());
    // Rows follow the order of peak.regions, and top merely cuts the list. No sorting is done
    // here, so "largest first" in the title holds only as long as the summary keeps that order.
    TextTable table({{"name", Align::Left},
                     {"category", Align::Left},
                     {"bytes", Align::Right},
                     {"% of the peak", Align::Right},
                     {"address", Align::Right},
                     {"live, moments", Align::Left}});
    for (std::size_t index = 0; index < shown; ++index) {
        const PeakRegion& region = peak.regions[index];
        // Names and categories come from the profile, so they pass through terminal_text before
        // they reach the table. The share is of this tile's peak and not of the window: 1024 bytes
        // of a 4096-byte peak is a quarter, whatever the window.
        table.add_row({detail::terminal_text(region.name), detail::terminal_text(region.category),
                       std::to_string(region.size), share_text(region.size, peak.peak_live_bytes), hex(region.address),
                       lifetime_text(region)});
    }
    write_title(out, fullest ? "Live at the fullest tile's peak, largest first"
                             : "Live at the peak of the tile asked for, largest first",
                shown, peak.regions.size());
    write_table(out, table, 0, 1);
    write_parts(out, {{"", "the peak: logical tile " + std::to_string(peak.logical_tile) + ", physical " +
                               std::to_string(peak.physical_tile)},
                      {", ", "moment " + std::to_string(peak.peak_moment) + ", " +
                                 std::to_string(peak.peak_live_bytes) + " live bytes"}});
    // A tile can have a peak record with no regions, for example when its regions have no bytes;
    // the line then explains the empty table.
    if (peak.regions.empty()) {
        out += "no region is live at the tile's peak: it holds none of nonzero size that is ever live\n";
    } else {
        out += "live, moments: from the first up to, not including, the second\n";
    }
}

void write_liveness(std::string& out, const MemorySummary& summary, std::size_t top) {
    // Chosen by height, with the earlier moment first among equals, so the front of this list is
    // the highest point.
    const std::vector<std::size_t> highest =
        top_indices(summary.liveness, top, [](const LivenessPoint& a, const LivenessPoint& b) {
            return a.live_bytes != b.live_bytes ? a.live_bytes > b.live_bytes : a.moment < b.moment;
        });
    // Sorted as a copy, because the original's front is still needed to place the star. With live
    // bytes 30, 10, 40 and a top of 2, highest is {2, 0}, shown becomes {0, 2} and the star goes
    // to index 2.
    std::vector<std::size_t> shown = highest;
    // Sorts indices and not moments, so it gives moment order only because the summary's liveness
    // points are in that order themselves.
    std::ranges::sort(shown);  // in moment order, the board's curve around its highest
    // Five columns of the widest figures fit the line.
    TextTable table({{"moment", Align::Right},
                     {"board's live bytes", Align::Right},
                     {"fullest tile", Align::Right},
                     {"its live bytes", Align::Right},
                     {"% of the window", Align::Right}});
    for (const std::size_t index : shown) {
        const LivenessPoint& point = summary.liveness[index];
        // The star is part of the moment's cell. Just one row gets it, even when several moments
        // share the highest value: the earliest of them.
        table.add_row({std::to_string(point.moment) + (!highest.empty() && index == highest.front() ? " *" : ""),
                       std::to_string(point.live_bytes), std::to_string(point.fullest_logical_tile),
                       std::to_string(point.fullest_bytes),
                       share_text(point.fullest_bytes, summary.memory_size)});
    }
    write_title(out, "The board's live bytes at its highest moments, in moment order", shown.size(),
                summary.liveness.size());
    write_table(out, table);
    if (!shown.empty()) {
        out += "board's live bytes: summed over tiles; fullest tile: the logical tile with the most; * the highest\n";
        out += "the moments listed are liveness points: where a region of nonzero size begins or ends\n";
    }
}

// One body serves both lists, categories and names; names get an extra column for the tiles they
// appear on. The title has to fit the list passed in, as nothing here checks that the two agree.
template <class Entry>
void write_texts(std::string& out, const MemorySummary& summary, const std::vector<Entry>& entries,
                 std::string_view title, std::size_t top) {
    constexpr bool names = std::is_same_v<Entry, NameMemory>;
    // Summed over all tiles and not over the rows shown, so the shares of a shortened list need
    // not add up to 100%.
    const Wide peaks = peaks_summed(summary);
    // The summary lists them by bytes at the peaks.
    const std::size_t shown = std::min(top, entries.size());
    // The headers are built step by step in the same order as the cells below: six columns for
    // names, five for categories. A column added here needs its cell in the same place there.
    std::vector<detail::TextColumn> columns{{names ? "name" : "category", Align::Left}};
    if constexpr (names) {
        columns.push_back({"tiles", Align::Right});
    }
    for (const std::string_view header : {"regions", "bytes", "at the peaks", "% of the peaks"}) {
        columns.push_back({std::string(header), Align::Right});
    }
    TextTable table(std::move(columns));
    for (std::size_t index = 0; index < shown; ++index) {
        const Entry& entry = entries[index];
        std::vector<std::string> cells;
        // if constexpr and not a plain if, because the branch not taken would otherwise have to
        // compile for an Entry that may lack those members.
        if constexpr (names) {
            cells = {detail::terminal_text(entry.name), std::to_string(entry.tiles)};
        } else {
            cells = {detail::terminal_text(entry.category)};
        }
        cells.push_back(std::to_string(entry.regions));
        cells.push_back(std::to_string(entry.bytes));
        cells.push_back(std::to_string(entry.peak_bytes));
        cells.push_back(share_text(entry.peak_bytes, peaks));
        table.add_row(std::move(cells));
    }
    write_title(out, title, shown, entries.size());
    write_table(out, table, 0);
    if (shown != 0) {
        out += "bytes: every region's size, summed over tiles; at the peaks: those live at their tile's peak moment\n";
        // States the base in bytes, so a reader can turn a share back into a figure.
        out += "% of the peaks: of every tile's peak live bytes summed, " + decimal(peaks) + " bytes\n";
    }
}

// Reports what stays allocated for the whole run: for the fullest tile, for the tile asked for
// when that is another one, and as a total for the board.
void write_always_live(std::string& out, const MemorySummary& summary) {
    out += "\nAlways live: the regions live from the board's first moment to the end\n";
    // Gives two shares of the same bytes. With 1024 always live, a window of 4096 and a peak of
    // 2048, that is a quarter of the window and half of the peak.
    const auto line = [&](std::string_view what, const TileMemorySummary& tile) {
        write_parts(out, {{"", std::string(what) + " (" + tile_text(tile.logical_tile, tile.physical_tile) +
                                   "): " + std::to_string(tile.always_live_bytes) + " bytes"},
                          {", ", share_text(tile.always_live_bytes, summary.memory_size) + " of the window, " +
                                     share_text(tile.always_live_bytes, tile.peak_live_bytes) + " of its peak"}});
    };
    if (summary.fullest) {
        line("on the fullest tile", summary.tiles.at(*summary.fullest));
    }
    if (summary.peak) {
        const korv_analysis::TilePeak& peak = *summary.peak;
        // The peak carries tile numbers and no index, so the tile is looked up by its physical
        // number.
        const auto asked = std::ranges::find_if(summary.tiles, [&](const TileMemorySummary& tile) {
            return tile.physical_tile == peak.physical_tile;
        });
        // The end test has to come first, as the position means nothing without a match. Comparing
        // the position with fullest keeps the same tile from being printed twice; a tile that is
        // not found is passed over silently.
        if (asked != summary.tiles.end() && summary.fullest &&
            asked - summary.tiles.begin() != static_cast<std::ptrdiff_t>(*summary.fullest)) {
            line("on the tile asked for", *asked);
        }
    }
    out += "summed over " + std::to_string(summary.tiles.size()) +
           " tiles: " + std::to_string(summary.always_live_bytes) + " bytes\n";
}

// One side of the comparison on one line. The tile numbers are optional and missing for a profile
// without tiles; both are tested because both are read below.
std::string side_text(const FullestPeak& side) {
    if (!side.logical_tile || !side.physical_tile) {
        return "no tiles";
    }
    return tile_text(*side.logical_tile, *side.physical_tile) + ": " + std::to_string(side.peak_live_bytes) +
           " bytes, " + share_text(side.peak_live_bytes, side.memory_size) + " of " +
           std::to_string(side.memory_size);
}

void write_fullest_change(std::string& out, const MemoryComparison& comparison) {
    out += "\nMemory: the fullest tile's peak live bytes\n";
    out += "before  " + side_text(comparison.before) + "\n";
    out += "after   " + side_text(comparison.after) + "\n";
    // Change and share are both relative to the run before: from 4096 to 5120 bytes the difference
    // is 1024, a quarter of before.
    out += "change  " + change_text(comparison.before.peak_live_bytes, comparison.after.peak_live_bytes) +
           " bytes, " + change_share_text(comparison.before.peak_live_bytes, comparison.after.peak_live_bytes) +
           " of before\n";
    // With different windows equal shares can hide a change: 2048 of 4096 and 4096 of 8192 are
    // both half, though the bytes doubled.
    if (comparison.before.memory_size != comparison.after.memory_size) {
        out += "warning: the windows differ; bytes are compared as bytes, shares each of its own window\n";
    }
}

// "\n<title> (top 3 of the 5 of 1472 tiles that changed)\n", or the line
// that none did.
void write_changes_title(std::string& out, std::string_view title, std::size_t shown, std::size_t changed,
                         std::size_t all, std::string_view what) {
    out.append("\n");
    // The count of all entries is still given here, so "none changed" can be told from "nothing to
    // compare".
    if (changed == 0) {
        out.append(title).append(": none changed, of the ").append(std::to_string(all)).append(" ");
        out.append(what).append(" of either run\n");
        return;
    }
    out.append(title).append(" (top ").append(std::to_string(shown)).append(" of the ");
    out.append(std::to_string(changed)).append(" of ").append(std::to_string(all)).append(" ").append(what);
    out.append(" that changed)\n");
}

void write_tile_changes(std::string& out, const MemoryComparison& comparison, std::size_t top) {
    // Unchanged tiles are dropped before ranking, so they cannot fill up the top rows and the
    // title can count the changed ones.
    std::vector<TilePeakChange> changed;
    for (const TilePeakChange& tile : comparison.tiles) {
        if (tile.before_peak != tile.after_peak) {
            changed.push_back(tile);
        }
    }
    const std::vector<std::size_t> shown =
        top_indices(changed, top, [](const TilePeakChange& a, const TilePeakChange& b) {
            // Ranked by the size of the change in either direction: a drop from 4096 to 1024
            // (3072) comes before a rise from 1024 to 2048 (1024). Equal sizes fall to the lower
            // logical tile.
            const std::uint64_t change_a = magnitude(a.before_peak, a.after_peak);
            const std::uint64_t change_b = magnitude(b.before_peak, b.after_peak);
            return change_a != change_b ? change_a > change_b : a.logical_tile < b.logical_tile;
        });
    TextTable table({{"logical tile", Align::Right},
                     {"physical tile", Align::Right},
                     {"peak before", Align::Right},
                     {"peak after", Align::Right},
                     {"change", Align::Right},
                     {"% of before", Align::Right}});
    for (const std::size_t index : shown) {
        // The indices refer to the filtered list; using them on comparison.tiles would pick other
        // tiles.
        const TilePeakChange& tile = changed[index];
        table.add_row({std::to_string(tile.logical_tile), std::to_string(tile.physical_tile),
                       std::to_string(tile.before_peak), std::to_string(tile.after_peak),
                       change_text(tile.before_peak, tile.after_peak),
                       change_share_text(tile.before_peak, tile.after_peak)});
    }
    write_changes_title(out, "Tiles by change of peak live bytes", shown.size(), changed.size(),
                        comparison.tiles.size(), "tiles");
    write_table(out, table);
}

// Works like write_tile_changes, but on bytes summed per name, with no tile numbers in the rows.
void write_name_changes(std::string& out, const MemoryComparison& comparison, std::size_t top) {
    std::vector<NamePeakChange> changed;
    for (const NamePeakChange& name : comparison.names) {
        if (name.before_peak_bytes != name.after_peak_bytes) {
            changed.push_back(name);
        }
    }
    const std::vector<std::size_t> shown =
        top_indices(changed, top, [](const NamePeakChange& a, const NamePeakChange& b) {
            const std::uint64_t change_a = magnitude(a.before_peak_bytes, a.after_peak_bytes);
            const std::uint64_t change_b = magnitude(b.before_peak_bytes, b.after_peak_bytes);
            // Equal changes are ordered by name, so the listing does not depend on the order in
            // which the comparison holds the names.
            return change_a != change_b ? change_a > change_b : a.name < b.name;
        });
    TextTable table({{"name", Align::Left},
                     {"at the peaks before", Align::Right},
                     {"after", Align::Right},
                     {"change", Align::Right},
                     {"% of before", Align::Right}});
    for (const std::size_t index : shown) {
        const NamePeakChange& name = changed[index];
        table.add_row({detail::terminal_text(name.name), std::to_string(name.before_peak_bytes),
                       std::to_string(name.after_peak_bytes),
                       change_text(name.before_peak_bytes, name.after_peak_bytes),
                       change_share_text(name.before_peak_bytes, name.after_peak_bytes)});
    }
    write_changes_title(out, "Names by change of bytes at the peaks", shown.size(), changed.size(),
                        comparison.names.size(), "names");
    write_table(out, table, 0);
    // A name's bytes are taken at the peak moment of each tile that holds it, so they can come
    // from different moments; the line explains that under a table with rows.
    if (!shown.empty()) {
        out += "at the peaks: the name's bytes live at their own tile's peak moment, summed over tiles\n";
    }
}

}  // namespace

// Collects the whole report in one string and touches the stream once, at the end, so a failing
// stream is reported from a single place. The top applies to each table separately, and the
// headline and the always-live section ignore it.
korv_runtime::Result<void> write_memory_summary(const MemorySummary& summary, std::ostream& out, std::size_t top) {
    std::string text;
    write_headline(text, summary);
    write_fullest_tiles(text, summary, top);
    write_peak_regions(text, summary, top);
    write_liveness(text, summary, top);
    // Categories and names go through the same template; the entry type decides which columns
    // appear.
    write_texts(text, summary, summary.categories, "Categories by bytes at the peaks", top);
    write_texts(text, summary, summary.names, "Names by bytes at the peaks", top);
    write_always_live(text, summary);
    return detail::write_report(out, text, "memory output failed");
}

// Built like the summary report, in one string with one write. The fullest tile's change comes
// first and is shown whatever the top; the two tables after it list changed entries only.
korv_runtime::Result<void> write_memory_comparison(const MemoryComparison& comparison, std::ostream& out,
                                                   std::size_t top) {
    std::string text;
    write_fullest_change(text, comparison);
    write_tile_changes(text, comparison, top);
    write_name_changes(text, comparison, top);
    return detail::write_report(out, text, "comparison output failed");
}

}  // namespace korv_view
