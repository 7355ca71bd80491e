#pragma once

// What a memory profile says about fit: every tile's figures, the board's
// live bytes over the moments, what is live at a tile's peak, and the bytes
// by category and by name. Worked out by one accumulation that takes the
// profile tile by tile (MemorySummaryTally), fed by a profile in memory
// (summarize_memory) and by a saved profile's rows alike.
//
// Moments are the compiler's numbering of lifetimes. A region is live at
// moment m when live_from <= m < live_until; a live_until of the largest
// std::size_t means "to the end", and a region with live_from >= live_until
// is never live. Sizes of regions live together add up, aliasing or not.
// The rules:
//   - a tile's peak and peak moment are memory_use's (and TileMeasurer's):
//     the most bytes live at one moment and the earliest moment they are,
//     0 when no region of nonzero size is ever live;
//   - the board's first moment is the least live_from of every region of
//     nonzero size that is ever live, over all tiles (0 when there is none);
//     a tile's always-live bytes are the sizes of its regions live to the
//     end whose live_from is at most that moment;
//   - the fullest tile has the highest peak, the lowest logical tile on a tie;
//   - the liveness points are every distinct moment at which a region of
//     nonzero size that is ever live begins or ends (a live_until that is not
//     "to the end"), ascending, each with the board's live bytes there and
//     the tile with the most (the lowest logical tile on a tie);
//   - a category's or a name's regions, bytes and tiles count every region
//     of it, of any size, live or not; its peak bytes are the sizes of its
//     regions live at their own tile's peak moment, summed over tiles;
//   - categories and names are ordered by peak bytes descending, then bytes
//     descending, then the text's bytes ascending; the regions live at a
//     peak by size descending, then address, then region.

#include <korv_analysis/memory_use.hpp>
#include <korv_package/memory_profile.hpp>
#include <korv_runtime/error.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korv_analysis {

// The live_until of a region live to the end of the program.
inline constexpr std::size_t live_to_the_end = std::numeric_limits<std::size_t>::max();

struct TileMemorySummary {
    std::uint16_t logical_tile;
    std::uint16_t physical_tile;
    std::size_t regions;               // number of regions on the tile
    std::uint64_t covered_bytes;       // bytes of the window that at least one region covers
    std::uint64_t peak_live_bytes;     // the most bytes live at one moment
    std::size_t peak_moment;           // the earliest moment they are live; 0 when none ever is
    std::uint64_t outside_bytes;       // sum over regions of their bytes outside the window
    std::uint64_t always_live_bytes;   // live from the board's first moment to the end
    friend bool operator==(const TileMemorySummary&, const TileMemorySummary&) = default;
};

// The board at one liveness point.
struct LivenessPoint {
    std::size_t moment;
    std::uint64_t live_bytes;             // summed over tiles
    std::uint16_t fullest_logical_tile;   // the tile with the most live bytes (lowest on a tie)
    std::uint64_t fullest_bytes;          // its live bytes
    friend bool operator==(const LivenessPoint&, const LivenessPoint&) = default;
};

// A region live at its tile's peak moment, as the profile holds it.
struct PeakRegion {
    std::size_t region;  // its index among the tile's regions
    std::string name;
    std::string category;
    std::optional<std::size_t> tensor;
    std::uint32_t address;
    std::uint32_t size;
    std::size_t live_from;
    std::optional<std::size_t> live_until;  // none: to the end
    friend bool operator==(const PeakRegion&, const PeakRegion&) = default;
};

// One tile's peak and the regions live at it (zero-size ones too), in the
// order above.
struct TilePeak {
    std::uint16_t logical_tile;
    std::uint16_t physical_tile;
    std::uint64_t peak_live_bytes;
    std::size_t peak_moment;
    std::vector<PeakRegion> regions;
    friend bool operator==(const TilePeak&, const TilePeak&) = default;
};

struct CategoryMemory {
    std::string category;
    std::size_t regions;       // every region of the category
    std::uint64_t bytes;       // their sizes summed
    std::uint64_t peak_bytes;  // of those, live at their tile's peak moment
    friend bool operator==(const CategoryMemory&, const CategoryMemory&) = default;
};

