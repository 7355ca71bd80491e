#include <korv_exchange/topology.hpp>
#include <korv_package/profile_step.hpp>
#include <korv_runtime/host_transfer.hpp>

int main() {
    const auto count = korv_runtime::host_transfer_phase_count(2);
    const auto physical = korv_exchange::Topology::vela().physical(1);
    const auto entry = korv_package::profile_metadata("worker_count", std::uint8_t{6});
    return count == 3U && physical == 2 && entry.value == "6" ? 0 : 1;
}
