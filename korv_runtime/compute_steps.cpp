#include <korv_runtime/compute_steps.hpp>

#include "profile_walk.hpp"
#include "scan_lookup.hpp"

// compute_profile_step reads no schedule; it is defined with the renderers in
// compute_step_render.cpp.

namespace korv_runtime {

korv_package::ProfileStep idle_compute_profile_step(const korv_compiler::Schedule& schedule, std::size_t local_index,
                                                    korv_compiler::OpId op, std::size_t phase) {
    // The idle summary does not depend on the tile.
    return detail::idle_step(schedule, detail::ScanLookup(schedule, 0), local_index, op, phase);
}

korv_package::ProfileStep phase_compute_profile_step(const korv_compiler::Schedule& schedule, std::uint16_t tile,
                                                     std::size_t local_index, std::size_t phase) {
    return detail::phase_compute_step(schedule, detail::ScanLookup(schedule, tile), 0, local_index, phase);
}

}  // namespace korv_runtime
