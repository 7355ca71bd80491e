/*
 * Checks the memory gates on bare figures, without files or a command run. One test feeds peak,
 * window size and limit to the share comparison, with limits a hair to either side of the exact
 * share and with values at the top of the 64-bit range. The other compares whole verdict lines for
 * passing, failing and empty input. Limits go through parse_percentage, so the cases also depend
 * on how it reads and keeps decimals.
 */
#include "memory_gate.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace korv_cli::memory_gate_test {
namespace {

constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();

Percentage percent(const std::string& text) {
    const auto parsed = parse_percentage(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    // A limit that does not parse fails the test but lets it run on with a limit of 0, so the
    // remaining cases still report.
    return parsed.value_or(Percentage{0, 0});
}

TEST(MemoryGateTest, TheFitGateDecidesExactlyAtTheBoundary) {
    struct Case {
        std::uint64_t peak;
        std::uint64_t size;
        std::string limit;
        bool above;
    };
    // The last case is the widest: its limit is 19 nines with 17 decimals, so 10^19 times max64 is
    // set against (10^19 - 1) times max64. Both fit in 128 bits, while in 64 bits either product
    // would overflow.
    const std::vector<Case> cases{
        {900, 1000, "90", false},          // exactly 90 %: passes
        {901, 1000, "90", true},
        {595968, 638976, "93.26923076923076", true},  // 93.2692307692307692... %
        {595968, 638976, "93.26923076923077", false},
        {1, 3, "33.33333333333333333", true},  // 17 places fall just short of a third
        {1, 3, "33.33333333333333334", false},
        {0, 0, "0", false},
        {1, 0, "100", true},  // an empty window holds nothing
        {0, 1000, "0", false},
        {1, 1000, "0", true},
        {2000, 1000, "200", false},  // above 100 allowed
        {max64, 1, "18446744073709551615", true},
        {max64, max64, "100", false},
        {max64, max64, "99.99999999999999999", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(above_allowed_share(c.peak, c.size, percent(c.limit)), c.above)
            << c.peak << " of " << c.size << " against " << c.limit << " %";
    }
}

TEST(MemoryGateTest, VerdictsNameTheTileBothWaysAndTheFigures) {
    const GatedTile fullest{.logical_tile = 1358, .physical_tile = 697, .peak_live_bytes = 595968};
    struct Case {
        std::string verdict;
        std::string expected;
    };
    // A limit is printed back without trailing zeros, 95.50 as 95.5. Growth from 0 has no
    // percentage and fails on the first byte, even at 500 %. The last two cases sit near their
    // limits: 93.3 would read as over 93.27 and 93.27 as equal to it, hence 93.269; likewise
    // 0.0994 would equal its limit, hence 0.09942.
    const std::vector<Case> cases{
        {fit_verdict(fullest, 638976, percent("90")),
         "memory check FAILED: logical tile 1358 (physical 697) peaks at 93.3 % of the window (595968 of 638976 "
         "bytes), allowed 90 %"},
        {fit_verdict(fullest, 638976, percent("95.50")),
         "memory check passed: logical tile 1358 (physical 697) peaks at 93.3 % of the window (595968 of 638976 "
         "bytes), allowed 95.5 %"},
        {fit_verdict(std::nullopt, 638976, percent("0")),
         "memory check passed: the memory profile has no tiles, allowed 0 %"},
        {fit_verdict(GatedTile{.logical_tile = 0, .physical_tile = 5, .peak_live_bytes = 8}, 0, percent("1")),
         "memory check FAILED: logical tile 0 (physical 5) peaks at 8 bytes of an empty window, allowed 1 %"},
        {growth_verdict(595968, 599972, percent("2")),
         "memory check passed: fullest peak +0.672 % of before (595968 -> 599972 bytes), allowed +2 %"},
        {growth_verdict(1000, 1021, percent("2")),
         "memory check FAILED: fullest peak +2.100 % of before (1000 -> 1021 bytes), allowed +2 %"},
        {growth_verdict(1000, 1020, percent("2")),
         "memory check passed: fullest peak +2.000 % of before (1000 -> 1020 bytes), allowed +2 %"},
        {growth_verdict(1000, 900, percent("0")),
         "memory check passed: fullest peak -10.000 % of before (1000 -> 900 bytes), allowed +0 %"},
        {growth_verdict(0, 0, percent("0")), "memory check passed: fullest peak 0 -> 0 bytes (before is 0), allowed +0 %"},
        {growth_verdict(0, 1, percent("500")),
         "memory check FAILED: fullest peak 0 -> 1 bytes (before is 0), allowed +500 %"},
        // Near the limit, as many decimals as tell the figure from it, as the slowdown gate's.
        {fit_verdict(fullest, 638976, percent("93.27")),
         "memory check passed: logical tile 1358 (physical 697) peaks at 93.269 % of the window (595968 of 638976 "
         "bytes), allowed 93.27 %"},
        {growth_verdict(3684416, 3688079, percent("0.0994")),
         "memory check FAILED: fullest peak +0.09942 % of before (3684416 -> 3688079 bytes), allowed +0.0994 %"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.verdict, c.expected);
    }
}

}  // namespace
}  // namespace korv_cli::memory_gate_test
