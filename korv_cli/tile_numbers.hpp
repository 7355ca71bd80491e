#pragma once

// Tiles named by their physical number on the command line, as every table
// of tiles lists them, and the error for one the memory profile lacks.

#include <cstdint>
#include <span>
#include <string>

namespace korv_cli {

// "physical tile 70 is not in the memory profile: its 3 tiles are physical 5
// to 12"; `available` (sorted, unique) is what the profile holds.
std::string absent_tile_message(std::uint64_t physical, std::span<const std::uint64_t> available);

}  // namespace korv_cli
