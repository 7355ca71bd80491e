#pragma once

// Cycle counters decoded from a profiled run, tile by tile and step by step.

#include <korv_package/profile_step.hpp>

#include <cstdint>
#include <vector>

namespace korv_package {

// One profile step with the counter values read at its start and end, as read:
// no ordering check and no correction for a wrapped counter.
struct CycleSample {
    ProfileStep step;
    std::uint32_t start_cycle;
    std::uint32_t end_cycle;
    friend bool operator==(const CycleSample&, const CycleSample&) = default;
};

struct TileProfile {
    std::uint32_t physical_tile;
    std::vector<CycleSample> samples;
    friend bool operator==(const TileProfile&, const TileProfile&) = default;
};

struct ProfileReport {
    std::uint64_t clock_hz;
    std::vector<TileProfile> tiles;
    friend bool operator==(const ProfileReport&, const ProfileReport&) = default;
};

}  // namespace korv_package
