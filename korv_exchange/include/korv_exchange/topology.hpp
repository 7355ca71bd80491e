#pragma once

// The map from the compiler's logical tile numbers to the board's physical ones.

#include <korv_exchange/exchange_error.hpp>

#include <cstdint>
#include <expected>
#include <vector>

namespace korv_exchange {

// Number of tiles on the vela board's chip.
inline constexpr std::uint16_t vela_tile_count = 1472;

// The vela board's placement rule. Defined for every input, one-to-one on
// 0..1471: pairs of logical tiles share a row two columns apart, bands of 46
// logical tiles fill alternate column pairs top-down and bottom-up.
constexpr std::uint16_t vela_logical_to_physical(std::uint16_t logical) {
    const unsigned pair = logical / 2U;
    const unsigned lane = logical % 2U;
    const unsigned block = pair / 23U;
    unsigned row = pair % 23U;
    if (block % 2U == 1U) {
        row = 22U - row;
    }
    const unsigned column = (block / 2U) * 4U + block % 2U;
    return static_cast<std::uint16_t>(row * 64U + column + lane * 2U);
}

struct Topology {
    // Entry i is the physical tile of logical tile i.
    std::vector<std::uint16_t> logical_to_physical;

    // The vela board: 1472 entries, a permutation of 0..1471.
    static Topology vela();

    // The physical tile of `logical`, or Tile(logical) when the topology has no such tile.
    std::expected<std::uint16_t, ExchangeError> physical(std::uint16_t logical) const;

    friend bool operator==(const Topology&, const Topology&) = default;
};

}  // namespace korv_exchange
