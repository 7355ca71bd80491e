/*
 * Condenses a board's memory profile into one MemorySummary: per-tile figures, live bytes over
 * time, the fullest tile, one tile's peak and totals by category and name. A tile's regions are
 * counted first, then end_tile closes it and merges its steps into the board's moments. finish
 * turns the tallies into the result and must come last, since it moves them out. One rule, more
 * bytes and then the lower logical number, decides throughout which tile is fuller.
 */
#include <korv_analysis/memory_summary.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace korv_analysis {

using korv_package::memory_profile::MemoryProfile;
using korv_package::memory_profile::TileMemory;

namespace {

// Whether a tile with `bytes` at logical number `tile` is fuller than one with
// `than_bytes` at `than_tile`: more bytes, or as many and a lower number.
bool fuller(std::uint64_t bytes, std::uint16_t tile, std::uint64_t than_bytes, std::uint16_t than_tile) noexcept {
    return bytes > than_bytes || (bytes == than_bytes && tile < than_tile);
}

// Sorts by peak bytes and then total bytes, both descending, then by text ascending; swapping `a`
// and `b` inside the ties reverses the first two. A record with peak 50 and 50 bytes thus precedes
// one with peak 0 and 100 bytes. The texts come from map keys and are distinct, so no two records
// tie.
template <class Record>
std::vector<Record> ordered(std::vector<Record> records, std::string Record::*text) {
    std::ranges::sort(records, [text](const Record& a, const Record& b) {
        return std::tie(b.peak_bytes, b.bytes, a.*text) < std::tie(a.peak_bytes, a.bytes, b.*text);
    });
    return records;
}

}  // namespace

// Largest region first, then lowest address; the region index settles what is left, so two regions
// of equal size at the same address keep their order on the tile.
void memory_summary_detail::order_peak_regions(std::vector<PeakRegion>& regions) {
    std::ranges::sort(regions, [](const PeakRegion& a, const PeakRegion& b) {
        return std::tie(b.size, a.address, a.region) < std::tie(a.size, b.address, b.region);
    });
}

// Measures the tile by itself, then lists the regions live at the moment where its peak begins, so
// the sizes in the list add up to the peak.
TilePeak tile_peak(const TileMemory& tile) {
    // The window plays no part in the peak.
    const TileMeasure measure = TileMeasurer(0, 0)(tile);
    return TilePeak{.logical_tile = tile.logical_tile,
                    .physical_tile = tile.physical_tile,
                    .peak_live_bytes = measure.use.peak_live_bytes,
                    .peak_moment = measure.peak_from,
                    .regions = regions_live_at(tile, measure.peak_from)};
}

MemorySummaryTally::MemorySummaryTally(std::uint32_t memory_base, std::uint32_t memory_size,
                                       std::optional<std::uint16_t> peak_physical_tile)
    : measure_(memory_base, memory_size),
      memory_base_(memory_base),
      memory_size_(memory_size),
      peak_physical_tile_(peak_physical_tile) {}

// Adds one region to the totals of its category and name and updates the tile's first moment. All
// regions of a tile must be counted before end_tile is called for it, because the tile's number
// here comes from the size of `tiles_`.
void MemorySummaryTally::count(TileTexts& texts, FirstMoment& first, const std::string& category_text,
                               const std::string& name_text, std::uint32_t size, std::size_t live_from,
                               std::size_t live_until, bool live_at_peak) {
    const std::size_t tile = tiles_.size() + 1;  // 1 + the index of the tile being added
    TextTally& category = tally_of(categories_, texts.category, first_category_, category_text);
    ++category.regions;
    category.bytes += size;
    category.peak_bytes += live_at_peak ? size : 0;
    TextTally& name = tally_of(names_, texts.name, first_name_, name_text);
    ++name.regions;
    name.bytes += size;
    name.peak_bytes += live_at_peak ? size : 0;
    // A name is credited with a tile only at its first region there: two regions of one name on
    // one tile give 1 tile and 2 regions.
    if (name.last_tile != tile) {
        ++name.tiles;
        name.last_tile = tile;
    }
    if (size != 0 && live_from < live_until) {
        // An earlier start discards the bytes gathered for a later one. With 30 bytes from 9 to
        // the end and then 100 from 5 to the end, the sum goes 30, 0, 100.
        if (!first.moment || live_from < *first.moment) {
            first = {.moment = live_from, .to_the_end_bytes = 0};
        }
        if (live_from == *first.moment && live_until == live_to_the_end) {
            first.to_the_end_bytes += size;
        }
    }
}

