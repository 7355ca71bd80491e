#include <korv_analysis/memory_use.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace korv_analysis {

using korv_package::memory_profile::MemoryProfile;
using korv_package::memory_profile::TileMemory;

// One pass over the regions gathers their spans within the window and their
// lifetimes; the figures come from those, sorted.
void TileMeasurer::begin(std::size_t regions) {
    spans_.clear();
    starts_.clear();
    ends_.clear();
    // Room for the largest tile so far, and no more.
    spans_.reserve(regions);
    starts_.reserve(regions);
    ends_.reserve(regions);
    outside_ = 0;
}

void TileMeasurer::add(std::uint32_t address, std::uint32_t size, std::size_t live_from, std::size_t live_until) {
    const std::uint64_t begin = std::max(std::uint64_t{address}, window_begin_);
    const std::uint64_t end = std::min(std::uint64_t{address} + size, window_end_);
    if (begin < end) {
        spans_.emplace_back(begin, end);
        outside_ += size - (end - begin);
    } else {
        outside_ += size;
    }
    // A region that ends before it starts is never live; one of size zero
    // changes nothing, and one live to the end never stops.
    if (live_from < live_until && size != 0) {
        starts_.emplace_back(live_from, size);
        if (live_until != std::numeric_limits<std::size_t>::max()) {
            ends_.emplace_back(live_until, size);
        }
    }
}

TileMeasure TileMeasurer::finish(std::uint16_t logical_tile, std::uint16_t physical_tile, std::size_t regions) {
    const auto [peak_bytes, peak_from] = sweep();
    return TileMeasure{.use = {.logical_tile = logical_tile,
                               .physical_tile = physical_tile,
                               .regions = regions,
                               .covered_bytes = covered_bytes(),
                               .peak_live_bytes = peak_bytes,
                               .outside_bytes = outside_},
                       .peak_from = peak_from};
}

// The union of the spans: sorted by start, each adds what reaches past the
// furthest end so far.
std::uint64_t TileMeasurer::covered_bytes() {
    // The allocator's profiles list a tile's regions by address already.
    if (!std::ranges::is_sorted(spans_)) {
        std::ranges::sort(spans_);
    }
    std::uint64_t covered = 0;
    std::uint64_t reached = 0;
    for (const auto& [begin, end] : spans_) {
        const std::uint64_t from = std::max(begin, reached);
        if (from < end) {
            covered += end - from;
            reached = end;
        }
    }
    return covered;
}

// A sweep over the lifetimes, moment by moment: at each, the ends are taken
// before the starts, as lifetimes are half-open. The peak is the most bytes
// after a moment, at the earliest such moment.
std::pair<std::uint64_t, std::size_t> TileMeasurer::sweep() {
    std::ranges::sort(starts_, {}, &std::pair<std::size_t, std::uint64_t>::first);
    std::ranges::sort(ends_, {}, &std::pair<std::size_t, std::uint64_t>::first);
    steps_.clear();
    std::uint64_t live = 0;
    std::uint64_t peak_bytes = 0;
    std::size_t peak_from = 0;
    std::size_t started = 0;
    std::size_t ended = 0;
    while (started < starts_.size() || ended < ends_.size()) {
        // (No lifetime starts or ends at the largest moment: it means "to the end".)
        std::size_t moment = std::numeric_limits<std::size_t>::max();
        if (started < starts_.size()) {
            moment = starts_[started].first;
        }
        if (ended < ends_.size()) {
            moment = std::min(moment, ends_[ended].first);
        }
        // Every region ending by now started earlier, so `live` never underflows.
        for (; ended < ends_.size() && ends_[ended].first == moment; ++ended) {
            live -= ends_[ended].second;
        }
        for (; started < starts_.size() && starts_[started].first == moment; ++started) {
            live += starts_[started].second;
        }
        steps_.emplace_back(moment, live);
        if (live > peak_bytes) {
            peak_bytes = live;
            peak_from = moment;
        }
    }
    return {peak_bytes, peak_from};
}

std::vector<TileMemoryUse> memory_use(const MemoryProfile& profile) {
    std::vector<TileMemoryUse> uses;
    uses.reserve(profile.tiles.size());
    TileMeasurer measure(profile.memory_base, profile.memory_size);
    for (const TileMemory& tile : profile.tiles) {
        uses.push_back(measure(tile).use);
    }
    return uses;
}

}  // namespace korv_analysis
