// The saved profile: everything the run showed, kept in one file that SQL
// reads (board.korvprof beside the trace).

#include "board_stages.hpp"

#include <korv_store/saved_profile.hpp>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace korv_example {

void run_store_stage(const BoardOptions& options, const korv_package::ProfileReport& report,
                     const korv_package::memory_profile::MemoryProfile& memory, std::ostream& log) {
    // A trace path without a directory has an empty parent, so the profile then lands in the
    // current directory.
    const std::filesystem::path path = options.trace_path.parent_path() / "board.korvprof";
    korv_store::SavedProfile profile{.report = report, .memory = memory, .labels = {}};
    // The trace is labelled by file name alone, so the label does not depend on the directory it
    // was written to.
    profile.labels = {{"program", "korv_board_example"},
                      {"trace", options.trace_path.filename().string()},
                      {"tiles", std::to_string(options.tiles)},
                      {"phases", std::to_string(options.phases)}};
    log << "saved profile:\n";
    timed(log, "save", [&] {
        // A failed save throws out of the timed call, so the size below is read only after a
        // successful save; file_size itself throws when it cannot read the file.
        if (const auto saved = korv_store::save_profile(path, profile); !saved) {
            throw std::runtime_error(saved.error().message());
        }
    });
    log << "  wrote " << path.string() << " (" << std::filesystem::file_size(path) << " bytes)\n";
}

}  // namespace korv_example
