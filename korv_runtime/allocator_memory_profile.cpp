#include <korv_runtime/allocator_memory_profile.hpp>

#include "allocation_name.hpp"
#include "first_command_index.hpp"
#include "slice_overlap.hpp"

#include <korv_exchange/topology.hpp>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

// The profile is built in passes, each linear in its input (up to the per-tile
// sorts and the overlapping allocation/slice pairs), instead of searching the
// schedule and the bindings once per allocation:
//   1. binding names, tile by tile, from the slices of the tile;
//   2. the first producer and the next-phase reader of every other
//      allocation, from one walk over the commands, and names from them;
//   3. the regions, tile by tile.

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
using command_index::CommandKey;
using command_index::CommandMatch;
using command_index::FirstCommandIndex;

constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

// Indices 0..n-1 grouped by a bucket number (a tile, a phase), ascending
// within each bucket: a counting sort.
class IndexBuckets {
public:
    // bucket_of(i) gives the bucket of index i, or `none` to leave it out.
    template <class BucketOf>
    IndexBuckets(std::size_t bucket_count, std::size_t index_count, const BucketOf& bucket_of)
        : offsets_(bucket_count + 1, 0) {
        std::vector<std::size_t> bucket(index_count);
        for (std::size_t i = 0; i < index_count; ++i) {
            bucket[i] = bucket_of(i);
            if (bucket[i] != none) {
                ++offsets_[bucket[i] + 1];
            }
        }
        for (std::size_t b = 1; b < offsets_.size(); ++b) {
            offsets_[b] += offsets_[b - 1];
        }
        indices_.resize(offsets_.back());
        std::vector<std::size_t> next(offsets_.begin(), offsets_.end() - 1);
        for (std::size_t i = 0; i < index_count; ++i) {
            if (bucket[i] != none) {
                indices_[next[bucket[i]]++] = i;
            }
        }
    }

    std::size_t size() const { return offsets_.size() - 1; }
    std::span<const std::size_t> of(std::size_t bucket) const {
        return std::span<const std::size_t>(indices_).subspan(offsets_[bucket], offsets_[bucket + 1] - offsets_[bucket]);
    }

private:
    std::vector<std::size_t> offsets_;
    std::vector<std::size_t> indices_;
};

CommandKey producer_key(const Allocation& allocation) {
    return {.tile = allocation.tile, .phase = 0, .tensor = allocation.tensor.value};
}

CommandKey consumer_key(const Allocation& allocation, std::size_t phase) {
    return {.tile = allocation.tile, .phase = phase, .tensor = allocation.tensor.value};
}

using ProducerIndex = FirstCommandIndex<false>;
using ConsumerIndex = FirstCommandIndex<true>;

// How many commands ahead of the one being offered the index is prefetched.
constexpr std::size_t prefetch_distance = 32;

// Offers every command to `producers` under its (tile, output): phases in
// order, commands in order, so the first offer of a key is its first producer.
void find_producers(const Schedule& schedule, ProducerIndex& producers) {
    if (producers.empty()) {
        return;
    }
    const auto key = [](const KernelCommand& command) {
        return CommandKey{.tile = command.tile, .phase = 0, .tensor = command.output.value};
    };
    for (std::size_t index = 0; index < schedule.phases.size(); ++index) {
        const auto* compute = std::get_if<Phase::Compute>(&schedule.phases[index]);
        if (compute == nullptr) {
            continue;
        }
        const std::vector<KernelCommand>& commands = compute->commands;
        for (std::size_t i = 0; i < commands.size(); ++i) {
            if (i + prefetch_distance < commands.size()) {
                // Issued here: a member function that only prefetched would count as pure and vanish.
                if (const void* ahead = producers.slot_address(key(commands[i + prefetch_distance]))) {
                    __builtin_prefetch(ahead);
                }
            }
            producers.offer(key(commands[i]), commands[i], index);
        }
    }
}

// Offers the commands of the wanted phases to `consumers` under each of their
// (tile, phase, input), in command order.
void find_consumers(const Schedule& schedule, const std::vector<bool>& wanted_phases, ConsumerIndex& consumers) {
    for (std::size_t index = 0; index < wanted_phases.size(); ++index) {
        const auto* compute = wanted_phases[index] ? std::get_if<Phase::Compute>(&schedule.phases[index]) : nullptr;
        if (compute == nullptr) {
            continue;
        }
        for (const KernelCommand& command : compute->commands) {
            for (const korv_compiler::TensorId input : command.inputs) {
                consumers.offer({.tile = command.tile, .phase = index, .tensor = input.value}, command, index);
            }
        }
    }
}

