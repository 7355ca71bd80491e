#include <korv_view/profile_summary.hpp>

#include "counter_timeline.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>

// Sums stay within 64 bits: each counter advances its tile's unwrapped clock by
// less than 2^32 cycles, so a sum overflows only past 2^31 samples, far more
// than a report in memory holds.

namespace korv_view {
namespace {

using korv_package::ProfileStepKind;

void add_cycles(KindCycles& cycles, ProfileStepKind kind, std::uint64_t count) noexcept {
    switch (kind) {
        case ProfileStepKind::Compute: cycles.compute += count; return;
        case ProfileStepKind::Idle: cycles.idle += count; return;
        case ProfileStepKind::Synchronization: cycles.synchronization += count; return;
        case ProfileStepKind::Exchange: cycles.exchange += count; return;
    }
    // A kind outside the enumeration counts towards its operation and the
    // tile's coverage, and towards no kind.
}

KindCycles& operator+=(KindCycles& sum, const KindCycles& more) noexcept {
    sum.compute += more.compute;
    sum.idle += more.idle;
    sum.synchronization += more.synchronization;
    sum.exchange += more.exchange;
    return sum;
}

// One phase's cycles, tile by tile. A tile's steps in the phase need not be
// adjacent: they add up in `tile_cycles` until another tile reaches the
// phase, or the report ends, and only then count towards the longest and the
// total.
struct PhaseTally {
    std::uint64_t longest = 0;
    std::uint32_t longest_tile = 0;
    std::uint64_t total = 0;
    std::size_t tiles = 0;
    std::size_t tile_index = 0;  // the report index of the tile being added up, once `tiles` > 0
    std::uint32_t tile = 0;
    std::uint64_t tile_cycles = 0;

    void add(std::size_t index, std::uint32_t physical_tile, std::uint64_t cycles) noexcept {
        if (tiles == 0 || index != tile_index) {
            if (tiles != 0) {
                close_tile();
            }
            ++tiles;
            tile_index = index;
            tile = physical_tile;
            tile_cycles = 0;
        }
        tile_cycles += cycles;
    }

    // Called once per tile, while `tiles` counts that tile as the last.
    void close_tile() noexcept {
        total += tile_cycles;
        if (tiles == 1 || tile_cycles > longest || (tile_cycles == longest && tile < longest_tile)) {
            longest = tile_cycles;
            longest_tile = tile;
        }
    }
};

struct OperationKey {
    std::string_view name;  // points into the report
    ProfileStepKind kind;
    friend bool operator==(const OperationKey&, const OperationKey&) = default;
};

struct OperationKeyHash {
    std::size_t operator()(const OperationKey& key) const noexcept {
        constexpr std::size_t golden = 0x9E3779B97F4A7C15U;
        return std::hash<std::string_view>{}(key.name) ^ (static_cast<std::size_t>(key.kind) * golden);
    }
};

struct OperationTally {
    std::uint64_t cycles = 0;
    std::size_t samples = 0;
};

using OperationTallies = std::unordered_map<OperationKey, OperationTally, OperationKeyHash>;

// The last operation seen of each kind. Steps of one kind tend to repeat
// their operation from phase to phase, and comparing a name costs less than
// hashing it.
class RecentOperations {
public:
    OperationTally& find(OperationTallies& tallies, std::string_view name, ProfileStepKind kind) {
        const auto slot = static_cast<std::size_t>(std::to_underlying(kind));
        if (slot >= recent_.size()) {
            return tallies[{name, kind}];
        }
        Recent& recent = recent_[slot];
        if (recent.tally == nullptr || recent.name != name) {
            recent.name = name;
            recent.tally = &tallies[{name, kind}];  // references into an unordered_map survive rehashing
        }
        return *recent.tally;
    }

private:
    struct Recent {
        std::string_view name;
        OperationTally* tally = nullptr;
    };
    std::array<Recent, 4> recent_{};  // by kind, for the kinds of the enumeration
};

bool before(const OperationSummary& a, const OperationSummary& b) noexcept {
    if (a.cycles != b.cycles) {
        return a.cycles > b.cycles;
    }
    if (a.name != b.name) {
        return a.name < b.name;
    }
    return std::to_underlying(a.kind) < std::to_underlying(b.kind);
}

// How many samples ahead a step's operation text is asked for.
constexpr std::ptrdiff_t prefetch_distance = 8;

}  // namespace

korv_runtime::Result<ProfileSummary> summarize_profile(const korv_package::ProfileReport& report) {
    if (auto checked = detail::check_report(report); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    ProfileSummary summary{.clock_hz = report.clock_hz, .board = {}, .tiles = {}, .phases = {}, .operations = {}};
    summary.tiles.reserve(report.tiles.size());

    std::unordered_map<std::uint32_t, PhaseTally> phases;
    OperationTallies operations;
    RecentOperations recent;
    for (std::size_t index = 0; index < report.tiles.size(); ++index) {
        const korv_package::TileProfile& tile = report.tiles[index];
        TileSummary tile_summary{.physical_tile = tile.physical_tile, .cycles = {}, .span_cycles = 0, .gap_cycles = 0};
        std::uint64_t covered = 0;
        // Steps of one phase usually follow each other: look the phase up only when it changes.
        PhaseTally* phase = nullptr;
        std::uint32_t phase_number = 0;
        const korv_package::CycleSample* const samples_end = tile.samples.data() + tile.samples.size();
        detail::for_each_unwrapped(tile, [&](const korv_package::CycleSample& sample, detail::UnwrappedSample at) {
            // Each step's operation text lies on the heap, apart from its sample:
            // ask for it a few samples ahead, so that those reads overlap.
            if (samples_end - &sample > prefetch_distance) {
                __builtin_prefetch((&sample + prefetch_distance)->step.operation.data());
            }
            const std::uint64_t cycles = at.end - at.start;  // unwrapping never goes back
            covered += cycles;
            tile_summary.span_cycles = at.end;               // the first start is 0
            add_cycles(tile_summary.cycles, sample.step.kind, cycles);
            if (phase == nullptr || phase_number != sample.step.phase) {
                phase_number = sample.step.phase;
                phase = &phases[phase_number];  // references into an unordered_map survive rehashing
            }
            phase->add(index, tile.physical_tile, cycles);
            OperationTally& operation = recent.find(operations, detail::step_event_name(sample.step), sample.step.kind);
            operation.cycles += cycles;
            ++operation.samples;
        });
        tile_summary.gap_cycles = tile_summary.span_cycles - covered;
        summary.board += tile_summary.cycles;
        summary.tiles.push_back(tile_summary);
    }

    summary.phases.reserve(phases.size());
    for (auto& [number, tally] : phases) {
        tally.close_tile();
        summary.phases.push_back(PhaseSummary{.phase = number,
                                              .longest_cycles = tally.longest,
                                              .longest_tile = tally.longest_tile,
                                              .mean_cycles = tally.total / tally.tiles,
                                              .tiles = tally.tiles});
    }
    std::ranges::sort(summary.phases, {}, &PhaseSummary::phase);

    summary.operations.reserve(operations.size());
    for (const auto& [key, tally] : operations) {
        summary.operations.push_back(OperationSummary{
            .name = std::string(key.name), .kind = key.kind, .cycles = tally.cycles, .samples = tally.samples});
    }
    std::ranges::sort(summary.operations, before);
    return summary;
}

}  // namespace korv_view
