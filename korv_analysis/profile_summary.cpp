#include <korv_analysis/profile_summary.hpp>

#include <korv_analysis/profile_tally.hpp>

#include <cstddef>
#include <utility>

namespace korv_analysis {
namespace {

// How many samples ahead a step's operation text is asked for.
constexpr std::ptrdiff_t prefetch_distance = 8;

}  // namespace

korv_runtime::Result<ProfileTotals> tally_report(const korv_package::ProfileReport& report, bool matrix) {
    ProfileTally tally(report.clock_hz, report.tiles.size(), matrix);
    for (const korv_package::TileProfile& tile : report.tiles) {
        tally.begin_tile(tile.physical_tile);
        const korv_package::CycleSample* const samples_end = tile.samples.data() + tile.samples.size();
        for (const korv_package::CycleSample& sample : tile.samples) {
            // Each step's operation text lies on the heap, apart from its sample:
            // ask for it a few samples ahead, so that those reads overlap.
            if (samples_end - &sample > prefetch_distance) {
                __builtin_prefetch((&sample + prefetch_distance)->step.operation.data());
            }
            tally.add(step_event_name(sample.step), sample.step.kernel, sample.step.kind, sample.step.phase, sample.start_cycle,
                      sample.end_cycle);
        }
    }
    return std::move(tally).finish();
}

korv_runtime::Result<ProfileSummary> summarize_profile(const korv_package::ProfileReport& report) {
    auto totals = tally_report(report, false);
    if (!totals) {
        return std::unexpected(std::move(totals.error()));
    }
    return std::move(totals->summary);
}

}  // namespace korv_analysis
