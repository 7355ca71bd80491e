// The HTML report: checks its inputs, then writes the page from its head (the
// policy, the style sheet) through the sections to the data and script.

#include <korv_view/html_report.hpp>

#include "encode/base64.hpp"
#include "encode/checked_output.hpp"
#include "html_report_assets.hpp"
#include "html_report_page.hpp"
#include "html_report_sections.hpp"
#include "report_pictures.hpp"

#include <korv_view/profile_comparison.hpp>

#include <array>
#include <ios>
#include <optional>
#include <ostream>
#include <string>

namespace korv_view {

using korv_runtime::Error;
using korv_runtime::Result;

namespace {

using detail::HtmlWriter;
using detail::ReportPage;
using detail::RunView;

// CSP's form of a digest: 'sha256-<base64>' from the hex digest the build wrote.
std::string csp_hash(std::string_view hex) {
    // The digest goes into base64 as raw bytes, so the hex is undone first, two digits to a byte.
    std::string bytes;
    // Testing i + 1 keeps both digits inside the string: empty hex gives no bytes, and an odd last
    // digit is dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        // Takes lower-case hex only: 'c' is 99 - 97 + 10 = 12, while a capital would fall below
        // zero before the cast.
        const auto nibble = [](char c) { return static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10); };
        // "4f" gives 4 shifted up to 64, or'ed with 15: the byte 79.
        bytes += static_cast<char>((nibble(hex[i]) << 4U) | nibble(hex[i + 1]));
    }
    std::string text = "'sha256-";
    detail::append_base64(text, bytes);
    return text + "'";
}

// Nothing from anywhere else: images only as data: URIs, the page's own style
// sheet and script only, named by their digests.
std::string content_security_policy() {
    // The browser hashes the text between the tags itself, so the style and script must go out
    // byte for byte as digested, or it ignores them.
    return "default-src 'none'; img-src data:; style-src " + csp_hash(detail::report_style_sha256) +
           "; script-src " + csp_hash(detail::report_script_sha256) + "; base-uri 'none'; form-action 'none'";
}

void write_head(HtmlWriter& html, const std::string& title) {
    html.block("head", {}, [&] {
        html.empty_element("meta", {{"charset", "utf-8"}});
        // A policy in a meta element governs only what follows it, so it has to precede the style
        // element.
        html.empty_element("meta", {{"http-equiv", "Content-Security-Policy"}, {"content", content_security_policy()}});
        html.empty_element("meta", {{"name", "viewport"}, {"content", "width=device-width, initial-scale=1"}});
        html.text_element("title", {}, title);
        html.element("style", {}, [&] { html.trusted(detail::report_style); });
    });
}

void write_labels(ReportPage& page, std::string_view caption, const ReportRun& run) {
    if (run.labels.empty()) {
        return;
    }
    page.table({.id = {}, .caption = caption}, {{"label", false}, {"value", false}}, [&](detail::TableRows& rows) {
        for (const auto& [name, value] : run.labels) {
            rows.add({{detail::terminal_text(name)}, {detail::terminal_text(value)}});
        }
    });
}

// Serves both kinds of page: in a comparison the view holds the after run, so these sections
// describe that run alone.
void write_run_sections(ReportPage& page, const RunView& view, std::size_t top) {
    detail::write_phases(page, view);
    detail::write_straggler_map(page, view);
    detail::write_stragglers(page, view, top);
    detail::write_tiles(page, view, top);
}

