#pragma once

// The self-check scenarios. Each builds small records by hand, calls one
// profile-building operation and checks the result value by value.

namespace korv_runtime::tests {

void allocator_profile_covers_every_tile_and_labels_bindings();
void boundary_profile_reuses_adjacent_timestamps();
void compute_profile_preserves_kernel_semantics();
void exchange_profile_separates_sync_exchange_and_idle_compute();
void host_phase_count_defers_the_last_rendezvous();
void phase_profile_groups_commands_and_keeps_compact_semantics();

}  // namespace korv_runtime::tests
