#include "scenarios.hpp"

#include <korv_runtime/host_transfer.hpp>

#include <gtest/gtest.h>

#include <cstdint>

namespace korv_runtime::tests {

void host_phase_count_defers_the_last_rendezvous() {
    const Result<std::uint32_t> none = host_transfer_phase_count(0);
    ASSERT_TRUE(none.has_value()) << none.error();
    ASSERT_EQ(*none, 0U);

    for (std::uint32_t transfers = 1; transfers < 1024; ++transfers) {
        const Result<std::uint32_t> count = host_transfer_phase_count(transfers);
        ASSERT_TRUE(count.has_value()) << count.error();
        // Halving rounded up gives the transfers back, and the count is odd:
        // the rendezvous after the last transfer is not counted.
        ASSERT_EQ(*count / 2U + *count % 2U, transfers) << "count " << *count;
        ASSERT_EQ(*count % 2U, 1U) << "count " << *count << " for " << transfers << " transfers";
    }
}

}  // namespace korv_runtime::tests
