#pragma once

// The self-check scenarios. Each builds small records by hand, calls one
// profile-building operation and checks the result value by value.

namespace korv_runtime::tests {

void boundary_profile_reuses_adjacent_timestamps();
void host_phase_count_defers_the_last_rendezvous();

}  // namespace korv_runtime::tests
