// The timeline's road: the board's profile steps, their layout in the host
// result, a simulated run that fills in the counters, the decode, and the
// trace for timeline viewers.

#include "board_run.hpp"
#include "board_stages.hpp"
#include "synthetic_board.hpp"

#include <korv_exchange/topology.hpp>
#include <korv_runtime/profile_layout.hpp>
#include <korv_runtime/profile_steps.hpp>
#include <korv_view/trace_export.hpp>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace korv_example {

namespace {

// Where the profile area starts in the host result: the program's other outputs come first.
constexpr std::size_t profile_area_offset = 4096;

struct PlacedLayout {
    korv_runtime::ProfileLayout layout;
    // Counts from the start of the host result, so it includes the bytes before the profile area.
    std::size_t result_bytes;
};

// Every tile's steps (moved in) with its physical tile and its counters'
// place: one shared counter per step boundary, tile after tile.
PlacedLayout place_counters(std::vector<std::vector<korv_package::ProfileStep>> steps) {
    const korv_exchange::Topology topology = korv_exchange::Topology::vela();
    PlacedLayout placed{.layout = {.output_offset = profile_area_offset, .tiles = {}}, .result_bytes = 0};
    placed.layout.tiles.reserve(steps.size());
    std::size_t offset = 0;
    for (std::size_t logical = 0; logical < steps.size(); ++logical) {
        // n steps have n + 1 boundaries, since one step's end is the next one's start. The count
        // must be taken before the steps are moved away below.
        const std::size_t counters = steps[logical].size() + 1;
        // at() throws when there are more programs than the topology has tiles.
        placed.layout.tiles.push_back({.physical_tile = topology.logical_to_physical.at(logical),
                                       .file_offset = offset,
                                       .steps = std::move(steps[logical]),
                                       .boundary_samples = true});
        // Offsets are relative to the profile area, with four bytes per counter: after a first
        // tile of 3 steps, the second starts at 16. The area's own offset is added once, for the
        // total size.
        offset += counters * 4;
    }
    placed.result_bytes = profile_area_offset + offset;
    return placed;
}

std::size_t sample_count(const korv_package::ProfileReport& report) {
    std::size_t samples = 0;
    for (const korv_package::TileProfile& tile : report.tiles) {
        samples += tile.samples.size();
    }
    return samples;
}

}  // namespace

korv_package::ProfileReport run_timeline_stages(const BoardOptions& options, std::ostream& log) {
    log << "timeline: " << options.tiles << " tiles, " << options.phases << " phases\n";
    const SyntheticBoard board =
        timed(log, "compiled program", [&] { return make_synthetic_board(options.tiles, options.phases, options.change); });

    auto profiles = timed(log, "profile steps", [&] {
        return korv_runtime::board_profile_steps(board.schedule, board.programs, korv_runtime::ProfileGranularity::Phase);
    });
    // Takes the step list out of each profile and leaves the pair's other half behind. The
    // profiles' order is kept, because place_counters treats the position as the logical tile
    // number.
    PlacedLayout placed = timed(log, "profile layout", [&] {
        std::vector<std::vector<korv_package::ProfileStep>> steps;
        steps.reserve(profiles.size());
        for (auto& profile : profiles) {
            steps.push_back(std::move(profile.first));
        }
        return place_counters(std::move(steps));
    });

    const BoardClock clock;
    // The run and the decode below must share this layout and this clock: the layout says where
    // each tile's counters lie, and the clock rate goes into the decode.
    const BoardRun run = timed(log, "board run", [&] { return run_board(placed.layout, placed.result_bytes, clock); });

    korv_runtime::Result<korv_package::ProfileReport> report =
        timed(log, "decode", [&] { return placed.layout.decode(run.host_result, clock.clock_hz); });
    // A failed decode stops here, before the trace file is opened, so an earlier trace is not
    // truncated.
    if (!report) {
        throw std::runtime_error("decode failed: " + report.error().message());
    }
    placed.layout.tiles.clear();  // the report holds its own copy of the steps

    std::ofstream trace(options.trace_path, std::ios::binary | std::ios::trunc);
    if (!trace) {
        throw std::runtime_error("cannot open " + options.trace_path.string());
    }
    const korv_runtime::Result<void> written =
        timed(log, "trace", [&] { return korv_view::write_trace_event_json(*report, trace); });
    // Closing flushes the last buffered bytes, and a failure there shows only in the stream's
    // state. It therefore comes before the test, and also before file_size reads the finished
    // file.
    trace.close();
    if (!written || !trace) {
        throw std::runtime_error("cannot write " + options.trace_path.string() + ": " +
                                 (written ? std::string("close failed") : written.error().message()));
    }

    const double run_ms = static_cast<double>(run.cycles) * 1e3 / static_cast<double>(clock.clock_hz);
    // The wrap count is how often the sum of start value and cycles passes 2^32: a start of
    // 4294967000 and 1000 cycles give 4294968000, which is one wrap.
    log << "  run: " << run.cycles << " cycles (" << run_ms << " ms at " << clock.clock_hz << " Hz), counters from "
        << clock.first_counter << ", wrapped " << ((clock.first_counter + run.cycles) >> 32U) << " times\n"
        << "  wrote " << options.trace_path.string() << ": " << report->tiles.size() << " tiles, "
        << sample_count(*report) << " samples, " << std::filesystem::file_size(options.trace_path) << " bytes\n";
    // The report lives inside the Result, so a plain return would copy it. The move comes last
    // because the log lines above still read it.
    return std::move(*report);
}

}  // namespace korv_example
