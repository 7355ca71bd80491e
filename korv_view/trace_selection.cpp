#include "trace_selection.hpp"

#include <algorithm>
#include <span>
#include <string>

namespace korv_view::detail {

namespace {

// Indices into `report.tiles` of the tiles to export, in report order.
korv_runtime::Result<std::vector<std::size_t>> exported_tiles(const korv_package::ProfileReport& report,
                                                              std::span<const std::uint32_t> wanted) {
    std::vector<std::size_t> exported;
    if (wanted.empty()) {
        exported.reserve(report.tiles.size());
        for (std::size_t i = 0; i < report.tiles.size(); ++i) {
            exported.push_back(i);
        }
        return exported;
    }
    // Physical tile -> report index, sorted for lookup (the tiles are unique).
    std::vector<std::pair<std::uint32_t, std::size_t>> index(report.tiles.size());
    for (std::size_t i = 0; i < report.tiles.size(); ++i) {
        index[i] = {report.tiles[i].physical_tile, i};
    }
    std::ranges::sort(index);
    std::vector<bool> chosen(report.tiles.size(), false);
    for (const std::uint32_t tile : wanted) {
        const auto found = std::ranges::lower_bound(index, tile, {}, &std::pair<std::uint32_t, std::size_t>::first);
        if (found == index.end() || found->first != tile) {
            return std::unexpected(
                korv_runtime::Error("physical tile " + std::to_string(tile) + " is not in the profile report"));
        }
        chosen[found->second] = true;
    }
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        if (chosen[i]) {
            exported.push_back(i);
        }
    }
    return exported;
}

}  // namespace

korv_runtime::Result<TraceSelection> TraceSelection::make(const korv_package::ProfileReport& report,
                                                          const TraceExportOptions& options) {
    if (korv_runtime::Result<void> checked = check_report(report); !checked) {
        return std::unexpected(checked.error());
    }
    korv_runtime::Result<std::vector<std::size_t>> tiles = exported_tiles(report, options.tiles);
    if (!tiles) {
        return std::unexpected(tiles.error());
    }
    if (options.phases && options.phases->first > options.phases->second) {
        return std::unexpected(korv_runtime::Error("phase range " + std::to_string(options.phases->first) + "-" +
                                                   std::to_string(options.phases->second) +
                                                   " is empty: its first phase lies past its last"));
    }
    TraceSelection selection;
    selection.report_ = &report;
    selection.origins_ = tile_origins(report, *tiles);
    selection.tiles_ = std::move(*tiles);
    selection.phases_ = options.phases;
    return selection;
}

}  // namespace korv_view::detail