struct NameMemory {
    std::string name;
    std::size_t tiles;         // tiles holding at least one region of the name
    std::size_t regions;       // every region of the name
    std::uint64_t bytes;       // their sizes summed
    std::uint64_t peak_bytes;  // of those, live at their tile's peak moment
    friend bool operator==(const NameMemory&, const NameMemory&) = default;
};

struct MemorySummary {
    std::uint32_t memory_base;  // the window every tile has: [memory_base, memory_base + memory_size)
    std::uint32_t memory_size;
    std::vector<TileMemorySummary> tiles;  // profile order
    std::uint64_t always_live_bytes;       // summed over tiles
    std::vector<LivenessPoint> liveness;   // ascending moments
    std::optional<std::size_t> fullest;    // index into `tiles`; none without tiles
    // The fullest tile's peak, or the one asked for by its physical number;
    // none for a profile without tiles.
    std::optional<TilePeak> peak;
    std::vector<CategoryMemory> categories;
    std::vector<NameMemory> names;
    friend bool operator==(const MemorySummary&, const MemorySummary&) = default;
};

// The summary of `profile`, its `peak` that of the tile whose physical number
// is `peak_physical_tile` when given (the first such in profile order), of
// the fullest tile otherwise. Error when no tile has that physical number:
// "the memory profile has no physical tile N; it holds physical tiles A to
// B" (A, B the least and the greatest), or "...; it holds no tiles".
korv_runtime::Result<MemorySummary> summarize_memory(const korv_package::memory_profile::MemoryProfile& profile,
                                                     std::optional<std::uint16_t> peak_physical_tile = {});

namespace memory_summary_detail {

// Where a region's text is, held or pointed to.
inline const std::string* text(const std::string& held) noexcept { return &held; }
inline const std::string* text(const std::string* pointed) noexcept { return pointed; }

// Puts regions live at a peak in the order above.
void order_peak_regions(std::vector<PeakRegion>& regions);

}  // namespace memory_summary_detail

// The regions live at `moment`, zero-size ones too, in the order above, of a
// tile's regions held as any record with a MemoryRegion's fields (its
// category and name held or pointed to).
template <class Region>
std::vector<PeakRegion> regions_live_at(std::span<const Region> regions, std::size_t moment) {
    using memory_summary_detail::text;
    std::vector<PeakRegion> live;
    for (std::size_t index = 0; index < regions.size(); ++index) {
        const Region& region = regions[index];
        if (region.live_from <= moment && moment < region.live_until) {
            live.push_back(PeakRegion{.region = index,
                                      .name = *text(region.name),
                                      .category = *text(region.category),
                                      .tensor = region.tensor,
                                      .address = region.address,
                                      .size = region.size,
                                      .live_from = region.live_from,
                                      .live_until = region.live_until == live_to_the_end
                                                        ? std::nullopt
                                                        : std::optional<std::size_t>(region.live_until)});
        }
    }
    memory_summary_detail::order_peak_regions(live);
    return live;
}

// `tile`'s regions live at `moment`, zero-size ones too, in the order above.
inline std::vector<PeakRegion> regions_live_at(const korv_package::memory_profile::TileMemory& tile,
                                               std::size_t moment) {
    return regions_live_at(std::span<const korv_package::memory_profile::MemoryRegion>(tile.regions), moment);
}

// `tile`'s peak (as TileMeasurer finds it) and the regions live at it.
TilePeak tile_peak(const korv_package::memory_profile::TileMemory& tile);

// The accumulation behind summarize_memory. Feed it the tiles in profile
// order, one add() each; finish() gives the summary, or summarize_memory's
// error. It keeps one tile's scratch space, the peak regions of the tile
// that is fullest so far (or of the one asked for), a few figures per tile,
// one entry per distinct liveness moment, and one per category and name.
class MemorySummaryTally {
public:
    MemorySummaryTally(std::uint32_t memory_base, std::uint32_t memory_size,
                       std::optional<std::uint16_t> peak_physical_tile = {});

    void add(const korv_package::memory_profile::TileMemory& tile) {
        add(tile.logical_tile, tile.physical_tile,
            std::span<const korv_package::memory_profile::MemoryRegion>(tile.regions));
    }

