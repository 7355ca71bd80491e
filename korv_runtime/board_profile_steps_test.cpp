/*
 * Checks the whole-board profiler against the single-program one, which serves as the reference.
 * Each test builds a schedule and programs, by hand or from a seeded generator. The first three
 * pass them to expect_board_matches_per_tile, which runs both ways at the three granularities and
 * compares the profiles or, if a run stopped, the exception. The generator yields programs that
 * follow their schedule as well as programs that ignore it. The last test covers an empty list of
 * programs.
 */
#include <korv_runtime/profile_steps.hpp>

#include <korv_testing/printers.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <random>
#include <string>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

namespace korv_runtime {
namespace {

using korv_compiler::idle_row_marker;
using korv_compiler::KernelCommand;
using korv_compiler::LoweredComputeCommand;
using korv_compiler::LoweredTileProgram;
using korv_compiler::LoweredTileStep;
using korv_compiler::Metadata;
using korv_compiler::Phase;
using korv_compiler::Schedule;
using korv_compiler::Transfer;
using korv_package::ProfileStep;

using Profile = std::pair<std::vector<ProfileStep>, std::vector<ProfileBoundary>>;

// Either every program's profile, or the exception that stopped: its type and message.
struct Outcome {
    std::vector<Profile> profiles;
    std::string exception_type;
    std::string message;
};

// A run may have stored some profiles before it throws. Replacing the whole outcome drops them, so
// a stopped per-tile loop compares equal to a board call that returned nothing. What does not
// derive from std::exception passes through to the test framework. The type name is that of the
// dynamic type and serves only for comparison.
template <class Run>
Outcome outcome_of(const Run& run) {
    Outcome outcome;
    try {
        run(outcome.profiles);
    } catch (const std::exception& error) {
        outcome = Outcome{{}, typeid(error).name(), error.what()};
    }
    return outcome;
}

Outcome per_tile(const Schedule& schedule, const std::vector<LoweredTileProgram>& programs,
                 ProfileGranularity granularity) {
    return outcome_of([&](std::vector<Profile>& profiles) {
        // Programs run in order and the first throw ends the loop, so the outcome carries the
        // error of the first program that fails.
        for (const LoweredTileProgram& program : programs) {
            profiles.push_back(profile_steps(schedule, program, granularity));
        }
    });
}

Outcome whole_board(const Schedule& schedule, const std::vector<LoweredTileProgram>& programs,
                    ProfileGranularity granularity) {
    return outcome_of([&](std::vector<Profile>& profiles) {
        profiles = board_profile_steps(schedule, programs, granularity);
    });
}

void expect_board_matches_per_tile(const Schedule& schedule, const std::vector<LoweredTileProgram>& programs) {
    for (const auto granularity : {ProfileGranularity::Graph, ProfileGranularity::Phase, ProfileGranularity::Step}) {
        const Outcome expected = per_tile(schedule, programs, granularity);
        const Outcome actual = whole_board(schedule, programs, granularity);
        EXPECT_EQ(actual.exception_type, expected.exception_type) << "granularity " << static_cast<int>(granularity);
        EXPECT_EQ(actual.message, expected.message) << "granularity " << static_cast<int>(granularity);
        // Fatal, because the loop below indexes both lists with one counter. It only leaves this
        // helper; the calling test goes on to its next case.
        ASSERT_EQ(actual.profiles.size(), expected.profiles.size());
        for (std::size_t k = 0; k < expected.profiles.size(); ++k) {
            EXPECT_EQ(actual.profiles[k], expected.profiles[k])
                << "program " << k << " (tile " << programs[k].tile << "), granularity "
                << static_cast<int>(granularity);
        }
    }
}

// Random schedules and programs. The tiles drawn from include tiles no program
// runs on, and programs may run on the same tile or on tiles past tile_count.
class Generator {
public:
    explicit Generator(std::uint32_t seed) : random_(seed) {}

    // Draws from 0 to n - 1 inclusive. n must be at least 1: for 0 the upper bound would wrap to
    // the largest std::size_t.
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
    bool chance(std::size_t percent) { return below(100) < percent; }
    std::uint16_t tile() { return tiles_[below(tiles_.size())]; }

    Metadata metadata() {
        static const char* const keys[] = {"label", "layer", "layer_index", "kernel", "role", "output_block_row", "a"};
        Metadata out;
        for (const char* key : keys) {
            // Each of the seven keys is kept with a chance of 40 percent, so about 3 in 100
            // results are empty (0.6 to the seventh power).
            if (chance(40)) {
                out[key] = std::to_string(below(3));
            }
        }
        return out;
    }

