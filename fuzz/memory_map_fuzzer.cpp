// Works out the memory use of a memory profile derived from the input and
// draws its map. The figures of every tile agree with a literal recount, and
// the map is exactly the documented error with nothing written, or one SVG
// document that a real XML parser reads back.

#include "fuzz_checks.hpp"
#include "report_input.hpp"

#include <korv_view/memory_map.hpp>

#include <pugixml.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using korv_fuzz::check;
using korv_package::memory_profile::MemoryProfile;
using korv_package::memory_profile::MemoryRegion;
using korv_package::memory_profile::TileMemory;

// The figures of one tile, counted the slow way: elementary intervals between
// all region boundaries for the cover, every region start for the peak.
korv_analysis::TileMemoryUse recount(const MemoryProfile& profile, const TileMemory& tile) {
    // Bounds are held in 64 bits, so a range ending past 2^32 keeps its end above its start.
    const std::uint64_t base = profile.memory_base;
    const std::uint64_t top = base + profile.memory_size;
    korv_analysis::TileMemoryUse use{.logical_tile = tile.logical_tile, .physical_tile = tile.physical_tile,
                                 .regions = tile.regions.size(), .covered_bytes = 0, .peak_live_bytes = 0,
                                 .outside_bytes = 0};
    // Both ends of the memory are always points, so there is at least one interval even for a tile
    // without regions.
    std::vector<std::uint64_t> points{base, top};
    for (const MemoryRegion& r : tile.regions) {
        const std::uint64_t start = r.address;
        const std::uint64_t end = start + r.size;
        // The comparison guards the unsigned subtraction, which would wrap for a region wholly
        // outside. With memory 0 to 100, a region at 90 of size 30 has 10 bytes inside and 20
        // outside.
        const std::uint64_t inside =
            std::min(end, top) > std::max(start, base) ? std::min(end, top) - std::max(start, base) : 0;
        use.outside_bytes += r.size - inside;
        // Clamping turns a region wholly outside into two equal points, whose empty interval adds
        // nothing to the cover.
        points.push_back(std::clamp(start, base, top));
        points.push_back(std::clamp(end, base, top));
    }
    std::ranges::sort(points);
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        // No region starts or ends strictly between two neighbouring points, so an interval is
        // covered entirely or not at all. Overlapping regions count once here, whereas
        // outside_bytes adds up every region's share.
        const bool covered = std::ranges::any_of(tile.regions, [&](const MemoryRegion& r) {
            return r.address <= points[i] && points[i + 1] <= std::uint64_t{r.address} + r.size;
        });
        if (covered) {
            use.covered_bytes += points[i + 1] - points[i];
        }
    }
    // The live total can rise only where some region begins, so trying those moments is enough to
    // find the peak.
    for (const MemoryRegion& at : tile.regions) {
        std::uint64_t live = 0;
        for (const MemoryRegion& r : tile.regions) {
            // The lifetime excludes live_until: regions live 0 to 2 and 2 to 3 never add up, but 0
            // to 2 and 1 to 3 do at 1. An empty lifetime counts nowhere.
            if (r.live_from <= at.live_from && at.live_from < r.live_until) {
                live += r.size;
            }
        }
        use.peak_live_bytes = std::max(use.peak_live_bytes, live);
    }
    return use;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const MemoryProfile profile = korv_fuzz::memory_from(input);
    const std::vector<korv_analysis::TileMemoryUse> uses = korv_analysis::memory_use(profile);
    check(uses.size() == profile.tiles.size());
    for (std::size_t t = 0; t < uses.size(); ++t) {
        // Results are matched by index, so memory_use must keep the profile's tile order.
        check(uses[t] == recount(profile, profile.tiles[t]));
    }

    korv_view::MemoryMapOptions options;
    for (auto n = input.ConsumeIntegralInRange<int>(0, 3); n > 0; --n) {
        // The list may name a tile twice or one the profile lacks, which reaches the error below.
        options.detail_tiles.push_back(input.ConsumeIntegralInRange<std::uint16_t>(0, 6));
    }
    std::optional<std::string> error;
    for (const std::uint16_t wanted : options.detail_tiles) {
        const bool present =
            std::ranges::any_of(profile.tiles, [&](const TileMemory& t) { return t.logical_tile == wanted; });
        // Only the first absent tile in request order is kept: if 5 and then 2 are both absent,
        // the message must name 5.
        if (!error && !present) {
            error = "logical tile " + std::to_string(wanted) + " is not in the memory profile";
        }
    }
    std::ostringstream out;
    const auto written = korv_view::write_memory_map_svg(profile, out, options);
    if (error) {
        // The empty stream shows that the writer finds the error before it emits anything.
        check(!written && written.error().message() == *error && out.str().empty());
        return 0;
    }
    check(written.has_value());
    const std::string svg = out.str();
    check(korv_fuzz::is_valid_utf8(svg));
    pugi::xml_document document;
    check(document.load_buffer(svg.data(), svg.size()).status == pugi::status_ok);
    // Without a root element, pugixml gives an empty name, so the comparison fails cleanly.
    check(std::string_view(document.document_element().name()) == "svg");
    return 0;
}