// Names each allocation that slices of bindings cover with the names of those
// bindings, in combined-list order, and marks it in `named`. Works tile by
// tile with the slices of the tile under an overlap index.
void name_by_bindings(const ExecutableGraph& graph, const std::vector<std::size_t>& logical_of,
                      const IndexBuckets& allocations_by_tile, std::vector<std::string>& names,
                      std::vector<bool>& named) {
    const std::vector<Allocation>& allocations = graph.schedule.allocations;
    const std::size_t tile_count = allocations_by_tile.size();
    // The combined binding list and its slices by logical tile. A slice on a
    // physical tile of no logical tile of the program covers nothing.
    std::vector<const Binding*> bindings;
    bindings.reserve(graph.host_inputs.size() + graph.host_outputs.size() + graph.outputs.size());
    for (const auto* list : {&graph.host_inputs, &graph.host_outputs, &graph.outputs}) {
        for (const Binding& binding : *list) {
            bindings.push_back(&binding);
        }
    }
    std::vector<slice_overlap::Slice> slices;
    std::vector<std::size_t> slice_tiles;
    for (std::size_t b = 0; b < bindings.size(); ++b) {
        for (const korv_package::RegionSlice& slice : bindings[b]->slices) {
            if (slice.tile < logical_of.size() && logical_of[slice.tile] != none) {
                slices.push_back({.start = slice.tile_address,
                                  .end = slice_overlap::saturating_end(slice.tile_address, slice.size),
                                  .binding = b});
                slice_tiles.push_back(logical_of[slice.tile]);
            }
        }
    }
    const IndexBuckets slices_by_tile(tile_count, slices.size(), [&](std::size_t s) { return slice_tiles[s]; });

    slice_overlap::SliceOverlapIndex slice_index;
    std::vector<slice_overlap::Slice> tile_slices;
    std::vector<std::size_t> naming_bindings;
    std::vector<std::size_t> last_named(bindings.size(), none);  // allocation a binding last named
    std::vector<std::string_view> binding_names;
    for (std::size_t tile = 0; tile < tile_count; ++tile) {
        tile_slices.clear();
        for (const std::size_t s : slices_by_tile.of(tile)) {
            tile_slices.push_back(slices[s]);
        }
        if (tile_slices.empty()) {
            continue;
        }
        slice_index.assign(tile_slices);
        for (const std::size_t a : allocations_by_tile.of(tile)) {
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
            if (naming_bindings.empty()) {
                continue;
            }
            std::ranges::sort(naming_bindings);
            binding_names.clear();
            for (const std::size_t b : naming_bindings) {
                binding_names.push_back(bindings[b]->name);
            }
            names[a] = allocation_naming::allocation_name(allocation, binding_names, nullptr, nullptr);
            named[a] = true;
        }
    }
}

