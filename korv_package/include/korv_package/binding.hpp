#pragma once

// Named tensors visible to the host and the pieces of tile memory holding them.

#include <cstdint>
#include <string>
#include <vector>

namespace korv_package {

// Covers tile memory [tile_address, tile_address + size) on physical tile `tile`.
struct RegionSlice {
    std::uint32_t tile;
    std::uint32_t tile_address;
    std::uint64_t file_offset;
    std::uint64_t size;
    friend bool operator==(const RegionSlice&, const RegionSlice&) = default;
};

struct Binding {
    std::string name;
    std::string dtype;
    std::vector<std::uint32_t> shape;
    std::vector<RegionSlice> slices;
    friend bool operator==(const Binding&, const Binding&) = default;
};

}  // namespace korv_package
