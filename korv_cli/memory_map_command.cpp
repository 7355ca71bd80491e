// korv memory-map FILE -o OUT.svg: a picture of a saved run's memory.

#include "command.hpp"
#include "command_support.hpp"
#include "number_list.hpp"

#include <korv_view/memory_map.hpp>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace korv_cli {
namespace {

struct MemoryMapCommandOptions {
    std::string file;
    std::string output;
    std::optional<std::vector<NumberRange>> detail;
};

// The logical tiles the list names that the profile holds, and the first it
// does not hold as the last entry (which the writer then reports).
std::vector<std::uint16_t> chosen_tiles(const std::vector<NumberRange>& ranges,
                                        const korv_package::memory_profile::MemoryProfile& memory) {
    std::vector<std::uint64_t> available;
    available.reserve(memory.tiles.size());
    for (const auto& tile : memory.tiles) {
        available.push_back(tile.logical_tile);
    }
    std::ranges::sort(available);
    const auto [first, last] = std::ranges::unique(available);
    available.erase(first, last);
    std::vector<std::uint16_t> tiles;
    for (const std::uint64_t tile : select_numbers(ranges, available)) {
        tiles.push_back(static_cast<std::uint16_t>(tile));  // every number was checked to fit on parsing
    }
    return tiles;
}

ExitStatus run_memory_map(const MemoryMapCommandOptions& options, const GlobalOptions& global) {
    const auto profile = load_memory(options.file, global);
    if (!profile) {
        return fail(profile.error());
    }
    const std::optional<korv_package::memory_profile::MemoryProfile>& saved_memory = profile->memory;
    if (!saved_memory) {
        return fail(korv_runtime::Error(options.file + " holds no memory profile"));
    }
    const korv_package::memory_profile::MemoryProfile& memory = *saved_memory;
    const korv_view::MemoryMapOptions map_options{
        .detail_tiles = options.detail ? chosen_tiles(*options.detail, memory) : std::vector<std::uint16_t>{}};
    const auto written = write_output(options.output, global, true, [&](std::ostream& out) {
        return korv_view::write_memory_map_svg(memory, out, map_options);
    });
    return written ? ExitStatus::Success : fail(written.error());
}

}  // namespace

Command add_memory_map_command(CLI::App& korv, const GlobalOptions& global) {
    auto options = std::make_shared<MemoryMapCommandOptions>();
    CLI::App* app = korv.add_subcommand("memory-map", "A picture (SVG) of a saved run's memory, tile by tile");
    app->footer(reads_what_it_needs);
    app->add_option("FILE", options->file, "a saved profile (*.korvprof)")->required()->type_name("");
    app->add_option("-o,--output", options->output, "the SVG file to write; - for standard output")
        ->required()
        ->type_name("OUT.svg");
    add_list_option(
        *app, "--detail", options->detail,
        [](const std::string& text) {
            return parse_number_list(text, std::numeric_limits<std::uint16_t>::max(), "logical tile number");
        },
        "logical tiles drawn in detail (default: the 4 fullest)");
    return {.app = app,
            .usage = "korv memory-map FILE -o OUT.svg [--detail LIST]",
            .run = [options, &global] { return run_memory_map(*options, global); }};
}

}  // namespace korv_cli
