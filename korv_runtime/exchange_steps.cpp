/*
 * Turns one exchange phase of a schedule, as seen from one tile, into profile steps. The
 * single-step functions resolve the phase's facts and render them in a callback, while the append
 * function hands a whole lowered program to the detail code. The three share no state: each call
 * builds its own ScanLookup for its tile.
 */
#include <korv_runtime/exchange_steps.hpp>

#include "profile_walk.hpp"
#include "scan_lookup.hpp"

// compact_exchange_profile is defined with the renderers in exchange_step_render.cpp.

namespace korv_runtime {

using korv_package::ProfileStep;

ProfileStep exchange_profile_step(const korv_compiler::Schedule& schedule, std::uint16_t tile, std::size_t local_index,
                                  std::size_t phase, std::size_t epoch, bool active) {
    // Rendering stays inside the callback, which receives the facts by reference; the lookup
    // temporary lives until the whole call has returned.
    return detail::with_exchange_facts(schedule, detail::ScanLookup(schedule, tile), 0, phase,
                                       [&](const detail::ExchangeFacts& facts) {
                                           // Passing true asks for the send_<i>/receive_<i>
                                           // entries, so the facts must carry the transfer lists
                                           // or rendering throws.
                                           return detail::render_exchange_step(local_index, phase, epoch, active,
                                                                               facts, true);
                                       });
}

ProfileStep synchronization_profile_step(const korv_compiler::Schedule& schedule, std::uint16_t tile,
                                         std::size_t local_index, std::size_t phase, std::size_t epoch, bool active) {
    return detail::with_exchange_facts(schedule, detail::ScanLookup(schedule, tile), 0, phase,
                                       [&](const detail::ExchangeFacts& facts) {
                                           return detail::render_synchronization_step(local_index, phase, epoch,
                                                                                      active, facts);
                                       });
}

void append_exchange_profile(const korv_compiler::Schedule& schedule, const korv_compiler::LoweredTileProgram& program,
                             std::vector<ProfileStep>& steps, std::span<ProfileBoundary> boundaries,
                             std::size_t step_index, bool compact) {
    // The lookup takes its tile from the program itself, so the two cannot disagree.
    detail::append_exchange(schedule, detail::ScanLookup(schedule, program.tile), program, steps, boundaries,
                            step_index, compact);
}

}  // namespace korv_runtime
