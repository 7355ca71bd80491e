#pragma once

// A compiled program for a board of any size up to the vela board's 1472
// tiles, made up to look like a transformer's layers: phases alternate
// exchange and compute, starting with an exchange that brings the inputs.
// Compute phases cycle through eight operations (projections, attention,
// softmax, layer norm, MLP); softmax and layer norm leave some tiles idle.
// Each exchange sends every tile's results to three neighbours.

#include <korv_compiler/lowered_program.hpp>
#include <korv_compiler/schedule.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korv_example {

struct SyntheticBoard {
    korv_compiler::Schedule schedule;
    std::vector<korv_compiler::LoweredTileProgram> programs;  // one per logical tile, in tile order
};

SyntheticBoard make_synthetic_board(std::uint16_t tiles, std::size_t phases);

}  // namespace korv_example