    // The same for a tile's regions held as any record with a MemoryRegion's
    // fields, its category and name held or pointed to (a saved profile's
    // rows, read without copying their texts).
    template <class Region>
    void add(std::uint16_t logical_tile, std::uint16_t physical_tile, std::span<const Region> regions) {
        using memory_summary_detail::text;
        const TileMeasure measure = measure_(logical_tile, physical_tile, regions);
        const std::size_t moment = measure.peak_from;
        TileTexts texts;
        FirstMoment first{.moment = std::nullopt, .to_the_end_bytes = 0};
        for (const Region& region : regions) {
            count(texts, first, *text(region.category), *text(region.name), region.size, region.live_from,
                  region.live_until, region.live_from <= moment && moment < region.live_until);
        }
        if (keeps_peak(measure.use)) {
            keep_peak(measure, regions_live_at(regions, moment));
        }
        end_tile(measure, first);
    }

    korv_runtime::Result<MemorySummary> finish() &&;

private:
    // The board at one moment while tiles are still coming: the change in
    // live bytes the tiles so far make there, and the fullest of them.
    struct MomentTally {
        std::size_t moment;
        std::uint64_t change;  // wrapping: a tile's regions may end where none begin
        std::uint64_t fullest_bytes;
        std::uint16_t fullest_logical_tile;
    };
    // What always-live bytes need of a tile once the board's first moment is
    // known: its own first moment and the sizes live from then to the end.
    struct FirstMoment {
        std::optional<std::size_t> moment;  // none: no region of nonzero size is ever live
        std::uint64_t to_the_end_bytes;
    };
    struct TextTally {
        std::size_t tiles = 0;
        std::size_t regions = 0;
        std::uint64_t bytes = 0;
        std::uint64_t peak_bytes = 0;
        std::size_t last_tile = 0;  // 1 + the index of the last tile counted in `tiles`
        // The text of the region that came after one of this text last time.
        std::pair<const std::string, TextTally>* next = nullptr;
    };

    // The texts of the tile's last region counted.
    struct TileTexts {
        std::pair<const std::string, TextTally>* category = nullptr;
        std::pair<const std::string, TextTally>* name = nullptr;
    };

    // Counts one region of the tile being added towards its category, its
    // name and the tile's first moment.
    void count(TileTexts& texts, FirstMoment& first, const std::string& category, const std::string& name,
               std::uint32_t size, std::size_t live_from, std::size_t live_until, bool live_at_peak);
    // Whether the tile's regions live at its peak are to be kept: it is the
    // one asked for, or no tile was and it is the fullest so far.
    bool keeps_peak(const TileMemoryUse& use) const;
    void keep_peak(const TileMeasure& measure, std::vector<PeakRegion> regions);
    void end_tile(const TileMeasure& measure, const FirstMoment& first);
    void add_moments(std::uint16_t logical_tile);

    TileMeasurer measure_;
    std::uint32_t memory_base_;
    std::uint32_t memory_size_;
    std::optional<std::uint16_t> peak_physical_tile_;
    std::vector<TileMemorySummary> tiles_;
    std::vector<FirstMoment> first_moments_;
    std::optional<TilePeak> fullest_peak_;
    std::optional<TilePeak> asked_peak_;
    std::uint16_t least_logical_tile_ = std::numeric_limits<std::uint16_t>::max();  // of the tiles so far
    // One entry per distinct liveness moment of the tiles so far, ascending:
    // moments are the compiler's lifetimes (a few per phase), far fewer than
    // the regions (the board example's 1472 tiles: 201 moments for 400,768
    // regions at 200 phases, 801 for 1,600,820 at 800), so each tile merges
    // its own into them in one pass.
    std::vector<MomentTally> moments_;
    std::vector<MomentTally> merged_;  // scratch for add_moments
    using TextTallies = std::unordered_map<std::string, TextTally>;
    using TextEntry = TextTallies::value_type;
    // The tally of `text`, the region after `previous` (none: the tile's
    // first, after `first`). Tiles tend to hold the same tensors in the same
    // order, so the text that followed `previous` last time is tried first:
    // a comparison costs less than a lookup.
    static TextTally& tally_of(TextTallies& tallies, TextEntry*& previous, TextEntry*& first, const std::string& text);

    TextTallies categories_;
    TextTallies names_;
    TextEntry* first_category_ = nullptr;  // of the last tile's first region
    TextEntry* first_name_ = nullptr;
};

}  // namespace korv_analysis
