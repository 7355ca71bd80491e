// korv report FILE -o OUT.html [--baseline BEFORE] [--top N]: one offline
// HTML page of a saved run, or of its comparison with an earlier one.

#include "command.hpp"
#include "command_support.hpp"

#include <korv_analysis/phase_tile_cycles.hpp>
#include <korv_view/html_report.hpp>
#include <korv_view/profile_summary.hpp>

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace korv_cli {
namespace {

struct ReportOptions {
    std::string file;
    std::string output;
    std::optional<std::string> baseline;
    // The help text of --top repeats this default, so the two must change together.
    std::size_t top = 20;
};

// What the page shows of one saved run.
struct ReportInputs {
    // Sorted by key, which is also the order report_run hands the labels on in.
    std::map<std::string, std::string> labels;
    korv_analysis::ProfileSummary summary;
    korv_analysis::PhaseTileCycles cycles;
    // Empty when the loaded summary brings no memory profile; report_run turns that into a null
    // pointer.
    std::optional<korv_package::memory_profile::MemoryProfile> memory;
};

// The figures of the saved run at `path`, read in one opening of the file
// without keeping its steps; fails as `korv summary` does on a file without
// a profile report.
korv_runtime::Result<ReportInputs> read_inputs(const std::string& path, const GlobalOptions& global) {
    auto saved = load_summary(path, global, korv_store::MemoryRead::Read);
    if (!saved) {
        return std::unexpected(std::move(saved.error()));
    }
    // Each part is moved out, as the loaded summary is a local that ends with this function.
    return ReportInputs{.labels = std::move(saved->labels),
                        .summary = std::move(saved->summary),
                        .cycles = std::move(saved->cycles),
                        .memory = std::move(saved->memory)};
}

// The memory pointer refers into `inputs`, so `inputs` must outlive the returned value; run_report
// keeps both runs as locals until the page is written.
korv_view::ReportRun report_run(const ReportInputs& inputs) {
    return {.summary = inputs.summary,
            .cycles = inputs.cycles,
            .memory = inputs.memory ? &*inputs.memory : nullptr,
            .labels = {inputs.labels.begin(), inputs.labels.end()}};
}

// Both runs are read before write_output is called, so a file that can't be read ends the command
// before the output is touched.
ExitStatus run_report(const ReportOptions& options, const GlobalOptions& global) {
    std::optional<ReportInputs> before;
    // The baseline is read first: when both files are unreadable, its error is the one reported.
    if (options.baseline) {
        auto read = read_inputs(*options.baseline, global);
        if (!read) {
            return fail(read.error());
        }
        before = std::move(*read);
    }
    const auto after = read_inputs(options.file, global);
    if (!after) {
        return fail(after.error());
    }
    const korv_view::ReportRun run = report_run(*after);
    // A named local rather than a temporary, because the options below keep a pointer to it.
    const std::optional<korv_view::ReportRun> baseline =
        before ? std::optional<korv_view::ReportRun>(report_run(*before)) : std::nullopt;
    // A null baseline stands for a page of one run.
    const korv_view::HtmlReportOptions report_options{.baseline = baseline ? &*baseline : nullptr, .top = options.top};
    // The writer's own result is returned through write_output, so a failure in either reaches the
    // single check below.
    const auto written = write_output(options.output, global, true, [&](std::ostream& out) {
        return korv_view::write_html_report(run, out, report_options);
    });
    return written ? ExitStatus::Success : fail(written.error());
}

}  // namespace

// Registers the options now, but their values are filled in when the command line is parsed, after
// this function has returned. `global` is held by reference and must therefore outlive the
// returned Command.
Command add_report_command(CLI::App& korv, const GlobalOptions& global) {
    // Shared because CLI11 writes into these fields during parsing; the copy held by the run
    // callback keeps them alive until then and through the run.
    auto options = std::make_shared<ReportOptions>();
    CLI::App* app = korv.add_subcommand("report", "One offline HTML page of a saved run, or of a comparison");
    app->footer(std::string("With --baseline the later run comes first, the other way round from\n"
                            "korv diff BEFORE AFTER, which compares the same two runs as text.\n") +
                reads_what_it_needs);
    app->add_option("FILE", options->file, "a saved profile (*.korvprof); the after run with --baseline")
        ->required()
        ->type_name("");
    app->add_option("-o,--output", options->output, "the HTML file to write; - for standard output")
        ->required()
        ->type_name("OUT.html");
    app->add_option("--baseline", options->baseline, "the saved profile of an earlier run to compare with")
        ->type_name("BEFORE");
    add_parsed_option(*app, "--top", "--top", options->top, parse_count, "rows of each of the page's tables (default 20)")
        ->type_name("N");
    return {.app = app,
            .usage = "korv report FILE -o OUT.html [--baseline BEFORE] [--top N]",
            .run = [options, &global] { return run_report(*options, global); }};
}

}  // namespace korv_cli
