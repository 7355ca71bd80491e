#pragma once

// Rendering of synchronization and exchange steps from resolved facts
// (internal to korv_runtime). Callers check the phase index before rendering.

#include "step_facts.hpp"

#include <korv_package/profile_step.hpp>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace korv_runtime::detail {

// False exactly when the row's first word is the idle-row marker; an empty row is active.
bool row_is_active(const std::vector<std::uint32_t>& row);

// The exchange step; without `per_transfer_entries` it leaves out the
// send_<i>/receive_<i> entries, which is what compaction removes, and needs
// no transfer lists in `facts`. With them it throws InternalError when the
// lists are missing.
korv_package::ProfileStep render_exchange_step(std::size_t local_index, std::size_t phase, std::size_t epoch,
                                               bool active, const ExchangeFacts& facts, bool per_transfer_entries);

// The synchronization step: what filtering the full exchange step keeps.
korv_package::ProfileStep render_synchronization_step(std::size_t local_index, std::size_t phase, std::size_t epoch,
                                                      bool active, const ExchangeFacts& facts);

// Both at once, the synchronization step at `local_index` and the exchange
// step after it, sharing the work they have in common.
std::pair<korv_package::ProfileStep, korv_package::ProfileStep>
render_exchange_steps(std::size_t local_index, std::size_t phase, std::size_t epoch, bool active,
                      const ExchangeFacts& facts, bool per_transfer_entries);

}  // namespace korv_runtime::detail
