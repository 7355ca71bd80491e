#pragma once

// How full a tile's memory is (internal to korv_view): the figures of
// `memory_use`, worked out one tile at a time, plus when the peak begins, which
// the memory map marks.

#include <korv_package/memory_profile.hpp>
#include <korv_view/memory_map.hpp>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace korv_view::detail {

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

    TileMeasure operator()(const korv_package::memory_profile::TileMemory& tile);

private:
    std::uint64_t covered_bytes();
    std::pair<std::uint64_t, std::size_t> peak();

    std::uint64_t window_begin_;
    std::uint64_t window_end_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans_;  // [begin, end) within the window
    std::vector<std::pair<std::size_t, std::uint64_t>> starts_;   // (live_from, size)
    std::vector<std::pair<std::size_t, std::uint64_t>> ends_;     // (live_until, size)
};

}  // namespace korv_view::detail
