#include <korv_analysis/profile_tally.hpp>

#include <korv_analysis/phase_tile_cycles.hpp>

#include <korv_testing/result_matchers.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

namespace korv_analysis {
namespace {

using korv_package::ProfileStepKind;
using korv_testing::Succeeded;

// Feeds `tiles` tiles, tile t with a sample in each phase from t down to 0.
ProfileTotals tally(std::size_t declared_tiles, std::uint32_t tiles) {
    ProfileTally tally(1, declared_tiles, true);
    for (std::uint32_t tile = 0; tile < tiles; ++tile) {
        tally.begin_tile(100 + tile);
        std::uint32_t clock = 0;
        for (std::uint32_t phase = tile + 1; phase-- > 0;) {
            tally.add("step", "", ProfileStepKind::Compute, phase, clock, clock + tile + phase + 1);
            clock += tile + phase + 1;
        }
    }
    auto totals = std::move(tally).finish();
    EXPECT_THAT(totals, Succeeded());
    return std::move(totals).value();
}

// The declared number of tiles only lays the matrix out: fewer or more tiles
// than declared give the same totals.
TEST(ProfileTallyTest, GivesTheSameMatrixWhateverTheDeclaredTiles) {
    const ProfileTotals exact = tally(37, 37);
    ASSERT_EQ(exact.cycles.phases.size(), 37U);
    EXPECT_EQ(exact.cycles.at(36, 36).compute, 73U);
    EXPECT_EQ(exact.cycles.at(36, 35).compute, 0U);
    EXPECT_EQ(exact.cycles.at(0, 20).compute, 21U);
    for (const std::size_t declared : {0U, 1U, 16U, 17U, 100U}) {
        const ProfileTotals other = tally(declared, 37);
        EXPECT_EQ(other.cycles, exact.cycles) << declared << " tiles declared";
        EXPECT_EQ(other.summary, exact.summary) << declared << " tiles declared";
    }
}

}  // namespace
}  // namespace korv_analysis
