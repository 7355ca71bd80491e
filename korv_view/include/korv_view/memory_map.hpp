#pragma once

// Memory use per tile, worked out from a memory profile, and an SVG picture of
// the board's memory.

#include <korv_package/memory_profile.hpp>
#include <korv_runtime/error.hpp>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <vector>

namespace korv_view {

struct TileMemoryUse {
    std::uint16_t logical_tile;
    std::uint16_t physical_tile;
    std::size_t regions;            // number of regions on the tile
    std::uint64_t covered_bytes;    // bytes of the window that at least one region covers
    std::uint64_t peak_live_bytes;  // the largest total size of regions live at one time
    std::uint64_t outside_bytes;    // sum over regions of their bytes outside the window
    friend bool operator==(const TileMemoryUse&, const TileMemoryUse&) = default;
};

// One entry per tile of `profile`, in profile order.
std::vector<TileMemoryUse> memory_use(const korv_package::memory_profile::MemoryProfile& profile);

struct MemoryMapOptions {
    std::vector<std::uint16_t> detail_tiles;  // logical tiles drawn in detail; empty: the 4 with the highest
                                              // peak, ties to the lower logical tile
};

// Writes one self-contained SVG 1.1 document to `out`.
korv_runtime::Result<void> write_memory_map_svg(const korv_package::memory_profile::MemoryProfile& profile,
                                                std::ostream& out, const MemoryMapOptions& options = {});

}  // namespace korv_view
