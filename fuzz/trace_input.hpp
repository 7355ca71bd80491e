/*
 * Draws timeline options from the fuzz input and works out on its own which error, if any, they
 * should give with a report. trace_options consumes input just for the options, then tests the
 * causes of failure in a fixed order, and the first one found wins: a bad report, a missing tile,
 * a reversed phase range, a range that selects nothing. That last test relies on exports and
 * writes, which a harness can also use to count the events it expects, so one selection rule
 * serves both.
 */
#pragma once

// The timeline fuzzers' options, made from the input, and what they select.

#include "report_input.hpp"

#include <korv_package/profile_report.hpp>
#include <korv_view/trace_export.hpp>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace korv_fuzz {

// An empty tile list selects every tile. Otherwise this is a plain membership test, so naming a
// tile twice changes nothing.
inline bool exports(const korv_view::TraceExportOptions& options, const korv_package::TileProfile& tile) {
    return options.tiles.empty() || std::ranges::find(options.tiles, tile.physical_tile) != options.tiles.end();
}

// Both bounds are included: 1-3 takes phases 1, 2 and 3.
inline bool writes(const korv_view::TraceExportOptions& options, const korv_package::CycleSample& sample) {
    return !options.phases ||
           (sample.step.phase >= options.phases->first && sample.step.phase <= options.phases->second);
}

// Timeline options from the input, and the error they give with `report`, or none.
inline std::pair<korv_view::TraceExportOptions, std::optional<std::string>> trace_options(
    FuzzedDataProvider& input, const korv_package::ProfileReport& report) {
    korv_view::TraceExportOptions options{.tiles = {}, .metadata = input.ConsumeBool()};
    for (auto n = input.ConsumeIntegralInRange<int>(0, 3); n > 0; --n) {
        options.tiles.push_back(input.ConsumeIntegralInRange<std::uint32_t>(0, 7));
    }
    if (input.ConsumeBool()) {
        // The braces fix the order of the two draws, and nothing ties their values, so a reversed
        // range such as 3-1 can occur.
        options.phases = std::pair{input.ConsumeIntegralInRange<std::uint32_t>(0, 4),
                                   input.ConsumeIntegralInRange<std::uint32_t>(0, 4)};
    }
    std::optional<std::string> error = report_error(report);
    for (const std::uint32_t wanted : options.tiles) {
        const bool present = std::ranges::any_of(report.tiles, [&](const korv_package::TileProfile& t) {
            return t.physical_tile == wanted;
        });
        // Keeps the first missing tile in the order requested: if 5 and then 2 are missing, the
        // message names 5.
        if (!error && !present) {
            // The message names the least and the greatest physical tile the report holds.
            std::optional<std::pair<std::uint32_t, std::uint32_t>> held;
            for (const korv_package::TileProfile& tile : report.tiles) {
                held = held ? std::pair{std::min(held->first, tile.physical_tile), std::max(held->second, tile.physical_tile)}
                            : std::pair{tile.physical_tile, tile.physical_tile};
            }
            std::string holds = "it holds no tiles";
            // A report without tiles leaves held unset and keeps the text above.
            if (held && report.tiles.size() == 1) {
                holds = "it holds physical tile " + std::to_string(held->first);
            } else if (held) {
                holds = "it holds physical tiles " + std::to_string(held->first) + " to " + std::to_string(held->second);
            }
            error = "physical tile " + std::to_string(wanted) + " is not in the profile report; " + holds;
        }
    }
    if (!error && options.phases && options.phases->first > options.phases->second) {
        error = "phase range " + std::to_string(options.phases->first) + "-" + std::to_string(options.phases->second) +
                " is empty: its first phase lies past its last";
    }
    // The selected flag is needed beside held: with samples in phases 0 and 2, the range 1-1 lies
    // inside 0-2 yet selects nothing. held ignores the range, so the message can tell what was
    // there to choose from, here "phases 0-2".
    if (!error && options.phases) {
        // A range that no sample of the exported tiles lies in selects nothing.
        std::optional<std::pair<std::uint32_t, std::uint32_t>> held;
        bool selected = false;
        for (const korv_package::TileProfile& tile : report.tiles) {
            for (const korv_package::CycleSample& sample : tile.samples) {
                if (exports(options, tile)) {
                    const std::uint32_t phase = sample.step.phase;
                    held = held ? std::pair{std::min(held->first, phase), std::max(held->second, phase)}
                                : std::pair{phase, phase};
                    selected = selected || writes(options, sample);
                }
            }
        }
        if (!selected) {
            const auto text = [](std::pair<std::uint32_t, std::uint32_t> r) {
                return r.first == r.second ? std::to_string(r.first)
                                           : std::to_string(r.first) + "-" + std::to_string(r.second);
            };
            error = "phase range " + std::to_string(options.phases->first) + "-" +
                    std::to_string(options.phases->second) + " selects no samples: the exported tiles hold " +
                    (held ? "phases " + text(*held) : std::string("no samples"));
        }
    }
    return {options, error};
}

}  // namespace korv_fuzz
