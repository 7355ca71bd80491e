#pragma once

// The HTML report's grids as indexed images (internal to korv_view): one
// pixel per cell, which the page enlarges. Palette indices are those of
// report_colours.hpp, or of kind_palette() for the tile columns.

#include "png_image.hpp"
#include "report_figures.hpp"

#include <korv_view/phase_tile_cycles.hpp>
#include <korv_view/profile_summary.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korv_view::detail {

// Tiles (rows, the matrix's order) by phases (columns): where a tile's busy
// cycles sit between its phase's mean and its slowest tile (straggle_of) on
// the sequential scale, so that the tiles the board waited for are the
// darkest; absent_index where the tile spent no cycles in the phase. Needs at
// least one phase and one tile.
IndexedImage straggler_map(const ProfileSummary& summary, const PhaseTileCycles& cycles);

// The after run's tiles by the phases of both runs (`grid`): the change of a
// tile's busy cycles against the grid's largest change on the diverging
// scale; absent_index for a tile the before run lacks or a cell with no
// cycles on either side. Needs a column and a row.
IndexedImage change_map(const PhaseTileCycles& before, const PhaseTileCycles& after, const ChangeGrid& grid);

// The memory map's layout of the board: tiles by physical number, row by
// row, at most `board_columns` to a row.
inline constexpr std::size_t board_columns = 64;
// The matrix's tile indices in the order the board places them.
std::vector<std::size_t> board_order(std::span<const std::uint32_t> tiles);

// The board coloured by each tile's lateness (the summary's lateness_cycles)
// as a share of the most any tile has, on the sequential scale;
// background_index after the last tile. Needs a tile.
IndexedImage straggler_board(std::span<const std::size_t> order, const ProfileSummary& summary);

// Tile indices by total cycles, most first, then by the summary's order.
std::vector<std::size_t> tiles_by_total(const ProfileSummary& summary);

// Kinds stacked in the tile columns, bottom up, and their palette (index 0 is
// the background, kind k is index k + 1).
inline constexpr std::size_t tile_column_height = 120;
std::span<const Rgb8> kind_palette();

// One column per tile in `order`, its height its total cycles against the
// largest, stacked by kind bottom up: compute, exchange, synchronization,
// idle. Needs a tile.
IndexedImage tile_columns(const ProfileSummary& summary, std::span<const std::size_t> order);

}  // namespace korv_view::detail
