/*
 * Turns the raw counter bytes of a run into a start and an end value for each profile step. The
 * decode cuts the profile area off the host result, has each tile's byte size checked against that
 * area, and then walks the tile's steps with a plain pointer. That walk tests no bounds itself, so
 * the size check has to come first. The first tile that fails ends the decode, and the partly
 * filled report is dropped.
 */
#include <korv_runtime/profile_layout.hpp>

#include "profile_counters.hpp"

#include <cstdint>
#include <utility>

namespace korv_runtime {

namespace profile_counters {

Result<std::size_t> tile_counter_bytes(std::size_t step_count, bool boundary_samples, std::size_t file_offset,
                                       std::size_t area_size) {
    std::size_t size = 0;
    // The builtins return true on overflow, and || skips the multiplication once n + 1 has
    // wrapped. Three steps need (3 + 1) * 4 = 16 bytes with shared samples and 3 * 8 = 24 without.
    const bool overflow = boundary_samples
                              ? __builtin_add_overflow(step_count, std::size_t{1}, &size) ||
                                    __builtin_mul_overflow(size, std::size_t{4}, &size)
                              : __builtin_mul_overflow(step_count, std::size_t{8}, &size);
    if (overflow) {
        return std::unexpected(Error("profile sample size overflow"));
    }
    std::size_t end = 0;
    // A wrapped sum could look small enough to pass the comparison, so overflow is tested first.
    if (__builtin_add_overflow(file_offset, size, &end) || end > area_size) {
        return std::unexpected(Error("profile tile range exceeds host result"));
    }
    return size;
}

}  // namespace profile_counters

namespace {

// Little-endian whatever the host's byte order; compiles to a single load on
// little-endian targets.
std::uint32_t read_counter(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8U |
           static_cast<std::uint32_t>(bytes[2]) << 16U | static_cast<std::uint32_t>(bytes[3]) << 24U;
}

}  // namespace

Result<korv_package::ProfileReport> ProfileLayout::decode(std::span<const std::uint8_t> output,
                                                          std::uint64_t clock_hz) const {
    // subspan requires an offset no larger than the size; an equal offset is allowed and leaves an
    // empty area.
    if (output_offset > output.size()) {
        return std::unexpected(Error("profile output offset exceeds host result"));
    }
    const std::span<const std::uint8_t> area = output.subspan(output_offset);

    korv_package::ProfileReport report{.clock_hz = clock_hz, .tiles = {}};
    report.tiles.reserve(tiles.size());
    for (const ProfileTileLayout& tile : tiles) {
        const Result<std::size_t> size = profile_counters::tile_counter_bytes(
            tile.steps.size(), tile.boundary_samples, tile.file_offset, area.size());
        if (!size) {
            return std::unexpected(size.error());
        }
        // In bounds: the size covers the end counter of the last step.
        const std::uint8_t* start = area.subspan(tile.file_offset, *size).data();
        // With shared samples the pointer moves one counter, so the end just read becomes the next
        // step's start.
        const std::size_t stride = tile.boundary_samples ? 4 : 8;

        korv_package::TileProfile& profile =
            report.tiles.emplace_back(korv_package::TileProfile{.physical_tile = tile.physical_tile, .samples = {}});
        profile.samples.reserve(tile.steps.size());
        for (const korv_package::ProfileStep& step : tile.steps) {
            // The end counter follows the start counter in both formats.
            profile.samples.emplace_back(step, read_counter(start), read_counter(start + 4));
            start += stride;
        }
    }
    return report;
}

}  // namespace korv_runtime
