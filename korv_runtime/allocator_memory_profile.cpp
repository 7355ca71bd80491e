#include <korv_runtime/allocator_memory_profile.hpp>

#include "allocation_name.hpp"
#include "slice_overlap.hpp"

#include <korv_exchange/topology.hpp>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace korv_runtime {
namespace {

using korv_compiler::Allocation;
using korv_compiler::AllocationKind;
using korv_compiler::KernelCommand;
using korv_compiler::Phase;
using korv_compiler::Schedule;
using korv_package::Binding;
using korv_package::memory_profile::MemoryProfile;
using korv_package::memory_profile::MemoryRegion;
using korv_package::memory_profile::TileMemory;

constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

// Items bucketed by logical tile, each bucket in insertion order (a counting sort).
template <class T>
class TileBuckets {
public:
    explicit TileBuckets(std::size_t tiles) : offsets_(tiles + 1, 0) {}

    // Two passes: count every item, then place every item in the same order.
    void count(std::size_t tile) { ++offsets_[tile + 1]; }
    void finish_counting() {
        for (std::size_t i = 1; i < offsets_.size(); ++i) {
            offsets_[i] += offsets_[i - 1];
        }
        items_.resize(offsets_.back());
        next_.assign(offsets_.begin(), offsets_.end() - 1);
    }
    void place(std::size_t tile, T item) { items_[next_[tile]++] = std::move(item); }

    std::span<const T> of(std::size_t tile) const {
        return std::span<const T>(items_).subspan(offsets_[tile], offsets_[tile + 1] - offsets_[tile]);
    }

private:
    std::vector<std::size_t> offsets_;
    std::vector<std::size_t> next_;
    std::vector<T> items_;
};

// A command looked up by (phase, tile, tensor); `phase` is 0 for producers,
// which are looked up over all phases.
struct CommandKey {
    std::size_t phase;
    std::size_t tensor;
    std::uint16_t tile;
    friend bool operator==(const CommandKey&, const CommandKey&) = default;
};

struct CommandKeyHash {
    static std::size_t mix(std::size_t x) {
        x ^= x >> 30;
        x *= 0xbf58476d1ce4e5b9ULL;
        x ^= x >> 27;
        x *= 0x94d049bb133111ebULL;
        x ^= x >> 31;
        return x;
    }
    std::size_t operator()(const CommandKey& key) const {
        return mix(mix(mix(key.tensor) ^ key.phase) ^ key.tile);
    }
};

// Only the keys asked for are stored; each keeps the first command offered.
class FirstCommandIndex {
public:
    void want(const CommandKey& key) { commands_.try_emplace(key, nullptr); }
    void offer(const CommandKey& key, const KernelCommand& command) {
        const auto found = commands_.find(key);
        if (found != commands_.end() && found->second == nullptr) {
            found->second = &command;
        }
    }
    const KernelCommand* find(const CommandKey& key) const {
        const auto found = commands_.find(key);
        return found != commands_.end() ? found->second : nullptr;
    }
    bool empty() const { return commands_.empty(); }

private:
    std::unordered_map<CommandKey, const KernelCommand*, CommandKeyHash> commands_;
};

CommandKey producer_key(const Allocation& allocation) {
    return {.phase = 0, .tensor = allocation.tensor.value, .tile = allocation.tile};
}

CommandKey consumer_key(const Allocation& allocation, std::size_t phase) {
    return {.phase = phase, .tensor = allocation.tensor.value, .tile = allocation.tile};
}

// Fills `producers` with the first producer of every wanted (tile, tensor):
// phases in order, commands in order, so the first offer is the first match.
void find_producers(const Schedule& schedule, FirstCommandIndex& producers) {
    if (producers.empty()) {
        return;
    }
    for (const Phase& phase : schedule.phases) {
        if (const auto* compute = std::get_if<Phase::Compute>(&phase)) {
            for (const KernelCommand& command : compute->commands) {
                producers.offer({.phase = 0, .tensor = command.output.value, .tile = command.tile}, command);
            }
        }
    }
}

// Fills `consumers` with the first reader of every wanted (phase, tile,
// tensor), scanning only the phases some key asks for.
void find_consumers(const Schedule& schedule, const std::vector<bool>& wanted_phases, FirstCommandIndex& consumers) {
    for (std::size_t index = 0; index < wanted_phases.size(); ++index) {
        const auto* compute = wanted_phases[index] ? std::get_if<Phase::Compute>(&schedule.phases[index]) : nullptr;
        if (compute == nullptr) {
            continue;
        }
        for (const KernelCommand& command : compute->commands) {
            for (const korv_compiler::TensorId input : command.inputs) {
                consumers.offer({.phase = index, .tensor = input.value, .tile = command.tile}, command);
            }
        }
    }
}

}  // namespace

