/*
 * Draws the report's grids as palette-indexed images, one byte per pixel, stored row by row from
 * the top. The maps take their cells from the matrices, while the board and the tile columns take
 * figures from the summary's tiles through an order worked out beforehand. Those orders hold
 * positions in the tile list, not physical tile numbers. Each picture turns its figures into
 * shares of a largest value, or of a phase's imbalance, before it picks a colour.
 */
#include "report_pictures.hpp"

#include "report_colours.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <ranges>

namespace korv_view::detail {
namespace {

double share_of(Wide part, Wide whole) {
    // A whole of 0 gives 0, so a picture whose figures are all zero still gets valid indices.
    return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

std::uint32_t dimension(std::size_t count) { return static_cast<std::uint32_t>(count); }

}  // namespace

IndexedImage straggler_map(const ProfileSummary& summary, const PhaseTileCycles& cycles) {
    const std::size_t phases = cycles.phases.size();
    const std::size_t tiles = cycles.tiles.size();
    IndexedImage image{.width = dimension(phases), .height = dimension(tiles), .pixels = {}};
    image.pixels.resize(phases * tiles);
    for (std::size_t p = 0; p < phases; ++p) {
        // The matrix's phase index is used on the summary too, so both must list the same phases
        // in the same order.
        const PhaseSummary& phase = summary.phases[p];
        for (std::size_t t = 0; t < tiles; ++t) {
            const KindCycles& cell = cycles.at(p, t);
            // With 3 phases, tile 2 in phase 1 is pixel 2 * 3 + 1 = 7. Absence goes by the total:
            // a tile that only synchronized has no busy cycles, yet is drawn at the low end of the
            // scale.
            image.pixels[(t * phases) + p] =
                total_of(cell) == 0 ? absent_index : sequential_index(straggle_of(busy_of(cell), phase));
        }
    }
    return image;
}

// The grid must come from these same two matrices, as its entries are used as indices into them.
IndexedImage change_map(const PhaseTileCycles& before, const PhaseTileCycles& after, const ChangeGrid& grid) {
    const std::size_t columns = grid.after_phases.size();
    const std::size_t rows = after.tiles.size();
    IndexedImage image{.width = dimension(columns), .height = dimension(rows), .pixels = {}};
    image.pixels.resize(columns * rows);
    for (std::size_t c = 0; c < columns; ++c) {
        const std::size_t b = grid.before_phases[c];
        const std::size_t a = grid.after_phases[c];
        for (std::size_t t = 0; t < rows; ++t) {
            std::uint8_t& pixel = image.pixels[(t * columns) + c];
            const std::size_t bt = grid.before_tiles[t];
            if (bt == no_tile) {
                pixel = absent_index;
                continue;
            }
            const KindCycles& was = before.at(b, bt);
            const KindCycles& now = after.at(a, t);
            // Cycles on one side are enough for a colour; the other side then counts as 0 busy
            // cycles.
            if (total_of(was) == 0 && total_of(now) == 0) {
                pixel = absent_index;
                continue;
            }
            const std::uint64_t busy_was = busy_of(was);
            const std::uint64_t busy_now = busy_of(now);
            const double share = share_of(magnitude(busy_was, busy_now), grid.largest_change);
            // More busy cycles give a positive value. With a largest change of 200, going from 300
            // to 250 gives -0.25, index 75; no change gives the middle, 100.
            pixel = diverging_index(busy_now > busy_was ? share : -share);
        }
    }
    return image;
}

std::vector<std::size_t> board_order(std::span<const std::uint32_t> tiles) {
    std::vector<std::size_t> order(tiles.size());
    std::ranges::copy(std::views::iota(std::size_t{0}, order.size()), order.begin());
    // Sorts positions by the tile number they point to: tiles 7, 3, 5 give the order 1, 2, 0.
    std::ranges::stable_sort(order, {}, [&](std::size_t i) { return tiles[i]; });
    return order;
}

IndexedImage straggler_board(std::span<const std::size_t> order, const ProfileSummary& summary) {
    // At least one column, so that the division below holds for an empty order. 130 tiles give 64
    // columns and (130 + 63) / 64 = 3 rows.
    const std::size_t columns = std::clamp<std::size_t>(order.size(), 1, board_columns);
    const std::size_t rows = (order.size() + columns - 1) / columns;
    IndexedImage image{.width = dimension(columns), .height = dimension(rows), .pixels = {}};
    image.pixels.assign(columns * rows, background_index);
    std::uint64_t most = 0;
    for (const TileSummary& tile : summary.tiles) {
        most = std::max(most, tile.lateness_cycles);
    }
    for (std::size_t k = 0; k < order.size(); ++k) {
        // k runs along the rows, so it is the pixel's position as well. The order's entries index
        // the summary's tiles, which must therefore be listed as they were for board_order.
        image.pixels[k] = sequential_index(share_of(summary.tiles[order[k]].lateness_cycles, most));
    }
    return image;
}

std::vector<std::size_t> tiles_by_total(const ProfileSummary& summary) {
    std::vector<std::size_t> order(summary.tiles.size());
    std::ranges::copy(std::views::iota(std::size_t{0}, order.size()), order.begin());
    // Compares with a strict greater-than, so equal totals count as ties and the stable sort keeps
    // their order.
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
        return total_of(summary.tiles[a].cycles) > total_of(summary.tiles[b].cycles);
    });
    return order;
}

std::span<const Rgb8> kind_palette() {
    static constexpr std::array<Rgb8, 5> palette = {{{255, 255, 255},  // background
                                                     {0, 114, 178},    // compute
                                                     {0, 158, 115},    // exchange
                                                     {213, 94, 0},     // synchronization
                                                     {187, 187, 187}}};  // idle
    return palette;
}

IndexedImage tile_columns(const ProfileSummary& summary, std::span<const std::size_t> order) {
    const std::size_t width = order.size();
    IndexedImage image{.width = dimension(width), .height = dimension(tile_column_height), .pixels = {}};
    image.pixels.assign(width * tile_column_height, 0);
    // Taken over all the tiles, not just those in the order, so a column's height does not depend
    // on which tiles are drawn.
    Wide most = 0;
    for (const TileSummary& tile : summary.tiles) {
        most = std::max(most, total_of(tile.cycles));
    }
    for (std::size_t x = 0; x < width; ++x) {
        const KindCycles& cycles = summary.tiles[order[x]].cycles;
        // Bottom to top, in the order of kind_palette's entries after the background; changing one
        // means changing the other.
        const std::array<std::uint64_t, 4> stack = {cycles.compute, cycles.exchange, cycles.synchronization,
                                                    cycles.idle};
        // Each kind from where the one below it ends, so that rounding leaves no gaps.
        Wide below = 0;
        std::size_t from = 0;
        for (std::size_t k = 0; k < stack.size(); ++k) {
            below += stack[k];
            // Rounds the running sum, not each kind. With a largest total of 16, kinds of 1, 1, 14
            // and 0 end at 8, 15, 120 and 120, whereas rounded one by one they would need 121
            // pixels.
            const auto to = static_cast<std::size_t>(std::lround(share_of(below, most) * tile_column_height));
            for (std::size_t level = from; level < std::min(to, tile_column_height); ++level) {
                // Levels count from the bottom and rows from the top, so level 0 is the last row.
                image.pixels[((tile_column_height - 1 - level) * width) + x] = static_cast<std::uint8_t>(k + 1);
            }
            from = std::max(from, to);
        }
    }
    return image;
}

}  // namespace korv_view::detail
