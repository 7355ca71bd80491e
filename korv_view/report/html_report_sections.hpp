#pragma once

// The sections of the HTML report (internal to korv_view). Each writes one
// <section> through the page: its pictures, their captions and legends, and
// the tables that say the same in text.

#include "html_report_page.hpp"
#include "report_figures.hpp"

#include <korv_analysis/memory_summary.hpp>
#include <korv_runtime/error.hpp>
#include <korv_view/html_report.hpp>
#include <korv_view/profile_comparison.hpp>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korv_view::detail {

// What the sections of one run share.
struct RunView {
    const ReportRun& run;
    const RunFigures& figures;
    std::vector<std::size_t> board_order;   // tile indices as the board places them
    std::vector<std::size_t> column_order;  // tile indices by total cycles
};

// A path's numbers: at most two decimals, as the SVG writer writes them.
void append_number(std::string& out, double value);

// A horizontal colour scale from `palette`'s scale entries, with its end and
// middle labels and, under them, what it measures.
void scale_legend(ReportPage& page, std::string_view id, std::span<const Rgb8> palette, std::string_view low,
                  std::string_view middle, std::string_view high, std::string_view what);
// A coloured square and its text.
void swatch(ReportPage& page, std::string_view css_class, std::string_view text);

void write_run_headline(ReportPage& page, const RunView& view);
void write_kinds(ReportPage& page, const korv_analysis::ProfileSummary& summary);
void write_phases(ReportPage& page, const RunView& view);
void write_straggler_map(ReportPage& page, const RunView& view);
void write_stragglers(ReportPage& page, const RunView& view, std::size_t top);
void write_tiles(ReportPage& page, const RunView& view, std::size_t top);
void write_operations(ReportPage& page, const korv_analysis::ProfileSummary& summary, std::size_t top);
// `summary`: summarize_memory of `memory`, worked out once for the page.
void write_memory(ReportPage& page, const korv_package::memory_profile::MemoryProfile& memory,
                  const korv_runtime::Result<korv_analysis::MemorySummary>& summary, std::size_t top);
// The summaries: summarize_memory of the two runs' memory profiles.
void write_memory_change(ReportPage& page, const korv_runtime::Result<korv_analysis::MemorySummary>& before,
                         const korv_runtime::Result<korv_analysis::MemorySummary>& after, std::size_t top);

// Why the board waits (html_wait_sections.cpp).
// `title`: the section's, which says whose findings they are. `memory`: the
// run's memory summary, when it has one: its fullest tile closes the list.
void write_findings(ReportPage& page, const korv_analysis::ProfileSummary& summary,
                    const korv_analysis::MemorySummary* memory, std::size_t top, std::string_view title);
void write_waiting(ReportPage& page, const korv_analysis::ProfileSummary& summary, std::size_t top);
void write_wait_changes(ReportPage& page, const korv_analysis::ProfileComparison& comparison, std::size_t top);

void write_comparison_headline(ReportPage& page, const korv_analysis::ProfileComparison& comparison);
void write_phase_changes(ReportPage& page, const korv_analysis::ProfileComparison& comparison);
void write_change_map(ReportPage& page, const ReportRun& before, const ReportRun& after, const ChangeGrid& grid,
                      std::size_t top);
void write_operation_changes(ReportPage& page, const korv_analysis::ProfileComparison& comparison, std::size_t top);

// The figures the page's script reads for its hover, as JSON, and the cells'
// exact figures (report_cell_data.hpp), each in a data block.
void write_report_data(ReportPage& page, const RunView& view, const ReportRun* before, const ChangeGrid* grid);

}  // namespace korv_view::detail
