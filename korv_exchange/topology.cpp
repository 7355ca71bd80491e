/*
 * Builds the vela table by evaluating the placement rule for each logical tile in ascending order,
 * which makes a tile's number its index, and answers lookups from it.
 */
#include <korv_exchange/topology.hpp>

namespace korv_exchange {

Topology Topology::vela() {
    Topology topology;
    topology.logical_to_physical.reserve(vela_tile_count);
    for (std::uint16_t logical = 0; logical < vela_tile_count; ++logical) {
        topology.logical_to_physical.push_back(vela_logical_to_physical(logical));
    }
    return topology;
}

std::expected<std::uint16_t, ExchangeError> Topology::physical(std::uint16_t logical) const {
    // On an empty topology this rejects tile 0 too.
    if (logical >= logical_to_physical.size()) {
        return std::unexpected(ExchangeError::Tile{logical});
    }
    return logical_to_physical[logical];
}

}  // namespace korv_exchange
