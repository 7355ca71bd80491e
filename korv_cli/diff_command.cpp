// korv diff BEFORE AFTER: what changed between two saved runs, in time and
// in memory; with --fail-if-slower PCT a regression gate on the run length,
// with --fail-if-memory-grows PCT one on the fullest tile's peak.

#include "command.hpp"
#include "command_support.hpp"
#include "diff_memory.hpp"
#include "memory_gate.hpp"
#include "slowdown_gate.hpp"

#include <korv_view/memory_json.hpp>
#include <korv_view/profile_comparison.hpp>
#include <korv_view/profile_json.hpp>
#include <korv_view/profile_summary.hpp>

#include <memory>
#include <optional>
#include <ostream>
#include <utility>

namespace korv_cli {
namespace {

// The option parser fills this in after add_diff_command has returned, and run_diff reads it. An
// empty percentage means that gate was not asked for, which is different from a limit of 0.
struct DiffOptions {
    std::string before;
    std::string after;
    // The help text of --top states this default as well, so the two must change together.
    std::size_t top = 10;
    std::optional<Percentage> fail_if_slower;
    std::optional<Percentage> fail_if_memory_grows;
    bool json = false;
};

// The gate's verdict for the JSON document: the text verdict's, from the same functions.
std::optional<korv_view::GateVerdict> json_gate(const korv_analysis::ProfileComparison& comparison,
                                                const std::optional<Percentage>& limit) {
    // Without a limit there is no verdict at all, rather than one that passed.
    if (!limit) {
        return std::nullopt;
    }
    // The test is the one run_diff applies for its exit status, negated, so the document and the
    // exit status cannot disagree.
    return korv_view::GateVerdict{
        .allowed_percent = percentage_text(*limit),
        .passed = !slower_than_allowed(comparison.before_run_cycles, comparison.after_run_cycles, *limit)};
}

// Takes the summary out of what load_summary returns and lets the rest go; a load error is passed
// on unchanged.
korv_runtime::Result<korv_analysis::ProfileSummary> summary_of(const std::string& path, const GlobalOptions& global) {
    auto saved = load_summary(path, global);
    if (!saved) {
        return std::unexpected(std::move(saved.error()));
    }
    return std::move(saved->summary);
}

// Settles first what can be compared, then loads those parts, writes one report and judges the
// gates last. A failure at any step returns through fail, so a Regression status implies that the
// whole report was written.
ExitStatus run_diff(const DiffOptions& options, const GlobalOptions& global) {
    const auto parts = diff_parts(options.before, options.after, options.fail_if_slower.has_value(),
                                  options.fail_if_memory_grows.has_value(), global);
    if (!parts) {
        return fail(parts.error());
    }
    // The time sections when both files hold a profile report.
    std::optional<korv_analysis::ProfileComparison> comparison;
    // A missing report is no error here: diff_parts has already refused the pairs for which it
    // would be. If only AFTER lacks a report but both files hold memory, the time part is skipped
    // and the memory part still runs.
    if (!parts->without_report) {
        const auto before = summary_of(options.before, global);
        if (!before) {
            return fail(before.error());
        }
        const auto after = summary_of(options.after, global);
        if (!after) {
            return fail(after.error());
        }
        comparison = korv_analysis::compare_profiles(*before, *after);
    }
    std::optional<korv_analysis::MemoryComparison> memory;
    if (!parts->without_memory) {
        auto compared = memory_comparison(options.before, options.after, global);
        if (!compared) {
            return fail(compared.error());
        }
        memory = std::move(*compared);
    }
    // The member points into the local `memory`, which must therefore stay in place until
    // write_output has returned. A null pointer stands for no memory comparison.
    const korv_view::MemoryMembers memory_members{.memory = memory ? &*memory : nullptr,
                                                  .gate = json_memory_gate(memory, options.fail_if_memory_grows)};
    const auto written = write_output("-", global, false, [&](std::ostream& out) -> korv_runtime::Result<void> {
        // The JSON document replaces the text entirely, so nothing else may be written to `out` on
        // this path; both gates' verdicts travel inside it.
        if (options.json) {
            return comparison ? korv_view::write_profile_comparison_json(
                                    *comparison, out, json_gate(*comparison, options.fail_if_slower), memory_members)
                              : korv_view::write_memory_only_comparison_json(memory_members, out);
        }
        if (comparison) {
            if (auto report = korv_view::write_profile_comparison(*comparison, out, options.top); !report) {
                return report;
            }
        } else {
            // `comparison` is empty only when without_report is set, which makes this dereference
            // valid.
            out << "Profile comparison of memory alone: " << *parts->without_report
                << " holds no profile report, so no time is compared\n";
        }
        if (auto report = write_memory_part(out, *parts, memory, options.top); !report) {
            return report;
        }
        // The verdicts are the report's last lines, whichever way they went.
        if (comparison && options.fail_if_slower) {
            out << gate_verdict(comparison->before_run_cycles, comparison->after_run_cycles,
                                *options.fail_if_slower)
                << '\n';
        }
        // diff_parts fails when this gate is asked for and a file lacks memory, so with the gate
        // set `memory` is present; the check keeps the dereference valid should that rule change.
        if (memory && options.fail_if_memory_grows) {
            out << growth_verdict(memory->before.peak_live_bytes, memory->after.peak_live_bytes,
                                  *options.fail_if_memory_grows)
                << '\n';
        }
        return {};
    });
    if (!written) {
        return fail(written.error());
    }
    // The gates are evaluated again here because the verdicts above only print, and in JSON mode
    // those lines are not reached. Either gate alone is enough for Regression: a run that is no
    // slower but whose peak grew past its limit still exits 3.
    const bool slower = comparison && options.fail_if_slower &&
                        slower_than_allowed(comparison->before_run_cycles, comparison->after_run_cycles,
                                            *options.fail_if_slower);
    const bool grew = memory && options.fail_if_memory_grows && memory_grew_too_much(*memory, *options.fail_if_memory_grows);
    return slower || grew ? ExitStatus::Regression : ExitStatus::Success;
}

}  // namespace

// Parsing happens after this function returns, and the parser writes through references into
// `options`. The shared pointer copied into `run` keeps that object alive for as long as the
// returned command; `global` is held by reference and must outlive it.
Command add_diff_command(CLI::App& korv, const GlobalOptions& global) {
    auto options = std::make_shared<DiffOptions>();
    CLI::App* app = korv.add_subcommand("diff", "Compare two saved runs: what got faster, what got slower");
    app->footer(std::string("The earlier run comes first; korv report AFTER --baseline BEFORE draws the same\n"
                            "comparison with the later run first.\n") +
                reads_what_it_needs);
    app->add_option("BEFORE", options->before, "the saved profile of the first run")->required()->type_name("");
    app->add_option("AFTER", options->after, "the saved profile of the second run")->required()->type_name("");
    add_parsed_option(*app, "--top", "--top", options->top, parse_count,
                      "rows of each ranked table (default 10)")
        ->type_name("N");
    // The optional stays empty unless the option is given, which is how run_diff knows whether to
    // apply the gate.
    add_parsed_option(*app, "--fail-if-slower", "--fail-if-slower", options->fail_if_slower, parse_percentage,
                      "exit 3 when the run length grows by over PCT %, such as 0.5")
        ->type_name("PCT");
    add_parsed_option(*app, "--fail-if-memory-grows", "--fail-if-memory-grows", options->fail_if_memory_grows,
                      parse_percentage, "exit 3 when the fullest tile's peak grows by over PCT %")
        ->type_name("PCT");
    app->add_flag("--json", options->json, "print one JSON document instead, with the gates' verdicts");
    // The usage line is written by hand, so an option added above has to be added here too.
    return {.app = app,
            .usage = "korv diff BEFORE AFTER [--top N] [--fail-if-slower PCT] [--fail-if-memory-grows PCT] [--json]",
            .run = [options, &global] { return run_diff(*options, global); }};
}

}  // namespace korv_cli
