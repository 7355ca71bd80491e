// Writes a saved profile of a made-up bulk-synchronous board for the HTML
// report's browser checks: in every phase each tile computes for a time that
// varies by tile and phase, then waits at a synchronization that releases
// when the last tile arrives. --slow makes one tile compute longer in one
// phase while every other tile waits for it (the darkest cell of the
// straggler map, or with a baseline written without it, a planted
// regression).
//
// Usage: korv_report_fixture OUT.korvprof --tiles N --phases N [--slow TILE,PHASE,CYCLES]

#include <korv_package/profile_report.hpp>
#include <korv_package/profile_step.hpp>
#include <korv_store/saved_profile.hpp>

#include <charconv>
#include <cstdint>
#include <exception>
#include <iostream>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

struct Options {
    std::string path;
    std::uint32_t tiles = 16;
    std::uint32_t phases = 8;
    std::optional<std::uint32_t> slow_tile, slow_phase;
    std::uint32_t slow_cycles = 0;
};

std::uint32_t number(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        throw std::invalid_argument("not a number: " + std::string(text));
    }
    return value;
}

Options parse(std::span<char* const> arguments) {
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        const bool has_value = i + 1 < arguments.size();
        if (argument == "--tiles" && has_value) {
            options.tiles = number(arguments[++i]);
        } else if (argument == "--phases" && has_value) {
            options.phases = number(arguments[++i]);
        } else if (argument == "--slow" && has_value) {
            const std::string_view text = arguments[++i];
            const std::size_t first = text.find(',');
            const std::size_t second = text.rfind(',');
            if (first == std::string_view::npos || first == second) {
                throw std::invalid_argument("expected TILE,PHASE,CYCLES: " + std::string(text));
            }
            options.slow_tile = number(text.substr(0, first));
            options.slow_phase = number(text.substr(first + 1, second - first - 1));
            options.slow_cycles = number(text.substr(second + 1));
        } else if (!argument.starts_with("--") && options.path.empty()) {
            options.path = argument;
        } else {
            throw std::invalid_argument("unexpected argument: " + std::string(argument));
        }
    }
    if (options.path.empty() || options.tiles == 0 || options.phases == 0) {
        throw std::invalid_argument("usage: korv_report_fixture OUT.korvprof --tiles N --phases N [--slow T,P,C]");
    }
    return options;
}

korv_package::ProfileReport board(const Options& options) {
    using korv_package::ProfileStepKind;
    korv_package::ProfileReport report{.clock_hz = 1'330'000'000, .tiles = {}};
    for (std::uint32_t tile = 0; tile < options.tiles; ++tile) {
        korv_package::TileProfile profile{.physical_tile = tile, .samples = {}};
        std::uint32_t clock = 0xFFFF0000U + tile;  // counters that wrap
        const auto add = [&](std::uint32_t phase, ProfileStepKind kind, std::string name, std::uint32_t cycles) {
            const std::uint32_t start = clock;
            clock += cycles;
            profile.samples.push_back(korv_package::CycleSample{
                .step = {.local_index = static_cast<std::uint32_t>(profile.samples.size()),
                         .phase = phase,
                         .epoch = 0,
                         .operation = std::move(name),
                         .kind = kind,
                         .kernel = "fixture_kernel",
                         .metadata = {korv_package::profile_metadata("layer", phase / 8),
                                      korv_package::profile_metadata("active", true)}},
                .start_cycle = start,
                .end_cycle = clock});
        };
        for (std::uint32_t phase = 0; phase < options.phases; ++phase) {
            // Costs scattered as real ones are (a splitmix64 step of tile and phase).
            std::uint64_t z = ((std::uint64_t{tile} << 32U) | phase) + 0x9E3779B97F4A7C15ULL;
            z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
            z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
            z ^= z >> 31U;
            const auto work = static_cast<std::uint32_t>(1000 + z % 4000);
            // Every tile arrives by 5000 cycles into the phase, the slow one
            // later, and the synchronization releases when the last arrives.
            const std::uint32_t late = options.slow_phase == phase ? options.slow_cycles : 0;
            const std::uint32_t extra = options.slow_tile == tile ? late : 0;
            add(phase, ProfileStepKind::Compute, "layer " + std::to_string(phase / 8) + " block", work + extra);
            add(phase, ProfileStepKind::Synchronization, "sync", 5000 + late - work - extra);
        }
        report.tiles.push_back(std::move(profile));
    }
    return report;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = parse(std::span<char* const>(argv, static_cast<std::size_t>(argc)).subspan(1));
        const auto saved = korv_store::save_profile(
            options.path, {.report = board(options), .memory = {}, .labels = {{"board", "report fixture"}}});
        if (!saved) {
            std::cerr << "korv_report_fixture: " << saved.error().message() << '\n';
            return 1;
        }
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "korv_report_fixture: " << error.what() << '\n';
        return 2;
    }
}
