// Profiles a tile program against a schedule, both derived from the input, at
// every granularity. Inconsistent records may only raise std::logic_error;
// every result must keep the driver's invariants, and the whole-board entry
// point must agree with the per-tile one, errors included.

#include "fuzz_input.hpp"

#include <korv_runtime/profile_steps.hpp>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

using korv_compiler::KernelCommand;
using korv_compiler::LoweredComputeCommand;
using korv_compiler::LoweredTileProgram;
using korv_compiler::LoweredTileStep;
using korv_compiler::Phase;
using korv_compiler::Schedule;
using korv_runtime::ProfileBoundary;
using korv_runtime::ProfileGranularity;

// Aborting also keeps a failed check apart from the std::logic_error that the calls under test may
// throw, since the handlers below cannot catch it.
void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Designated initializers are evaluated in the order written, so reordering these fields changes
// what an existing input decodes to.
korv_compiler::SpecializationKey specialization(FuzzedDataProvider& input) {
    return {.operation = korv_fuzz::pick_text(input),
            .shape = {input.ConsumeIntegralInRange<std::size_t>(0, 3)},
            .worker_count = input.ConsumeIntegral<std::uint8_t>(),
            .role = korv_fuzz::pick_text(input),
            .alignment = input.ConsumeIntegral<std::uint32_t>()};
}

// Up to three entries, fewer when a key repeats, because the later value replaces the earlier one.
korv_compiler::Metadata metadata(FuzzedDataProvider& input) {
    korv_compiler::Metadata m;
    for (auto n = input.ConsumeIntegralInRange<int>(0, 3); n > 0; --n) {
        m[korv_fuzz::pick_text(input)] = korv_fuzz::pick_text(input);
    }
    return m;
}

// The range includes phases itself: with 3 phases it gives 0 to 3, and 3 names no phase. With an
// empty schedule even 0 is out of range. About one draw in eight takes the edge values instead.
std::size_t phase_index(FuzzedDataProvider& input, std::size_t phases) {
    // Mostly valid, sometimes one past the end or far beyond it.
    return input.ConsumeIntegralInRange<int>(0, 7) == 0 ? korv_fuzz::edgy<std::size_t>(input)
                                                          : input.ConsumeIntegralInRange<std::size_t>(0, phases);
}

using Profile = std::pair<std::vector<korv_package::ProfileStep>, std::vector<ProfileBoundary>>;

// Holds one side of the comparison: either a profile with an empty error, or no profile and the
// error's type and text.
struct Outcome {
    std::optional<Profile> profile;
    std::string error;
};

}  // namespace

