/*
 * Checks the value behaviour that code using the compiler's records depends on: ids compare by
 * number, maps iterate in key order, and the variant-based types can be built, visited and
 * compared through their nested names. It needs no compiler run, since each record is built in
 * place.
 */
#include <korv_compiler/lowered_program.hpp>
#include <korv_compiler/schedule.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>

namespace korv_compiler {
namespace {

using ::testing::ElementsAre;
using ::testing::Key;
using ::testing::Pair;

TEST(Ids, CompareByNumber) {
    EXPECT_EQ(TensorId{3}, TensorId{3});
    EXPECT_NE(TensorId{3}, TensorId{4});
    EXPECT_EQ(OpId{9}, OpId{9});
    EXPECT_NE(OpId{9}, OpId{0});
}

TEST(Metadata, IteratesInByteWiseKeyOrder) {
    // `std::string` compares bytes as unsigned, so 0xC3 sorts last even where `char` is signed.
    // "label" precedes "layer" because 'b' is below 'y'.
    const Metadata metadata{{"layer", "3"}, {"label", "x"}, {"kernel", "k"}, {"\xC3\xA9", "e"}, {"Z", "z"}};
    // Upper case sorts before lower case and bytes above 0x7f sort last.
    EXPECT_THAT(metadata, ElementsAre(Key("Z"), Key("kernel"), Key("label"), Key("layer"), Key("\xC3\xA9")));
}

TEST(Schedule, PeakSramIteratesInTileOrder) {
    // Tile 7 is listed before tile 2 to show that the order comes from the key, not from
    // insertion.
    const Schedule schedule{.layouts = {}, .phases = {}, .allocations = {}, .tile_count = 8,
                            .peak_sram = {{7, 100}, {2, 200}}};
    EXPECT_THAT(schedule.peak_sram, ElementsAre(Pair(2, 200), Pair(7, 100)));
}

TEST(TaggedUnions, ExposeAlternativesByNestedName) {
    Phase phase = Phase::Compute{.op = {9}, .commands = {}};
    ASSERT_NE(std::get_if<Phase::Compute>(&phase), nullptr);
    EXPECT_EQ(std::get<Phase::Compute>(phase).op, OpId{9});
    phase = Phase::Exchange{.transfers = {{.source_tile = 0, .destination_tile = 1, .tensor = {5}, .bytes = 256}}};
    // `std::visit` needs one return type for all alternatives, hence the explicit `std::size_t`.
    // The `requires` test selects a branch by member: the exchange phase gives its one transfer,
    // and a compute phase would give 0.
    const auto transfers = std::visit(
        [](const auto& alternative) -> std::size_t {
            if constexpr (requires { alternative.transfers; }) {
                return alternative.transfers.size();
            } else {
                return 0;
            }
        },
        phase);
    EXPECT_EQ(transfers, 1U);
    EXPECT_TRUE(std::holds_alternative<Phase::Exchange>(phase));

    const AllocationKind staging = AllocationKind::ExchangeStaging{.phase = 4};
    EXPECT_EQ(std::get<AllocationKind::ExchangeStaging>(staging).phase, 4U);
    // The alternatives differ, so the values are unequal whatever phase the staging buffer has.
    EXPECT_NE(staging, AllocationKind{AllocationKind::Home{}});

    const LoweredTileStep idle = LoweredTileStep::IdleCompute{.op = {2}, .phase = 1};
    const LoweredTileStep exchange = LoweredTileStep::Exchange{.phase = 0, .epoch = 0, .row = {idle_row_marker}};
    EXPECT_TRUE(std::holds_alternative<LoweredTileStep::IdleCompute>(idle));
    // 1086324736 is 0x40C00000 in decimal, written out so that a change to the constant fails
    // here.
    EXPECT_EQ(std::get<LoweredTileStep::Exchange>(exchange).row.front(), 1086324736U);
}

}  // namespace
}  // namespace korv_compiler