// Tells whether the tile's peak should replace the one kept so far. When a physical tile was asked
// for, the first tile with that number wins and later duplicates are passed over; otherwise the
// tile has to be strictly fuller.
bool MemorySummaryTally::keeps_peak(const TileMemoryUse& use) const {
    if (peak_physical_tile_) {
        return !asked_peak_ && use.physical_tile == *peak_physical_tile_;
    }
    return !fullest_peak_ ||
           fuller(use.peak_live_bytes, use.logical_tile, fullest_peak_->peak_live_bytes, fullest_peak_->logical_tile);
}

// Overwrites without comparing, so it relies on keeps_peak having said yes for the same tile.
void MemorySummaryTally::keep_peak(const TileMeasure& measure, std::vector<PeakRegion> regions) {
    (peak_physical_tile_ ? asked_peak_ : fullest_peak_) = TilePeak{.logical_tile = measure.use.logical_tile,
                                                                   .physical_tile = measure.use.physical_tile,
                                                                   .peak_live_bytes = measure.use.peak_live_bytes,
                                                                   .peak_moment = measure.peak_from,
                                                                   .regions = std::move(regions)};
}

// Closes the tile whose steps `measure_` currently holds, so no other tile may be measured before
// this call. `first_moments_` and `tiles_` grow together, as finish pairs them by index.
// `always_live_bytes` stays 0 until then, because the board's first moment is known only after the
// last tile.
void MemorySummaryTally::end_tile(const TileMeasure& measure, const FirstMoment& first) {
    const TileMemoryUse& use = measure.use;
    first_moments_.push_back(first);
    add_moments(use.logical_tile);
    tiles_.push_back(TileMemorySummary{.logical_tile = use.logical_tile,
                                       .physical_tile = use.physical_tile,
                                       .regions = use.regions,
                                       .covered_bytes = use.covered_bytes,
                                       .peak_live_bytes = use.peak_live_bytes,
                                       .peak_moment = measure.peak_from,
                                       .outside_bytes = use.outside_bytes,
                                       .always_live_bytes = 0});
    least_logical_tile_ = std::min(least_logical_tile_, use.logical_tile);
}

// Finds the tally for a text by guessing that texts repeat in the order seen before. Each entry
// links to the one that last followed it; a right guess costs one string comparison, a wrong one a
// map lookup that creates the entry if needed. `guess` refers to the stored link itself, so
// assigning it also updates the chain. After `w` then `a` on one tile, a tile with the same order
// needs no lookup.
MemorySummaryTally::TextTally& MemorySummaryTally::tally_of(TextTallies& tallies, TextEntry*& previous,
                                                            TextEntry*& first, const std::string& text) {
    TextEntry*& guess = previous == nullptr ? first : previous->second.next;
    if (guess == nullptr || guess->first != text) {
        guess = &*tallies.try_emplace(text).first;  // the map's entries stay where they are
    }
    previous = guess;
    return guess->second;
}

// Merges the tile's steps into the board's moments. At a moment new to the
// board, every earlier tile has as many bytes live as at the board's moment
// before it (none of them changes in between, or the moment would not be
// new), so the fullest of them there is the fullest at that moment before;
// before the board's first moment, each has none.
void MemorySummaryTally::add_moments(std::uint16_t logical_tile) {
    // Both lists must be ascending by moment for this merge to work; a step holds the tile's live
    // bytes from its moment on, not a difference.
    const std::vector<std::pair<std::size_t, std::uint64_t>>& steps = measure_.live_steps();
    merged_.clear();
    merged_.reserve(moments_.size() + steps.size());
    // Points into `moments_`, which stays untouched until the swap at the end, so it shows the
    // earlier tiles without the one being added.
    const MomentTally* before = nullptr;  // the board's last moment passed
    std::uint64_t live = 0;               // the tile's bytes at the moment merged
    std::size_t step = 0;
    auto board = moments_.begin();
    while (board != moments_.end() || step < steps.size()) {
        MomentTally moment{};
        std::uint64_t was = live;
        if (step < steps.size() && (board == moments_.end() || steps[step].first <= board->moment)) {
            if (board != moments_.end() && steps[step].first == board->moment) {
                moment = *board;
                before = &*board++;
            } else if (before != nullptr) {
                moment = {.moment = steps[step].first,
                          .change = 0,
                          .fullest_bytes = before->fullest_bytes,
                          .fullest_logical_tile = before->fullest_logical_tile};
            } else {
                moment = {.moment = steps[step].first,
                          .change = 0,
                          .fullest_bytes = 0,
                          .fullest_logical_tile = tiles_.empty() ? logical_tile : least_logical_tile_};
            }
            // `was` keeps the old level, so a fall from 512 to 100 adds 2^64 - 412, which takes a
            // board total of 2012 to 1600 when summed.
            live = steps[step++].second;
        } else {
            // The tile has no step here and keeps its bytes, so the change is 0, but it can still
            // be the fullest at this moment.
            moment = *board;
            before = &*board++;
        }
        // Unsigned and wrapping: the running sum of the changes is the
        // board's live bytes, never negative, whatever order they come in.
        moment.change += live - was;
        if (fuller(live, logical_tile, moment.fullest_bytes, moment.fullest_logical_tile)) {
            moment.fullest_bytes = live;
            moment.fullest_logical_tile = logical_tile;
        }
        merged_.push_back(moment);
    }
    std::swap(moments_, merged_);
}