// Builds one schedule and one program, then reuses both for each granularity, so differing results
// come from the granularity and the entry point alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    Schedule schedule{};
    schedule.tile_count = 4;
    for (auto n = input.ConsumeIntegralInRange<int>(0, 8); n > 0; --n) {
        if (input.ConsumeBool()) {
            Phase::Exchange exchange;
            for (auto t = input.ConsumeIntegralInRange<int>(0, 6); t > 0; --t) {
                // Source and destination are drawn separately, so a transfer may stay on one tile.
                // Transfers and commands use tiles 0 to 3 only, matching the fixed tile_count.
                exchange.transfers.push_back({.source_tile = input.ConsumeIntegralInRange<std::uint16_t>(0, 3),
                                              .destination_tile = input.ConsumeIntegralInRange<std::uint16_t>(0, 3),
                                              .tensor = {input.ConsumeIntegralInRange<std::size_t>(0, 9)},
                                              .bytes = korv_fuzz::edgy<std::uint32_t>(input)});
            }
            schedule.phases.emplace_back(std::move(exchange));
        } else {
            Phase::Compute compute{.op = {input.ConsumeIntegralInRange<std::size_t>(0, 9)}, .commands = {}};
            for (auto c = input.ConsumeIntegralInRange<int>(0, 4); c > 0; --c) {
                compute.commands.push_back(KernelCommand{.tile = input.ConsumeIntegralInRange<std::uint16_t>(0, 3),
                                                         .output = {1},
                                                         .inputs = {{2}},
                                                         .arguments = {7},
                                                         .specialization = specialization(input),
                                                         .metadata = metadata(input)});
            }
            schedule.phases.emplace_back(std::move(compute));
        }
    }
    // Tile 4 lies just outside the four-tile board, and no transfer or command above mentions it,
    // so such a program finds no matching record in the schedule.
    LoweredTileProgram program{.tile = input.ConsumeIntegralInRange<std::uint16_t>(0, 4), .steps = {}};
    for (auto n = input.ConsumeIntegralInRange<int>(0, 12); n > 0; --n) {
        const std::size_t phase = phase_index(input, schedule.phases.size());
        // The step's kind is chosen without looking at the phase it names, so an exchange step may
        // point at a compute phase and the reverse. Together with the out-of-range indices this
        // gives the inconsistent records the calls may refuse.
        switch (input.ConsumeIntegralInRange<int>(0, 2)) {
            case 0: {
                // The row is empty or has a single word, which is either the idle marker or any
                // 32-bit value.
                std::vector<std::uint32_t> row;
                if (input.ConsumeBool()) {
                    row.push_back(input.ConsumeBool() ? korv_compiler::idle_row_marker : input.ConsumeIntegral<std::uint32_t>());
                }
                program.steps.emplace_back(LoweredTileStep::Exchange{
                    .phase = phase, .epoch = korv_fuzz::edgy<std::size_t>(input), .row = std::move(row)});
                break;
            }
            case 1:
                program.steps.emplace_back(LoweredComputeCommand{.op = {3},
                                                                 .phase = phase,
                                                                 .output = {korv_fuzz::edgy<std::size_t>(input)},
                                                                 .inputs = {{1}, {2}},
                                                                 .output_address = korv_fuzz::edgy<std::uint32_t>(input),
                                                                 .input_addresses = {0x50000},
                                                                 .arguments = {64},
                                                                 .specialization = specialization(input),
                                                                 .metadata = metadata(input)});
                break;
            default:
                program.steps.emplace_back(LoweredTileStep::IdleCompute{.op = {input.ConsumeIntegral<std::size_t>()},
                                                                        .phase = phase});
        }
    }

    for (const auto granularity : {ProfileGranularity::Graph, ProfileGranularity::Phase, ProfileGranularity::Step}) {
        Outcome single;
        try {
            single.profile = korv_runtime::profile_steps(schedule, program, granularity);
        } catch (const std::logic_error& e) {
            // typeid on the caught reference gives the thrown object's own class, so
            // std::out_of_range and std::invalid_argument with equal texts still count as
            // different. The prefix also keeps the error from being empty. Exceptions outside
            // std::logic_error are not caught and end the run.
            single.error = std::string(typeid(e).name()) + ": " + e.what();
        }
        Outcome board;
        try {
            // The board call gets a span over this one program, so it must return exactly one
            // result, and that result is comparable with the single call's.
            auto all = korv_runtime::board_profile_steps(schedule, std::span(&program, 1), granularity);
            check(all.size() == 1);
            board.profile = std::move(all.front());
        } catch (const std::logic_error& e) {
            board.error = std::string(typeid(e).name()) + ": " + e.what();
        }
        // Comparing both members also catches one entry point succeeding where the other throws.
        check(single.profile == board.profile && single.error == board.error);
        if (!single.profile) {
            continue;
        }
        const auto& [steps, boundaries] = *single.profile;
        check(boundaries.size() == program.steps.size());
        std::size_t flags = 0;
        // Each boundary adds 0, 1 or 2, one for each place where it records a step. Flags (sync,
        // step) of (0,1), (1,1) and (0,0) add up to 3, so there must be three profile steps for
        // these three program steps.
        for (const ProfileBoundary& b : boundaries) {
            flags += static_cast<std::size_t>(b.after_sync) + static_cast<std::size_t>(b.after_step);
        }
        check(flags == steps.size());
        for (std::size_t i = 0; i < steps.size(); ++i) {
            // Local indices count from 0 without gaps in the order of the list.
            check(steps[i].local_index == static_cast<std::uint32_t>(i));
        }
        if (granularity == ProfileGranularity::Graph) {
            // With the flag count above, an empty step list also means that no boundary has a flag
            // set, though there is still one boundary for each program step.
            check(steps.empty());
        }
    }
    return 0;
}
