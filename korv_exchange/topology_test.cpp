/*
 * Checks the placement rule at chosen tiles and over its whole input range, then the table built
 * from it and the bounds-checked lookup.
 */
#include <korv_exchange/topology.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace korv_exchange {
namespace {

TEST(VelaLogicalToPhysical, FollowsTheBandLayout) {
    struct Case {
        std::uint16_t logical;
        std::uint16_t physical;
    };
    // These sit on the edges of pairs and bands. Logical 46 is pair 23, so block 1, row 22 - 0 and
    // column 1: 22 * 64 + 1 = 1409. Logical 1472 yields 64, the same as logical 2, because the
    // rule is one-to-one only below 1472.
    const Case cases[] = {{0, 0},       {1, 2},   {2, 64},  {3, 66},  {45, 1410}, {46, 1409},
                          {47, 1411},   {48, 1345}, {92, 4}, {93, 6}, {1470, 61}, {1471, 63},
                          {1472, 64}};
    for (const auto [logical, physical] : cases) {
        EXPECT_EQ(vela_logical_to_physical(logical), physical) << "logical " << logical;
    }
}

TEST(VelaLogicalToPhysical, IsDefinedForEverySixteenBitInput) {
    std::uint16_t largest = 0;
    // The counter is wider than sixteen bits; a std::uint16_t would wrap to 0 and never end the
    // loop.
    for (unsigned logical = 0; logical <= 0xFFFF; ++logical) {
        largest = std::max(largest, vela_logical_to_physical(static_cast<std::uint16_t>(logical)));
    }
    // Reached at logical 65459: block 1423, row 22, column 2845, lane 1, so 1408 + 2845 + 2.
    EXPECT_EQ(largest, 4255);
}

TEST(Topology, VelaIsAPermutationOfThePhysicalTiles) {
    const Topology vela = Topology::vela();
    ASSERT_EQ(vela.logical_to_physical.size(), 1472U);
    EXPECT_EQ(vela.logical_to_physical[0], 0);
    EXPECT_EQ(vela.logical_to_physical[1], 2);
    EXPECT_EQ(vela.logical_to_physical[46], 1409);
    EXPECT_EQ(vela.logical_to_physical[1471], 63);
    std::vector<std::uint16_t> sorted = vela.logical_to_physical;
    std::ranges::sort(sorted);
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        ASSERT_EQ(sorted[i], i);
    }
}

TEST(Topology, PhysicalLooksUpOrReportsTheTile) {
    const Topology vela = Topology::vela();
    EXPECT_EQ(vela.physical(0), 0);
    EXPECT_EQ(vela.physical(1471), 63);
    EXPECT_EQ(vela.physical(1472), std::unexpected(ExchangeError{ExchangeError::Tile{1472}}));
    EXPECT_EQ(vela.physical(65535), std::unexpected(ExchangeError{ExchangeError::Tile{65535}}));
    EXPECT_EQ(Topology{}.physical(0), std::unexpected(ExchangeError{ExchangeError::Tile{0}}));
}

}  // namespace
}  // namespace korv_exchange
