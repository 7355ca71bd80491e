/*
 * Checks that a profile saved to disk and loaded again compares equal to the one that was saved,
 * and that a stored older file still loads to known contents. Small builder functions assemble
 * steps, samples and memory regions, and a table of named cases combines them into profiles at the
 * edges of what the types can hold. One test saves and loads each case in a scratch directory. The
 * other loads the stored file and compares it with a profile written out by hand, which catches a
 * change made to saving and loading alike that a round trip would let through.
 */
#include <korv_store/saved_profile.hpp>

#include "store_test_support.hpp"

#include <korv_testing/records.hpp>
#include <korv_testing/result_matchers.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace korv_store {
namespace {

using korv_package::CycleSample;
using korv_package::ProfileReport;
using korv_package::ProfileStep;
using korv_package::ProfileStepKind;
using korv_package::memory_profile::MemoryProfile;
using korv_package::memory_profile::MemoryRegion;
using korv_testing::HasValue;
using korv_testing::Succeeded;
using testing::ScratchDirectory;

constexpr std::uint32_t max32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();
// SQLite integers are signed 64-bit, so this is the largest one it can hold. Kept in an unsigned
// type, max_sql + 1 is 2^63 without overflow: the first value that no longer fits such a column as
// a positive number.
constexpr std::uint64_t max_sql = std::numeric_limits<std::int64_t>::max();
constexpr std::size_t max_word = std::numeric_limits<std::size_t>::max();

// Bytes that are not plain text: ill-formed UTF-8 of several kinds, and NUL.
const std::string invalid_utf8("\xff\xfe", 2);
// A two-byte spelling of U+0000, which UTF-8 forbids. A reader that normalized text would change
// it.
const std::string overlong("\xc0\x80", 2);
// The three-byte pattern for U+D800, a code point UTF-8 does not allow.
const std::string surrogate("\xed\xa0\x80", 3);
// The last two bytes begin a three-byte character whose final byte is absent.
const std::string truncated_sequence("ab\xe2\x82", 4);
// The explicit length is needed: built from the literal alone, the string would stop at the NUL
// and hold just "a".
const std::string with_nul("a\0b", 3);
const std::string only_nul("\0", 1);
// Well-formed text with characters of two, three and four bytes, as a contrast to the strings
// above.
const std::string unicode = "h\xc3\xa9llo \xe2\x9c\x93 \xf0\x9d\x84\x9e";

// Start and end are stored as given, with no check of their order. The counters are 32 bits wide
// and may wrap, so an end below its start is a valid sample.
CycleSample sample(ProfileStep step, std::uint32_t start, std::uint32_t end) {
    return {.step = std::move(step), .start_cycle = start, .end_cycle = end};
}

// The numbers come last because most cases leave them at 0. A caller that sets them must also pass
// a metadata list, if only an empty one.
ProfileStep step(ProfileStepKind kind, std::string operation, std::string kernel = {},
                 std::vector<korv_package::ProfileMetadata> metadata = {}, std::uint32_t local_index = 0,
                 std::uint32_t phase = 0, std::uint32_t epoch = 0) {
    return {.local_index = local_index, .phase = phase, .epoch = epoch, .operation = std::move(operation),
            .kind = kind, .kernel = std::move(kernel), .metadata = std::move(metadata)};
}

// Address and size share a type, as do the two live bounds, so swapped arguments compile silently.
// Nothing is checked here, and cases rely on that to build regions that end before they begin.
MemoryRegion region(std::uint32_t address, std::uint32_t size, std::string category, std::string name,
                    std::optional<std::size_t> tensor, std::size_t live_from, std::size_t live_until) {
    return {.address = address, .size = size, .category = std::move(category), .name = std::move(name),
            .tensor = tensor, .live_from = live_from, .live_until = live_until};
}

// One profile to save and load; the name is shown in the failure message to tell which case broke.
struct RoundTripCase {
    const char* name;
    SavedProfile profile;
};

std::vector<RoundTripCase> round_trip_cases() {
    using enum ProfileStepKind;
    std::vector<RoundTripCase> cases;
    cases.push_back({"nothing at all", SavedProfile{}});
    // Report and memory are present but empty here, while the case before has neither. Loading
    // must keep the two apart, so an empty report may not come back as an absent one.
    cases.push_back({"records without tiles",
                     SavedProfile{.report = ProfileReport{.clock_hz = 0, .tiles = {}},
                                  .memory = MemoryProfile{.memory_base = 0, .memory_size = 0, .tiles = {}},
                                  .labels = {}}});
    // Fills the fields to their limits. The region values 2^63 - 1, 2^63, 2^64 - 2 and 2^64 - 1
    // lie on both sides of the signed 64-bit limit, so clamping would show. One region has the
    // largest tensor number and another has none, so the largest value cannot double as the mark
    // for "no tensor". The last sample runs from 2^32 - 1 to 0, a counter that wraps after one
    // cycle.
    cases.push_back(
        {"largest values",
         SavedProfile{
             .report = ProfileReport{.clock_hz = max64,
                                     .tiles = {{.physical_tile = max32,
                                                .samples = {sample(step(Idle, "x", "k", {}, max32, max32, max32),
                                                                   max32, max32),
                                                            sample(step(Compute, "y"), 0, max32),
                                                            sample(step(Exchange, "z"), max32, 0)}}}},
             .memory = MemoryProfile{
                 .memory_base = max32,
                 .memory_size = max32,
                 .tiles = {{.logical_tile = 65535,
                            .physical_tile = 65535,
                            .regions = {region(max32, max32, "c", "n", max_word, max_word, max_word),
                                        region(0, 0, "c", "n", max_sql + 1, max_sql + 1, max_word - 1),
                                        region(1, 2, "c", "n", max_sql, max_sql, max_sql),
                                        region(3, 4, "c", "n", std::nullopt, 0, 0)}}}},
             .labels = {}}});
    cases.push_back({"clock just above the largest SQL integer",
                     SavedProfile{.report = ProfileReport{.clock_hz = max_sql + 1, .tiles = {}}, .memory = {}, .labels = {}}});
    // Order and repetition are part of the data. Physical tile 4 appears first and third, so
    // merging tiles by number or sorting them would fail. Its samples start at 500, 100 and 7, so
    // sorting by start would fail too. Empty tiles stand in the middle and at the end, where
    // rebuilding tiles from their samples alone would lose them. One region is live from 5 until 3
    // and must come back unchanged.
    cases.push_back(
        {"tiles listed twice, samples out of order, empty lists",
         SavedProfile{
             .report = ProfileReport{
                 .clock_hz = 1'000'000'000,
                 .tiles = {{.physical_tile = 4, .samples = {sample(step(Compute, "b"), 500, 600),
                                                           sample(step(Synchronization, ""), 100, 50),
                                                           sample(step(Idle, "b"), 7, 7)}},
                           {.physical_tile = 9, .samples = {}},
                           {.physical_tile = 4, .samples = {sample(step(Exchange, "a"), 3, 2)}},
                           {.physical_tile = 0, .samples = {}}}},
             .memory = MemoryProfile{.memory_base = 16,
                                     .memory_size = 32,
                                     .tiles = {{.logical_tile = 2, .physical_tile = 2, .regions = {}},
                                               {.logical_tile = 2, .physical_tile = 7,
                                                .regions = {region(40, 8, "b", "a", 1, 5, 3),
                                                            region(16, 32, "a", "b", 0, 0, 9)}},
                                               {.logical_tile = 0, .physical_tile = 0, .regions = {}}}},
             .labels = {}}});
    // Puts the odd strings into each kind of text field: operation, kernel, metadata name and
    // value, region category and name, label key and value. A field bound or read as
    // NUL-terminated text would return "a" for the three-byte string.
    cases.push_back(
        {"texts with any bytes",
         SavedProfile{
             .report = ProfileReport{
                 .clock_hz = 1,
                 .tiles = {{.physical_tile = 1,
                            .samples = {sample(step(Compute, invalid_utf8, with_nul,
                                                    {{.name = only_nul, .value = overlong},
                                                     {.name = surrogate, .value = truncated_sequence},
                                                     {.name = unicode, .value = ""}}),
                                               1, 2),
                                        sample(step(Compute, with_nul, invalid_utf8), 2, 3),
                                        sample(step(Exchange, unicode, ""), 3, 4)}}}},
             .memory = MemoryProfile{.memory_base = 0,
                                     .memory_size = 1,
                                     .tiles = {{.logical_tile = 0, .physical_tile = 0,
                                                .regions = {region(0, 1, invalid_utf8, with_nul, {}, 0, 1),
                                                            region(0, 1, "", unicode, {}, 0, 1)}}}},
             .labels = {{"", ""}, {invalid_utf8, with_nul}, {with_nul, only_nul}, {unicode, surrogate}}}});
    // The first and fourth samples carry equal lists, and the third has the same entries reversed,
    // so lists may be shared when equal but not when they merely hold the same entries. The second
    // list is a prefix of the first and recurs on another tile. The fifth swaps names and values,
    // which catches the two being mixed up.
    cases.push_back(
        {"metadata lists: repeated names, shared lists, prefixes of each other",
         SavedProfile{
             .report = ProfileReport{
                 .clock_hz = 1'330'000'000,
                 .tiles = {{.physical_tile = 3,
                            .samples = {sample(step(Compute, "op", "k", korv_testing::entries({{"a", "1"}, {"a", "2"}})), 0, 1),
                                        sample(step(Compute, "op", "k", korv_testing::entries({{"a", "1"}})), 1, 2),
                                        sample(step(Compute, "op", "k", korv_testing::entries({{"a", "2"}, {"a", "1"}})), 2, 3),
                                        sample(step(Compute, "op", "k", korv_testing::entries({{"a", "1"}, {"a", "2"}})), 3, 4),
                                        sample(step(Compute, "op", "k", korv_testing::entries({{"1", "a"}, {"2", "a"}})), 4, 5),
                                        sample(step(Compute, "op", "k"), 5, 6)}},
                           {.physical_tile = 5,
                            .samples = {sample(step(Idle, "op", "k", korv_testing::entries({{"a", "1"}})), 9, 9)}}}},
             .memory = {},
             .labels = {{"program", "board"}, {"run", "3"}}}});
    return cases;
}

// What testdata/version1.korvprof holds: written by the first version of
// the format and kept as it is, so that every later version must read it.
SavedProfile version1_fixture() {
    using enum ProfileStepKind;
    // These values mirror the stored file, so editing them breaks the comparison rather than
    // updating the fixture. The first sample wraps: from 0xFFFFFF00 to 0x100 is 512 cycles. Tile
    // 12 is listed before tile 3, so file order matters here as well.
    return SavedProfile{
        .report = ProfileReport{
            .clock_hz = 1'330'000'000,
            .tiles = {{.physical_tile = 12,
                       .samples = {sample(step(Compute, "layer 0 mlp up", "gemm_f16",
                                               korv_testing::entries({{"role", "inner-block-6"}, {"layer", "0"}}), 0, 1, 0),
                                          0xFFFFFF00U, 0x00000100U),
                                   sample(step(Synchronization, "", "", korv_testing::entries({{"active", "true"}}), 1, 2, 0),
                                          0x00000100U, 0x00000180U),
                                   sample(step(Exchange, invalid_utf8, "", {}, 2, 2, 1), 0x00000180U, 0x00000400U)}},
                      {.physical_tile = 3,
                       .samples = {sample(step(Compute, "layer 0 mlp up", "gemm_f16",
                                               korv_testing::entries({{"role", "inner-block-6"}, {"layer", "0"}}), 0, 1, 0),
                                          0xFFFFFF10U, 0x00000010U),
                                   sample(step(Idle, "wait", with_nul, {}, 1, 2, 0), 0x00000010U, 0x00000020U)}},
                      {.physical_tile = 40, .samples = {}}}},
        .memory = MemoryProfile{
            .memory_base = 0x4C000,
            .memory_size = 0x10000,
            .tiles = {{.logical_tile = 0, .physical_tile = 12,
                       .regions = {region(0x4C000, 0x4000, "weights", "layer0.w", 4, 0, max_word),
                                   region(0x50000, 0x100, "stack", "stack", std::nullopt, 0, max_word),
                                   region(0x50100, 0x2000, "activations", "layer0.out", max_sql + 1, 1, 3)}},
                      {.logical_tile = 1, .physical_tile = 3, .regions = {}}}},
        .labels = {{"program", "korv_store fixture"}, {"odd bytes", with_nul}}};
}

TEST(SavedProfileTest, LoadsTheVersion1Fixture) {
    EXPECT_THAT(load_profile(std::filesystem::path(KORV_STORE_TESTDATA) / "version1.korvprof"),
                HasValue(version1_fixture()));
}

TEST(SavedProfileTest, LoadGivesBackExactlyWhatWasSaved) {
    const ScratchDirectory directory;
    for (const RoundTripCase& round_trip : round_trip_cases()) {
        SCOPED_TRACE(round_trip.name);
        // Every case uses the same path, so from the second one on, saving meets the previous
        // case's file. Anything left over from it would show up as a difference after loading.
        const std::filesystem::path path = directory / "profile.korvprof";
        // A failed save ends the test, since the load below could otherwise read the previous
        // case's file. A failed comparison lets the remaining cases run.
        ASSERT_THAT(save_profile(path, round_trip.profile), Succeeded());
        EXPECT_THAT(load_profile(path), HasValue(round_trip.profile));
    }
}

}  // namespace
}  // namespace korv_store
