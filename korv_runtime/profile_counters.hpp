#pragma once

// Bounds of a tile's cycle counters in the profile area (internal to korv_runtime).

#include <korv_runtime/error.hpp>

#include <cstddef>

namespace korv_runtime::profile_counters {

// The byte size of the counters of a tile with `step_count` steps that start
// `file_offset` bytes into a profile area of `area_size` bytes: (n + 1) * 4
// with boundary samples, n * 8 without. The size is checked before the range:
// "profile sample size overflow" when it does not fit in a std::size_t, then
// "profile tile range exceeds host result" when `file_offset` plus the size
// does not fit or ends past `area_size`. A successful result guarantees
// file_offset + size <= area_size.
Result<std::size_t> tile_counter_bytes(std::size_t step_count, bool boundary_samples, std::size_t file_offset,
                                       std::size_t area_size);

}  // namespace korv_runtime::profile_counters
