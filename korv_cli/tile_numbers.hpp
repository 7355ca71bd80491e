#pragma once

// Tiles named by their physical number on the command line, as every table
// of tiles lists them, and the error for one the memory profile lacks.

#include <cstdint>
#include <span>
#include <string>

namespace korv_cli {

// "the memory profile has no physical tile 70; it holds physical tiles 5 to
// 12" (or "...; it holds no tiles"), as korv_analysis::summarize_memory says
// it; `available` (sorted, unique) is what the profile holds.
std::string absent_tile_message(std::uint64_t physical, std::span<const std::uint64_t> available);

}  // namespace korv_cli
