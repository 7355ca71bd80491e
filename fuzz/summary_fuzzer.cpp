// Summarizes a report derived from the input. Every input gives the
// documented error of the report, or a summary and a phase-by-tile matrix
// whose figures add up (each tile's kinds and gaps to its span, the tiles to
// the board, the operations to the board's cycles and samples, each phase's
// fullest cell in busy cycles to its longest; the run length at least every
// cell's busy cycles; each synchronization's arrivals between its first and
// its last, its release at or after the last, its lateness the last less the
// mean; the imbalance cost the sum of the lateness, and of the tiles' shares
// of it, and of the causes' and the cause kernels' charges), and then one of the summary's outputs, picked by the input, written
// and read back.

#include "fuzz_checks.hpp"
#include "report_input.hpp"

#include <korv_analysis/phase_tile_cycles.hpp>
#include <korv_view/profile_json.hpp>
#include <korv_view/profile_summary.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using korv_fuzz::check;
using korv_analysis::KindCycles;
using korv_analysis::ProfileSummary;

std::uint64_t total(const KindCycles& c) { return c.compute + c.idle + c.synchronization + c.exchange; }

// Work rather than waiting: every kind but Synchronization.
std::uint64_t busy(const KindCycles& c) { return c.compute + c.idle + c.exchange; }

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
        const korv_analysis::TileSummary& tile = summary.tiles[t];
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
    for (const korv_analysis::PhaseSummary& phase : summary.phases) {
        check(phase.tiles >= 1 && phase.longest_cycles >= phase.mean_cycles);
    }

    // The matrix adds up to the summary: each tile's cells to its cycles,
    // each phase's fullest cell to its longest.
    const auto matrix = korv_analysis::phase_tile_cycles(report);
    check(matrix.has_value() && matrix->tiles.size() == report.tiles.size() &&
          matrix->phases.size() == summary.phases.size() &&
          matrix->cells.size() == matrix->phases.size() * matrix->tiles.size());
    std::vector<KindCycles> by_tile(matrix->tiles.size());
    for (std::size_t p = 0; p < matrix->phases.size(); ++p) {
        check(matrix->phases[p] == summary.phases[p].phase);
        std::uint64_t fullest = 0;
        for (std::size_t t = 0; t < matrix->tiles.size(); ++t) {
            add(by_tile[t], matrix->at(p, t));
            fullest = std::max(fullest, busy(matrix->at(p, t)));
        }
        check(fullest == summary.phases[p].longest_cycles && fullest <= summary.run_cycles);
    }
    for (std::size_t t = 0; t < matrix->tiles.size(); ++t) {
        check(matrix->tiles[t] == summary.tiles[t].physical_tile && by_tile[t] == summary.tiles[t].cycles);
    }

    // Each synchronization in (phase, ordinal) order, its arrivals and
    // release in order; the imbalance cost adds up from the lateness, and so
    // do the shares of the tiles that arrived last.
    std::uint64_t lateness = 0;
    for (std::size_t i = 0; i < summary.synchronizations.size(); ++i) {
        const korv_analysis::SyncSummary& sync = summary.synchronizations[i];
        check(sync.tiles >= 1 && sync.first_arrival <= sync.mean_arrival && sync.mean_arrival <= sync.last_arrival &&
              sync.last_arrival <= sync.release && sync.lateness_cycles == sync.last_arrival - sync.mean_arrival);
        if (i > 0) {
            const korv_analysis::SyncSummary& previous = summary.synchronizations[i - 1];
            check(previous.phase < sync.phase || (previous.phase == sync.phase && previous.ordinal < sync.ordinal));
        }
        lateness += sync.lateness_cycles;
    }
    check(summary.imbalance_cycles == lateness);
    std::uint64_t shares = 0;
    std::size_t last_arrivals = 0;
    for (const korv_analysis::TileSummary& tile : summary.tiles) {
        shares += tile.lateness_cycles;
        last_arrivals += tile.last_arrivals;
    }
    check(shares == lateness && last_arrivals == summary.synchronizations.size());

    // The lateness charged to causes and to cause kernels adds up to the
    // imbalance cost, and so do their synchronizations to the count.
    for (const auto* list : {&summary.causes, &summary.kernels}) {
        std::uint64_t charged = 0;
        std::size_t synchronizations = 0;
        for (const korv_analysis::CauseSummary& cause : *list) {
            check(cause.tiles >= 1 && cause.tiles <= cause.synchronizations);
            charged += cause.lateness_cycles;
            synchronizations += cause.synchronizations;
        }
        check(charged == lateness && synchronizations == summary.synchronizations.size());
    }
    for (std::size_t i = 1; i < summary.findings.size(); ++i) {
        check(summary.findings[i - 1].cycles >= summary.findings[i].cycles);
    }
}

void check_text(FuzzedDataProvider& input, const ProfileSummary& summary) {
    std::ostringstream out;
    check(korv_view::write_profile_summary(summary, out, input.ConsumeIntegralInRange<std::size_t>(0, 12)).has_value());
    check(korv_fuzz::is_terminal_text(out.str(), 100));
}

// The JSON document: it parses, with every record and exact figures, and
// each text as it was where it was valid UTF-8.
void check_json(FuzzedDataProvider& input, const ProfileSummary& summary) {
    std::ostringstream out;
    const std::map<std::string, std::string> labels{{korv_fuzz::hostile_text(input), korv_fuzz::hostile_text(input)}};
    check(korv_view::write_profile_summary_json(summary, out, labels).has_value());
    const nlohmann::json document = nlohmann::json::parse(out.str());
    check(document.at("run_cycles").get<std::uint64_t>() == summary.run_cycles &&
          document.at("imbalance_cycles").get<std::uint64_t>() == summary.imbalance_cycles &&
          document.at("board").at("synchronization").get<std::uint64_t>() == summary.board.synchronization &&
          document.at("labels").size() == 1 && document.at("tiles").size() == summary.tiles.size() &&
          document.at("phases").size() == summary.phases.size() &&
          document.at("synchronizations").size() == summary.synchronizations.size() &&
          document.at("operations").size() == summary.operations.size() &&
          document.at("causes").size() == summary.causes.size() &&
          document.at("kernels").size() == summary.kernels.size() &&
          document.at("findings").size() == summary.findings.size());
    for (std::size_t i = 0; i < summary.operations.size(); ++i) {
        const korv_analysis::OperationSummary& operation = summary.operations[i];
        const nlohmann::json& written = document.at("operations")[i];
        check(written.at("cycles").get<std::uint64_t>() == operation.cycles &&
              written.at("kind").get<std::string>() == korv_package::to_string(operation.kind));
        check(!korv_fuzz::is_valid_utf8(operation.name) || written.at("name").get<std::string>() == operation.name);
    }
}

// The summary's outputs, one per input: each writer's own checks.
constexpr void (*outputs[])(FuzzedDataProvider&, const ProfileSummary&) = {check_text, check_json};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const auto output = outputs[input.ConsumeIntegralInRange<std::size_t>(0, std::size(outputs) - 1)];
    const korv_package::ProfileReport report = korv_fuzz::report_from(input);
    const auto summary = korv_analysis::summarize_profile(report);
    if (const auto error = korv_fuzz::report_error(report)) {
        check(!summary && summary.error().message() == *error);
        const auto matrix = korv_analysis::phase_tile_cycles(report);
        check(!matrix && matrix.error() == summary.error());
        return 0;
    }
    check(summary.has_value());
    check_figures(report, *summary);
    output(input, *summary);
    return 0;
}
