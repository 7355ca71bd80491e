// Builds the memory profile of a graph derived from the input and compares it
// with the rules applied literally: one entry per tile in order, every
// allocation of the tile as a region, regions stably sorted, and each region
// named as allocation_profile_name names it given the covering bindings.
// Its memory summary keeps the summary's invariants, and any tile's peak
// asked for by its physical number is that tile's.

#include "fuzz_input.hpp"
#include "memory_summary_checks.hpp"

#include <korv_exchange/topology.hpp>
#include <korv_runtime/allocator_memory_profile.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

using korv_compiler::Allocation;
using korv_compiler::AllocationKind;
using korv_compiler::KernelCommand;
using korv_compiler::Phase;
using korv_package::Binding;
using korv_package::memory_profile::MemoryRegion;
using korv_runtime::ExecutableGraph;

// Aborts instead of using assert, so the comparison still runs in a build that defines NDEBUG, and
// libFuzzer keeps the failing input.
void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// One past the last byte, clamped to 32 bits. Size is capped before the addition so that a value
// near 2^64 cannot wrap the 64-bit sum, and the sum is capped again before narrowing. Start
// 0xfffffff0 with size 0x20 gives 0x100000010, which becomes 0xffffffff. With size 0 the end
// equals the start.
std::uint32_t saturating_end(std::uint32_t start, std::uint64_t size) {
    const std::uint64_t end = std::uint64_t{start} + std::min<std::uint64_t>(size, std::numeric_limits<std::uint32_t>::max());
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(end, std::numeric_limits<std::uint32_t>::max()));
}

// Tensor numbers stay within 0 to 6, the range the allocations below also draw from, so commands
// and allocations often name the same tensor. The tile can lie beyond a small tile_count.
KernelCommand command(FuzzedDataProvider& input) {
    KernelCommand c{.tile = input.ConsumeIntegralInRange<std::uint16_t>(0, 4),
                    .output = {input.ConsumeIntegralInRange<std::size_t>(0, 6)},
                    .inputs = {},
                    .arguments = {},
                    .specialization = {.operation = korv_fuzz::pick_text(input), .shape = {}, .worker_count = 1,
                                       .role = korv_fuzz::pick_text(input), .alignment = 0},
                    .metadata = {}};
    for (auto n = input.ConsumeIntegralInRange<int>(0, 3); n > 0; --n) {
        c.inputs.push_back({input.ConsumeIntegralInRange<std::size_t>(0, 6)});
    }
    for (auto n = input.ConsumeIntegralInRange<int>(0, 3); n > 0; --n) {
        // Assignment evaluates its right side first, so the value is drawn before the key. A key
        // drawn twice keeps the later value, which leaves fewer entries than n.
        c.metadata[korv_fuzz::pick_text(input)] = korv_fuzz::pick_text(input);
    }
    return c;
}

// Used for all three binding lists of the graph. A binding may have no slices, in which case it
// covers nothing.
std::vector<Binding> bindings(FuzzedDataProvider& input) {
    std::vector<Binding> list;
    for (auto n = input.ConsumeIntegralInRange<int>(0, 3); n > 0; --n) {
        Binding b{.name = korv_fuzz::pick_text(input), .dtype = "f32", .shape = {}, .slices = {}};
        for (auto s = input.ConsumeIntegralInRange<int>(0, 3); s > 0; --s) {
            // Slices carry physical tile numbers while allocations carry logical ones, hence the
            // conversion here and again before the two are compared. Address and size are drawn
            // apart, so a slice may run past the 32-bit address range.
            b.slices.push_back({.tile = korv_exchange::vela_logical_to_physical(input.ConsumeIntegralInRange<std::uint16_t>(0, 5)),
                                .tile_address = korv_fuzz::edgy<std::uint32_t>(input),
                                .file_offset = 0,
                                .size = korv_fuzz::edgy<std::uint64_t>(input)});
        }
        list.push_back(std::move(b));
    }
    return list;
}

}  // namespace

