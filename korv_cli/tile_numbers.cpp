/*
 * Words the error for a physical tile the memory profile lacks, with the span of tiles it does
 * hold.
 */
#include "tile_numbers.hpp"

namespace korv_cli {

std::string absent_tile_message(std::uint64_t physical, std::span<const std::uint64_t> available) {
    std::string message = "the memory profile has no physical tile " + std::to_string(physical) + "; ";
    if (available.empty()) {
        return message + "it holds no tiles";
    }
    // Sorted input makes these the lowest and highest; gaps don't show: {5, 9, 12} reads "5 to
    // 12".
    return message + "it holds physical tiles " + std::to_string(available.front()) + " to " +
           std::to_string(available.back());
}

}  // namespace korv_cli
