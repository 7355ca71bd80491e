#pragma once

// A simulated run of a profiled program: every tile works through its
// profile steps on one shared clock, and its cycle counter is stored at each
// step's start and end into the host result, where the profile layout says.
//
// Compute takes a kernel's cost scaled by a per-tile factor (some tiles are
// slower, so phases are imbalanced); an idle tile moves on at once; at a
// synchronization every tile waits for the last one to arrive; an exchange
// takes time in proportion to the bytes the tile sends and receives. Tiles
// start a few cycles apart.

#include <korv_runtime/profile_layout.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korv_example {

struct BoardClock {
    std::uint64_t clock_hz = 1'330'000'000;
    // What every tile's counter reads when the run starts: close enough to
    // the top that even the shortest run (two phases) wraps.
    std::uint32_t first_counter = 0xFFFF'8000;
};

struct BoardRun {
    std::vector<std::uint8_t> host_result;
    std::uint64_t cycles = 0;  // from the start of the run to the end of its last step
};

// A host result of `result_bytes` bytes (enough for every tile's counters)
// holding the run's counters, each little-endian.
BoardRun run_board(const korv_runtime::ProfileLayout& layout, std::size_t result_bytes, const BoardClock& clock);

}  // namespace korv_example