// Draws the whole graph first, then compares the profile built from it with regions worked out
// here tile by tile, and last checks the summaries. Once the input runs out, the provider returns
// the low end of each requested range, so the counts become 0 and the loops end.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    ExecutableGraph graph{};
    // The small range gives boards whose tiles often hold allocations; the other branch reaches
    // counts at the edges of 16 bits, including those above vela_tile_count that must be refused.
    graph.schedule.tile_count = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::uint16_t>(0, 6)
                                                    : korv_fuzz::edgy<std::uint16_t>(input);
    for (auto n = input.ConsumeIntegralInRange<int>(0, 8); n > 0; --n) {
        if (input.ConsumeBool()) {
            graph.schedule.phases.emplace_back(Phase::Exchange{});
        } else {
            Phase::Compute compute{.op = {0}, .commands = {}};
            for (auto c = input.ConsumeIntegralInRange<int>(0, 4); c > 0; --c) {
                compute.commands.push_back(command(input));
            }
            graph.schedule.phases.emplace_back(std::move(compute));
        }
    }
    for (auto n = input.ConsumeIntegralInRange<int>(0, 24); n > 0; --n) {
        const bool staging = input.ConsumeBool();
        // Allocations may sit on tiles 0 to 7 even when the board has fewer, and those must appear
        // in no tile's regions. Half of the addresses and sizes stay within 0 to 64, so that
        // regions overlap and share addresses, which exercises the sort. The two lifetime ends are
        // drawn independently, so live_from may exceed live_until.
        graph.schedule.allocations.push_back(Allocation{
            .tensor = {input.ConsumeIntegralInRange<std::size_t>(0, 6)},
            .tile = input.ConsumeIntegralInRange<std::uint16_t>(0, 7),
            .address = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::uint32_t>(0, 64)
                                           : korv_fuzz::edgy<std::uint32_t>(input),
            .size = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::uint32_t>(0, 64)
                                        : korv_fuzz::edgy<std::uint32_t>(input),
            .live_from = input.ConsumeIntegralInRange<std::size_t>(0, 3),
            .live_until = input.ConsumeIntegralInRange<std::size_t>(0, 3),
            .kind = staging ? AllocationKind{AllocationKind::ExchangeStaging{korv_fuzz::edgy<std::size_t>(input) % 10}}
                            : AllocationKind{AllocationKind::Home{}}});
        // The remainder above gives a phase of 0 to 9 against at most 8 phases, so it is often
        // valid or just past the end. Here some staging entries get a phase from the full width of
        // size_t instead. The variant access is valid because staging selected that alternative.
        if (staging && input.ConsumeBool()) {
            std::get<AllocationKind::ExchangeStaging>(graph.schedule.allocations.back().kind).phase =
                korv_fuzz::edgy<std::size_t>(input);
        }
    }
    graph.outputs = bindings(input);
    graph.host_inputs = bindings(input);
    graph.host_outputs = bindings(input);

    const auto profile = korv_runtime::allocator_memory_profile(graph);
    // The error names the first tile past the limit however large the count is: limit + 1 and
    // 65535 give the same message and the same Tile value. A count equal to the limit is still
    // accepted.
    if (graph.schedule.tile_count > korv_exchange::vela_tile_count) {
        check(!profile && profile.error().message() == "logical tile 1472 is out of range");
        check(profile.error().exchange_error() ==
              korv_exchange::ExchangeError{korv_exchange::ExchangeError::Tile{korv_exchange::vela_tile_count}});
        return 0;
    }
    check(profile.has_value());
    // Base and size are constants that do not depend on the input, so they hold for a graph with
    // no tiles or allocations too.
    check(profile->memory_base == 0x4c000 && profile->memory_size == 0x9c000);
    check(profile->tiles.size() == graph.schedule.tile_count);

    // Host inputs come first, then host outputs, then outputs, and covering names are passed on in
    // that order, which differs from the order the lists were drawn in. The pointers stay valid
    // because the graph is not changed after this point.
    std::vector<const Binding*> combined;
    for (const auto* list : {&graph.host_inputs, &graph.host_outputs, &graph.outputs}) {
        for (const Binding& b : *list) {
            combined.push_back(&b);
        }
    }
    for (std::uint16_t t = 0; t < graph.schedule.tile_count; ++t) {
        const auto& tile = profile->tiles[t];
        const std::uint16_t physical = korv_exchange::vela_logical_to_physical(t);
        check(tile.logical_tile == t && tile.physical_tile == physical);
        std::vector<MemoryRegion> expected;
        for (const Allocation& a : graph.schedule.allocations) {
            if (a.tile != t) {
                continue;
            }
            const std::uint32_t end = saturating_end(a.address, a.size);
            std::vector<std::string_view> names;
            for (const Binding* b : combined) {
                // Half-open ranges overlap when each starts before the other ends: an allocation
                // at 16 of size 16 meets a slice at 31 but not one at 32. Using any_of adds a
                // binding's name once even if several of its slices overlap.
                const bool covers = std::ranges::any_of(b->slices, [&](const korv_package::RegionSlice& s) {
                    return s.tile == physical && s.tile_address < end && a.address < saturating_end(s.tile_address, s.size);
                });
                if (covers) {
                    names.push_back(b->name);
                }
            }
            const bool home = std::holds_alternative<AllocationKind::Home>(a.kind);
            expected.push_back(MemoryRegion{.address = a.address,
                                            .size = a.size,
                                            .category = home ? "home" : "exchange_staging",
                                            .name = korv_runtime::allocation_profile_name(graph, a, names),
                                            .tensor = a.tensor.value,
                                            .live_from = a.live_from,
                                            .live_until = a.live_until});
        }
        // Regions equal in address and both lifetime ends keep the order of the schedule's
        // allocations. Keys (8, 0, 2) and (8, 0, 1) swap, while two regions with key (8, 0, 1) but
        // different sizes do not, so an unstable sort could fail the exact comparison below.
        std::ranges::stable_sort(expected, {}, [](const MemoryRegion& r) {
            return std::tuple(r.address, r.live_from, r.live_until);
        });
        check(tile.regions == expected);
    }

    const auto summary = korv_analysis::summarize_memory(*profile);
    check(summary.has_value());
    korv_fuzz::check_memory_summary(*profile, *summary);
    // Any 16-bit number may be asked for, so many name no tile of the profile; the lookup must
    // then give no value, as it must for every number when the profile has no tiles.
    const auto asked = input.ConsumeIntegral<std::uint16_t>();
    const auto asked_summary = korv_analysis::summarize_memory(*profile, asked);
    const auto tile = std::ranges::find(profile->tiles, asked, &korv_package::memory_profile::TileMemory::physical_tile);
    check(asked_summary.has_value() == (tile != profile->tiles.end()));
    if (asked_summary) {
        check(asked_summary->peak == korv_analysis::tile_peak(*tile));
    }
    return 0;
}
