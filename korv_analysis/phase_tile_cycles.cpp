/*
 * Runs the shared tally over a profile report and moves only its cycles out, or passes on the
 * error of a failed tally.
 */
#include <korv_analysis/phase_tile_cycles.hpp>

#include <korv_analysis/profile_tally.hpp>

#include <utility>

namespace korv_analysis {

korv_runtime::Result<PhaseTileCycles> phase_tile_cycles(const korv_package::ProfileReport& report) {
    auto totals = tally_report(report, true);
    if (!totals) {
        return std::unexpected(std::move(totals.error()));
    }
    return std::move(totals->cycles);
}

}  // namespace korv_analysis
