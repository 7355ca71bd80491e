/*
 * Checks allocator_memory_profile, which turns a graph's allocations into sorted, named memory
 * regions per tile, and allocation_profile_name, which picks one region's name. Hand-built graphs
 * first pin down single rules: tile mapping, sort order, range overlap and naming priority. The
 * reference namespace then restates those rules as plain nested loops, and the last test compares
 * both functions with it on seeded random graphs. A change to a rule therefore has to be made in
 * the reference code and in the hand-written expectations as well.
 */
#include <korv_runtime/allocator_memory_profile.hpp>

#include <korv_exchange/topology.hpp>
#include <korv_testing/result_matchers.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace korv_runtime {
namespace {

using korv_compiler::Allocation;
using korv_compiler::AllocationKind;
using korv_compiler::KernelCommand;
using korv_compiler::Phase;
using korv_compiler::TensorId;
using korv_package::Binding;
using korv_package::RegionSlice;
using korv_package::memory_profile::MemoryProfile;
using korv_package::memory_profile::MemoryRegion;
using korv_testing::HasValue;
using korv_testing::IsErrorWithMessage;
using ::testing::ElementsAre;
using ::testing::Field;

// Range ends are clamped to this value, so no range reaches past it.
constexpr std::uint32_t max_u32 = std::numeric_limits<std::uint32_t>::max();
// As a staging phase this is the one value whose successor wraps to 0, which makes it the edge
// case for looking up the next phase.
constexpr std::size_t max_word = std::numeric_limits<std::size_t>::max();

// The tile here is a logical one, whereas slice() takes a physical tile. Tests that need a staging
// allocation build a home one and then overwrite its kind.
Allocation home(std::size_t tensor, std::uint16_t tile, std::uint32_t address, std::uint32_t size,
                std::size_t live_from = 0, std::size_t live_until = 1) {
    return Allocation{.tensor = {tensor}, .tile = tile, .address = address, .size = size, .live_from = live_from,
                      .live_until = live_until, .kind = AllocationKind::Home{}};
}

Binding binding(std::string name, std::vector<RegionSlice> slices) {
    return Binding{.name = std::move(name), .dtype = "f32", .shape = {}, .slices = std::move(slices)};
}

RegionSlice slice(std::uint32_t physical_tile, std::uint32_t address, std::uint64_t size) {
    return RegionSlice{.tile = physical_tile, .tile_address = address, .file_offset = 0, .size = size};
}

// Uses at(), so a profile with too few tiles throws and fails the test instead of reading past the
// end.
std::vector<std::string> region_names(const MemoryProfile& profile, std::size_t tile) {
    std::vector<std::string> names;
    for (const MemoryRegion& region : profile.tiles.at(tile).regions) {
        names.push_back(region.name);
    }
    return names;
}

TEST(AllocatorMemoryProfile, CoversEveryTileOfTheBoard) {
    ExecutableGraph graph{};
    // With no tiles the call still succeeds, and the memory base and size are filled in
    // regardless.
    EXPECT_THAT(allocator_memory_profile(graph),
                HasValue(MemoryProfile{.memory_base = 0x4c000, .memory_size = 0x9c000, .tiles = {}}));

    graph.schedule.tile_count = 1472;
    // The only allocation sits on the last tile, so the loop below also proves that the highest
    // index receives its region and the other 1471 tiles stay empty.
    graph.schedule.allocations = {home(3, 1471, 0x4c000, 16)};
    const Result<MemoryProfile> full = allocator_memory_profile(graph);
    ASSERT_TRUE(full.has_value()) << full.error();
    EXPECT_EQ(full->memory_base, 0x4c000U);
    EXPECT_EQ(full->memory_size, 0x9c000U);
    ASSERT_EQ(full->tiles.size(), 1472U);
    for (std::uint16_t tile = 0; tile < 1472; ++tile) {
        ASSERT_EQ(full->tiles[tile].logical_tile, tile);
        ASSERT_EQ(full->tiles[tile].physical_tile, korv_exchange::vela_logical_to_physical(tile));
        ASSERT_EQ(full->tiles[tile].regions.size(), tile == 1471 ? 1U : 0U) << "logical tile " << tile;
    }
    // Fixed values guard against a mapping that is wrong in the same way on both sides of the
    // comparison in the loop: logical 1 is physical 2, not 1.
    EXPECT_EQ(full->tiles[1].physical_tile, 2);
    EXPECT_EQ(full->tiles[1471].physical_tile, 63);

    // One tile more makes 1472 the highest logical tile, which the mapping rejects. The whole call
    // then fails instead of returning a shortened profile.
    graph.schedule.tile_count = 1473;
    const Result<MemoryProfile> beyond = allocator_memory_profile(graph);
    EXPECT_THAT(beyond, IsErrorWithMessage("logical tile 1472 is out of range"));
    // Must stop the test here, because error() may only be read when no value is present and the
    // EXPECT above does not stop it.
    ASSERT_FALSE(beyond.has_value());
    EXPECT_EQ(beyond.error().exchange_error(),
              korv_exchange::ExchangeError{korv_exchange::ExchangeError::Tile{1472}});
}

TEST(AllocatorMemoryProfile, BuildsOneRegionPerAllocationInAddressOrder) {
    ExecutableGraph graph{};
    graph.schedule.tile_count = 2;
    // Last but two in the list yet at the lowest address on tile 0, so it can come first in the
    // profile only through sorting.
    Allocation staged = home(9, 0, 0x100, 8, 5, 6);
    staged.kind = AllocationKind::ExchangeStaging{.phase = 4};
    graph.schedule.allocations = {
        home(1, 0, 0x200, 16, 2, 9),
        home(2, 0, 0x200, 16, 1, 9),
        home(3, 1, 0x10, 4),
        home(4, 0, 0x200, 16, 1, 3),
        home(5, 2, 0x0, 4),  // past tile_count: left out
        staged,
        home(6, 0, 0x200, 16, 1, 3),  // ties with tensor 4: keeps list order
        home(7, 9, 0x0, 4),  // past tile_count: left out
    };
    const Result<MemoryProfile> profile = allocator_memory_profile(graph);
    ASSERT_TRUE(profile.has_value()) << profile.error();
    ASSERT_EQ(profile->tiles.size(), 2U);
    // Four regions share address 0x200, so lifetimes decide: tensors 4 and 6 live from 1 to 3,
    // tensor 2 from 1 to 9, tensor 1 from 2 to 9. Tensors 4 and 6 tie completely and keep their
    // list order, giving 9, 4, 6, 2, 1.
    EXPECT_THAT(profile->tiles[0].regions,
                ElementsAre(MemoryRegion{.address = 0x100, .size = 8, .category = "exchange_staging",
                                         .name = "tensor 9 staging for phase 4", .tensor = 9, .live_from = 5,
                                         .live_until = 6},
                            MemoryRegion{.address = 0x200, .size = 16, .category = "home", .name = "tensor 4 home",
                                         .tensor = 4, .live_from = 1, .live_until = 3},
                            Field(&MemoryRegion::tensor, 6), Field(&MemoryRegion::tensor, 2),
                            Field(&MemoryRegion::tensor, 1)));
    EXPECT_THAT(profile->tiles[1].regions, ElementsAre(Field(&MemoryRegion::name, "tensor 3 home")));
}

// A few equal keys can stay in order by luck even under an unstable sort; with 100 entries on just
// two distinct keys, a lost ordering is far more likely to show.
TEST(AllocatorMemoryProfile, KeepsListOrderAmongManyEqualKeys) {
    ExecutableGraph graph{};
    graph.schedule.tile_count = 1;
    // Index 0 collects the tensors at 0x80 and index 1 those at 0x100, so joining the two lists in
    // that order gives the expected sorted result.
    std::vector<std::size_t> expected_tensors[2];
    for (std::size_t tensor = 0; tensor < 100; ++tensor) {
        const std::uint32_t address = tensor % 3 == 0 ? 0x100 : 0x80;
        graph.schedule.allocations.push_back(home(tensor, 0, address, 16));
        expected_tensors[address == 0x100 ? 1 : 0].push_back(tensor);
    }
    const Result<MemoryProfile> profile = allocator_memory_profile(graph);
    ASSERT_TRUE(profile.has_value()) << profile.error();
    std::vector<std::size_t> tensors;
    for (const MemoryRegion& region : profile->tiles.at(0).regions) {
        // The fallback matches no expected tensor, since those stay below 100, so a region without
        // a tensor shows up as a mismatch.
        tensors.push_back(region.tensor.value_or(std::numeric_limits<std::size_t>::max()));
    }
    expected_tensors[0].insert(expected_tensors[0].end(), expected_tensors[1].begin(), expected_tensors[1].end());
    EXPECT_EQ(tensors, expected_tensors[0]);
}

// Coverage is read off the region's name: an overlapping slice yields the binding name "left", and
// otherwise the allocation falls back to "tensor 3 home".
TEST(AllocatorMemoryProfile, SliceCoversTheAllocationOnlyWhenTheRangesOverlap) {
    struct Case {
        const char* why;
        std::uint32_t address;
        std::uint32_t size;
        std::uint32_t slice_address;
        std::uint64_t slice_size;
        bool covered;
    };
    // Ranges overlap when each starts before the other's end, with ends clamped to 0xffffffff. An
    // empty range thus counts only strictly inside the other: 0x150 lies within 0x100 to 0x200,
    // but 0x100 and 0x200 do not. Without clamping, 0xffffff00 + 0x200 would wrap to 0x100 and
    // miss the slice at 0xffffff80. Cutting slice size 0x100000010 to 32 bits would leave 0x10,
    // ending at 0x1010, short of the allocation at 0x2000.
    const Case cases[] = {
        {"same bytes", 0x100, 0x100, 0x100, 0x100, true},
        {"one byte in common at the end", 0x100, 0x100, 0x1ff, 0x10, true},
        {"one byte in common at the start", 0x100, 0x100, 0xf0, 0x11, true},
        {"slice begins where the allocation ends", 0x100, 0x100, 0x200, 0x100, false},
        {"slice ends where the allocation begins", 0x100, 0x100, 0x0, 0x100, false},
        {"zero-size allocation inside the slice", 0x150, 0, 0x100, 0x100, true},
        {"zero-size allocation at the slice start", 0x100, 0, 0x100, 0x100, false},
        {"zero-size allocation at the slice end", 0x200, 0, 0x100, 0x100, false},
        {"zero-size slice inside the allocation", 0x100, 0x100, 0x150, 0, true},
        {"zero-size slice at the allocation start", 0x100, 0x100, 0x100, 0, false},
        {"both zero-size at one address", 0x100, 0, 0x100, 0, false},
        {"allocation end saturates instead of wrapping", 0xffffff00, 0x200, 0xffffff80, 0x10, true},
        {"allocation end sums to 4294967295", 0xffffff00, 0xff, 0xfffffffe, 1, true},
        {"slice at 4294967295 is past a saturated end", 0xffffff00, 0x200, 0xffffffff, 1, false},
        {"allocation at 4294967295 is past a saturated slice end", 0xffffffff, 0, 0xfffffff0, 0x100, false},
        {"whole address space", 0, max_u32, 0xfffffffe, 1, true},
        {"slice size beyond 32 bits is taken as 4294967295", 0x2000, 0x10, 0x1000, 0x100000010, true},
        {"slice size of 2^32 is not taken as 0", 0x2000, 0x10, 0x1000, 0x100000000, true},
        {"largest slice size", 0x10, 0x10, 0, std::numeric_limits<std::uint64_t>::max(), true},
    };
    for (const Case& c : cases) {
        ExecutableGraph graph{};
        graph.schedule.tile_count = 1;
        graph.schedule.allocations = {home(3, 0, c.address, c.size)};
        graph.host_inputs = {binding("left", {slice(0, c.slice_address, c.slice_size)})};
        const Result<MemoryProfile> profile = allocator_memory_profile(graph);
        ASSERT_TRUE(profile.has_value()) << profile.error();
        EXPECT_THAT(region_names(*profile, 0), ElementsAre(c.covered ? "left" : "tensor 3 home")) << c.why;
    }
}

TEST(AllocatorMemoryProfile, SliceNamesOnlyTheAllocationsOnItsPhysicalTile) {
    ExecutableGraph graph{};
    graph.schedule.tile_count = 3;  // physical tiles 0, 2 and 64
    // The three allocations share one address range, so only the tile can decide which slice names
    // which allocation.
    graph.schedule.allocations = {home(1, 0, 0x100, 0x10), home(2, 1, 0x100, 0x10), home(3, 2, 0x100, 0x10)};
    // Physical 1 would wrongly name tensor 2 if slices were matched by logical tile, and 0x10000
    // would wrongly name tensor 1 if the slice's tile were cut to 16 bits, which gives 0.
    graph.host_inputs = {
        binding("on physical 2", {slice(2, 0x100, 0x10)}),
        binding("on physical 1, no tile of the program", {slice(1, 0x100, 0x10)}),
        binding("on physical 65536, not 0", {slice(0x10000, 0x100, 0x10)}),
        binding("on physical 64", {slice(64, 0x100, 0x10)}),
    };
    const Result<MemoryProfile> profile = allocator_memory_profile(graph);
    ASSERT_TRUE(profile.has_value()) << profile.error();
    EXPECT_THAT(region_names(*profile, 0), ElementsAre("tensor 1 home"));
    EXPECT_THAT(region_names(*profile, 1), ElementsAre("on physical 2"));
    EXPECT_THAT(region_names(*profile, 2), ElementsAre("on physical 64"));
}

TEST(AllocatorMemoryProfile, JoinsBindingNamesInHostInputOutputThenOutputOrder) {
    ExecutableGraph graph{};
    graph.schedule.tile_count = 1;
    // Tensor 3 covers 0x100 to 0x200 and tensor 4 covers 0x300 to 0x310, so one binding can name
    // both through different slices.
    graph.schedule.allocations = {home(3, 0, 0x100, 0x100), home(4, 0, 0x300, 0x10)};
    graph.outputs = {binding("out", {slice(0, 0x180, 4)})};
    // The first slice runs from 0x1f0 to 0x2f0, so it overlaps tensor 3 by 0x10 bytes and stops
    // short of tensor 4. The second ends at 0x10, before either of them.
    graph.host_outputs = {binding("host out", {slice(0, 0x1f0, 0x100)}), binding("elsewhere", {slice(0, 0x0, 0x10)})};
    graph.host_inputs = {
        binding("x", {slice(0, 0x100, 4), slice(0, 0x110, 4), slice(0, 0x300, 4)}),  // counted once
        binding("no slices", {}),
        binding("x", {slice(0, 0x120, 4)}),  // a second binding of the same name counts again
    };
    const Result<MemoryProfile> profile = allocator_memory_profile(graph);
    ASSERT_TRUE(profile.has_value()) << profile.error();
    // Tensor 3 takes "x" once from each of the two bindings called "x", then the host output, then
    // the output. Tensor 4 is reached only by the third slice of the first binding.
    EXPECT_THAT(region_names(*profile, 0), ElementsAre("x, x, host out, out", "x"));
}

TEST(AllocatorMemoryProfile, NamesUnboundRegionsAfterTheirCommands) {
    // Sets both a label and an operation, so the expected names also show that the label is
    // preferred over "add_u32".
    const auto command = [](std::uint16_t tile, std::size_t output, std::vector<TensorId> inputs, std::string label) {
        return KernelCommand{.tile = tile, .output = {output}, .inputs = std::move(inputs), .arguments = {},
                             .specialization = {.operation = "add_u32", .shape = {}, .worker_count = 1, .role = "",
                                                .alignment = 4},
                             .metadata = {{"label", std::move(label)}}};
    };
    ExecutableGraph graph{};
    graph.schedule.tile_count = 2;
    // Staging for phase 1 takes its name from the readers in phase 2. "phase zero" also reads
    // tensor 8 on tile 1 but is in the wrong phase, and "other tile" produces tensor 5 on tile 1,
    // so it must not name the copy on tile 0.
    graph.schedule.phases = {
        Phase::Compute{.op = {1}, .commands = {command(1, 7, {{8}}, "phase zero"), command(0, 5, {}, "producer")}},
        Phase::Exchange{},
        Phase::Compute{.op = {2}, .commands = {command(1, 9, {{8}}, "reader"), command(1, 5, {}, "other tile")}},
    };
    const auto staging = [](std::size_t tensor, std::uint16_t tile, std::size_t phase) {
        Allocation allocation = home(tensor, tile, 0x100, 4);
        allocation.kind = AllocationKind::ExchangeStaging{.phase = phase};
        return allocation;
    };
    // The max_word entry would wrap to phase 0 and be named "input to phase zero" if the successor
    // were computed unchecked. The last entry has no reader on tile 0, so it keeps the plain
    // staging name.
    graph.schedule.allocations = {home(5, 0, 0x100, 4), staging(8, 1, 1), staging(8, 1, max_word),
                                  staging(8, 0, 1)};
    const Result<MemoryProfile> profile = allocator_memory_profile(graph);
    ASSERT_TRUE(profile.has_value()) << profile.error();
    EXPECT_THAT(region_names(*profile, 0), ElementsAre("output of producer", "tensor 8 staging for phase 1"));
    EXPECT_THAT(region_names(*profile, 1),
                ElementsAre("input to reader", "tensor 8 staging for phase 18446744073709551615"));
}

// The rules read literally: every tile against every allocation, every
// allocation against every slice and every command.
namespace reference {

// Held in 64 bits so that the sums clamped against it are also computed in 64 bits and cannot wrap
// at 32.
constexpr std::uint64_t limit = max_u32;

// Only a missing "label" key falls back to the operation.
std::string label(const KernelCommand& command) {
    const auto found = command.metadata.find("label");
    return found != command.metadata.end() ? found->second : command.specialization.operation;
}

// Tries sources in a fixed priority and returns at the first hit: bindings, then a command
// producing the tensor on this tile, then for staging a command reading it in the next phase, and
// last a generic name made from the tensor number.
std::string name(const ExecutableGraph& graph, const Allocation& allocation, const std::vector<std::string>& bindings) {
    if (!bindings.empty()) {
        std::string joined;
        for (std::size_t i = 0; i < bindings.size(); ++i) {
            joined += (i == 0 ? "" : ", ") + bindings[i];
        }
        return joined;
    }
    const auto& phases = graph.schedule.phases;
    // Searches from the first phase on, so when several commands write the tensor on this tile the
    // earliest one wins. The allocation's kind is not consulted, so a staging copy can also be
    // named after a producer.
    for (const Phase& phase : phases) {
        if (const auto* compute = std::get_if<Phase::Compute>(&phase)) {
            for (const KernelCommand& c : compute->commands) {
                if (c.tile == allocation.tile && c.output == allocation.tensor) {
                    const auto row = c.metadata.find("output_block_row");
                    const auto column = c.metadata.find("output_block_column");
                    // The prefix is case-sensitive and needs the underscore, and both block keys
                    // must be present. "gemm_f32" with row 2 and column 5 gives "GEMM accumulator
                    // block (2, 5)"; with either key missing it gives "output of" and the label.
                    if (c.specialization.operation.starts_with("gemm_") && row != c.metadata.end() &&
                        column != c.metadata.end()) {
                        return "GEMM accumulator block (" + row->second + ", " + column->second + ")";
                    }
                    return "output of " + label(c);
                }
            }
        }
    }
    const auto* staging = std::get_if<AllocationKind::ExchangeStaging>(&allocation.kind);
    // The max_word test has to come first, because adding 1 to it gives 0 and would pass the
    // bounds check whenever a phase exists. With three phases, staging for phase 1 looks at phase
    // 2, while staging for phase 2 has no successor.
    if (staging != nullptr && staging->phase != max_word && staging->phase + 1 < phases.size()) {
        // Only the directly following phase counts; an exchange there ends the search instead of
        // being skipped.
        if (const auto* next = std::get_if<Phase::Compute>(&phases[staging->phase + 1])) {
            for (const KernelCommand& c : next->commands) {
                if (c.tile == allocation.tile && std::ranges::count(c.inputs, allocation.tensor) != 0) {
                    return "input to " + label(c);
                }
            }
        }
    }
    if (staging != nullptr) {
        return "tensor " + std::to_string(allocation.tensor.value) + " staging for phase " +
               std::to_string(staging->phase);
    }
    return "tensor " + std::to_string(allocation.tensor.value) + " home";
}

// Takes the physical tile separately because the allocation holds a logical tile while slices hold
// physical ones.
std::vector<std::string> binding_names(const ExecutableGraph& graph, const Allocation& allocation,
                                       std::uint32_t physical) {
    // Widening the address before adding keeps the carry: 0xffffff00 + 0x200 becomes 0x100000100
    // and is then clamped to 0xffffffff.
    const std::uint64_t allocation_end = std::min<std::uint64_t>(std::uint64_t{allocation.address} + allocation.size,
                                                                 limit);
    std::vector<std::string> names;
    // The order of this list fixes the order of the joined names: host inputs, host outputs, then
    // outputs.
    for (const auto* list : {&graph.host_inputs, &graph.host_outputs, &graph.outputs}) {
        for (const Binding& b : *list) {
            for (const RegionSlice& s : b.slices) {
                // The size is clamped before the addition, since a size near the 64-bit maximum
                // would wrap the sum: 0x10 plus the maximum gives 0xf. The outer clamp then limits
                // the end itself.
                const std::uint64_t slice_end = std::min(s.tile_address + std::min(s.size, limit), limit);
                if (s.tile == physical && s.tile_address < allocation_end && allocation.address < slice_end) {
                    names.push_back(b.name);
                    // Leaves only the slice loop, so a binding contributes its name once however
                    // many of its slices overlap, while a second binding of the same name still
                    // adds its own entry.
                    break;
                }
            }
        }
    }
    return names;
}

MemoryProfile profile(const ExecutableGraph& graph) {
    MemoryProfile result{.memory_base = 0x4c000, .memory_size = 0x9c000, .tiles = {}};
    // Expects a tile_count the mapping accepts. There is no error path here, and the generated
    // graphs stay at six tiles or fewer.
    for (std::uint16_t tile = 0; tile < graph.schedule.tile_count; ++tile) {
        const std::uint16_t physical = korv_exchange::vela_logical_to_physical(tile);
        auto& entry = result.tiles.emplace_back();
        entry.logical_tile = tile;
        entry.physical_tile = physical;
        for (const Allocation& a : graph.schedule.allocations) {
            // Allocations on tiles at or beyond tile_count match no pass of the outer loop, which
            // is how they get left out.
            if (a.tile == tile) {
                entry.regions.push_back(MemoryRegion{
                    .address = a.address, .size = a.size,
                    .category = std::holds_alternative<AllocationKind::Home>(a.kind) ? "home" : "exchange_staging",
                    .name = name(graph, a, binding_names(graph, a, physical)), .tensor = a.tensor.value,
                    .live_from = a.live_from, .live_until = a.live_until});
            }
        }
        // Must be stable: regions equal in address and both lifetimes have to keep the order of
        // the allocation list, as in the hand-written tests.
        std::ranges::stable_sort(entry.regions, {}, [](const MemoryRegion& r) {
            return std::tuple(r.address, r.live_from, r.live_until);
        });
    }
    return result;
}

}  // namespace reference

// Small random graphs whose values collide often: shared tensors, tiles,
// addresses and lifetimes, addresses near the top, oversized slices.
class GraphGenerator {
public:
    // The seed fixes the sequence of draws, so a failing seed can be replayed. Another compiler or
    // standard library may build a different graph from it, because distribution results and
    // argument evaluation order are not fixed by the language.
    explicit GraphGenerator(std::uint64_t seed) : random_(seed) {}

