/*
 * Summarizes a decoded report under a timer and prints the result to the log between blank lines,
 * turning a failure of either step into a runtime_error that starts with "summary: ".
 */
#include "board_stages.hpp"

#include <korv_view/profile_summary.hpp>

#include <stdexcept>

namespace korv_example {

void run_summary_stage(const korv_package::ProfileReport& report, std::ostream& log) {
    const auto summary = timed(log, "summary", [&] { return korv_analysis::summarize_profile(report); });
    if (!summary) {
        throw std::runtime_error("summary: " + summary.error().message());
    }
    log << '\n';
    if (const auto written = korv_view::write_profile_summary(*summary, log); !written) {
        throw std::runtime_error("summary: " + written.error().message());
    }
    log << '\n';
}

}  // namespace korv_example
