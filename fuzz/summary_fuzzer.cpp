// Summarizes a report derived from the input. Every input gives the
// documented error of the report, or a summary and a phase-by-tile matrix
// whose figures add up (each tile's kinds and gaps to its span, the tiles to
// the board, the operations to the board's cycles and samples, each phase's
// fullest cell to its longest), and then one of the summary's outputs, picked
// by the input, written and read back.

#include "fuzz_checks.hpp"
#include "report_input.hpp"

#include <korv_view/phase_tile_cycles.hpp>
#include <korv_view/profile_summary.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

using korv_fuzz::check;
using korv_view::KindCycles;
using korv_view::ProfileSummary;

std::uint64_t total(const KindCycles& c) { return c.compute + c.idle + c.synchronization + c.exchange; }

void add(KindCycles& sum, const KindCycles& c) {
    sum.compute += c.compute;
    sum.idle += c.idle;
    sum.synchronization += c.synchronization;
    sum.exchange += c.exchange;
}

void check_figures(const korv_package::ProfileReport& report, const ProfileSummary& summary) {
    check(summary.tiles.size() == report.tiles.size());
    KindCycles board;
    std::size_t samples = 0;
    for (std::size_t t = 0; t < report.tiles.size(); ++t) {
        const korv_view::TileSummary& tile = summary.tiles[t];
        check(tile.physical_tile == report.tiles[t].physical_tile);
        check(total(tile.cycles) + tile.gap_cycles == tile.span_cycles);
        add(board, tile.cycles);
        samples += report.tiles[t].samples.size();
    }
    check(summary.board == board);
    std::uint64_t operation_cycles = 0;
    std::size_t operation_samples = 0;
    for (std::size_t i = 0; i < summary.operations.size(); ++i) {
        operation_cycles += summary.operations[i].cycles;
        operation_samples += summary.operations[i].samples;
        check(i == 0 || summary.operations[i - 1].cycles >= summary.operations[i].cycles);
    }
    check(operation_cycles == total(board) && operation_samples == samples);
    for (const korv_view::PhaseSummary& phase : summary.phases) {
        check(phase.tiles >= 1 && phase.longest_cycles >= phase.mean_cycles);
    }

    // The matrix adds up to the summary: each tile's cells to its cycles,
    // each phase's fullest cell to its longest.
    const auto matrix = korv_view::phase_tile_cycles(report);
    check(matrix.has_value() && matrix->tiles.size() == report.tiles.size() &&
          matrix->phases.size() == summary.phases.size() &&
          matrix->cells.size() == matrix->phases.size() * matrix->tiles.size());
    std::vector<KindCycles> by_tile(matrix->tiles.size());
    for (std::size_t p = 0; p < matrix->phases.size(); ++p) {
        check(matrix->phases[p] == summary.phases[p].phase);
        std::uint64_t fullest = 0;
        for (std::size_t t = 0; t < matrix->tiles.size(); ++t) {
            add(by_tile[t], matrix->at(p, t));
            fullest = std::max(fullest, total(matrix->at(p, t)));
        }
        check(fullest == summary.phases[p].longest_cycles);
    }
    for (std::size_t t = 0; t < matrix->tiles.size(); ++t) {
        check(matrix->tiles[t] == summary.tiles[t].physical_tile && by_tile[t] == summary.tiles[t].cycles);
    }
}

void check_text(FuzzedDataProvider& input, const ProfileSummary& summary) {
    std::ostringstream out;
    check(korv_view::write_profile_summary(summary, out, input.ConsumeIntegralInRange<std::size_t>(0, 12)).has_value());
    check(korv_fuzz::is_terminal_text(out.str(), 100));
}

// The summary's outputs, one per input: each writer's own checks. A new
// output (the summary as a JSON document) is one more entry.
constexpr void (*outputs[])(FuzzedDataProvider&, const ProfileSummary&) = {check_text};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const auto output = outputs[input.ConsumeIntegralInRange<std::size_t>(0, std::size(outputs) - 1)];
    const korv_package::ProfileReport report = korv_fuzz::report_from(input);
    const auto summary = korv_view::summarize_profile(report);
    if (const auto error = korv_fuzz::report_error(report)) {
        check(!summary && summary.error().message() == *error);
        const auto matrix = korv_view::phase_tile_cycles(report);
        check(!matrix && matrix.error() == summary.error());
        return 0;
    }
    check(summary.has_value());
    check_figures(report, *summary);
    output(input, *summary);
    return 0;
}
