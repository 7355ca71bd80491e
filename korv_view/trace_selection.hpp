#pragma once

// What a timeline export takes from a source (internal to korv_view): the
// exported tiles, where each starts on the board's time axis, and which of
// their samples are written. The Trace Event and speedscope writers share it,
// so that both choose and place every sample alike.

#include <korv_analysis/counter_timeline.hpp>

#include <korv_analysis/timeline_source.hpp>
#include <korv_runtime/error.hpp>
#include <korv_view/trace_export.hpp>

#include <algorithm>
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
    static korv_runtime::Result<TraceSelection> make(const korv_analysis::TimelineSource& source, const TraceExportOptions& options);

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

    // After the exported tiles were read: with a phase range that none of
    // their samples lies in, "phase range A-B selects no samples: the
    // exported tiles hold phases C-D" (or "hold no samples"), so that a
    // filter that selects nothing is no empty success.
    korv_runtime::Result<void> check_phases_met() const;

    // The same before anything is written: reads the exported tiles'
    // counters up to the first sample the range selects (all of them when
    // there is none), then check_phases_met. Nothing to read without a
    // phase range. The source's errors come first.
    korv_runtime::Result<void> check_phases_selected(korv_analysis::TimelineSource& source) const;

    // Reads exported tile `i` from `source` with `content`, calling
    // `visit(sample, start, end)` for each written sample, in order, with its
    // start and end in cycles on the board's axis; `visit` returns false to
    // stop. Every sample is unwrapped, written or not, so that the filter
    // never moves one. `visit` is taken by value, as in for_each_unwrapped.
    template <class Visit>
    korv_runtime::Result<void> for_each_written(korv_analysis::TimelineSource& source, std::size_t i, korv_analysis::TimelineContent content,
                                                Visit visit) const {
        class Placing final : public korv_analysis::TimelineVisitor {
        public:
            Placing(const TraceSelection& selection, std::uint64_t origin, Visit& visit)
                : selection_(selection), origin_(origin), visit_(visit) {}

            bool sample(const korv_analysis::TimelineSample& sample) override {
                if (!unwrap_) {
                    unwrap_.emplace(sample.start_cycle);
                }
                const std::uint64_t start = (*unwrap_)(sample.start_cycle);
                const std::uint64_t end = (*unwrap_)(sample.end_cycle);
                selection_.met_.note(sample.phase, selection_.writes(sample.phase));
                return !selection_.writes(sample.phase) || visit_(sample, origin_ + start, origin_ + end);
            }

        private:
            const TraceSelection& selection_;
            std::uint64_t origin_;
            Visit& visit_;
            std::optional<korv_analysis::CounterUnwrap> unwrap_;
        };
        Placing placing(*this, origins_[i], visit);
        return source.read_tile(tiles_[i], content, placing);
    }

private:
    TraceSelection() = default;

    // The phases the reads met, for check_phases_met.
    struct MetPhases {
        std::optional<std::pair<std::uint32_t, std::uint32_t>> range;
        bool any_written = false;
        void note(std::uint32_t phase, bool written) noexcept {
            range = range ? std::pair{std::min(range->first, phase), std::max(range->second, phase)}
                          : std::pair{phase, phase};
            any_written = any_written || written;
        }
    };

    std::vector<std::size_t> tiles_;       // indices into the source's tiles
    std::vector<std::uint32_t> physical_;  // parallel to tiles_
    std::vector<std::uint64_t> origins_;   // parallel to tiles_: each tile's first counter on the board axis
    std::optional<std::pair<std::uint32_t, std::uint32_t>> phases_;
    mutable MetPhases met_;  // what the reads passed, not what is selected
};

}  // namespace korv_view::detail
