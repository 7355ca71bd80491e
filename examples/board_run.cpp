#include "board_run.hpp"

#include "synthetic_board.hpp"

#include <korv_package/profile_step.hpp>

#include <algorithm>
#include <charconv>
#include <span>
#include <stdexcept>
#include <string_view>

namespace korv_example {

namespace {

using korv_package::ProfileStep;
using korv_package::ProfileStepKind;
using korv_runtime::ProfileTileLayout;

// From the last tile's arrival at a synchronization to every tile's release.
constexpr std::uint64_t release_cycles = 90;
// An idle tile checks in and moves on.
constexpr std::uint64_t idle_cycles = 24;
// An exchange's set-up, and the bytes a tile moves per cycle.
constexpr std::uint64_t exchange_setup_cycles = 150;
constexpr std::uint64_t exchange_bytes_per_cycle = 24;

std::uint64_t kernel_cycles(std::string_view kernel) {
    if (kernel == "gemm_f16") {
        return 38'000;
    }
    if (kernel == "layernorm_f16") {
        return 9'000;
    }
    if (kernel == "softmax_f16") {
        return 6'500;
    }
    if (kernel == "gelu_f16") {
        return 4'000;
    }
    return 10'000;
}

// A well-mixed number from two (the finaliser of splitmix64).
std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
    std::uint64_t z = a * 0x9E3779B97F4A7C15ULL + b;
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31U);
}

std::uint64_t metadata_number(const ProfileStep& step, std::string_view name) {
    const auto entry = std::ranges::find(step.metadata, name, &korv_package::ProfileMetadata::name);
    std::uint64_t value = 0;
    if (entry != step.metadata.end()) {
        std::from_chars(entry->value.data(), entry->value.data() + entry->value.size(), value);
    }
    return value;
}

// How long a step other than a synchronization takes on the tile at `index`.
std::uint64_t step_cycles(const ProfileStep& step, std::size_t index) {
    switch (step.kind) {
        case ProfileStepKind::Compute: {
            // 0.9 to 1.1 of the kernel's cost, and one tile in 37 a quarter slower
            // (a different one in each phase).
            const std::uint64_t permille = 900 + mix(index, step.phase) % 200 + ((index + step.phase) % 37 == 0 ? 250 : 0);
            return changed_cycles(step, kernel_cycles(step.kernel) * permille / 1000);
        }
        case ProfileStepKind::Exchange:
            return exchange_setup_cycles +
                   (metadata_number(step, "send_bytes") + metadata_number(step, "receive_bytes")) /
                       exchange_bytes_per_cycle;
        case ProfileStepKind::Idle:
        case ProfileStepKind::Synchronization: break;
    }
    return idle_cycles;
}

// One tile's progress through its steps, storing its counters as it goes.
class TileRun {
public:
    TileRun(const ProfileTileLayout& layout, std::span<std::uint8_t> area, std::uint32_t first_counter,
            std::uint64_t start)
        : layout_(&layout), area_(area), first_counter_(first_counter), now_(start) {}

    std::uint64_t now() const { return now_; }

    // Whether the tile waits at a synchronization of a phase up to `phase`.
    bool waiting(std::uint64_t phase) const {
        return next_ < layout_->steps.size() && layout_->steps[next_].phase <= phase &&
               layout_->steps[next_].kind == ProfileStepKind::Synchronization;
    }

    // Runs the steps of phases up to `phase` until a synchronization.
    void run_until_synchronization(std::uint64_t phase, std::size_t index) {
        while (next_ < layout_->steps.size() && layout_->steps[next_].phase <= phase && !waiting(phase)) {
            finish_step(now_ + step_cycles(layout_->steps[next_], index));
        }
    }

    void finish_step(std::uint64_t end) {
        const std::size_t offset = layout_->file_offset + next_ * (layout_->boundary_samples ? 4 : 8);
        store(offset, now_);
        store(offset + 4, end);
        now_ = end;
        ++next_;
    }

private:
    void store(std::size_t offset, std::uint64_t cycles) {
        if (offset > area_.size() || area_.size() - offset < 4) {
            throw std::runtime_error("host result too small for the profile layout");
        }
        const auto counter = static_cast<std::uint32_t>(first_counter_ + cycles);  // wraps as the device's does
        for (std::size_t i = 0; i < 4; ++i) {
            area_[offset + i] = static_cast<std::uint8_t>(counter >> (8 * i));
        }
    }

    const ProfileTileLayout* layout_;
    std::span<std::uint8_t> area_;
    std::uint32_t first_counter_;
    std::uint64_t now_;
    std::size_t next_ = 0;
};

}  // namespace

BoardRun run_board(const korv_runtime::ProfileLayout& layout, std::size_t result_bytes, const BoardClock& clock) {
    if (layout.output_offset > result_bytes) {
        throw std::runtime_error("host result too small for the profile layout");
    }
    BoardRun run{.host_result = std::vector<std::uint8_t>(result_bytes), .cycles = 0};
    // The program's other outputs come first.
    for (std::size_t i = 0; i < layout.output_offset; ++i) {
        run.host_result[i] = static_cast<std::uint8_t>(i * 7);
    }
    const std::span<std::uint8_t> area = std::span(run.host_result).subspan(layout.output_offset);

    std::vector<TileRun> tiles;
    tiles.reserve(layout.tiles.size());
    std::uint64_t last_phase = 0;
    for (std::size_t i = 0; i < layout.tiles.size(); ++i) {
        tiles.emplace_back(layout.tiles[i], area, clock.first_counter, i * 5 % 11);
        for (const ProfileStep& step : layout.tiles[i].steps) {
            last_phase = std::max<std::uint64_t>(last_phase, step.phase);
        }
    }
    for (std::uint64_t phase = 0; phase <= last_phase; ++phase) {
        for (;;) {
            bool any_waiting = false;
            std::uint64_t last_arrival = 0;
            for (std::size_t i = 0; i < tiles.size(); ++i) {
                tiles[i].run_until_synchronization(phase, i);
                if (tiles[i].waiting(phase)) {
                    any_waiting = true;
                    last_arrival = std::max(last_arrival, tiles[i].now());
                }
            }
            if (!any_waiting) {
                break;
            }
            for (TileRun& tile : tiles) {
                if (tile.waiting(phase)) {
                    tile.finish_step(last_arrival + release_cycles);
                }
            }
        }
    }
    for (const TileRun& tile : tiles) {
        run.cycles = std::max(run.cycles, tile.now());
    }
    return run;
}

}  // namespace korv_example