    ExecutableGraph graph() {
        ExecutableGraph graph{};
        // Gives 0 to 6 tiles while tile() draws 0 to 6 regardless, so some allocations and
        // commands land on tiles outside the program.
        graph.schedule.tile_count = static_cast<std::uint16_t>(below(7));
        const std::size_t phase_count = below(9);
        for (std::size_t p = 0; p < phase_count; ++p) {
            if (below(3) == 0) {
                graph.schedule.phases.emplace_back(Phase::Exchange{});
                continue;
            }
            Phase::Compute compute{.op = {p}, .commands = {}};
            for (std::size_t c = below(7); c > 0; --c) {
                compute.commands.push_back(command());
            }
            graph.schedule.phases.emplace_back(std::move(compute));
        }
        for (std::size_t a = below(40); a > 0; --a) {
            // The two lifetime bounds are drawn independently, so live_until may be smaller than
            // live_from. They serve only as sort keys and copied values here.
            Allocation allocation{.tensor = {below(4)}, .tile = tile(), .address = address(),
                                  .size = pick<std::uint32_t>({0, 1, 0x10, 0x20, 0x100, max_u32}),
                                  .live_from = below(3), .live_until = below(3), .kind = AllocationKind::Home{}};
            if (below(2) == 0) {
                // Reaches past the last phase on purpose: with 4 phases the draw is 0 to 5, and
                // one time in five it is max_word, to exercise both guards on the next-phase
                // lookup.
                allocation.kind = AllocationKind::ExchangeStaging{
                    .phase = below(5) == 0 ? max_word : below(phase_count + 2)};
            }
            graph.schedule.allocations.push_back(allocation);
        }
        for (auto* list : {&graph.host_inputs, &graph.host_outputs, &graph.outputs}) {
            for (std::size_t b = below(3); b > 0; --b) {
                // Listing "a" twice makes it more frequent, so separate bindings often share a
                // name and must each be counted.
                Binding bound = binding(pick<std::string>({"a", "b", "c", "a"}), {});
                for (std::size_t s = below(9); s > 0; --s) {
                    // One slice in eight uses a fixed physical tile, including 0x10000, whose low
                    // 16 bits are 0. The others use the mapping of a small logical tile, so that
                    // matches are common.
                    const std::uint32_t physical =
                        below(8) == 0 ? pick<std::uint32_t>({1, 3, 0x10000}) : vela(tile());
                    bound.slices.push_back(slice(physical, address(),
                                                 pick<std::uint64_t>({0, 1, 0x10, 0x40, 0x100000000, 0x100000010,
                                                                      std::numeric_limits<std::uint64_t>::max()})));
                }
                list->push_back(std::move(bound));
            }
        }
        return graph;
    }

