/*
 * Checks how 32-bit cycle counters of tiles become times on one axis, with expected values worked
 * out by hand for wraps, ties and limits. Raw counters are first unwrapped to 64-bit distances,
 * tile origins then line the tiles up, and cycles are converted to nanoseconds and written as
 * microseconds. The remaining tests cover the report checks and the choice of a step's name. The
 * tests share no state, only the small builders at the top.
 */
#include "counter_timeline.hpp"

#include <korv_testing/result_matchers.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace korv_view::detail {
namespace {

using korv_package::CycleSample;
using korv_package::ProfileReport;
using korv_package::ProfileStep;
using korv_package::ProfileStepKind;
using korv_package::TileProfile;
using ::testing::ElementsAre;

constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();

// The step is the same for each sample, with an empty operation, which the step name test relies
// on.
CycleSample sample(std::uint32_t start, std::uint32_t end) {
    return {.step = {.local_index = 0, .phase = 0, .epoch = 0, .operation = {}, .kind = ProfileStepKind::Compute,
                     .kernel = {}, .metadata = {}},
            .start_cycle = start,
            .end_cycle = end};
}

// microseconds_text returns the position after the last character and writes no terminator, so the
// string is built from the two pointers.
std::string text(Nanoseconds ns) {
    std::array<char, max_microseconds_text> buffer{};
    return {buffer.data(), microseconds_text(ns, buffer.data())};
}

// Each call is measured from the 5 given at the start. After 10, a 3 must lie one wrap on: 2^32 +
// 3 - 5 = 2^32 - 2. The last value is above the 2 before it, so it adds no wrap to the two already
// counted.
TEST(CounterTimelineTest, UnwrapsEveryCounterSmallerThanTheOneBefore) {
    CounterUnwrap unwrap(5);
    EXPECT_EQ(unwrap(5), 0U);
    EXPECT_EQ(unwrap(10), 5U);
    EXPECT_EQ(unwrap(3), (std::uint64_t{1} << 32U) - 2);    // wrapped once
    EXPECT_EQ(unwrap(3), (std::uint64_t{1} << 32U) - 2);    // equal: no wrap
    EXPECT_EQ(unwrap(2), (std::uint64_t{2} << 32U) - 3);    // wrapped twice
    EXPECT_EQ(unwrap(0xFFFFFFFF), (std::uint64_t{3} << 32U) - 6);
}

TEST(CounterTimelineTest, UnwrapsStartsAndEndsInRecordingOrder) {
    // Distances count from the first start, 0xFFFFFF00. The second sample ends past the wrap, at
    // 0x100 + 0x10 = 0x110.
    const TileProfile tile{.physical_tile = 0,
                           .samples = {sample(0xFFFFFF00, 0xFFFFFFF0), sample(0xFFFFFFF0, 0x10), sample(0x08, 0x20)}};
    std::vector<std::uint64_t> counters;
    for_each_unwrapped(tile, [&](const CycleSample&, UnwrappedSample unwrapped) {
        counters.push_back(unwrapped.start);
        counters.push_back(unwrapped.end);
    });
    // The third start is below the second end: a wrap of its own.
    constexpr std::uint64_t wrap = std::uint64_t{1} << 32U;
    EXPECT_THAT(counters, ElementsAre(0, 0xF0, 0xF0, 0x110, wrap + 0x108, wrap + 0x120));
}

TEST(CounterTimelineTest, PlacesTilesOnOneAxisFromTheirFirstCounters) {
    const ProfileReport report{
        .clock_hz = 1,
        .tiles = {{.physical_tile = 0, .samples = {sample(100, 200)}},
                  {.physical_tile = 1, .samples = {sample(50, 60)}},
                  {.physical_tile = 2, .samples = {}},
                  {.physical_tile = 3, .samples = {sample(0xFFFFFFF0, 7)}},  // 116 before tile 0, across a wrap
                  {.physical_tile = 4, .samples = {sample(0x7FFFFFFF, 0x7FFFFFFF)}}}};
    const std::vector<std::size_t> first_four{0, 1, 2, 3};
    // Offsets from tile 0 are 0, -50, none and -116. Subtracting the smallest gives 116, 66 and 0,
    // while the tile without samples keeps 0.
    EXPECT_THAT(tile_origins(report, first_four), ElementsAre(116, 66, 0, 0));
    // The reference is the first listed tile with samples, whatever its place in the report.
    const std::vector<std::size_t> reordered{2, 4, 0};
    // Tile 2 has no samples, so tile 4 is the reference. Tile 0 lies 0x7FFFFFFF - 100 cycles
    // before it, still within a signed 32-bit difference, and so becomes the origin.
    EXPECT_THAT(tile_origins(report, reordered), ElementsAre(0, 0x7FFFFFFF - 100, 0));
    EXPECT_THAT(tile_origins(report, {}), ElementsAre());
}

TEST(CounterTimelineTest, ConvertsCyclesToNanosecondsRoundingHalvesUp) {
    struct Case {
        std::uint64_t cycles;
        std::uint64_t clock_hz;
        Nanoseconds expected;
    };
    // The last three cases exceed the bounds of the 64-bit path in cycles_to_ns. For 1 cycle at 2
    // GHz the formula gives (2e9 + 2e9) / 4e9 = 1, and one more hertz makes it 4000000001 /
    // 4000000002, which is 0.
    const Case cases[] = {
        {0, 1'000'000'000, 0},
        {123'456, 1'000'000'000, 123'456},
        {1'330, 1'330'000'000, 1'000},
        {1, 3, 333'333'333},                      // .33 rounds down
        {2, 3, 666'666'667},                      // .67 rounds up
        {1, 2'000'000'000, 1},                    // .5 rounds up
        {3, 2'000'000'000, 2},                    // 1.5 rounds up
        {1, 2'000'000'001, 0},                    // just under .5
        {max64, max64, 1'000'000'000},            // needs 128 bits
        {max64, 1, Nanoseconds{max64} * 1'000'000'000},
        {1'000'000'000, max64, 0},
    };
    for (const Case& c : cases) {
        // EXPECT_TRUE shows no operands when it fails, so the message names the inputs.
        EXPECT_TRUE(cycles_to_ns(c.cycles, c.clock_hz) == c.expected) << c.cycles << " cycles at " << c.clock_hz;
    }
}

TEST(CounterTimelineTest, WritesMicrosecondsWithThreeDecimals) {
    EXPECT_EQ(text(0), "0.000");
    EXPECT_EQ(text(7), "0.007");
    EXPECT_EQ(text(1'000), "1.000");
    EXPECT_EQ(text(12'345), "12.345");
    // The largest 128-bit value has 39 digits, so with the point this is the longest text the
    // buffer must hold.
    EXPECT_EQ(text(~Nanoseconds{0}), "340282366920938463463374607431768211.455");
    // Around every change in the number of digits, within 64 bits and past them.
    for (Nanoseconds power = 1; power <= Nanoseconds{std::numeric_limits<std::uint64_t>::max()} * 100; power *= 10) {
        // A power of 1000, for example, tries 999, 1000, 1001 and 5037. Powers run up to 10^21, so
        // the values fall on both sides of the switch from 64-bit to 128-bit division.
        for (const Nanoseconds ns : {power - 1, power, power + 1, power * 5 + 37}) {
            std::string digits;
            // Testing for an empty string makes the loop run at least once, so that times below
            // 1000 ns still get their leading 0.
            for (Nanoseconds left = ns / 1000; left != 0 || digits.empty(); left /= 10) {
                digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(left % 10)));
            }
            const auto thousandths = static_cast<int>(ns % 1000);
            const std::string decimals = {static_cast<char>('0' + thousandths / 100),
                                          static_cast<char>('0' + thousandths / 10 % 10),
                                          static_cast<char>('0' + thousandths % 10)};
            EXPECT_EQ(text(ns), digits + "." + decimals);
        }
    }
    // The last value that takes the 64-bit path.
    EXPECT_EQ(text(std::numeric_limits<std::uint64_t>::max()), "18446744073709551.615");
}

TEST(CounterTimelineTest, ChecksTheClockThenTheTiles) {
    const auto tile = [](std::uint32_t physical) { return TileProfile{.physical_tile = physical, .samples = {}}; };
    // Both the clock and the tiles are wrong here, and the clock is reported because it is tested
    // first.
    EXPECT_THAT(check_report({.clock_hz = 0, .tiles = {tile(1), tile(1)}}),
                korv_testing::IsErrorWithMessage("profile clock rate is zero"));
    // Tile 5 repeats before tile 3 does, so the message names 5: the check stops at the first
    // repeat in list order.
    EXPECT_THAT(check_report({.clock_hz = 1, .tiles = {tile(3), tile(5), tile(5), tile(3)}}),
                korv_testing::IsErrorWithMessage("profile report lists physical tile 5 twice"));
    EXPECT_THAT(check_report({.clock_hz = 1, .tiles = {tile(3), tile(5)}}), korv_testing::Succeeded());
    EXPECT_THAT(check_report({.clock_hz = 1, .tiles = {}}), korv_testing::Succeeded());
}

// The kind gives the name only while the operation is empty.
TEST(CounterTimelineTest, NamesAStepByItsOperationOrItsKind) {
    ProfileStep step = sample(0, 0).step;
    step.kind = ProfileStepKind::Synchronization;
    EXPECT_EQ(step_event_name(step), "Synchronization");
    step.operation = "gemm";
    EXPECT_EQ(step_event_name(step), "gemm");
}

}  // namespace
}  // namespace korv_view::detail
