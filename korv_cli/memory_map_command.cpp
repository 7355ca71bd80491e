// korv memory-map FILE -o OUT.svg: a picture of a saved run's memory.

#include "command.hpp"
#include "command_support.hpp"
#include "number_list.hpp"
#include "tile_numbers.hpp"

#include <korv_view/memory_map.hpp>

#include <algorithm>
#include <limits>
#include <map>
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

// The list names physical tiles, as every table of tiles does; the map
// takes logical ones. Each named tile the profile holds, in the order named,
// as the logical tile the profile gives it (its first entry when it lists
// the physical tile twice); the first it does not hold is an error naming it.
korv_runtime::Result<std::vector<std::uint16_t>> chosen_tiles(
    const std::vector<NumberRange>& ranges, const korv_package::memory_profile::MemoryProfile& memory) {
    std::map<std::uint64_t, std::uint16_t> logical_of;
    for (const auto& tile : memory.tiles) {
        logical_of.emplace(tile.physical_tile, tile.logical_tile);
    }
    std::vector<std::uint64_t> available;
    available.reserve(logical_of.size());
    for (const auto& [physical, logical] : logical_of) {
        available.push_back(physical);
    }
    std::vector<std::uint16_t> tiles;
    for (const std::uint64_t physical : select_numbers(ranges, available)) {
        const auto found = logical_of.find(physical);
        if (found == logical_of.end()) {
            return std::unexpected(korv_runtime::Error(absent_tile_message(physical, available)));
        }
        tiles.push_back(found->second);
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
    const auto detail = options.detail ? chosen_tiles(*options.detail, memory)
                                       : korv_runtime::Result<std::vector<std::uint16_t>>{};
    if (!detail) {
        return fail(detail.error());
    }
    const korv_view::MemoryMapOptions map_options{.detail_tiles = *detail};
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
            return parse_number_list(text, std::numeric_limits<std::uint16_t>::max(), "physical tile number");
        },
        "physical tiles drawn in detail (default: the 4 fullest)");
    return {.app = app,
            .usage = "korv memory-map FILE -o OUT.svg [--detail LIST]",
            .run = [options, &global] { return run_memory_map(*options, global); }};
}

}  // namespace korv_cli