// Works out what depends on the whole board and empties the tally, hence the rvalue qualifier. It
// fails only when the physical tile asked for was never kept, and checks this before `tiles_` is
// moved out, as the message reads it.
korv_runtime::Result<MemorySummary> MemorySummaryTally::finish() && {
    if (peak_physical_tile_ && !asked_peak_) {
        std::string message = "the memory profile has no physical tile " + std::to_string(*peak_physical_tile_) + "; it holds ";
        if (tiles_.empty()) {
            message += "no tiles";
        } else {
            const auto [least, greatest] = std::ranges::minmax(tiles_, {}, &TileMemorySummary::physical_tile);
            message += "physical tiles " + std::to_string(least.physical_tile) + " to " +
                       std::to_string(greatest.physical_tile);
        }
        return std::unexpected(korv_runtime::Error(std::move(message)));
    }
    MemorySummary summary{.memory_base = memory_base_,
                          .memory_size = memory_size_,
                          .tiles = std::move(tiles_),
                          .always_live_bytes = 0,
                          .liveness = {},
                          .fullest = std::nullopt,
                          .peak = peak_physical_tile_ ? std::move(asked_peak_) : std::move(fullest_peak_),
                          .categories = {},
                          .names = {}};

    // The board's first moment, and what is live from it to the end.
    std::optional<std::size_t> board_first;
    for (const FirstMoment& first : first_moments_) {
        if (first.moment && (!board_first || *first.moment < *board_first)) {
            board_first = first.moment;
        }
    }
    for (std::size_t tile = 0; tile < summary.tiles.size(); ++tile) {
        // Two empty optionals compare equal, so the check for a moment below keeps out tiles that
        // never hold anything when the whole board is idle.
        const FirstMoment& first = first_moments_[tile];
        // A region live to the end whose live_from is at most the board's
        // first moment begins at it, and so at the tile's own first moment.
        if (first.moment && first.moment == board_first) {
            summary.tiles[tile].always_live_bytes = first.to_the_end_bytes;
            summary.always_live_bytes += first.to_the_end_bytes;
        }
    }

    summary.liveness.reserve(moments_.size());
    std::uint64_t live = 0;
    for (const MomentTally& moment : moments_) {
        live += moment.change;
        summary.liveness.push_back(LivenessPoint{.moment = moment.moment,
                                                 .live_bytes = live,
                                                 .fullest_logical_tile = moment.fullest_logical_tile,
                                                 .fullest_bytes = moment.fullest_bytes});
    }

    // `fullest` is an index into `tiles` and is found even when the peak of another tile was asked
    // for.
    for (std::size_t tile = 0; tile < summary.tiles.size(); ++tile) {
        const TileMemorySummary& use = summary.tiles[tile];
        if (!summary.fullest || fuller(use.peak_live_bytes, use.logical_tile,
                                       summary.tiles[*summary.fullest].peak_live_bytes,
                                       summary.tiles[*summary.fullest].logical_tile)) {
            summary.fullest = tile;
        }
    }

    std::vector<CategoryMemory> categories;
    categories.reserve(categories_.size());
    for (auto& [text, tally] : categories_) {
        categories.push_back(CategoryMemory{
            .category = text, .regions = tally.regions, .bytes = tally.bytes, .peak_bytes = tally.peak_bytes});
    }
    summary.categories = ordered(std::move(categories), &CategoryMemory::category);
    std::vector<NameMemory> names;
    names.reserve(names_.size());
    for (auto& [text, tally] : names_) {
        names.push_back(NameMemory{.name = text,
                                   .tiles = tally.tiles,
                                   .regions = tally.regions,
                                   .bytes = tally.bytes,
                                   .peak_bytes = tally.peak_bytes});
    }
    summary.names = ordered(std::move(names), &NameMemory::name);
    return summary;
}

korv_runtime::Result<MemorySummary> summarize_memory(const MemoryProfile& profile,
                                                     std::optional<std::uint16_t> peak_physical_tile) {
    MemorySummaryTally tally(profile.memory_base, profile.memory_size, peak_physical_tile);
    for (const TileMemory& tile : profile.tiles) {
        tally.add(tile);
    }
    return std::move(tally).finish();
}

}  // namespace korv_analysis
