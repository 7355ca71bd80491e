#include <korv_runtime/profile_layout.hpp>

#include "profile_counters.hpp"

#include <korv_testing/result_matchers.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace korv_runtime {
namespace {

using korv_package::profile_metadata;
using korv_package::ProfileReport;
using korv_package::ProfileStep;
using korv_package::ProfileStepKind;
using korv_testing::HasValue;
using korv_testing::IsErrorWithMessage;

constexpr std::size_t size_max = std::numeric_limits<std::size_t>::max();
constexpr std::string_view offset_error = "profile output offset exceeds host result";
constexpr std::string_view size_error = "profile sample size overflow";
constexpr std::string_view range_error = "profile tile range exceeds host result";

// The local index deliberately differs from the step's position: decoding
// places counters by position and copies the step untouched, repeated
// metadata names included.
ProfileStep step(std::string operation, std::uint32_t local_index) {
    return ProfileStep{
        .local_index = local_index,
        .phase = 4,
        .epoch = 2,
        .operation = std::move(operation),
        .kind = ProfileStepKind::Exchange,
        .kernel = "exchange_kernel",
        .metadata = {profile_metadata("send_0", "a long value that does not fit inline"), profile_metadata("send_0", 7U)},
    };
}

ProfileTileLayout tile(std::size_t file_offset, std::size_t step_count, bool boundary_samples) {
    return ProfileTileLayout{.physical_tile = 3,
                             .file_offset = file_offset,
                             .steps = std::vector<ProfileStep>(step_count, step("s", 0)),
                             .boundary_samples = boundary_samples};
}

TEST(ProfileLayoutDecode, BoundarySamplesShareTheCounterBetweenAdjacentSteps) {
    const ProfileStep a = step("a", 1);
    const ProfileStep b = step("b", 0);
    const ProfileLayout layout{.output_offset = 0, .tiles = {{7, 0, {a, b}, true}}};
    const std::vector<std::uint8_t> output = {0x0B, 0, 0, 0, 0x17, 0, 0, 0, 0x2F, 0, 0, 0};

    EXPECT_THAT(layout.decode(output, 1500000000),
                HasValue(ProfileReport{1500000000, {{7, {{a, 11, 23}, {b, 23, 47}}}}}));
}

TEST(ProfileLayoutDecode, StartEndPairsGiveEachStepItsOwnCounters) {
    const ProfileStep a = step("a", 1);
    const ProfileStep b = step("b", 0);
    const ProfileLayout layout{.output_offset = 0, .tiles = {{7, 0, {a, b}, false}}};
    const std::vector<std::uint8_t> output = {11, 0, 0, 0, 23, 0, 0, 0, 47, 0, 0, 0, 60, 0, 0, 0};

    EXPECT_THAT(layout.decode(output, 1), HasValue(ProfileReport{1, {{7, {{a, 11, 23}, {b, 47, 60}}}}}));
}

// Tiles stay in layout order, their offsets count from the profile area, they
// may share bytes, and counters are reported exactly as read.
TEST(ProfileLayoutDecode, ReadsEachTileFromItsOffsetInTheProfileArea) {
    const ProfileStep a = step("a", 0);
    const ProfileStep b = step("b", 1);
    const ProfileStep c = step("c", 0);
    const ProfileLayout layout{
        .output_offset = 8,
        .tiles = {{40, 4, {c}, false}, {2, 0, {a, b}, true}, {9, 16, {}, false}},
    };
    const std::vector<std::uint8_t> output = {
        0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,  // other output before the profile area
        0x01, 0x02, 0x03, 0x04,                          // area + 0
        0x0B, 0x00, 0x00, 0x80,                          // area + 4 (byte 12 of the host result)
        0x05, 0x00, 0x00, 0x00,                          // area + 8
        0xFF, 0xFF, 0xFF, 0xFF,                          // area + 12, read by no tile
    };
    const std::uint64_t clock_hz = std::numeric_limits<std::uint64_t>::max();

    EXPECT_THAT(layout.decode(output, clock_hz),
                HasValue(ProfileReport{clock_hz,
                                       {
                                           {40, {{c, 0x8000000B, 5}}},
                                           {2, {{a, 0x04030201, 0x8000000B}, {b, 0x8000000B, 5}}},
                                           {9, {}},
                                       }}));
}

TEST(ProfileLayoutDecode, AcceptsEmptyProfileAreas) {
    const std::vector<std::uint8_t> no_bytes;
    EXPECT_THAT((ProfileLayout{.output_offset = 0, .tiles = {}}.decode(no_bytes, 5)), HasValue(ProfileReport{5, {}}));

    // An offset at the very end leaves an empty area, which holds a tile
    // without steps only when the tile records no closing timestamp.
    const std::vector<std::uint8_t> output(4, 0xAB);
    EXPECT_THAT((ProfileLayout{.output_offset = 4, .tiles = {tile(0, 0, false)}}.decode(output, 5)),
                HasValue(ProfileReport{5, {{3, {}}}}));
    EXPECT_THAT((ProfileLayout{.output_offset = 4, .tiles = {tile(0, 0, true)}}.decode(output, 5)),
                IsErrorWithMessage(range_error));
}

TEST(ProfileLayoutDecode, RejectsLayoutsReachingPastTheHostResult) {
    struct Case {
        std::string_view what;
        std::size_t output_size;
        ProfileLayout layout;
        std::string_view error;
    };
    const Case cases[] = {
        {"offset one past the end, no tiles", 12, {13, {}}, offset_error},
        {"offset tested before any tile", 0, {size_max, {tile(size_max, 1, true)}}, offset_error},
        {"pairs need 16 bytes for two steps", 12, {0, {tile(0, 2, false)}}, range_error},
        {"boundary samples one byte short", 11, {0, {tile(0, 2, true)}}, range_error},
        {"tile offset counts from the profile area", 12, {8, {tile(0, 1, true)}}, range_error},
        {"tile offset plus size overflows", 16, {0, {tile(size_max, 1, false)}}, range_error},
        {"boundary end of a stepless tile overflows", 16, {0, {tile(size_max - 3, 0, true)}}, range_error},
        {"stepless tile far past the end", 16, {0, {tile(size_max, 0, false)}}, range_error},
        {"second tile fails after a good first", 8, {0, {tile(0, 1, true), tile(4, 1, true)}}, range_error},
    };
    for (const Case& c : cases) {
        // Sized exactly, so that a read past the end is caught by the sanitizer build.
        const std::vector<std::uint8_t> output(c.output_size, 0x11);
        EXPECT_THAT(c.layout.decode(output, 1), IsErrorWithMessage(std::string(c.error))) << c.what;
    }
}

// Sizes that no vector can hold, tested on the arithmetic itself.
TEST(TileCounterBytes, DetectsSizeOverflowBeforeRangeOverflow) {
    struct Case {
        std::size_t step_count;
        bool boundary_samples;
        std::size_t file_offset;
        std::size_t area_size;
        std::size_t bytes;  // when no error is expected
        std::string_view error;
    };
    const Case cases[] = {
        {size_max, true, 0, size_max, 0, size_error},              // n + 1 overflows
        {size_max / 4, true, 0, size_max, 0, size_error},          // (n + 1) * 4 is 2^64
        {size_max / 4 - 1, true, 0, size_max, size_max - 3, {}},   // the largest boundary tile
        {size_max / 8 + 1, false, 0, size_max, 0, size_error},     // n * 8 is 2^64
        {size_max / 8, false, 7, size_max, size_max - 7, {}},      // the largest pair tile, ending at size_max
        {size_max / 8, false, 8, size_max, 0, range_error},        // offset plus size overflows
        {size_max / 8 + 1, false, size_max, 0, 0, size_error},     // size is tested first
        {2, true, 4, 16, 12, {}},                                  // ends exactly at the area's end
        {2, true, 5, 16, 0, range_error},
        {0, false, 16, 16, 0, {}},
        {0, true, 16, 16, 0, range_error},
    };
    for (const Case& c : cases) {
        const Result<std::size_t> bytes =
            profile_counters::tile_counter_bytes(c.step_count, c.boundary_samples, c.file_offset, c.area_size);
        if (c.error.empty()) {
            EXPECT_THAT(bytes, HasValue(c.bytes)) << c.step_count << " steps at " << c.file_offset;
        } else {
            EXPECT_THAT(bytes, IsErrorWithMessage(std::string(c.error))) << c.step_count << " steps at " << c.file_offset;
        }
    }
}

}  // namespace
}  // namespace korv_runtime
