#include <korv_view/phase_tile_cycles.hpp>

#include "profile_tally.hpp"

#include <utility>

namespace korv_view {

korv_runtime::Result<PhaseTileCycles> phase_tile_cycles(const korv_package::ProfileReport& report) {
    auto totals = detail::tally_report(report, true);
    if (!totals) {
        return std::unexpected(std::move(totals.error()));
    }
    return std::move(totals->cycles);
}

}  // namespace korv_view
