// The saved profile: everything the run showed, kept in one file that SQL
// reads, named after the trace (board.json: board.korvprof beside it).

#include "board_stages.hpp"

#include <korv_store/saved_profile.hpp>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace korv_example {

void run_store_stage(const BoardOptions& options, const korv_package::ProfileReport& report,
                     const korv_package::memory_profile::MemoryProfile& memory, std::ostream& log) {
    const std::filesystem::path path = options.trace_path.parent_path() / (options.trace_path.stem().string() + ".korvprof");
    korv_store::SavedProfile profile{.report = report, .memory = memory, .labels = {}};
    profile.labels = {{"program", "korv_board_example"},
                      {"trace", options.trace_path.filename().string()},
                      {"tiles", std::to_string(options.tiles)},
                      {"phases", std::to_string(options.phases)}};
    // The change a second run makes, so that a comparison says what it compares.
    if (!options.change.faster_operation.empty()) {
        profile.labels.emplace("faster",
                               options.change.faster_operation + "=" + std::to_string(options.change.faster_percent));
    }
    if (options.change.slower_tile) {
        profile.labels.emplace("slower-tile", std::to_string(*options.change.slower_tile) + "=" +
                                                  std::to_string(options.change.slower_percent));
    }
    log << "saved profile:\n";
    timed(log, "save", [&] {
        if (const auto saved = korv_store::save_profile(path, profile); !saved) {
            throw std::runtime_error(saved.error().message());
        }
    });
    log << "  wrote " << path.string() << " (" << std::filesystem::file_size(path) << " bytes)\n";
}

}  // namespace korv_example
