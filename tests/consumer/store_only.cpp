#include <korv_analysis/profile_summary.hpp>
#include <korv_package/profile_report.hpp>
#include <korv_store/saved_profile_summary.hpp>

// A program that only reads and summarises saved profiles: it links
// korv::store alone, which brings korv::analysis and nothing that draws.
int main() {
    const auto saved = korv_store::summarize_saved_profile("/nonexistent/korv-consumer.korvprof");
    const auto figures = korv_analysis::summarize_profile(korv_package::ProfileReport{.clock_hz = 1, .tiles = {}});
    return !saved.has_value() && figures.has_value() ? 0 : 1;
}
