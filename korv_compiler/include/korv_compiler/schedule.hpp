#pragma once

// The compiled program as the compiler hands it over: bulk-synchronous phases,
// tensor layouts and the allocator's placement of tensors in tile memory.

#include <korv_compiler/ids.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace korv_compiler {

// Free-form compiler annotations, iterated in byte-wise key order.
using Metadata = std::map<std::string, std::string>;

enum class Sharding { Replicated, Rows, Columns, Heads };

// How one tensor is laid out over logical tiles.
struct Layout {
    TensorId tensor;
    std::vector<std::uint16_t> tiles;
    Sharding sharding;
    std::uint32_t alignment;
    friend bool operator==(const Layout&, const Layout&) = default;
};

// One tile-to-tile transfer of an exchange phase.
struct Transfer {
    std::uint16_t source_tile;
    std::uint16_t destination_tile;
    TensorId tensor;
    std::uint32_t bytes;
    friend bool operator==(const Transfer&, const Transfer&) = default;
};

// Which kernel variant a command runs.
struct SpecializationKey {
    std::string operation;
    std::vector<std::size_t> shape;
    std::uint8_t worker_count;
    std::string role;
    std::uint32_t alignment;
    friend bool operator==(const SpecializationKey&, const SpecializationKey&) = default;
};

// One kernel launch on one logical tile within a compute phase.
struct KernelCommand {
    std::uint16_t tile;
    TensorId output;
    std::vector<TensorId> inputs;
    std::vector<std::uint32_t> arguments;
    SpecializationKey specialization;
    Metadata metadata;
    friend bool operator==(const KernelCommand&, const KernelCommand&) = default;
};

struct ExchangePhase {
    std::vector<Transfer> transfers;
    friend bool operator==(const ExchangePhase&, const ExchangePhase&) = default;
};

// A compute phase running graph operation `op`; a tile may have any number of
// commands in it, including none.
struct ComputePhase {
    OpId op;
    std::vector<KernelCommand> commands;
    friend bool operator==(const ComputePhase&, const ComputePhase&) = default;
};

struct Phase : std::variant<ExchangePhase, ComputePhase> {
    using Exchange = ExchangePhase;
    using Compute = ComputePhase;
    using variant::variant;
};

struct HomeAllocation {
    friend bool operator==(const HomeAllocation&, const HomeAllocation&) = default;
};

// A buffer holding the tensor for the exchange phase with index `phase`.
struct ExchangeStagingAllocation {
    std::size_t phase;
    friend bool operator==(const ExchangeStagingAllocation&, const ExchangeStagingAllocation&) = default;
};

struct AllocationKind : std::variant<HomeAllocation, ExchangeStagingAllocation> {
    using Home = HomeAllocation;
    using ExchangeStaging = ExchangeStagingAllocation;
    using variant::variant;
};

// One block of tile memory assigned to a tensor. The lifetime bounds are the
// compiler's own numbering and are carried through uninterpreted.
struct Allocation {
    TensorId tensor;
    std::uint16_t tile;
    std::uint32_t address;
    std::uint32_t size;
    std::size_t live_from;
    std::size_t live_until;
    AllocationKind kind;
    friend bool operator==(const Allocation&, const Allocation&) = default;
};

// The compiled program. A phase is identified by its position in `phases`.
struct Schedule {
    std::vector<Layout> layouts;
    std::vector<Phase> phases;
    std::vector<Allocation> allocations;
    std::uint16_t tile_count;
    std::map<std::uint16_t, std::uint32_t> peak_sram;
    friend bool operator==(const Schedule&, const Schedule&) = default;
};

}  // namespace korv_compiler
