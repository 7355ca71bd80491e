// Reading a saved profile without loading it gives what loading it gives:
// the summary and the phase-by-tile matrix of the loaded report, its info,
// its memory profile.

#include <korv_store/saved_profile_summary.hpp>

#include "store_test_support.hpp"

#include <korv_analysis/memory_summary.hpp>
#include <korv_analysis/phase_tile_cycles.hpp>
#include <korv_analysis/profile_summary.hpp>
#include <korv_testing/result_matchers.hpp>
#include <korv_testing/worked_board.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace korv_store {
namespace {

using korv_package::CycleSample;
using korv_package::ProfileReport;
using korv_package::ProfileStepKind;
using korv_testing::HasValue;
using korv_testing::IsErrorWithMessage;
using korv_testing::Succeeded;
using testing::held;
using testing::ScratchDirectory;

// A board with the corners the summary's rules have to get right: random
// kinds, counters that wrap (and samples that run past 2^31 cycles), tiles
// without samples, phases that some tiles skip or come back to, operations
// that only some tiles have, empty operations, metadata here and there; on
// some seeds a tile listed twice or a zero clock rate.
SavedProfile random_board(std::uint32_t seed) {
    std::mt19937 random(seed);
    const auto below = [&](std::uint32_t bound) { return static_cast<std::uint32_t>(random() % bound); };
    SavedProfile profile;
    ProfileReport& report = profile.report.emplace(ProfileReport{.clock_hz = 1'330'000'000, .tiles = {}});
    if (seed % 11 == 5) {
        report.clock_hz = 0;
    }
    const std::uint32_t tiles = 1 + below(10);
    for (std::uint32_t tile = 0; tile < tiles; ++tile) {
        const std::uint32_t physical = seed % 7 == 3 && tile == tiles - 1 && tile > 0 ? 40 : 40 + (tile * 13) % 97;
        korv_package::TileProfile& samples =
            report.tiles.emplace_back(korv_package::TileProfile{.physical_tile = physical, .samples = {}});
        const std::uint32_t count = below(4) == 0 ? 0 : below(40);
        std::uint32_t counter = 0xFFFFFFFFU - below(5000);
        std::uint32_t phase = below(3);
        for (std::uint32_t i = 0; i < count; ++i) {
            if (below(3) == 0) {
                phase += 1 + below(3);  // phases that this tile skips
            } else if (below(10) == 0 && phase > 0) {
                phase -= 1;  // back to a phase it has left
            }
            const auto kind = static_cast<ProfileStepKind>(below(4));
            std::string operation = below(5) == 0 ? "" : "op " + std::to_string(below(6));
            if (below(8) == 0) {
                operation = "only on tile " + std::to_string(tile);
            }
            counter += below(50);  // a gap before the step
            const std::uint32_t start = counter;
            counter += below(20) == 0 ? 0x90000000U + below(1000) : below(3000);
            samples.samples.push_back(CycleSample{
                .step = {.local_index = i, .phase = phase, .epoch = phase / 4, .operation = std::move(operation),
                         .kind = kind, .kernel = below(3) == 0 ? "" : "k" + std::to_string(below(2)),
                         .metadata = below(4) == 0 ? std::vector<korv_package::ProfileMetadata>{{.name = "layer", .value = std::to_string(phase % 3)}}
                                                   : std::vector<korv_package::ProfileMetadata>{}},
                .start_cycle = start,
                .end_cycle = counter});
        }
    }
    if (seed % 3 == 0) {
        profile.memory = testing::small_board(2, 1).memory;
    }
    profile.labels = {{"seed", std::to_string(seed)}};
    return profile;
}

void expect_summary_of(const std::filesystem::path& path, const SavedProfile& profile) {
    const auto saved = summarize_saved_profile(path);
    const auto summary = korv_analysis::summarize_profile(held(profile.report));
    const auto cycles = korv_analysis::phase_tile_cycles(held(profile.report));
    if (!summary) {
        EXPECT_THAT(saved, IsErrorWithMessage(summary.error().message()));
        return;
    }
    ASSERT_THAT(saved, Succeeded());
    ASSERT_THAT(cycles, Succeeded());
    // The whole summary, its synchronizations and the tiles' lateness too.
    EXPECT_EQ(saved->summary, *summary);
    EXPECT_EQ(saved->cycles, *cycles);
    EXPECT_EQ(saved->labels, profile.labels);
    EXPECT_EQ(saved->memory, std::nullopt) << "the memory profile is read only when asked for";
    // With the memory profile, in the same opening of the file: the same figures.
    const auto with_memory = summarize_saved_profile(path, MemoryRead::Read);
    ASSERT_THAT(with_memory, Succeeded());
    EXPECT_EQ(with_memory->summary, *summary);
    EXPECT_EQ(with_memory->memory, profile.memory);
    // The run's length is the span `korv info` tells.
    const SavedProfileInfo info = profile_info(profile);
    EXPECT_THAT(held(info.report).span_cycles, HasValue(summary->run_cycles));
}

// The streamed memory summary is summarize_memory of the loaded profile, for
// the fullest tile's peak and for a tile asked for, errors included.
void expect_memory_summary_of(const std::filesystem::path& path, const SavedProfile& profile) {
    if (!profile.memory) {
        EXPECT_THAT(summarize_saved_memory(path), IsErrorWithMessage(path.string() + " holds no memory profile"));
        return;
    }
    const korv_package::memory_profile::MemoryProfile& memory = *profile.memory;
    std::vector<std::optional<std::uint16_t>> asked = {std::nullopt, std::uint16_t{65535}};
    if (!memory.tiles.empty()) {
        asked.emplace_back(memory.tiles.back().physical_tile);
    }
    for (const std::optional<std::uint16_t> tile : asked) {
        const auto expected = korv_analysis::summarize_memory(memory, tile);
        const auto saved = summarize_saved_memory(path, tile);
        if (!expected) {
            EXPECT_THAT(saved, IsErrorWithMessage(expected.error().message()));
            continue;
        }
        EXPECT_THAT(saved, HasValue(SavedMemorySummary{.labels = profile.labels, .summary = *expected}));
    }
}

// A memory profile with the corners the streamed reader has to carry over:
// tiles without regions (first and last too), regions live to the end and
// past 2^63, regions of size zero and never live, names of any bytes.
korv_package::memory_profile::MemoryProfile random_memory(std::uint32_t seed) {
    std::mt19937 random(seed);
    const auto below = [&](std::uint32_t bound) { return static_cast<std::uint32_t>(random() % bound); };
    korv_package::memory_profile::MemoryProfile memory{.memory_base = 0x4C000, .memory_size = 0x9C000, .tiles = {}};
    const std::uint32_t tiles = below(8);
    for (std::uint32_t tile = 0; tile < tiles; ++tile) {
        auto& regions = memory.tiles
                            .emplace_back(korv_package::memory_profile::TileMemory{
                                .logical_tile = static_cast<std::uint16_t>(below(6)),
                                .physical_tile = static_cast<std::uint16_t>(600 + below(6)), .regions = {}})
                            .regions;
        const std::uint32_t count = below(3) == 0 ? 0 : below(30);
        for (std::uint32_t r = 0; r < count; ++r) {
            const std::size_t base = below(4) == 0 ? std::size_t{1} << 63U : 0;
            const std::size_t from = base + below(12);
            std::size_t until = from + 1 + below(6);
            if (below(4) == 0) {
                until = std::numeric_limits<std::size_t>::max();
            } else if (below(8) == 0) {
                until = from - below(2);  // never live
            }
            regions.push_back({.address = 0x4C000 + below(0xA0000), .size = below(5) == 0 ? 0 : below(0x20000),
                               .category = below(4) == 0 ? "exchange_staging" : "home",
                               .name = below(6) == 0 ? std::string("\xff\x00x", 3) : "t" + std::to_string(below(9)),
                               .tensor = below(2) == 0 ? std::nullopt : std::optional<std::size_t>(below(100)),
                               .live_from = from,
                               .live_until = until});
        }
    }
    return memory;
}

TEST(SavedProfileSummaryTest, StreamedMemorySummaryIsTheLoadedOnes) {
    const ScratchDirectory directory;
    const std::filesystem::path path = directory / "memory.korvprof";
    for (std::uint32_t seed = 0; seed < 80; ++seed) {
        SCOPED_TRACE(seed);
        SavedProfile profile = testing::small_board(1 + seed % 3, 2);
        profile.memory = random_memory(seed);
        if (seed % 4 == 1) {
            profile.report.reset();
        }
        ASSERT_THAT(save_profile(path, profile), Succeeded());
        expect_memory_summary_of(path, profile);
    }
    SavedProfile without = testing::small_board(2, 2);
    without.memory.reset();
    ASSERT_THAT(save_profile(path, without), Succeeded());
    expect_memory_summary_of(path, without);
}

// What a random board holds that the board axis has to get right.
struct Corners {
    bool before_reference = false;  // a tile's first counter earlier than the reference tile's
    bool after_reference = false;
    bool wrapping_wait = false;     // a Synchronization step whose counter wraps
    bool lateness = false;          // a synchronization whose last tile arrived after the mean
    bool kernel_cause = false;      // a synchronization charged to a kernel, and one to none
    bool no_kernel_cause = false;
};

void note_corners(const SavedProfile& profile, Corners& corners) {
    const ProfileReport& report = held(profile.report);
    const auto summary = korv_analysis::summarize_profile(report);
    if (!summary) {
        return;
    }
    std::optional<std::uint32_t> reference;
    for (const korv_package::TileProfile& tile : report.tiles) {
        if (tile.samples.empty()) {
            continue;
        }
        const std::uint32_t first = tile.samples.front().start_cycle;
        if (!reference) {
            reference = first;
        }
        const auto offset = static_cast<std::int32_t>(first - *reference);
        corners.before_reference |= offset < 0;
        corners.after_reference |= offset > 0;
        for (const CycleSample& sample : tile.samples) {
            corners.wrapping_wait |=
                sample.step.kind == ProfileStepKind::Synchronization && sample.end_cycle < sample.start_cycle;
        }
    }
    corners.lateness |= summary->imbalance_cycles != 0;
    for (const korv_analysis::SyncSummary& sync : summary->synchronizations) {
        corners.kernel_cause |= !sync.cause_kernel.empty();
        corners.no_kernel_cause |= sync.cause_kernel.empty();
    }
}

TEST(SavedProfileSummaryTest, ReadingWithoutLoadingGivesWhatLoadingGives) {
    const ScratchDirectory directory;
    const std::filesystem::path path = directory / "board.korvprof";
    Corners corners;
    for (std::uint32_t seed = 0; seed < 60; ++seed) {
        SCOPED_TRACE(seed);
        const SavedProfile profile = random_board(seed);
        note_corners(profile, corners);
        ASSERT_THAT(save_profile(path, profile), Succeeded());
        expect_summary_of(path, profile);
        EXPECT_THAT(read_profile_info(path), HasValue(profile_info(profile)));
        EXPECT_THAT(load_profile_memory(path),
                    HasValue(SavedProfileMemory{.labels = profile.labels, .memory = profile.memory}));
        expect_memory_summary_of(path, profile);

        // As a file saved before tiles kept their span: the info reads the steps.
        testing::execute(path, "ALTER TABLE tile_data DROP COLUMN span_cycles");
        EXPECT_THAT(read_profile_info(path), HasValue(profile_info(profile)));
        expect_summary_of(path, profile);
    }
    EXPECT_TRUE(corners.before_reference && corners.after_reference && corners.wrapping_wait && corners.lateness)
        << "the boards no longer reach every corner of the board axis";
    EXPECT_TRUE(corners.kernel_cause && corners.no_kernel_cause) << "the boards no longer charge waits both ways";
}

TEST(SavedProfileSummaryTest, SmallBoardsGiveWhatLoadingGives) {
    const ScratchDirectory directory;
    const std::filesystem::path path = directory / "board.korvprof";
    for (const std::uint32_t tiles : {1U, 4U, 17U}) {
        SCOPED_TRACE(tiles);
        const SavedProfile profile = testing::small_board(tiles, 100);
        ASSERT_THAT(save_profile(path, profile), Succeeded());
        expect_summary_of(path, profile);
        expect_memory_summary_of(path, profile);
    }
    // The board whose one kernel is uneven: its causes and findings too.
    const SavedProfile uneven{.report = korv_testing::uneven_kernel_board(), .memory = {}, .labels = {}};
    ASSERT_THAT(save_profile(path, uneven), Succeeded());
    expect_summary_of(path, uneven);
    const auto saved = summarize_saved_profile(path);
    ASSERT_THAT(saved, Succeeded());
    ASSERT_EQ(saved->summary.findings.size(), 3U);
    EXPECT_EQ(saved->summary.kernels.front().name, "gemm");
}

// A cell pointer into its page's header (see point_second_cell_at) is
// SQLite's damage to every reader, the summary too, whose hint at the phases
// reads the first tile's steps before it reads them all in order.
TEST(SavedProfileSummaryTest, ACellOutsideItsPageIsLoadingsDamage) {
    const ScratchDirectory directory;
    const std::filesystem::path path = directory / "damaged.korvprof";
    const std::string damaged = path.string() + " is damaged: database disk image is malformed";
    ASSERT_THAT(save_profile(path, testing::small_board()), Succeeded());
    testing::point_second_cell_at(path, "step_data", 0);
    EXPECT_THAT(load_profile(path), IsErrorWithMessage(damaged));
    EXPECT_THAT(summarize_saved_profile(path), IsErrorWithMessage(damaged));
    EXPECT_THAT(read_profile_info(path), IsErrorWithMessage(damaged));

    ASSERT_THAT(save_profile(path, testing::small_board()), Succeeded());
    testing::point_second_cell_at(path, "memory_region_data", 0);
    EXPECT_THAT(load_profile(path), IsErrorWithMessage(damaged));
    EXPECT_THAT(load_profile_memory(path), IsErrorWithMessage(damaged));
}

// Written by the first version of the format, before tiles kept their span.
TEST(SavedProfileSummaryTest, ReadsTheVersion1Fixture) {
    const std::filesystem::path path = std::filesystem::path(KORV_STORE_TESTDATA) / "version1.korvprof";
    const auto loaded = load_profile(path);
    ASSERT_THAT(loaded, Succeeded());
    expect_summary_of(path, *loaded);
    EXPECT_THAT(read_profile_info(path), HasValue(profile_info(*loaded)));
    EXPECT_THAT(load_profile_memory(path),
                HasValue(SavedProfileMemory{.labels = loaded->labels, .memory = loaded->memory}));
    expect_memory_summary_of(path, *loaded);
}

TEST(SavedProfileSummaryTest, InfoTellsTheSpanOnTheBoardsTimeAxis) {
    using enum ProfileStepKind;
    const auto sample = [](std::uint32_t start, std::uint32_t end) {
        return CycleSample{.step = {.local_index = 0, .phase = 0, .epoch = 0, .operation = "x", .kind = Compute,
                                    .kernel = "", .metadata = {}},
                           .start_cycle = start,
                           .end_cycle = end};
    };
    // Tile 7 starts 0x30 cycles before tile 2 and wraps once; tile 9 is empty.
    const SavedProfile profile{
        .report = ProfileReport{.clock_hz = 1'000'000'000,
                                .tiles = {{.physical_tile = 2, .samples = {sample(0x10, 0x20), sample(0x20, 0x40)}},
                                          {.physical_tile = 9, .samples = {}},
                                          {.physical_tile = 7, .samples = {sample(0xFFFFFFE0U, 0x100)}}}},
        .memory = {},
        .labels = {}};
    const ScratchDirectory directory;
    const std::filesystem::path path = directory / "board.korvprof";
    ASSERT_THAT(save_profile(path, profile), Succeeded());
    const auto info = read_profile_info(path);
    ASSERT_THAT(info, Succeeded());
    const SavedReportInfo& report = held(info->report);
    EXPECT_EQ(report.tiles, 3U);
    EXPECT_EQ(report.tiles_with_samples, 2U);
    EXPECT_EQ(report.samples, 3U);
    EXPECT_THAT(report.span_cycles, HasValue(0x120U));
    EXPECT_FALSE(info->memory.has_value());
}

TEST(SavedProfileSummaryTest, DamageToTheMemoryProfileFailsOnlyTheReadThatReadsIt) {
    const ScratchDirectory directory;
    const std::filesystem::path path = directory / "board.korvprof";
    ASSERT_THAT(save_profile(path, testing::small_board(3, 20)), Succeeded());
    testing::execute(path, "UPDATE memory_region_data SET size = 4294967296 WHERE region_id = 2");
    const auto memory = load_profile_memory(path);
    ASSERT_FALSE(memory.has_value());
    EXPECT_THAT(summarize_saved_profile(path, MemoryRead::Read), IsErrorWithMessage(memory.error().message()));
    EXPECT_THAT(summarize_saved_profile(path), Succeeded());
}

TEST(SavedProfileSummaryTest, AFileWithoutAReportSaysSo) {
    const ScratchDirectory directory;
    const std::filesystem::path path = directory / "memory.korvprof";
    SavedProfile profile = testing::small_board(2, 3);
    profile.report.reset();
    ASSERT_THAT(save_profile(path, profile), Succeeded());
    EXPECT_THAT(summarize_saved_profile(path), IsErrorWithMessage(path.string() + " holds no profile report"));
    EXPECT_THAT(read_profile_info(path), HasValue(profile_info(profile)));
}

}  // namespace
}  // namespace korv_store
