#pragma once

// Where each profiled tile's cycle counters lie in the host result of a run,
// and the decode of those counters into a profile report.

#include <korv_package/profile_report.hpp>
#include <korv_package/profile_step.hpp>
#include <korv_runtime/error.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korv_runtime {

// One profiled tile. Its counters are contiguous little-endian 32-bit values
// starting `file_offset` bytes into the profile area:
// - with `boundary_samples`, n + 1 shared timestamps for n steps: step i runs
//   from counter i to counter i + 1;
// - without, a start and an end counter per step: step i runs from counter
//   2i to counter 2i + 1.
struct ProfileTileLayout {
    std::uint32_t physical_tile;
    std::size_t file_offset;
    std::vector<korv_package::ProfileStep> steps;
    bool boundary_samples;
};

struct ProfileLayout {
    // Where the profile area begins in the host result; it runs to the end.
    std::size_t output_offset;
    std::vector<ProfileTileLayout> tiles;

    // Pairs every step of every tile, in layout order, with its start and end
    // counter, read in place from `output`; `clock_hz` is carried unchanged.
    // Fails, with no partial report, on the first of:
    // - "profile output offset exceeds host result": `output_offset` is past
    //   the end of `output` (checked even without tiles);
    // - "profile sample size overflow": a tile's counter size does not fit in
    //   a std::size_t;
    // - "profile tile range exceeds host result": a tile's counters end past
    //   the profile area (or the end does not fit in a std::size_t).
    Result<korv_package::ProfileReport> decode(std::span<const std::uint8_t> output, std::uint64_t clock_hz) const;
};

}  // namespace korv_runtime
