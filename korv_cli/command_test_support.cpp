/*
 * Gives the command tests what they need around a run of the real korv program: a temporary
 * directory that cleans up after itself, a way to start the program, readers for what it left
 * behind, and a synthetic profile. The profile is computed from loop counters alone, so the same
 * arguments give the same data each time and tests can rely on it.
 */
#include "command_test_support.hpp"

#include <korv_package/memory_profile.hpp>
#include <korv_package/profile_report.hpp>
#include <korv_package/profile_step.hpp>

#include <stdlib.h>  // NOLINT(modernize-deprecated-headers): mkdtemp is POSIX, declared here

#include <algorithm>
#include <fstream>
#include <ios>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#ifndef KORV_EXECUTABLE
#error "KORV_EXECUTABLE must name the korv program under test"
#endif

namespace korv_cli::testing {

ScratchDirectory::ScratchDirectory(std::string_view prefix) {
    std::string name = (std::filesystem::temp_directory_path() / (std::string(prefix) + "_XXXXXX")).string();
    // mkdtemp writes the unique name over the X characters in place, so it needs the string's own
    // writable buffer. If it fails, the constructor throws and no destructor runs, so nothing is
    // removed.
    if (::mkdtemp(name.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch directory from " + name);
    }
    path_ = name;
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    // The overload taking an error code keeps a failed removal from throwing out of the
    // destructor.
    std::filesystem::remove_all(path_, ignored);
}

// Binary mode keeps the bytes exact. A file that cannot be opened gives an empty string, not an
// error.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return std::move(bytes).str();
}

std::vector<std::string> file_names(const std::filesystem::path& directory) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        found.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order, so the names are sorted to make comparisons
    // stable.
    std::ranges::sort(found);
    return found;
}

ProcessResult run_korv(const std::vector<std::string>& arguments, const ProcessOptions& options) {
    std::vector<std::string> command{KORV_EXECUTABLE};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_process(command, options);
}

korv_store::SavedProfile many_samples_board(std::uint16_t tiles, std::uint32_t samples) {
    namespace memory = korv_package::memory_profile;
    korv_store::SavedProfile profile;
    auto& report = profile.report.emplace(korv_package::ProfileReport{.clock_hz = 1'330'000'000, .tiles = {}});
    auto& regions =
        profile.memory.emplace(memory::MemoryProfile{.memory_base = 0x4C000, .memory_size = 0x10000, .tiles = {}});
    for (std::uint16_t physical = 0; physical < tiles; ++physical) {
        // This reference is good only until the next emplace_back on the same vector, so it is not
        // used beyond its own iteration.
        auto& tile = report.tiles.emplace_back(korv_package::TileProfile{.physical_tile = physical, .samples = {}});
        std::uint32_t counter = 0;
        for (std::uint32_t i = 0; i < samples; ++i) {
            const std::uint32_t start = counter;
            // Steps last 100 to 399 cycles and follow each other without gaps: on tile 0 the first
            // runs from 0 to 100 and the second from 100 to 231. Adding the tile number makes
            // tiles differ.
            counter += 100 + (i * 31 + physical) % 300;
            // Four steps make a phase, one of each kind value from 0 to 3; 500 samples give 125
            // phases.
            tile.samples.push_back({.step = {.local_index = i, .phase = i / 4, .epoch = 0,
                                             .operation = "operation " + std::to_string(i % 50),
                                             .kind = static_cast<korv_package::ProfileStepKind>(i % 4),
                                             .kernel = "kernel " + std::to_string(i % 7),
                                             .metadata = {{.name = "layer", .value = std::to_string(i / 8)}}},
                                    .start_cycle = start,
                                    .end_cycle = counter});
        }
        auto& tile_memory = regions.tiles.emplace_back(
            memory::TileMemory{.logical_tile = physical, .physical_tile = physical, .regions = {}});
        for (std::uint32_t r = 0; r < 20; ++r) {
            // Regions of 0x80 bytes start 0x100 apart, so they never overlap; the last ends at
            // 0x4D380, well inside the window.
            tile_memory.regions.push_back({.address = 0x4C000 + r * 0x100, .size = 0x80, .category = "weights",
                                           .name = "tensor " + std::to_string(r), .tensor = r, .live_from = r,
                                           .live_until = r + 1});
        }
    }
    return profile;
}

}  // namespace korv_cli::testing
