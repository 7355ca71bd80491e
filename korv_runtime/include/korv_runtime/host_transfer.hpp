#pragma once

#include <korv_runtime/error.hpp>

#include <cstdint>

namespace korv_runtime {

// Phases taken by `transfers` host transfers: one per transfer and a
// rendezvous between neighbours, the rendezvous after the last one deferred,
// so 2n - 1, and 0 for none. Fails with "host phase count overflow" when 2n
// does not fit in 32 bits (n >= 2^31).
Result<std::uint32_t> host_transfer_phase_count(std::uint32_t transfers);

}  // namespace korv_runtime
