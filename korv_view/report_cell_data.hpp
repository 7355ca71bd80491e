#pragma once

// The exact figures behind the report's grids, carried in the page for its
// hover (internal to korv_view): unsigned integers as LEB128 varints (7 bits
// a byte, low bits first), compressed as one zlib stream, in base64. The page
// inflates them with the browser's own DecompressionStream("deflate").

#include <korv_view/phase_tile_cycles.hpp>

#include <cstdint>
#include <span>
#include <string>

namespace korv_view::detail {

// `values` in order, encoded as above.
std::string encoded_figures(std::span<const std::uint64_t> values);

// Every cell's cycles as four planes, compute, idle, synchronization,
// exchange, each in the matrix's cell order.
std::string encoded_cells(const PhaseTileCycles& cycles);

}  // namespace korv_view::detail