void write_page(std::ostream& out, const ReportRun& run, const HtmlReportOptions& options) {
    const detail::RunFigures figures = detail::run_figures(run.summary, run.cycles);
    // The view refers to `run` and `figures` without copying them, so `figures` needs a variable
    // that lives until the page is written; the two orders are the view's own.
    const RunView view{.run = run,
                       .figures = figures,
                       .board_order = detail::board_order(run.cycles.tiles),
                       .column_order = detail::tiles_by_total(run.summary)};
    // Null means a page of one run; otherwise `run` is the after run and this the before run.
    const ReportRun* before = options.baseline;
    ReportPage page(out, run.summary.clock_hz);
    // Worked out once: the findings name its fullest tile, the memory section
    // shows the rest.
    std::optional<korv_runtime::Result<korv_analysis::MemorySummary>> memory_summary;
    // Two layers: an empty optional means no memory profile, a held error means the profile could
    // not be summarized.
    if (run.memory != nullptr) {
        memory_summary.emplace(korv_analysis::summarize_memory(*run.memory));
    }
    HtmlWriter& html = page.html();
    const std::string title = before == nullptr ? "Profile report" : "Profile comparison";
    html.doctype();
    html.block("html", {{"lang", "en"}}, [&] {
        write_head(html, title);
        html.block("body", {}, [&] {
            html.block("header", {}, [&] {
                html.text_element("h1", {}, title);
                // The first test is the optional's, the second the result's, so a missing profile
                // and a failed summary both reach the findings as null.
                detail::write_findings(page, run.summary, memory_summary && *memory_summary ? &**memory_summary : nullptr,
                                       options.top,
                                       before == nullptr ? "What to look at first" : "What to look at first in the after run");
                if (before == nullptr) {
                    write_labels(page, "Labels of the run", run);
                    detail::write_run_headline(page, view);
                    detail::write_kinds(page, run.summary);
                }
            });
            html.block("main", {}, [&] {
                // Declared outside the branch because the data block after the sections needs the
                // grid too; it stays empty without a baseline.
                std::optional<detail::ChangeGrid> grid;
                if (before != nullptr) {
                    const korv_analysis::ProfileComparison comparison = korv_analysis::compare_profiles(before->summary, run.summary);
                    grid = detail::change_grid(before->cycles, run.cycles);
                    page.section("headline", "Before and after", [&] {
                        write_labels(page, "Labels of the before run", *before);
                        write_labels(page, "Labels of the after run", run);
                        detail::write_comparison_headline(page, comparison);
                    });
                    detail::write_phase_changes(page, comparison);
                    detail::write_change_map(page, *before, run, *grid, options.top);
                    detail::write_operation_changes(page, comparison, options.top);
                    detail::write_wait_changes(page, comparison, options.top);
                    // Needs both profiles. The run's own summary is reused: a non-null
                    // `run.memory` means it was filled in above.
                    if (before->memory != nullptr && run.memory != nullptr) {
                        detail::write_memory_change(page, korv_analysis::summarize_memory(*before->memory),
                                                    *memory_summary, options.top);
                    }
                    page.section("after", "The after run", [&] {
                        detail::write_run_headline(page, view);
                        detail::write_kinds(page, run.summary);
                    });
                }
                write_run_sections(page, view, options.top);
                detail::write_waiting(page, run.summary, options.top);
                detail::write_operations(page, run.summary, options.top);
                if (run.memory != nullptr) {
                    // Passes the result itself, error included, where the findings get only a
                    // summary or null.
                    detail::write_memory(page, *run.memory, *memory_summary, options.top);
                }
                detail::write_report_data(page, view, before, grid ? &*grid : nullptr);
            });
            // Comes last in the body, so the data blocks and the sections are already parsed when
            // the script runs.
            html.block("script", {}, [&] { html.trusted(detail::report_script); });
        });
    });
}

}  // namespace

// Checks first, then writes: an error from the checks leaves the stream untouched, while a stream
// that fails later may already hold part of the page.
Result<void> write_html_report(const ReportRun& run, std::ostream& out, const HtmlReportOptions& options) {
    for (const ReportRun* checked : {&run, options.baseline}) {
        if (checked == nullptr) {
            continue;
        }
        // Cycles become time by dividing by the clock rate, so zero is refused for the baseline as
        // well as the run.
        if (checked->summary.clock_hz == 0) {
            return std::unexpected(Error("profile clock rate is zero"));
        }
        // One cell too few, or a tile number the summary does not have, is enough to be refused.
        if (auto matches = detail::check_matrix(checked->summary, checked->cycles); !matches) {
            return matches;
        }
    }
    // A stream that fails or throws while the page is written comes back as this error, not as an
    // exception.
    return detail::write_checked(out, "report output failed", [&] { write_page(out, run, options); });
}

}  // namespace korv_view