    KernelCommand command() {
        static const char* const kernels[] = {"add_u32", "gelu_c16_to_a8", "gemm_f32_accumulate"};
        static const char* const roles[] = {"", "elementwise", "inner-block-3"};
        // The draws inside these braces happen left to right, as C++ requires for braced
        // initializers, so their order is fixed. Ordinary function arguments would give no such
        // guarantee.
        return KernelCommand{.tile = tile(), .output = {below(20)}, .inputs = {{below(20)}}, .arguments = {7},
                             .specialization = {.operation = kernels[below(3)], .shape = {64, below(3) + 1},
                                                .worker_count = static_cast<std::uint8_t>(below(7)),
                                                .role = roles[below(3)], .alignment = 8},
                             .metadata = metadata()};
    }

    Schedule schedule(std::size_t phases, std::size_t max_per_phase) {
        // tile_count stays 6 although tile() can also return 6 and 65535, which lie outside it.
        Schedule out{.layouts = {}, .phases = {}, .allocations = {}, .tile_count = 6, .peak_sram = {}};
        for (std::size_t p = 0; p < phases; ++p) {
            const std::size_t count = below(max_per_phase + 1);
            if (chance(50)) {
                Phase::Exchange exchange;
                for (std::size_t i = 0; i < count; ++i) {
                    // Source and destination are drawn independently, so a tile can send to
                    // itself, and a transfer can carry 0 bytes.
                    exchange.transfers.push_back(Transfer{.source_tile = tile(), .destination_tile = tile(),
                                                          .tensor = {below(20)},
                                                          .bytes = static_cast<std::uint32_t>(below(5000))});
                }
                out.phases.emplace_back(std::move(exchange));
            } else {
                Phase::Compute compute{.op = {p}, .commands = {}};
                for (std::size_t i = 0; i < count; ++i) {
                    compute.commands.push_back(command());
                }
                out.phases.emplace_back(std::move(compute));
            }
        }
        return out;
    }

    std::vector<std::uint32_t> row() {
        switch (below(4)) {
            case 0: return {};
            case 1: return {idle_row_marker, 3};
            case 2: return {5, idle_row_marker};
            default: return {idle_row_marker};
        }
    }

    // What a consistent compiler lowers for `tile`: every phase in order, one
    // step per epoch or command, an idle step where the tile has no command.
    LoweredTileProgram lowered(const Schedule& schedule, std::uint16_t tile) {
        LoweredTileProgram program{.tile = tile, .steps = {}};
        for (std::size_t p = 0; p < schedule.phases.size(); ++p) {
            if (const auto* compute = std::get_if<Phase::Compute>(&schedule.phases[p])) {
                bool any = false;
                for (const KernelCommand& command : compute->commands) {
                    // A tile with several commands in the phase gets one step for each, and all of
                    // these steps ask the index for the same fact.
                    if (command.tile == tile) {
                        any = true;
                        program.steps.emplace_back(LoweredComputeCommand{
                            .op = compute->op, .phase = p, .output = command.output, .inputs = command.inputs,
                            .output_address = 0x100, .input_addresses = {0x200}, .arguments = command.arguments,
                            .specialization = command.specialization, .metadata = command.metadata});
                    }
                }
                if (!any) {
                    program.steps.emplace_back(LoweredTileStep::IdleCompute{.op = compute->op, .phase = p});
                }
            } else {
                // One or two epochs, drawn anew for each tile and phase. Two make consecutive
                // steps that share a phase.
                const std::size_t epochs = 1 + below(2);
                for (std::size_t e = 0; e < epochs; ++e) {
                    program.steps.emplace_back(LoweredTileStep::Exchange{.phase = p, .epoch = e, .row = row()});
                }
            }
        }
        return program;
    }

