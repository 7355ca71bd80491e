/*
 * Turns fuzz bytes into in-memory reports and memory profiles, and predicts which error a report
 * must cause. Both builders draw a count, then that many tiles, then each tile's contents, taking
 * their texts from one shared helper. The provider is the only state they share, and it is used up
 * as they go, so the order of draws decides what an input means. A test builds a report first and
 * then passes it unchanged to the error prediction; memory profiles have no such prediction here.
 */
#pragma once

// Profile reports and memory profiles derived from fuzz input, with hostile
// texts (invalid UTF-8, control characters, quotes) and counters and sizes at
// the edges, and the errors the views document for them.

#include "fuzz_input.hpp"

#include <korv_package/memory_profile.hpp>
#include <korv_package/profile_report.hpp>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace korv_fuzz {

// A short text of any bytes, or one of the usual names.
inline std::string hostile_text(FuzzedDataProvider& input) {
    // The random string has at most 8 bytes and may be empty; the provider ends it early at a
    // backslash that is not followed by another.
    return input.ConsumeBool() ? pick_text(input) : input.ConsumeRandomLengthString(8);
}

// Makes reports that may break the rules report_error tests: the clock can be an edge value, and
// up to four tiles share seven physical numbers, so repeats are common. Tiles without samples are
// possible.
inline korv_package::ProfileReport report_from(FuzzedDataProvider& input) {
    using korv_package::CycleSample;
    using korv_package::ProfileStep;
    using korv_package::ProfileStepKind;
    using korv_package::TileProfile;
    korv_package::ProfileReport report{
        .clock_hz = input.ConsumeBool() ? edgy<std::uint64_t>(input) : 1'330'000'000, .tiles = {}};
    for (auto tiles = input.ConsumeIntegralInRange<int>(0, 4); tiles > 0; --tiles) {
        TileProfile tile{.physical_tile = input.ConsumeIntegralInRange<std::uint32_t>(0, 6), .samples = {}};
        for (auto samples = input.ConsumeIntegralInRange<int>(0, 10); samples > 0; --samples) {
            // Steps are not numbered in sequence: local_index and epoch are any 32-bit values,
            // unrelated to the sample's place in the list.
            ProfileStep step{.local_index = input.ConsumeIntegral<std::uint32_t>(),
                             .phase = input.ConsumeIntegralInRange<std::uint32_t>(0, 3),
                             .epoch = input.ConsumeIntegral<std::uint32_t>(),
                             .operation = hostile_text(input),
                             .kind = static_cast<ProfileStepKind>(input.ConsumeIntegralInRange<int>(0, 3)),
                             .kernel = hostile_text(input),
                             .metadata = {}};
            for (auto entries = input.ConsumeIntegralInRange<int>(0, 3); entries > 0; --entries) {
                step.metadata.push_back({hostile_text(input), hostile_text(input)});
            }
            // The two cycles are drawn independently, so end_cycle may be below start_cycle, and a
            // reader has to cope with that.
            tile.samples.push_back(CycleSample{.step = std::move(step),
                                               .start_cycle = edgy<std::uint32_t>(input),
                                               .end_cycle = edgy<std::uint32_t>(input)});
        }
        report.tiles.push_back(std::move(tile));
    }
    return report;
}

// The error every reader of a report gives, or none.
inline std::optional<std::string> report_error(const korv_package::ProfileReport& report) {
    // The clock is tested before the tiles, so a report with a zero clock and a repeated tile
    // gives the clock error.
    if (report.clock_hz == 0) {
        return "profile clock rate is zero";
    }
    std::set<std::uint32_t> seen;
    for (const korv_package::TileProfile& tile : report.tiles) {
        // The insert fails at the first number already seen, so the tile named is the one whose
        // repeat comes first: 3, 5, 5, 3 reports 5. Samples play no part in the error.
        if (!seen.insert(tile.physical_tile).second) {
            return "profile report lists physical tile " + std::to_string(tile.physical_tile) + " twice";
        }
    }
    return std::nullopt;
}

// Logical and physical tile numbers are drawn separately and may repeat, so no mapping between
// them holds here, unlike in a profile built from a graph.
inline korv_package::memory_profile::MemoryProfile memory_from(FuzzedDataProvider& input) {
    using korv_package::memory_profile::MemoryRegion;
    using korv_package::memory_profile::TileMemory;
    korv_package::memory_profile::MemoryProfile profile{
        .memory_base = edgy<std::uint32_t>(input), .memory_size = edgy<std::uint32_t>(input), .tiles = {}};
    for (auto tiles = input.ConsumeIntegralInRange<int>(0, 4); tiles > 0; --tiles) {
        TileMemory tile{.logical_tile = input.ConsumeIntegralInRange<std::uint16_t>(0, 5),
                        .physical_tile = input.ConsumeIntegral<std::uint16_t>(),
                        .regions = {}};
        for (auto regions = input.ConsumeIntegralInRange<int>(0, 8); regions > 0; --regions) {
            // Half of the addresses lie within 64 bytes of the base and half of the sizes are at
            // most 64, which makes overlaps likely; the rest reach outside the profile's memory
            // range. The base must be set before this loop, since the addresses are derived from
            // it. Categories can be any text, the tensor may be absent, and live_until may come
            // before live_from.
            tile.regions.push_back(MemoryRegion{
                .address = input.ConsumeBool()
                               ? profile.memory_base + input.ConsumeIntegralInRange<std::uint32_t>(0, 64)
                               : edgy<std::uint32_t>(input),
                .size = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::uint32_t>(0, 64)
                                            : edgy<std::uint32_t>(input),
                .category = hostile_text(input),
                .name = hostile_text(input),
                .tensor = input.ConsumeBool() ? std::optional<std::size_t>(edgy<std::size_t>(input)) : std::nullopt,
                .live_from = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::size_t>(0, 8)
                                                 : edgy<std::size_t>(input),
                .live_until = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::size_t>(0, 8)
                                                  : edgy<std::size_t>(input)});
        }
        profile.tiles.push_back(std::move(tile));
    }
    return profile;
}

}  // namespace korv_fuzz
