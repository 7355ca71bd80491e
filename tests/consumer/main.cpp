#include <korv_analysis/profile_summary.hpp>
#include <korv_exchange/topology.hpp>
#include <korv_package/profile_report.hpp>
#include <korv_package/profile_step.hpp>
#include <korv_runtime/host_transfer.hpp>
#include <korv_store/saved_profile.hpp>
#include <korv_view/profile_summary.hpp>

#include <cstdint>
#include <sstream>

// The consumer projects' program, built three ways: with the libraries embedded,
// installed and found with find_package, installed and found with pkg-config.
// It reaches into every compiled library, so a missing or misordered one fails
// the link.
int main() {
    const auto count = korv_runtime::host_transfer_phase_count(2);
    const auto physical = korv_exchange::Topology::vela().physical(1);
    const auto entry = korv_package::profile_metadata("worker_count", std::uint8_t{6});
    const auto summary = korv_analysis::summarize_profile(korv_package::ProfileReport{.clock_hz = 0, .tiles = {}});
    std::ostringstream out;
    const auto written = korv_view::write_profile_summary(
        korv_analysis::ProfileSummary{.clock_hz = 0, .board = {}, .tiles = {}, .phases = {}, .operations = {}}, out);
    const auto saved = korv_store::load_profile("/nonexistent/korv-consumer.korvprof");
    return count == 3U && physical == 2 && entry.value == "6" && !summary.has_value() && !written.has_value() &&
                   !saved.has_value()
               ? 0
               : 1;
}