    // Steps of any kind for any phase below `phase_limit`, in any order.
    LoweredTileProgram scrambled(std::uint16_t tile, std::size_t phase_limit, std::size_t count) {
        LoweredTileProgram program{.tile = tile, .steps = {}};
        for (std::size_t i = 0; i < count; ++i) {
            // The phase is picked without looking at its kind, so an exchange step can land on a
            // compute phase and the reverse. With phase_limit above the schedule's length, a step
            // can also name a phase that does not exist.
            const std::size_t phase = below(phase_limit);
            switch (below(3)) {
                case 0:
                    program.steps.emplace_back(LoweredTileStep::Exchange{.phase = phase, .epoch = below(2), .row = row()});
                    break;
                case 1:
                    program.steps.emplace_back(LoweredTileStep::IdleCompute{.op = {below(9)}, .phase = phase});
                    break;
                default:
                    // Nothing here is copied from the schedule, so the step need not match any
                    // command its tile has.
                    program.steps.emplace_back(LoweredComputeCommand{
                        .op = {1}, .phase = phase, .output = {2}, .inputs = {}, .output_address = 0,
                        .input_addresses = {}, .arguments = {}, .specialization = {}, .metadata = metadata()});
                    break;
            }
        }
        return program;
    }

private:
    std::mt19937 random_;
    // Tiles 6 and 65535 have commands and transfers but, unless a shape adds one, no program.
    std::vector<std::uint16_t> tiles_{0, 1, 2, 3, 4, 5, 6, 65535};
};

TEST(BoardProfileSteps, MatchesPerTileProfilesOfConsistentPrograms) {
    struct Shape {
        const char* what;
        std::size_t phases;
        std::size_t max_per_phase;
        std::vector<std::uint16_t> program_tiles;
    };
    // The third shape covers the edges of the tile table: tile 2 has two programs, 65535 stretches
    // the table to 65536 entries, and tile 7 is never drawn by the generator, so it is idle in
    // every compute phase and has no transfers.
    const Shape shapes[] = {
        {"a board with busy phases", 40, 12, {0, 1, 2, 3, 4, 5}},
        {"sparse phases, tiles in another order", 30, 2, {5, 3, 1, 0, 2, 4}},
        {"one tile twice, tiles outside the schedule's count", 25, 6, {2, 7, 2, 65535, 6}},
        {"a single program", 12, 8, {4}},
        {"no phases", 0, 0, {0, 1}},
    };
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(testing::Message() << shape.what << ", seed " << seed);
            // Starting afresh for each shape keeps its data independent of the shapes before it.
            Generator generate(seed);
            const Schedule schedule = generate.schedule(shape.phases, shape.max_per_phase);
            std::vector<LoweredTileProgram> programs;
            programs.reserve(shape.program_tiles.size());
            for (const std::uint16_t tile : shape.program_tiles) {
                // Lowering draws random numbers too, so the two programs for tile 2 can differ in
                // epochs and rows.
                programs.push_back(generate.lowered(schedule, tile));
            }
            expect_board_matches_per_tile(schedule, programs);
        }
    }
}

TEST(BoardProfileSteps, MatchesPerTileProfilesOfScrambledPrograms) {
    // Steps out of phase order, repeated phases, kinds that do not fit their phase:
    // at phase granularity most of these stop, and must stop the same way.
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Generator generate(seed);
        const Schedule schedule = generate.schedule(8, 5);
        // The schedule has 8 phases. Every third seed draws from 0 to 9 instead, which gives each
        // step a chance of 2 in 10 to name phase 8 or 9.
        const std::size_t phase_limit = seed % 3 == 0 ? 10 : 8;  // some seeds step past the schedule
        std::vector<LoweredTileProgram> programs;
        for (const std::uint16_t tile : std::vector<std::uint16_t>{0, 1, 2, 65535}) {
            programs.push_back(generate.scrambled(tile, phase_limit, generate.below(6)));
        }
        expect_board_matches_per_tile(schedule, programs);
    }
}

TEST(BoardProfileSteps, ReportsTheFirstFailingProgramsError) {
    const Schedule schedule{.layouts = {},
                            .phases = {Phase::Exchange{}, Phase::Compute{.op = {1}, .commands = {}}},
                            .allocations = {},
                            .tile_count = 2,
                            .peak_sram = {}};
    const LoweredTileProgram fine{.tile = 0, .steps = {LoweredTileStep::IdleCompute{.op = {1}, .phase = 1}}};
    const LoweredTileProgram mixed{.tile = 1, .steps = {LoweredTileStep::Exchange{.phase = 0, .epoch = 0, .row = {}},
                                                        LoweredTileStep::IdleCompute{.op = {1}, .phase = 0}}};
    // The schedule has phases 0 and 1, so phase 2 is one past its end.
    const LoweredTileProgram past_the_end{.tile = 0, .steps = {LoweredTileStep::IdleCompute{.op = {1}, .phase = 2}}};
    // The first two boards swap mixed and past_the_end, so the reported error has to follow the
    // order of the programs. The last puts a good program after past_the_end.
    const std::vector<std::vector<LoweredTileProgram>> boards{
        {fine, mixed, past_the_end},
        {fine, past_the_end, mixed},
        {past_the_end, fine},
    };
    for (const auto& programs : boards) {
        expect_board_matches_per_tile(schedule, programs);
    }
    // The literal text guards against both ways agreeing on a wrong result, which the comparison
    // alone would accept.
    EXPECT_EQ(whole_board(schedule, boards[0], ProfileGranularity::Phase).message,
              "one phase lowered to mixed step kinds");
}

// At phase and step granularity an index is still built, with no tiles, steps or questions, so the
// constructor has to cope with empty tables.
TEST(BoardProfileSteps, NoProgramsGiveNoProfiles) {
    const Schedule schedule{.layouts = {}, .phases = {Phase::Exchange{}}, .allocations = {}, .tile_count = 1,
                            .peak_sram = {}};
    for (const auto granularity : {ProfileGranularity::Graph, ProfileGranularity::Phase, ProfileGranularity::Step}) {
        EXPECT_TRUE(board_profile_steps(schedule, {}, granularity).empty());
    }
}

}  // namespace
}  // namespace korv_runtime
