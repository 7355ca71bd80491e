#include <korv_runtime/host_transfer.hpp>

#include <limits>

namespace korv_runtime {

Result<std::uint32_t> host_transfer_phase_count(std::uint32_t transfers) {
    if (transfers == 0) {
        return 0U;
    }
    if (transfers > std::numeric_limits<std::uint32_t>::max() / 2U) {
        return std::unexpected(Error("host phase count overflow"));
    }
    // transfers >= 1, so the doubled count is at least 2 and the subtraction cannot wrap.
    return transfers * 2U - 1U;
}

}  // namespace korv_runtime
