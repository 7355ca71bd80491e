#include "tile_numbers.hpp"

namespace korv_cli {

std::string absent_tile_message(std::uint64_t physical, std::span<const std::uint64_t> available) {
    std::string message = "physical tile " + std::to_string(physical) + " is not in the memory profile: ";
    if (available.empty()) {
        return message + "it holds no tiles";
    }
    if (available.size() == 1) {
        return message + "its 1 tile is physical " + std::to_string(available.front());
    }
    return message + "its " + std::to_string(available.size()) + " tiles are physical " +
           std::to_string(available.front()) + " to " + std::to_string(available.back());
}

}  // namespace korv_cli
