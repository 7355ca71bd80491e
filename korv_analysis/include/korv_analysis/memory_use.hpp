#pragma once

// How full each tile's memory is, worked out from a memory profile: the
// figures of `memory_use`, and the measurer behind them, one tile at a time,
// which also says when the peak begins (the memory map marks it).

#include <korv_package/memory_profile.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace korv_analysis {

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


struct TileMeasure {
    TileMemoryUse use;
    // The earliest moment at which `use.peak_live_bytes` are live; 0 when no
    // region is ever live.
    std::size_t peak_from;
};

// Measures tiles against one window [memory_base, memory_base + memory_size).
// Keeps its scratch space from one tile to the next.
class TileMeasurer {
public:
    TileMeasurer(std::uint32_t memory_base, std::uint32_t memory_size) noexcept
        : window_begin_(memory_base), window_end_(std::uint64_t{memory_base} + memory_size) {}

    TileMeasure operator()(const korv_package::memory_profile::TileMemory& tile) {
        return (*this)(tile.logical_tile, tile.physical_tile,
                       std::span<const korv_package::memory_profile::MemoryRegion>(tile.regions));
    }

    // The same for a tile's regions held as any record with a MemoryRegion's
    // address, size, live_from and live_until (a saved profile's rows, read
    // without copying their texts).
    template <class Region>
    TileMeasure operator()(std::uint16_t logical_tile, std::uint16_t physical_tile, std::span<const Region> regions) {
        begin(regions.size());
        for (const Region& region : regions) {
            add(region.address, region.size, region.live_from, region.live_until);
        }
        return finish(logical_tile, physical_tile, regions.size());
    }

    // After a measure: the tile's live bytes over its moments, as (moment,
    // bytes live from then until the next), one entry for every distinct
    // moment at which one of its regions of nonzero size that is ever live
    // begins or ends (a live_until that is not "to the end"), ascending.
    // Valid until the next measure.
    const std::vector<std::pair<std::size_t, std::uint64_t>>& live_steps() const noexcept { return steps_; }

private:
    void begin(std::size_t regions);
    void add(std::uint32_t address, std::uint32_t size, std::size_t live_from, std::size_t live_until);
    TileMeasure finish(std::uint16_t logical_tile, std::uint16_t physical_tile, std::size_t regions);
    std::uint64_t covered_bytes();
    std::pair<std::uint64_t, std::size_t> sweep();

    std::uint64_t window_begin_;
    std::uint64_t window_end_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans_;  // [begin, end) within the window
    // Of the regions of nonzero size that are ever live:
    std::vector<std::pair<std::size_t, std::uint64_t>> starts_;  // (live_from, size)
    std::vector<std::pair<std::size_t, std::uint64_t>> ends_;    // (live_until, size), but "to the end"
    std::vector<std::pair<std::size_t, std::uint64_t>> steps_;   // the live bytes from each moment
    std::uint64_t outside_ = 0;
};

}  // namespace korv_analysis