// Names the allocations in range that `named` leaves out after their first
// producer, or the reader of their staging buffer in the next phase, or else
// their tensor.
void name_by_commands(const Schedule& schedule, const std::vector<bool>& named, std::vector<std::string>& names) {
    const std::vector<Allocation>& allocations = schedule.allocations;
    const std::size_t tile_count = schedule.tile_count;
    const auto unnamed = [&](std::size_t a) { return allocations[a].tile < tile_count && !named[a]; };

    // First producers, then next-phase readers of the staging allocations
    // without one.
    std::vector<CommandMatch> producer_of(allocations.size());
    {
        ProducerIndex producers(tile_count, [&](auto&& want) {
            for (std::size_t a = 0; a < allocations.size(); ++a) {
                if (unnamed(a)) {
                    want(producer_key(allocations[a]));
                }
            }
        });
        find_producers(schedule, producers);
        for (std::size_t a = 0; a < allocations.size(); ++a) {
            if (unnamed(a)) {
                producer_of[a] = producers.find(producer_key(allocations[a]));
            }
        }
    }
    const auto reader_phase = [&](std::size_t a) -> std::optional<std::size_t> {
        const auto next = allocation_naming::consumer_phase(allocations[a]);
        if (!unnamed(a) || producer_of[a].command != nullptr || !next || *next >= schedule.phases.size()) {
            return std::nullopt;
        }
        return next;
    };
    std::vector<bool> wanted_phases(schedule.phases.size(), false);
    const auto for_each_consumer_key = [&](auto&& want) {
        for (std::size_t a = 0; a < allocations.size(); ++a) {
            if (const auto next = reader_phase(a)) {
                want(consumer_key(allocations[a], *next));
            }
        }
    };
    for_each_consumer_key([&](const CommandKey& key) { wanted_phases[key.phase] = true; });
    ConsumerIndex consumers(tile_count, for_each_consumer_key);
    find_consumers(schedule, wanted_phases, consumers);

    // Names from commands, phase by phase, so that reading the commands'
    // metadata moves through the schedule in order.
    std::vector<CommandMatch> consumer_of(allocations.size());
    for (std::size_t a = 0; a < allocations.size(); ++a) {
        if (const auto next = reader_phase(a)) {
            consumer_of[a] = consumers.find(consumer_key(allocations[a], *next));
        }
        if (unnamed(a) && producer_of[a].command == nullptr && consumer_of[a].command == nullptr) {
            names[a] = allocation_naming::allocation_name(allocations[a], {}, nullptr, nullptr);
        }
    }
    const IndexBuckets by_naming_phase(schedule.phases.size(), allocations.size(), [&](std::size_t a) {
        if (!unnamed(a)) {
            return none;
        }
        const CommandMatch& match = producer_of[a].command != nullptr ? producer_of[a] : consumer_of[a];
        return match.command != nullptr ? match.phase : none;
    });
    for (std::size_t phase = 0; phase < by_naming_phase.size(); ++phase) {
        for (const std::size_t a : by_naming_phase.of(phase)) {
            names[a] = allocation_naming::allocation_name(allocations[a], {}, producer_of[a].command,
                                                          consumer_of[a].command);
        }
    }
}

}  // namespace

Result<MemoryProfile> allocator_memory_profile(const ExecutableGraph& graph) {
    const Schedule& schedule = graph.schedule;
    const std::vector<Allocation>& allocations = schedule.allocations;
    const std::size_t tile_count = schedule.tile_count;

    // Every lookup first, so that a failure returns before any work; the
    // first failing tile is the one a tile-by-tile walk would stop at.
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

    const IndexBuckets allocations_by_tile(tile_count, allocations.size(), [&](std::size_t a) {
        return allocations[a].tile < tile_count ? std::size_t{allocations[a].tile} : none;
    });

    std::vector<std::string> names(allocations.size());
    std::vector<bool> named(allocations.size(), false);
    name_by_bindings(graph, logical_of, allocations_by_tile, names, named);
    name_by_commands(schedule, named, names);

    // Regions, tile by tile.
    MemoryProfile profile{.memory_base = profile_memory_base, .memory_size = profile_memory_size, .tiles = {}};
    profile.tiles.reserve(tile_count);
    std::vector<std::size_t> order;
    for (std::size_t tile = 0; tile < tile_count; ++tile) {
        const std::span<const std::size_t> on_tile = allocations_by_tile.of(tile);
        order.assign(on_tile.begin(), on_tile.end());
        std::ranges::stable_sort(order, {}, [&](std::size_t a) {
            return std::tuple(allocations[a].address, allocations[a].live_from, allocations[a].live_until);
        });
        TileMemory& entry = profile.tiles.emplace_back(TileMemory{
            .logical_tile = static_cast<std::uint16_t>(tile), .physical_tile = physical[tile], .regions = {}});
        entry.regions.reserve(order.size());
        for (const std::size_t a : order) {
            const Allocation& allocation = allocations[a];
            entry.regions.push_back(MemoryRegion{
                .address = allocation.address,
                .size = allocation.size,
                .category = std::holds_alternative<AllocationKind::Home>(allocation.kind) ? "home" : "exchange_staging",
                .name = std::move(names[a]),
                .tensor = allocation.tensor.value,
                .live_from = allocation.live_from,
                .live_until = allocation.live_until,
            });
        }
    }
    return profile;
}

}  // namespace korv_runtime
