#pragma once

// One offline HTML page of a run, or of a comparison of two runs: how long
// the run took and what its imbalance cost, where the cycles went, which
// tiles the board waited for in which phase, as pictures with their tables. The page carries everything it shows (no script, style,
// font or image from anywhere else, as its Content-Security-Policy states),
// reads fully without JavaScript, and the same inputs give the same bytes.

#include <korv_package/memory_profile.hpp>
#include <korv_runtime/error.hpp>
#include <korv_view/phase_tile_cycles.hpp>
#include <korv_view/profile_summary.hpp>

#include <cstddef>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace korv_view {

struct ReportRun {
    const ProfileSummary& summary;
    const PhaseTileCycles& cycles;  // of the same run: the summary's phases and tiles, in its order
    const korv_package::memory_profile::MemoryProfile* memory = nullptr;  // no memory section when null
    std::vector<std::pair<std::string, std::string>> labels;               // shown in the headline
};

struct HtmlReportOptions {
    const ReportRun* baseline = nullptr;  // the before run: the page compares it with `run`
    std::size_t top = 20;                 // rows of the top-N tables
};

// Errors, before anything is written: "profile clock rate is zero" (of either
// run), "the phase-by-tile cycles do not match the summary". A stream that
// fails, whether it sets its state or throws: "report output failed".
korv_runtime::Result<void> write_html_report(const ReportRun& run, std::ostream& out,
                                             const HtmlReportOptions& options = {});

}  // namespace korv_view
