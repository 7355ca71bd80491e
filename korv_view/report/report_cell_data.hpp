#pragma once

// The exact figures behind the report's grids, carried in the page for its
// hover (internal to korv_view). Figures come in planes of equal length; each
// plane is stored in as many bytes a figure as its largest needs (0 to 8),
// byte plane by byte plane, low bytes first, so that the page rebuilds them
// with typed arrays and no parsing, and the high bytes, mostly zero, compress
// to almost nothing. All planes are one zlib stream, in base64; the page
// inflates it with the browser's own DecompressionStream("deflate").

#include <korv_analysis/phase_tile_cycles.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korv_view::detail {

struct EncodedFigures {
    std::string base64;
    std::vector<unsigned> widths;  // bytes a figure, plane by plane
};

// `values` as planes of `plane_size` figures each (values.size() a multiple of it).
EncodedFigures encoded_figures(std::span<const std::uint64_t> values, std::size_t plane_size);

// Every cell's cycles as four planes, compute, idle, synchronization,
// exchange, each in the matrix's cell order.
EncodedFigures encoded_cells(const korv_analysis::PhaseTileCycles& cycles);

}  // namespace korv_view::detail
