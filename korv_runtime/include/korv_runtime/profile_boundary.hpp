#pragma once

namespace korv_runtime {

// How fine a tile's profile is: none, one step per phase, or one per lowered step.
enum class ProfileGranularity { Graph, Phase, Step };

// One per lowered step: whether a synchronization step, and whether any other
// profile step, of the tile's profile ends with this lowered step.
struct ProfileBoundary {
    bool after_sync = false;
    bool after_step = false;
    friend bool operator==(const ProfileBoundary&, const ProfileBoundary&) = default;
};

}  // namespace korv_runtime
