#pragma once

// The self-check scenarios. Each builds small records by hand, calls one
// profile-building operation and checks the result value by value.

namespace korv_runtime::tests {

void allocator_profile_covers_every_tile_and_labels_bindings();
void host_phase_count_defers_the_last_rendezvous();

}  // namespace korv_runtime::tests
