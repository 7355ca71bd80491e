#pragma once

// The memory gates, decided in integers as the slowdown gate is:
//   - the fit gate of `korv memory --fail-above PCT`: does some tile's peak
//     exceed PCT % of the window? (Only the fullest tile can, so it decides.)
//   - the growth gate of `korv diff --fail-if-memory-grows PCT`: does the
//     after run's fullest peak exceed the before run's by more than PCT % of
//     it? (The slowdown gate's rule, on bytes: slower_than_allowed.)
// Each verdict is one line beginning "memory check passed: " or
// "memory check FAILED: ".

#include "slowdown_gate.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace korv_cli {

// A tile's peak as the verdicts name it.
struct GatedTile {
    std::uint16_t logical_tile;
    std::uint16_t physical_tile;
    std::uint64_t peak_live_bytes;
};

// True when peak * 100 > limit * size. A peak of exactly PCT % passes; with
// an empty window any live byte fails.
bool above_allowed_share(std::uint64_t peak, std::uint64_t size, Percentage limit) noexcept;

// "memory check FAILED: logical tile 1358 (physical 697) peaks at 93.3 % of
// the window (595968 of 638976 bytes), allowed 90 %"; `fullest` is none for a
// profile without tiles, which passes.
std::string fit_verdict(const std::optional<GatedTile>& fullest, std::uint64_t size, Percentage limit);

// "memory check passed: fullest peak +0.672 % of before (595968 -> 599972
// bytes), allowed +2 %"; fails when slower_than_allowed(before, after, limit).
std::string growth_verdict(std::uint64_t before, std::uint64_t after, Percentage limit);

}  // namespace korv_cli
