// korv memory FILE [--tile N] [--top N] [--json [--label KEY=VALUE]...]
// [--fail-above PCT]: does a saved run's memory fit, when is the fullest tile
// fullest and what is live then; with --fail-above a fit gate for CI.

#include "command.hpp"
#include "command_support.hpp"
#include "memory_gate.hpp"
#include "number_list.hpp"
#include "progress.hpp"
#include "run_labels.hpp"
#include "slowdown_gate.hpp"

#include <korv_store/saved_profile_summary.hpp>
#include <korv_view/memory_json.hpp>
#include <korv_view/memory_summary_text.hpp>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace korv_cli {
namespace {

// Filled in by the option parser that add_memory_command sets up and read by run_memory. An empty
// `tile` means the fullest tile. An empty `fail_above` means no gate at all, which differs from a
// limit of 0: that one fails on any live byte.
struct MemoryOptions {
    std::string file;
    std::optional<std::uint16_t> tile;  // physical
    // Bounds the tables of the text report only; the JSON path does not read it. The help text of
    // --top repeats the 10, so the two change together.
    std::size_t top = 10;
    bool json = false;
    std::map<std::string, std::string> labels;
    std::optional<Percentage> fail_above;
};

// The bound handed to parse_decimal keeps the cast below from losing bits: 65535 is accepted,
// 65536 comes back as an error message.
std::expected<std::uint16_t, std::string> parse_physical_tile(std::string_view text) {
    const auto tile = parse_decimal(text, std::numeric_limits<std::uint16_t>::max(), "physical tile number");
    if (!tile) {
        return std::unexpected(tile.error());
    }
    return static_cast<std::uint16_t>(*tile);
}

// `fullest` is an index into `tiles`, not a tile number; none becomes no gated tile, which the
// gate counts as fitting.
std::optional<GatedTile> fullest_of(const korv_analysis::MemorySummary& summary) {
    if (!summary.fullest) {
        return std::nullopt;
    }
    const korv_analysis::TileMemorySummary& tile = summary.tiles.at(*summary.fullest);
    return GatedTile{.logical_tile = tile.logical_tile,
                    .physical_tile = tile.physical_tile,
                    .peak_live_bytes = tile.peak_live_bytes};
}

// The fit gate decides on the fullest tile: no other tile's peak is higher.
bool fits(const korv_analysis::MemorySummary& summary, Percentage limit) {
    const std::optional<GatedTile> fullest = fullest_of(summary);
    return !fullest || !above_allowed_share(fullest->peak_live_bytes, summary.memory_size, limit);
}

// "tiles over 90 % of the window: 3 of 1472", the line before the verdict.
std::string tiles_over_text(const korv_analysis::MemorySummary& summary, Percentage limit) {
    // Counts with the same exact test as the gate, so a tile right at the limit is left out: peaks
    // of 1000 and 3060 in a window of 4000 against 25 % give 1 of 2.
    std::size_t over = 0;
    for (const korv_analysis::TileMemorySummary& tile : summary.tiles) {
        if (above_allowed_share(tile.peak_live_bytes, summary.memory_size, limit)) {
            ++over;
        }
    }
    return "tiles over " + percentage_text(limit) + " % of the window: " + std::to_string(over) + " of " +
           std::to_string(summary.tiles.size());
}

ExitStatus run_memory(const MemoryOptions& options, const GlobalOptions& global) {
    // The lambda ends the life of the progress object with the load, before the report is written.
    const auto saved = [&] {
        const Progress progress(progress_wanted(global.quiet), "loading " + options.file);
        return korv_store::summarize_saved_memory(options.file, options.tile);
    }();
    if (!saved) {
        return fail(saved.error());
    }
    const korv_analysis::MemorySummary& summary = saved->summary;
    const auto written = write_output("-", global, false, [&](std::ostream& out) {
        if (options.json) {
            // Stays empty without --fail-above, and the document then has no gate entry.
            std::optional<korv_view::GateVerdict> gate;
            if (options.fail_above) {
                gate = korv_view::GateVerdict{.allowed_percent = percentage_text(*options.fail_above),
                                              .passed = fits(summary, *options.fail_above)};
            }
            return korv_view::write_memory_summary_json(summary, out, with_labels(saved->labels, options.labels),
                                                        gate);
        }
        auto report = korv_view::write_memory_summary(summary, out, options.top);
        // A report that failed to write gets no verdict; its error is returned as it is.
        if (report && options.fail_above) {
            // The verdict is the report's last line, whichever way it went.
            out << '\n'
                << tiles_over_text(summary, *options.fail_above) << '\n'
                << fit_verdict(fullest_of(summary), summary.memory_size, *options.fail_above) << '\n';
        }
        return report;
    });
    if (!written) {
        return fail(written.error());
    }
    // The gate speaks last: a failure to load or to write has already returned, so Regression
    // (exit status 3) means that the report came out and a tile was over the limit.
    return options.fail_above && !fits(summary, *options.fail_above) ? ExitStatus::Regression : ExitStatus::Success;
}

}  // namespace

Command add_memory_command(CLI::App& korv, const GlobalOptions& global) {
    // The parser writes into these options after this function has returned, so they live on the
    // heap and the `run` lambda holds a share of them. `global` is held by reference only and must
    // outlive the command.
    auto options = std::make_shared<MemoryOptions>();
    CLI::App* app =
        korv.add_subcommand("memory", "Does a saved run's memory fit; what is live at the peak");
    app->footer(reads_what_it_needs);
    app->add_option("FILE", options->file, "a saved profile (*.korvprof)")->required()->type_name("");
    add_parsed_option(*app, "--tile", "--tile", options->tile, parse_physical_tile,
                      "what is live at this physical tile's peak, not the fullest's")
        ->type_name("N");
    add_parsed_option(*app, "--top", "--top", options->top, parse_count, "rows of each ranked table (default 10)")
        ->type_name("N");
    CLI::Option* json = app->add_flag("--json", options->json, "print one JSON document instead, with every list whole");
    add_label_option(*app, json, options->labels);
    add_parsed_option(*app, "--fail-above", "--fail-above", options->fail_above, parse_percentage,
                      "exit 3 when a tile's peak is over PCT % of its window")
        ->type_name("PCT");
    return {.app = app,
            .usage = "korv memory FILE [--tile N] [--top N] [--json [--label KEY=VALUE]] [--fail-above PCT]",
            .run = [options, &global] { return run_memory(*options, global); }};
}

}  // namespace korv_cli
