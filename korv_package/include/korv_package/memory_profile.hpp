#pragma once

// The memory map of a program: per logical tile, the labelled regions the
// compiler's allocator placed in that tile's memory.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korv_package::memory_profile {

struct MemoryRegion {
    std::uint32_t address;
    std::uint32_t size;
    std::string category;
    std::string name;
    std::optional<std::size_t> tensor;
    std::size_t live_from;
    std::size_t live_until;
    friend bool operator==(const MemoryRegion&, const MemoryRegion&) = default;
};

struct TileMemory {
    std::uint16_t logical_tile;
    std::uint16_t physical_tile;
    std::vector<MemoryRegion> regions;
    friend bool operator==(const TileMemory&, const TileMemory&) = default;
};

struct MemoryProfile {
    std::uint32_t memory_base;
    std::uint32_t memory_size;
    std::vector<TileMemory> tiles;
    friend bool operator==(const MemoryProfile&, const MemoryProfile&) = default;
};

}  // namespace korv_package::memory_profile
