#pragma once

// What a timeline export takes from a source (internal to korv_view): the
// exported tiles, where each starts on the board's time axis, and which of
// their samples are written. The Trace Event and speedscope writers share it,
// so that both choose and place every sample alike.

#include "counter_timeline.hpp"

#include <korv_runtime/error.hpp>
#include <korv_view/timeline_source.hpp>
#include <korv_view/trace_export.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace korv_view::detail {

class TraceSelection {
public:
    // Checks the board (check_board), then `options.tiles` ("physical tile
    // N is not in the profile report", the first missing one in the options'
    // order), then `options.phases` ("phase range A-B is empty: its first
    // phase lies past its last").
    static korv_runtime::Result<TraceSelection> make(const TimelineSource& source, const TraceExportOptions& options);

    // The exported tiles, in report order.
    std::size_t tile_count() const noexcept { return tiles_.size(); }
    // Index into the source's tiles of exported tile `i`.
    std::size_t source_tile(std::size_t i) const { return tiles_[i]; }
    std::uint32_t physical_tile(std::size_t i) const { return physical_[i]; }
    // Where exported tile `i`'s first counter lies on the board's axis.
    std::uint64_t origin(std::size_t i) const { return origins_[i]; }
    bool filters_phases() const noexcept { return phases_.has_value(); }

    bool writes(std::uint32_t phase) const noexcept {
        return !phases_ || (phase >= phases_->first && phase <= phases_->second);
    }

    // Reads exported tile `i` from `source` with `content`, calling
    // `visit(sample, start, end)` for each written sample, in order, with its
    // start and end in cycles on the board's axis; `visit` returns false to
    // stop. Every sample is unwrapped, written or not, so that the filter
    // never moves one. `visit` is taken by value, as in for_each_unwrapped.
    template <class Visit>
    korv_runtime::Result<void> for_each_written(TimelineSource& source, std::size_t i, TimelineContent content,
                                                Visit visit) const {
        class Placing final : public TimelineVisitor {
        public:
            Placing(const TraceSelection& selection, std::uint64_t origin, Visit& visit)
                : selection_(selection), origin_(origin), visit_(visit) {}

            bool sample(const TimelineSample& sample) override {
                if (!unwrap_) {
                    unwrap_.emplace(sample.start_cycle);
                }
                const std::uint64_t start = (*unwrap_)(sample.start_cycle);
                const std::uint64_t end = (*unwrap_)(sample.end_cycle);
                return !selection_.writes(sample.phase) || visit_(sample, origin_ + start, origin_ + end);
            }

        private:
            const TraceSelection& selection_;
            std::uint64_t origin_;
            Visit& visit_;
            std::optional<CounterUnwrap> unwrap_;
        };
        Placing placing(*this, origins_[i], visit);
        return source.read_tile(tiles_[i], content, placing);
    }

private:
    TraceSelection() = default;

    std::vector<std::size_t> tiles_;       // indices into the source's tiles
    std::vector<std::uint32_t> physical_;  // parallel to tiles_
    std::vector<std::uint64_t> origins_;   // parallel to tiles_: each tile's first counter on the board axis
    std::optional<std::pair<std::uint32_t, std::uint32_t>> phases_;
};

}  // namespace korv_view::detail
