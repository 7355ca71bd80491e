// The scenarios and the operations run side by side on shared inputs. The
// operations keep no state, so every thread must see exactly the results of a
// single-threaded run; the thread-sanitizer build runs this to look for races.

#include "scenario_registry.hpp"

#include <korv_runtime/allocator_memory_profile.hpp>
#include <korv_runtime/host_transfer.hpp>
#include <korv_runtime/profile_layout.hpp>
#include <korv_runtime/profile_steps.hpp>

#include <korv_testing/printers.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

namespace korv_runtime::tests {
namespace {

using korv_compiler::KernelCommand;
using korv_compiler::LoweredTileProgram;
using korv_compiler::LoweredTileStep;
using korv_compiler::Phase;
using korv_compiler::Schedule;

// Sizes both the latch and the thread list in run_together, which have to agree.
constexpr std::size_t thread_count = 4;

// Runs `work(thread)` on `thread_count` threads released together; an
// exception fails the test instead of ending the process.
void run_together(const std::function<void(std::size_t)>& work) {
    // The latch opens only after thread_count arrivals, so the loop below has to start exactly
    // that many threads; with fewer, those started would wait forever and the joins would hang.
    std::latch start(thread_count);
    // Declared after the latch so that it is destroyed first: the jthread destructors join, which
    // keeps `start` and `work` alive until the last thread is done and makes run_together return
    // only then.
    std::vector<std::jthread> threads;
    threads.reserve(thread_count);
    for (std::size_t thread = 0; thread < thread_count; ++thread) {
        // `thread` is captured by value because the loop changes it while earlier threads are
        // still running.
        threads.emplace_back([&, thread] {
            start.arrive_and_wait();
            try {
                work(thread);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "thread " << thread << " threw: " << e.what();
            }
        });
    }
}

TEST(Concurrency, ScenariosPassSideBySide) {
    const auto registry = scenario_registry();
    run_together([&](std::size_t thread) {
        // Each thread takes the scenarios in its own rotation, twice over.
        for (std::size_t i = 0; i < 2 * registry.size(); ++i) {
            // With 5 scenarios, thread 3 would run 3, 4, 0, 1, 2 and then the same again, so
            // threads start on different scenarios and later overlap on shared ones.
            registry[(i + thread) % registry.size()].entry();
        }
    });
}

// A small board: `tiles` tiles, phases alternating exchange (a ring of
// transfers) and compute (one command per tile), one program per tile.
struct Board {
    Schedule schedule;
    // Indexed by tile number: programs[t] belongs to tile t, which make_board relies on when it
    // appends steps.
    std::vector<LoweredTileProgram> programs;
};

// Schedule and programs are filled together, phase by phase, so that they describe the same work.
// Each program gets exactly one lowered step per phase, so a step's position equals its phase
// index.
Board make_board(std::uint16_t tiles, std::size_t phases) {
    Board board{.schedule = {.layouts = {}, .phases = {}, .allocations = {}, .tile_count = tiles, .peak_sram = {}},
                .programs = {}};
    for (std::uint16_t tile = 0; tile < tiles; ++tile) {
        board.programs.push_back({.tile = tile, .steps = {}});
    }
    for (std::size_t phase = 0; phase < phases; ++phase) {
        // Phase 0 is an exchange, so compute phases start at 1 and the `phase - 1` used for their
        // inputs cannot wrap below zero.
        if (phase % 2 == 0) {
            Phase::Exchange exchange;
            for (std::uint16_t tile = 0; tile < tiles; ++tile) {
                // With 32 tiles, tile 31 sends to tile 0, so each tile has one outgoing and one
                // incoming transfer in this phase.
                exchange.transfers.push_back({.source_tile = tile,
                                              .destination_tile = static_cast<std::uint16_t>((tile + 1) % tiles),
                                              .tensor = {phase},
                                              .bytes = 64});
                // Tiles 0, 3, 6 and so on get a different row word from the rest; append_exchange
                // passes the row to row_is_active when it builds the steps.
                board.programs[tile].steps.emplace_back(
                    LoweredTileStep::Exchange{.phase = phase, .epoch = 0, .row = {tile % 3 == 0 ? 0x40C00000U : 1U}});
            }
            board.schedule.phases.emplace_back(std::move(exchange));
        } else {
            Phase::Compute compute{.op = {phase}, .commands = {}};
            // Only even tiles get a command. The odd ones have none in the schedule, which sends
            // phase_compute_step down its idle path.
            for (std::uint16_t tile = 0; tile < tiles; tile += 2) {
                compute.commands.push_back(KernelCommand{
                    .tile = tile,
                    .output = {phase},
                    .inputs = {{phase - 1}},
                    .arguments = {8},
                    .specialization = {.operation = "add_u32", .shape = {64}, .worker_count = 6, .role = "elementwise",
                                       .alignment = 8},
                    .metadata = {{"label", "add"}, {"layer", "1"}}});
                // Specialization and metadata are copied from the command just pushed, so the
                // lowered step agrees with the schedule: Step granularity reads the lowered
                // command, Phase granularity the scheduled one.
                board.programs[tile].steps.emplace_back(korv_compiler::LoweredComputeCommand{
                    .op = {phase},
                    .phase = phase,
                    .output = {phase},
                    .inputs = {{phase - 1}},
                    .output_address = 0x50000,
                    .input_addresses = {0x54000},
                    .arguments = {8},
                    .specialization = compute.commands.back().specialization,
                    .metadata = compute.commands.back().metadata});
            }
            for (std::uint16_t tile = 1; tile < tiles; tile += 2) {
                board.programs[tile].steps.emplace_back(LoweredTileStep::IdleCompute{.op = {phase}, .phase = phase});
            }
            // Moved only now, because the loop over the even tiles still reads compute.commands.
            board.schedule.phases.emplace_back(std::move(compute));
        }
    }
    for (std::uint16_t tile = 0; tile < tiles; ++tile) {
        board.schedule.allocations.push_back({.tensor = {tile},
                                              .tile = tile,
                                              .address = 0x50000,
                                              .size = 0x100,
                                              .live_from = 0,
                                              .live_until = phases,
                                              .kind = korv_compiler::AllocationKind::Home{}});
    }
    return board;
}

TEST(Concurrency, OperationsAgreeWithASingleThreadedRun) {
    // 12 phases give 6 exchange and 6 compute steps per tile. An exchange yields two profile steps
    // and a compute step one, so Phase and Step granularity both produce 6 * 2 + 6 = 18, and Graph
    // none.
    const Board board = make_board(32, 12);
    const ExecutableGraph graph{.schedule = board.schedule,
                                .initial_buffers = {},
                                .outputs = {},
                                .host_inputs = {{.name = "in", .dtype = "u32", .shape = {4},
                                                 .slices = {{.tile = 0, .tile_address = 0x50000, .file_offset = 0,
                                                             .size = 16}}}},
                                .host_outputs = {}};
    // The order matters: per_tile and whole_board are indexed by position in this list, and
    // per_tile[1] below means Phase.
    const auto granularities = {ProfileGranularity::Graph, ProfileGranularity::Phase, ProfileGranularity::Step};

    // Baselines, computed alone.
    std::vector<std::vector<std::pair<std::vector<korv_package::ProfileStep>, std::vector<ProfileBoundary>>>> per_tile;
    // decltype only names the return type here; the call inside it is not evaluated.
    std::vector<decltype(board_profile_steps(board.schedule, board.programs, ProfileGranularity::Graph))> whole_board;
    for (const ProfileGranularity granularity : granularities) {
        auto& profiles = per_tile.emplace_back();
        for (const LoweredTileProgram& program : board.programs) {
            profiles.push_back(profile_steps(board.schedule, program, granularity));
        }
        whole_board.push_back(board_profile_steps(board.schedule, board.programs, granularity));
    }
    ProfileLayout layout{.output_offset = 4, .tiles = {}};
    for (std::size_t tile = 0; tile < per_tile[1].size(); ++tile) {
        // All tiles read from file offset 0 and so share the same bytes, while even and odd tiles
        // differ in whether they use boundary samples.
        layout.tiles.push_back({.physical_tile = static_cast<std::uint32_t>(tile),
                                .file_offset = 0,
                                .steps = per_tile[1][tile].first,
                                .boundary_samples = tile % 2 == 0});
    }
    // The leading 4 bytes match output_offset. A tile with boundary samples needs one counter more
    // than it has steps: 19 four-byte counters, or 76 of the 512 bytes that follow.
    std::vector<std::uint8_t> host_result(4 + 8 * 64);
    for (std::size_t i = 0; i < host_result.size(); ++i) {
        // The cast wraps modulo 256 (i = 37 gives 259, stored as 3), which fills the buffer with
        // varied but repeatable bytes.
        host_result[i] = static_cast<std::uint8_t>(i * 7);
    }
    const auto report = layout.decode(host_result, 1'500'000'000);
    const auto memory = allocator_memory_profile(graph);
    // Both baselines have to be successes; otherwise the threads could end up comparing one error
    // with another.
    ASSERT_TRUE(report.has_value()) << report.error();
    ASSERT_TRUE(memory.has_value()) << memory.error();

    run_together([&](std::size_t thread) {
        for (std::size_t g = 0; g < per_tile.size(); ++g) {
            // std::initializer_list has no operator[], hence the access through std::data.
            const ProfileGranularity granularity = std::data(granularities)[g];
            for (std::size_t i = 0; i < board.programs.size(); ++i) {
                // Each thread starts at a different tile and wraps around: thread 3 ends at (31 +
                // 3) % 32 = 2.
                const std::size_t tile = (i + thread) % board.programs.size();
                EXPECT_EQ(profile_steps(board.schedule, board.programs[tile], granularity), per_tile[g][tile]);
            }
            EXPECT_EQ(board_profile_steps(board.schedule, board.programs, granularity), whole_board[g]);
        }
        EXPECT_EQ(layout.decode(host_result, 1'500'000'000), report);
        EXPECT_EQ(allocator_memory_profile(graph), memory);
        // n transfers take 2n - 1 phases; with n = thread + 1 that is 2 * thread + 1, so thread 3
        // asks for 4 transfers and expects 7.
        EXPECT_EQ(host_transfer_phase_count(static_cast<std::uint32_t>(thread + 1)), 2 * thread + 1);
    });
}

}  // namespace
}  // namespace korv_runtime::tests
