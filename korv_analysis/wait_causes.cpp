/*
 * Charges the lateness of each synchronization to an operation, a kernel and the tile that arrived
 * last, then turns the sums into ranked lists and findings. One pass over the synchronizations
 * fills four groupings; two become the summary's lists and the other two supply the operations of
 * each finding. The synchronizations and the tile summaries must be filled in beforehand, while
 * causes, kernels and findings are overwritten.
 */
#include <korv_analysis/wait_causes.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korv_analysis {
namespace {

// Synchronizations charged to one name, and their last tiles.
struct Charge {
    std::size_t synchronizations = 0;
    std::uint64_t lateness_cycles = 0;
    // One entry for each synchronization, repeats included, until ranked() counts the distinct
    // ones.
    std::vector<std::uint32_t> tiles;
};

using Charges = std::map<std::string_view, Charge, std::less<>>;

// The map keeps the view and not a copy of the name, so the synchronizations must stay in place
// until the last lookup.
void charge(Charges& charges, std::string_view name, const SyncSummary& sync) {
    Charge& to = charges[name];
    ++to.synchronizations;
    to.lateness_cycles += sync.lateness_cycles;
    to.tiles.push_back(sync.last_tile);
}

// By lateness, then byte order (std::string compares bytes as unsigned char).
std::vector<CauseSummary> ranked(Charges& charges) {
    std::vector<CauseSummary> list;
    list.reserve(charges.size());
    for (auto& [name, charged] : charges) {
        // unique() drops only equal neighbours, hence the sort: tiles 6, 4, 6 become 4, 6, 6 and
        // count as 2.
        std::ranges::sort(charged.tiles);
        const auto distinct = static_cast<std::size_t>(std::ranges::distance(
            charged.tiles.begin(), std::ranges::unique(charged.tiles).begin()));
        list.push_back(CauseSummary{.name = std::string(name),
                                    .synchronizations = charged.synchronizations,
                                    .lateness_cycles = charged.lateness_cycles,
                                    .tiles = distinct});
    }
    std::ranges::stable_sort(list, [](const CauseSummary& a, const CauseSummary& b) {
        return a.lateness_cycles > b.lateness_cycles;
    });  // a map's order is byte order already
    return list;
}

// Expects a ranked list, so that what is cut off is the least late.
std::vector<CauseSummary> first_few(std::vector<CauseSummary> list) {
    if (list.size() > finding_operations) {
        list.resize(finding_operations);
    }
    return list;
}

// Equal cycles put kernels before tiles, and then the kernel name or the tile number decides.
bool finding_before(const Finding& a, const Finding& b) {
    if (a.cycles != b.cycles) {
        return a.cycles > b.cycles;
    }
    if (a.kind != b.kind) {
        return a.kind == FindingKind::Imbalance;
    }
    return a.kind == FindingKind::Imbalance ? a.kernel < b.kernel : a.physical_tile < b.physical_tile;
}

}  // namespace

void charge_waits(ProfileSummary& summary) {
    Charges causes;
    Charges kernels;
    std::map<std::string_view, Charges, std::less<>> kernel_causes;
    std::map<std::uint32_t, Charges> tile_causes;
    for (const SyncSummary& sync : summary.synchronizations) {
        charge(causes, sync.cause, sync);
        charge(kernels, sync.cause_kernel, sync);
        charge(kernel_causes[sync.cause_kernel], sync.cause, sync);
        charge(tile_causes[sync.last_tile], sync.cause, sync);
    }
    summary.causes = ranked(causes);
    summary.kernels = ranked(kernels);

    // The same cycles can count in a kernel's finding and in a tile's, so the findings do not add
    // up to a total.
    summary.findings.clear();
    for (const CauseSummary& kernel : summary.kernels) {
        // Waits charged to no kernel stay in summary.kernels but make no finding.
        if (kernel.name.empty() || kernel.lateness_cycles == 0) {
            continue;
        }
        summary.findings.push_back(Finding{.kind = FindingKind::Imbalance,
                                           .kernel = kernel.name,
                                           .physical_tile = 0,
                                           .cycles = kernel.lateness_cycles,
                                           .synchronizations = kernel.synchronizations,
                                           .operations = first_few(ranked(kernel_causes[kernel.name]))});
    }
    for (const TileSummary& tile : summary.tiles) {
        if (tile.last_arrivals < 2) {
            continue;
        }
        // Cycles and count come from the tile summary, the operations from the synchronizations
        // charged above; a tile that none of them names gets an empty list.
        summary.findings.push_back(Finding{.kind = FindingKind::Straggler,
                                           .kernel = {},
                                           .physical_tile = tile.physical_tile,
                                           .cycles = tile.lateness_cycles,
                                           .synchronizations = tile.last_arrivals,
                                           .operations = first_few(ranked(tile_causes[tile.physical_tile]))});
    }
    std::ranges::sort(summary.findings, finding_before);
}

}  // namespace korv_analysis
