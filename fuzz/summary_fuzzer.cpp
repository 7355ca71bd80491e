// Summarizes a report derived from the input. Every input gives the
// documented error of the report, or a summary and a phase-by-tile matrix
// whose figures add up (each tile's kinds and gaps to its span, the tiles to
// the board, the operations to the board's cycles and samples, each phase's
// fullest cell in busy cycles to its longest, the synchronizations' lateness
// to the imbalance cost, no tile busier in a phase than the run is long), and
// then one of the summary's outputs, picked by the input, written and read
// back.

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
// Every kind but Synchronization: a wait for the other tiles is not work.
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
    std::uint64_t phase_waits = 0;
    for (const korv_analysis::PhaseSummary& phase : summary.phases) {
        check(phase.tiles >= 1 && phase.longest_cycles >= phase.mean_cycles);
        check(phase.longest_cycles <= summary.run_cycles);
        phase_waits += phase.wait_cycles;
    }
    check(phase_waits == board.synchronization);

    // Each synchronization's arrivals lie between its first and its last, it
    // releases no sooner than the last, and the lateness adds up to the
    // imbalance cost and, tile by tile, to the tiles the board waited for.
    std::uint64_t lateness = 0;
    std::uint64_t sync_waits = 0;
    std::map<std::uint32_t, std::pair<std::size_t, std::uint64_t>> last_tiles;
    for (const korv_analysis::SyncSummary& sync : summary.synchronizations) {
        check(sync.tiles >= 1 && sync.first_arrival <= sync.mean_arrival && sync.mean_arrival <= sync.last_arrival &&
              sync.last_arrival <= sync.release && sync.release <= summary.run_cycles &&
              sync.lateness_cycles == sync.last_arrival - sync.mean_arrival);
        lateness += sync.lateness_cycles;
        sync_waits += sync.wait_cycles;
        auto& [count, cycles] = last_tiles[sync.last_tile];
        ++count;
        cycles += sync.lateness_cycles;
    }
    check(lateness == summary.imbalance_cycles && sync_waits == board.synchronization);
    for (const korv_analysis::TileSummary& tile : summary.tiles) {
        const auto found = last_tiles.find(tile.physical_tile);
        const std::pair<std::size_t, std::uint64_t> expected =
            found == last_tiles.end() ? std::pair<std::size_t, std::uint64_t>{0, 0} : found->second;
        check(tile.last_arrivals == expected.first && tile.lateness_cycles == expected.second);
    }

    // The matrix adds up to the summary: each tile's cells to its cycles,
    // each phase's fullest cell in busy cycles to its longest.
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

// The JSON document parses, with every record, exact figures, and each text
// as it was where it was valid UTF-8.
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
          document.at("operations").size() == summary.operations.size());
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