    // Two tiles carrying hundreds of slices, some spanning everything, so that
    // the overlap search has deep trees to prune.
    ExecutableGraph dense_graph() {
        ExecutableGraph graph{};
        graph.schedule.tile_count = 2;
        for (std::size_t a = 0; a < 80; ++a) {
            // No phases are added in this graph, so a region takes its name either from
            // overlapping slices or from the plain home form.
            graph.schedule.allocations.push_back(
                home(below(4), static_cast<std::uint16_t>(below(2)), static_cast<std::uint32_t>(below(0x400)),
                     pick<std::uint32_t>({0, 1, 0x10, 0x40, 0x100})));
        }
        for (std::size_t b = 0; b < 60; ++b) {
            // Sixty bindings draw from 40 possible names, so some names are bound to repeat.
            Binding bound = binding("b" + std::to_string(below(40)), {});
            for (std::size_t s = below(10); s > 0; --s) {
                // Physical tiles 0 and 2 are where logical tiles 0 and 1 live. About one slice in
                // twenty has size 2^32, which after clamping reaches from its start to the top of
                // the address range.
                bound.slices.push_back(slice(pick<std::uint32_t>({0, 2}), static_cast<std::uint32_t>(below(0x400)),
                                             below(20) == 0 ? 0x100000000 : pick<std::uint64_t>({0, 1, 0x8, 0x20})));
            }
            std::vector<Binding>* lists[] = {&graph.outputs, &graph.host_inputs, &graph.host_outputs};
            // Rotates through the lists so each gets 20 bindings. Outputs come first here, unlike
            // in the naming order, so creation order cannot pass for the right one.
            lists[b % 3]->push_back(bound);
        }
        return graph;
    }

private:
    // Returns 0 to bound - 1. The bound must not be 0, because the subtraction would wrap and
    // allow the full range of size_t.
    std::size_t below(std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_); }

