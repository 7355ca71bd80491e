// korv diff BEFORE AFTER: what changed between two saved runs, and with
// --fail-if-slower PCT a regression gate on the run length.

#include "command.hpp"
#include "command_support.hpp"
#include "slowdown_gate.hpp"

#include <korv_view/profile_comparison.hpp>
#include <korv_view/profile_json.hpp>
#include <korv_view/profile_summary.hpp>

#include <memory>
#include <optional>
#include <ostream>

namespace korv_cli {
namespace {

struct DiffOptions {
    std::string before;
    std::string after;
    std::size_t top = 10;
    std::optional<Percentage> fail_if_slower;
    bool json = false;
};

// The gate's verdict for the JSON document: the text verdict's, from the same functions.
std::optional<korv_view::GateVerdict> json_gate(const korv_analysis::ProfileComparison& comparison,
                                                const std::optional<Percentage>& limit) {
    if (!limit) {
        return std::nullopt;
    }
    return korv_view::GateVerdict{
        .allowed_percent = percentage_text(*limit),
        .passed = !slower_than_allowed(comparison.before_run_cycles, comparison.after_run_cycles, *limit)};
}

korv_runtime::Result<korv_analysis::ProfileSummary> summary_of(const std::string& path, const GlobalOptions& global) {
    auto saved = load_summary(path, global);
    if (!saved) {
        return std::unexpected(std::move(saved.error()));
    }
    return std::move(saved->summary);
}

ExitStatus run_diff(const DiffOptions& options, const GlobalOptions& global) {
    const auto before = summary_of(options.before, global);
    if (!before) {
        return fail(before.error());
    }
    const auto after = summary_of(options.after, global);
    if (!after) {
        return fail(after.error());
    }
    const korv_analysis::ProfileComparison comparison = korv_analysis::compare_profiles(*before, *after);
    const auto written = write_output("-", global, false, [&](std::ostream& out) {
        if (options.json) {
            return korv_view::write_profile_comparison_json(comparison, out,
                                                            json_gate(comparison, options.fail_if_slower));
        }
        auto report = korv_view::write_profile_comparison(comparison, out, options.top);
        if (report && options.fail_if_slower) {
            // The verdict is the report's last line, whichever way it went.
            out << gate_verdict(comparison.before_run_cycles, comparison.after_run_cycles,
                                *options.fail_if_slower)
                << '\n';
        }
        return report;
    });
    if (!written) {
        return fail(written.error());
    }
    const bool regression =
        options.fail_if_slower && slower_than_allowed(comparison.before_run_cycles,
                                                      comparison.after_run_cycles, *options.fail_if_slower);
    return regression ? ExitStatus::Regression : ExitStatus::Success;
}

}  // namespace

Command add_diff_command(CLI::App& korv, const GlobalOptions& global) {
    auto options = std::make_shared<DiffOptions>();
    CLI::App* app = korv.add_subcommand("diff", "Compare two saved runs: what got faster, what got slower");
    app->footer(reads_what_it_needs);
    app->add_option("BEFORE", options->before, "the saved profile of the first run")->required()->type_name("");
    app->add_option("AFTER", options->after, "the saved profile of the second run")->required()->type_name("");
    add_parsed_option(*app, "--top", "--top", options->top, parse_count,
                      "phases and operations listed (default 10)")
        ->type_name("N");
    add_parsed_option(*app, "--fail-if-slower", "--fail-if-slower", options->fail_if_slower, parse_percentage,
                      "status 3 when the run length grows by over PCT %, such as 0.5")
        ->type_name("PCT");
    app->add_flag("--json", options->json, "one JSON document: every list whole, the gate's verdict");
    return {.app = app,
            .usage = "korv diff BEFORE AFTER [--top N] [--fail-if-slower PCT] [--json]",
            .run = [options, &global] { return run_diff(*options, global); }};
}

}  // namespace korv_cli
