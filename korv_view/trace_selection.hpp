#pragma once

// What a timeline export takes from a report (internal to korv_view): the
// exported tiles, where each starts on the board's time axis, and which of
// their samples are written. The Trace Event and speedscope writers share it,
// so that both choose and place every sample alike.

#include "counter_timeline.hpp"

#include <korv_package/profile_report.hpp>
#include <korv_package/profile_step.hpp>
#include <korv_runtime/error.hpp>
#include <korv_view/trace_export.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace korv_view::detail {

class TraceSelection {
public:
    // Checks the report (check_report), then `options.tiles` ("physical tile
    // N is not in the profile report", the first missing one in the options'
    // order), then `options.phases` ("phase range A-B is empty: its first
    // phase lies past its last").
    static korv_runtime::Result<TraceSelection> make(const korv_package::ProfileReport& report,
                                                     const TraceExportOptions& options);

    // The exported tiles, in report order.
    std::size_t tile_count() const noexcept { return tiles_.size(); }
    const korv_package::TileProfile& tile(std::size_t i) const { return report_->tiles[tiles_[i]]; }

    bool writes(const korv_package::ProfileStep& step) const noexcept {
        return !phases_ || (step.phase >= phases_->first && step.phase <= phases_->second);
    }

    // Calls `visit(sample, start, end)` for each written sample of exported
    // tile `i`, in order, with its start and end in cycles on the board's
    // axis. Every sample is unwrapped, written or not, so that the filter
    // never moves one. `visit` is taken by value, as in for_each_unwrapped.
    template <class Visit>
    void for_each_written(std::size_t i, Visit visit) const {
        const std::uint64_t origin = origins_[i];
        for_each_unwrapped(tile(i), [&](const korv_package::CycleSample& sample, UnwrappedSample cycles) {
            if (writes(sample.step)) {
                visit(sample, origin + cycles.start, origin + cycles.end);
            }
        });
    }

private:
    TraceSelection() = default;

    const korv_package::ProfileReport* report_ = nullptr;
    std::vector<std::size_t> tiles_;      // indices into report_->tiles
    std::vector<std::uint64_t> origins_;  // parallel to tiles_: each tile's first counter on the board axis
    std::optional<std::pair<std::uint32_t, std::uint32_t>> phases_;
};

}  // namespace korv_view::detail