    // The list must not be empty, as below() needs a bound of at least 1. Callers spell out T so
    // that mixed literals convert to one type.
    template <class T>
    T pick(std::initializer_list<T> values) {
        return *(values.begin() + below(values.size()));
    }

    static std::uint32_t vela(std::uint16_t tile) { return korv_exchange::vela_logical_to_physical(tile); }

    std::uint16_t tile() { return static_cast<std::uint16_t>(below(7)); }

    std::uint32_t address() {
        // The random entry is drawn even when another one is picked, so each call uses below()
        // twice. The fixed entries crowd the bottom and the very top of the range, where touching
        // and clamped ends occur.
        return pick<std::uint32_t>({0, 0x10, 0x18, 0x20, 0x40, 0xfffffff0, 0xffffffff,
                                    static_cast<std::uint32_t>(below(0x50))});
    }

    KernelCommand command() {
        // Outputs go up to tensor 4 while allocations stop at 3, so some commands produce a tensor
        // that no allocation holds. The operation names include near misses of the "gemm_" prefix
        // in case and underscore.
        KernelCommand c{.tile = tile(), .output = {below(5)}, .inputs = {}, .arguments = {},
                        .specialization = {.operation = pick<std::string>({"add", "gemm_f32", "gemm_", "GEMM_f32",
                                                                           "gemm"}),
                                           .shape = {}, .worker_count = 1, .role = "", .alignment = 4},
                        .metadata = {}};
        // Inputs are drawn independently, so the same tensor may appear twice in one command.
        for (std::size_t i = below(4); i > 0; --i) {
            c.inputs.push_back({below(4)});
        }
        if (below(2) == 0) {
            c.metadata["label"] = pick<std::string>({"", "L1", "L2"});
        }
        // Row and column are decided separately, so a command often carries just one of them and
        // must not be named as an accumulator block.
        if (below(2) == 0) {
            c.metadata["output_block_row"] = "2";
        }
        if (below(2) == 0) {
            c.metadata["output_block_column"] = "5";
        }
        return c;
    }