Result<MemoryProfile> allocator_memory_profile(const ExecutableGraph& graph) {
    const Schedule& schedule = graph.schedule;
    const std::size_t tile_count = schedule.tile_count;

    // Every lookup first, so that a failure returns before any work; the
    // first failing tile is the one the tile-by-tile walk would stop at.
    const korv_exchange::Topology topology = korv_exchange::Topology::vela();
    std::vector<std::uint16_t> physical(tile_count);
    for (std::size_t tile = 0; tile < tile_count; ++tile) {
        const auto found = topology.physical(static_cast<std::uint16_t>(tile));
        if (!found) {
            return std::unexpected(Error(found.error()));
        }
        physical[tile] = *found;
    }
    // Physical number to logical tile. The vela map is one-to-one, so each
    // physical tile belongs to at most one logical tile.
    std::vector<std::size_t> logical_of(physical.empty() ? 0 : std::size_t{*std::ranges::max_element(physical)} + 1,
                                        none);
    for (std::size_t tile = 0; tile < tile_count; ++tile) {
        logical_of[physical[tile]] = tile;
    }

    // Allocations by tile, in list order.
    const std::vector<Allocation>& allocations = schedule.allocations;
    TileBuckets<std::size_t> allocations_by_tile(tile_count);
    for (const Allocation& allocation : allocations) {
        if (allocation.tile < tile_count) {
            allocations_by_tile.count(allocation.tile);
        }
    }
    allocations_by_tile.finish_counting();
    for (std::size_t index = 0; index < allocations.size(); ++index) {
        if (allocations[index].tile < tile_count) {
            allocations_by_tile.place(allocations[index].tile, index);
        }
    }

    // The combined binding list and its slices by logical tile. A slice on a
    // physical tile of no logical tile of the program covers nothing.
    std::vector<const Binding*> bindings;
    bindings.reserve(graph.host_inputs.size() + graph.host_outputs.size() + graph.outputs.size());
    for (const auto* list : {&graph.host_inputs, &graph.host_outputs, &graph.outputs}) {
        for (const Binding& binding : *list) {
            bindings.push_back(&binding);
        }
    }
    const auto slice_tile = [&](const korv_package::RegionSlice& slice) {
        return slice.tile < logical_of.size() ? logical_of[slice.tile] : none;
    };
    TileBuckets<slice_overlap::Slice> slices_by_tile(tile_count);
    for (const Binding* binding : bindings) {
        for (const korv_package::RegionSlice& slice : binding->slices) {
            if (const std::size_t tile = slice_tile(slice); tile != none) {
                slices_by_tile.count(tile);
            }
        }
    }
    slices_by_tile.finish_counting();
    for (std::size_t b = 0; b < bindings.size(); ++b) {
        for (const korv_package::RegionSlice& slice : bindings[b]->slices) {
            if (const std::size_t tile = slice_tile(slice); tile != none) {
                slices_by_tile.place(tile, {.start = slice.tile_address,
                                            .end = slice_overlap::saturating_end(slice.tile_address, slice.size),
                                            .binding = b});
            }
        }
    }

    // Producers of every allocation's tensor on its tile, then next-phase
    // readers for the staging allocations without a producer. Allocations
    // that bindings will name are looked up too: cheaper than a separate pass.
    FirstCommandIndex producers;
    for (const Allocation& allocation : allocations) {
        if (allocation.tile < tile_count) {
            producers.want(producer_key(allocation));
        }
    }
    find_producers(schedule, producers);
    FirstCommandIndex consumers;
    std::vector<bool> wanted_phases(schedule.phases.size(), false);
    for (const Allocation& allocation : allocations) {
        if (allocation.tile >= tile_count || producers.find(producer_key(allocation)) != nullptr) {
            continue;
        }
        if (const auto next = allocation_naming::consumer_phase(allocation); next && *next < wanted_phases.size()) {
            wanted_phases[*next] = true;
            consumers.want(consumer_key(allocation, *next));
        }
    }
    find_consumers(schedule, wanted_phases, consumers);

    MemoryProfile profile{.memory_base = profile_memory_base, .memory_size = profile_memory_size, .tiles = {}};
    profile.tiles.reserve(tile_count);
    slice_overlap::SliceOverlapIndex slice_index;
    std::vector<std::size_t> order;
    std::vector<std::size_t> naming_bindings;
    std::vector<std::size_t> last_named(bindings.size(), none);  // allocation a binding last named
    std::vector<std::string_view> names;
    for (std::size_t tile = 0; tile < tile_count; ++tile) {
        const std::span<const std::size_t> on_tile = allocations_by_tile.of(tile);
        order.assign(on_tile.begin(), on_tile.end());
        std::ranges::stable_sort(order, {}, [&](std::size_t a) {
            return std::tuple(allocations[a].address, allocations[a].live_from, allocations[a].live_until);
        });
        slice_index.assign(slices_by_tile.of(tile));
        TileMemory& entry = profile.tiles.emplace_back(TileMemory{
            .logical_tile = static_cast<std::uint16_t>(tile), .physical_tile = physical[tile], .regions = {}});
        entry.regions.reserve(order.size());
        for (const std::size_t a : order) {
            const Allocation& allocation = allocations[a];
            naming_bindings.clear();
            slice_index.for_each_overlapping(allocation.address,
                                             slice_overlap::saturating_end(allocation.address, allocation.size),
                                             [&](const slice_overlap::Slice& slice) {
                                                 if (last_named[slice.binding] != a) {
                                                     last_named[slice.binding] = a;
                                                     naming_bindings.push_back(slice.binding);
                                                 }
                                             });
            std::ranges::sort(naming_bindings);
            names.clear();
            for (const std::size_t b : naming_bindings) {
                names.push_back(bindings[b]->name);
            }
            const KernelCommand* producer = names.empty() ? producers.find(producer_key(allocation)) : nullptr;
            const KernelCommand* consumer = nullptr;
            if (names.empty() && producer == nullptr) {
                if (const auto next = allocation_naming::consumer_phase(allocation)) {
                    consumer = consumers.find(consumer_key(allocation, *next));
                }
            }
            entry.regions.push_back(MemoryRegion{
                .address = allocation.address,
                .size = allocation.size,
                .category = std::holds_alternative<AllocationKind::Home>(allocation.kind) ? "home" : "exchange_staging",
                .name = allocation_naming::allocation_name(allocation, names, producer, consumer),
                .tensor = allocation.tensor.value,
                .live_from = allocation.live_from,
                .live_until = allocation.live_until,
            });
        }
    }
    return profile;
}

}  // namespace korv_runtime
