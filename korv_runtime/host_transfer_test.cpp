/*
 * Checks the phase count of host transfers at zero, at small counts and on both sides of the
 * 32-bit limit.
 */
#include <korv_runtime/host_transfer.hpp>

#include <korv_testing/result_matchers.hpp>

#include <gtest/gtest.h>

#include <cstdint>

namespace korv_runtime {
namespace {

using korv_testing::HasValue;
using korv_testing::IsErrorWithMessage;

TEST(HostTransferPhaseCount, CountsTwoPhasesPerTransferLessTheDeferredRendezvous) {
    struct Case {
        std::uint32_t transfers;
        std::uint32_t phases;
    };
    // Zero is a case of its own, as 2 * 0 - 1 would wrap. The last row is the largest accepted
    // count: 2 * 2147483647 - 1 = 4294967293.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 3}, {1023, 2045}, {1024, 2047}, {2147483647, 4294967293}};
    for (const auto [transfers, phases] : cases) {
        EXPECT_THAT(host_transfer_phase_count(transfers), HasValue(phases)) << transfers << " transfers";
    }
}

TEST(HostTransferPhaseCount, ReportsOverflowInsteadOfWrapping) {
    // Unchecked, 4294967295 would wrap to 4294967293, the same as the largest valid result.
    for (const std::uint32_t transfers : {2147483648U, 2147483649U, 4294967295U}) {
        EXPECT_THAT(host_transfer_phase_count(transfers), IsErrorWithMessage("host phase count overflow"))
            << transfers << " transfers";
    }
}

}  // namespace
}  // namespace korv_runtime
