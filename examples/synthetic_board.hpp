#pragma once

// A compiled program for a board of any size up to the vela board's 1472
// tiles, made up to look like a transformer's layers: phases alternate
// exchange and compute, starting with an exchange that brings the inputs.
// Compute phases cycle through eight operations (projections, attention,
// softmax, layer norm, MLP); softmax and layer norm leave some tiles idle.
// Each exchange sends every tile's results to three neighbours.

#include <korv_compiler/lowered_program.hpp>
#include <korv_compiler/schedule.hpp>
#include <korv_package/profile_step.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korv_example {

struct SyntheticBoard {
    korv_compiler::Schedule schedule;
    std::vector<korv_compiler::LoweredTileProgram> programs;  // one per logical tile, in tile order
};

// A change to the board's costs, so that a second run has something to
// compare with the first. The program stays the same: only the steps' costs,
// noted in their details, differ.
struct BoardChange {
    // One of the layer's operations ("softmax": in every layer) or one
    // operation's label ("layer 0 softmax"); empty for none.
    std::string faster_operation;
    std::uint32_t faster_percent = 0;          // its steps take this many percent fewer cycles (at most 100)
    std::optional<std::uint16_t> slower_tile;  // a physical tile of the vela board
    std::uint32_t slower_percent = 0;          // its compute takes this many percent more cycles

    bool empty() const noexcept { return faster_operation.empty() && !slower_tile; }
};

// Throws std::invalid_argument when `change` names an operation the board
// does not run or a tile it does not use, or a faster percentage over 100.
SyntheticBoard make_synthetic_board(std::uint16_t tiles, std::size_t phases, const BoardChange& change = {});

// `cycles` of `step` as `change` made them: in proportion to the cost the
// step's details note, unchanged when they note none.
std::uint64_t changed_cycles(const korv_package::ProfileStep& step, std::uint64_t cycles);

}  // namespace korv_example
