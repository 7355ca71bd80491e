#pragma once

// An SVG picture of the board's memory (korv_analysis::memory_use works out
// each tile's figures).

#include <korv_analysis/memory_use.hpp>
#include <korv_package/memory_profile.hpp>
#include <korv_runtime/error.hpp>

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace korv_view {

struct MemoryMapOptions {
    std::vector<std::uint16_t> detail_tiles;  // logical tiles drawn in detail; empty: the 4 with the highest
                                              // peak, ties to the lower logical tile
};

// Writes one self-contained SVG 1.1 document to `out`.
korv_runtime::Result<void> write_memory_map_svg(const korv_package::memory_profile::MemoryProfile& profile,
                                                std::ostream& out, const MemoryMapOptions& options = {});

}  // namespace korv_view