    // Shared by the drawing helpers, so adding or reordering a draw changes the rest of the graph
    // for a given seed.
    std::mt19937_64 random_;
};

TEST(AllocatorMemoryProfile, MatchesTheLiteralRulesOnGeneratedGraphs) {
    for (std::uint64_t seed = 0; seed < 3000; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        GraphGenerator generator(seed);
        // Seeds ending in 9 use the dense form, which makes 300 of the 3000 graphs.
        const ExecutableGraph graph = seed % 10 == 9 ? generator.dense_graph() : generator.graph();
        const MemoryProfile expected = reference::profile(graph);
        const Result<MemoryProfile> profile = allocator_memory_profile(graph);
        ASSERT_TRUE(profile.has_value()) << profile.error();
        // Has to stop the test on a mismatch, because the loop below indexes both profiles with
        // the expected size.
        ASSERT_EQ(profile->tiles.size(), expected.tiles.size());
        for (std::size_t tile = 0; tile < expected.tiles.size(); ++tile) {
            ASSERT_EQ(profile->tiles[tile].logical_tile, expected.tiles[tile].logical_tile);
            ASSERT_EQ(profile->tiles[tile].physical_tile, expected.tiles[tile].physical_tile);
            ASSERT_EQ(profile->tiles[tile].regions, expected.tiles[tile].regions) << "logical tile " << tile;
        }
        EXPECT_EQ(profile->memory_base, expected.memory_base);
        EXPECT_EQ(profile->memory_size, expected.memory_size);

        // Also covers allocations on tiles past tile_count, which the profile omits, so their
        // names are compared only here.
        for (const Allocation& allocation : graph.schedule.allocations) {
            const std::vector<std::string> bound =
                reference::binding_names(graph, allocation, korv_exchange::vela_logical_to_physical(allocation.tile));
            // These views point into the strings of bound, which therefore has to stay alive and
            // unchanged until the call below returns.
            const std::vector<std::string_view> names(bound.begin(), bound.end());
            ASSERT_EQ(allocation_profile_name(graph, allocation, names), reference::name(graph, allocation, bound));
        }
    }
}

}  // namespace
}  // namespace korv_runtime
