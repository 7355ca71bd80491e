/*
 * Compares two profile summaries by pairing their entries list by list. Each list is viewed in key
 * order through InOrder, then merge_matched walks both sides once and hands pairs and leftovers to
 * callbacks that build the change records. An entry found on one side only is kept, with an empty
 * or zero other side. Phases, synchronizations, causes, kernels and tiles stay in key order, while
 * operations are sorted again by size of change. The inputs are only read, and the views refer to
 * them without copying items.
 */
#include <korv_analysis/profile_comparison.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace korv_analysis {
namespace {

// The values are unsigned, so the smaller is taken from the larger; a plain after - before would
// wrap when the count fell. Both 10 to 17 and 10 to 3 give 7.
std::uint64_t magnitude(std::uint64_t before, std::uint64_t after) noexcept {
    return before > after ? before - after : after - before;
}

// `items` in the order `less` gives. The summaries come sorted already: then
// this reads them in place, and sorts pointers to them only when they are not.
template <class T>
class InOrder {
public:
    // Keeps a reference to `items`, which must outlive this view and stay unmodified: growing the
    // vector would leave the pointers dangling.
    template <class Less>
    InOrder(const std::vector<T>& items, Less less) : items_(items) {
        // `sorted_` stays empty here, which is how operator[] knows to read `items_` directly. A
        // list that fails this check has at least two items, so its `sorted_` is never empty.
        if (std::ranges::is_sorted(items, less)) {
            return;
        }
        sorted_.reserve(items.size());
        for (const T& item : items) {
            sorted_.push_back(&item);
        }
        // Equal items keep their order, as the pointers into one vector do.
        std::ranges::sort(sorted_, [&](const T* a, const T* b) { return less(*a, *b) || (!less(*b, *a) && a < b); });
    }

    std::size_t size() const noexcept { return items_.size(); }
    // `i` must be below size(); there is no bounds check.
    const T& operator[](std::size_t i) const noexcept { return sorted_.empty() ? items_[i] : *sorted_[i]; }

private:
    const std::vector<T>& items_;
    std::vector<const T*> sorted_;
};

// Walks two lists in the order `less` gives side by side: `both(a, b)` for
// items that match, `only_before(a)` and `only_after(b)` for the others.
// Items that compare equal within one list pair up with the other list's in
// turn.
template <class T, class Less, class Both, class OnlyBefore, class OnlyAfter>
void merge_matched(const InOrder<T>& before, const InOrder<T>& after, Less less, Both both, OnlyBefore only_before,
                   OnlyAfter only_after) {
    // Both lists must be ordered by this same `less`, or equal items could pass each other
    // unmatched. With keys 2, 7 before and 2, 9 after, the walk gives both(2), only_before(7),
    // only_after(9).
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < before.size() || j < after.size()) {
        // The end of `after` is tested first, so after[j] is not read past its end, and a rest of
        // `before` drains through this branch.
        if (j == after.size() || (i < before.size() && less(before[i], after[j]))) {
            only_before(before[i++]);
        } else if (i == before.size() || less(after[j], before[i])) {
            // Here `j` is within `after`, as the first test failed; `before` may be used up, so
            // that is checked before before[i] is read.
            only_after(after[j++]);
        } else {
            // Neither item is less than the other, so they match. Both indexes advance by one, so
            // of two equal items before and one after, the second falls to only_before.
            both(before[i++], after[j++]);
        }
    }
}

// The three-way compare settles differing names with one string comparison; the kind's underlying
// number separates operations that share a name.
bool by_name_and_kind(const OperationSummary& a, const OperationSummary& b) noexcept {
    if (const int order = a.name.compare(b.name); order != 0) {
        return order < 0;
    }
    return std::to_underlying(a.kind) < std::to_underlying(b.kind);
}

bool by_phase(const PhaseSummary& a, const PhaseSummary& b) noexcept { return a.phase < b.phase; }

// Largest absolute change first, then name, then kind.
bool by_change(const OperationChange& a, const OperationChange& b) noexcept {
    // Growth and shrinkage rank alike, as only the distance between the two counts is compared.
    const std::uint64_t change_a = magnitude(a.before_cycles, a.after_cycles);
    const std::uint64_t change_b = magnitude(b.before_cycles, b.after_cycles);
    if (change_a != change_b) {
        return change_a > change_b;
    }
    if (const int order = a.name.compare(b.name); order != 0) {
        return order < 0;
    }
    return std::to_underlying(a.kind) < std::to_underlying(b.kind);
}

std::vector<PhaseChange> match_phases(const ProfileSummary& before, const ProfileSummary& after) {
    std::vector<PhaseChange> phases;
    // The longer list is the least the result can hold. Entries found on one side only can push it
    // beyond that, up to the sum of both sizes, and the vector then grows.
    phases.reserve(std::max(before.phases.size(), after.phases.size()));
    // The InOrder temporaries live until this whole call ends, and the summaries they refer to
    // outlive it.
    merge_matched(
        InOrder(before.phases, by_phase), InOrder(after.phases, by_phase), by_phase,
        [&](const PhaseSummary& a, const PhaseSummary& b) {
            phases.push_back({.phase = a.phase, .before = a, .after = b});
        },
        [&](const PhaseSummary& a) { phases.push_back({.phase = a.phase, .before = a, .after = {}}); },
        [&](const PhaseSummary& b) { phases.push_back({.phase = b.phase, .before = {}, .after = b}); });
    return phases;
}

// Ordinals are compared within a phase only, so (3, 1) comes before (9, 0).
bool by_phase_and_ordinal(const SyncSummary& a, const SyncSummary& b) noexcept {
    return a.phase != b.phase ? a.phase < b.phase : a.ordinal < b.ordinal;
}

// Pairs by phase and ordinal together. If a phase loses its first synchronization and the rest are
// renumbered, the later ones pair by their new ordinals, since nothing else in the record is
// compared.
std::vector<SyncChange> match_synchronizations(const ProfileSummary& before, const ProfileSummary& after) {
    std::vector<SyncChange> synchronizations;
    synchronizations.reserve(std::max(before.synchronizations.size(), after.synchronizations.size()));
    merge_matched(
        InOrder(before.synchronizations, by_phase_and_ordinal), InOrder(after.synchronizations, by_phase_and_ordinal),
        by_phase_and_ordinal,
        [&](const SyncSummary& a, const SyncSummary& b) {
            synchronizations.push_back({.phase = a.phase, .ordinal = a.ordinal, .before = a, .after = b});
        },
        [&](const SyncSummary& a) {
            synchronizations.push_back({.phase = a.phase, .ordinal = a.ordinal, .before = a, .after = {}});
        },
        [&](const SyncSummary& b) {
            synchronizations.push_back({.phase = b.phase, .ordinal = b.ordinal, .before = {}, .after = b});
        });
    return synchronizations;
}

// Pairs operations by name and kind, so one name under two kinds gives two changes. A missing side
// counts as zero cycles and zero samples, which makes the whole count of a new or vanished
// operation its change.
std::vector<OperationChange> match_operations(const ProfileSummary& before, const ProfileSummary& after) {
    std::vector<OperationChange> operations;
    operations.reserve(std::max(before.operations.size(), after.operations.size()));
    merge_matched(
        InOrder(before.operations, by_name_and_kind), InOrder(after.operations, by_name_and_kind), by_name_and_kind,
        [&](const OperationSummary& a, const OperationSummary& b) {
            operations.push_back({.name = a.name,
                                  .kind = a.kind,
                                  .before_cycles = a.cycles,
                                  .after_cycles = b.cycles,
                                  .before_samples = a.samples,
                                  .after_samples = b.samples});
        },
        [&](const OperationSummary& a) {
            operations.push_back({.name = a.name,
                                  .kind = a.kind,
                                  .before_cycles = a.cycles,
                                  .after_cycles = 0,
                                  .before_samples = a.samples,
                                  .after_samples = 0});
        },
        [&](const OperationSummary& b) {
            operations.push_back({.name = b.name,
                                  .kind = b.kind,
                                  .before_cycles = 0,
                                  .after_cycles = b.cycles,
                                  .before_samples = 0,
                                  .after_samples = b.samples});
        });
    // The merge leaves name order; this puts the largest changes first. The sort is not stable,
    // but by_change falls back on name and kind, so distinct operations have a fixed order.
    std::ranges::sort(operations, by_change);
    return operations;
}

bool by_cause_name(const CauseSummary& a, const CauseSummary& b) noexcept { return a.name < b.name; }

// Takes the lists rather than the summaries, as it serves both the causes and the kernels of a
// comparison.
std::vector<CauseChange> match_causes(const std::vector<CauseSummary>& before, const std::vector<CauseSummary>& after) {
    std::vector<CauseChange> causes;
    causes.reserve(std::max(before.size(), after.size()));
    // Stands in for the side that lacks a cause, so that one helper covers all three outcomes of
    // the merge.
    const CauseSummary none{.name = {}, .synchronizations = 0, .lateness_cycles = 0, .tiles = 0};
    // The name is passed apart from `a` and `b`, because either may be `none`, which does not
    // carry the cause's name.
    const auto add = [&](const CauseSummary& a, const CauseSummary& b, const std::string& name) {
        causes.push_back({.name = name,
                          .before_lateness_cycles = a.lateness_cycles,
                          .after_lateness_cycles = b.lateness_cycles,
                          .before_synchronizations = a.synchronizations,
                          .after_synchronizations = b.synchronizations});
    };
    merge_matched(
        InOrder(before, by_cause_name), InOrder(after, by_cause_name), by_cause_name,
        [&](const CauseSummary& a, const CauseSummary& b) { add(a, b, a.name); },
        [&](const CauseSummary& a) { add(a, none, a.name); }, [&](const CauseSummary& b) { add(none, b, b.name); });
    return causes;
}

bool by_tile(const TileSummary& a, const TileSummary& b) noexcept { return a.physical_tile < b.physical_tile; }

// Pairs tiles by physical number and carries over their cycles by kind; the other figures of a
// TileSummary are left out.
std::vector<TileChange> match_tiles(const ProfileSummary& before, const ProfileSummary& after) {
    std::vector<TileChange> tiles;
    tiles.reserve(std::max(before.tiles.size(), after.tiles.size()));
    merge_matched(
        InOrder(before.tiles, by_tile), InOrder(after.tiles, by_tile), by_tile,
        [&](const TileSummary& a, const TileSummary& b) {
            tiles.push_back({.physical_tile = a.physical_tile, .before = a.cycles, .after = b.cycles});
        },
        [&](const TileSummary& a) { tiles.push_back({.physical_tile = a.physical_tile, .before = a.cycles, .after = {}}); },
        [&](const TileSummary& b) { tiles.push_back({.physical_tile = b.physical_tile, .before = {}, .after = b.cycles}); });
    return tiles;
}

}  // namespace

// Returns a pointer into `changes`, valid only as long as that vector is left alone, or nullptr
// when no lateness grew, which includes an empty list.
const CauseChange* most_grown(const std::vector<CauseChange>& changes) noexcept {
    const CauseChange* most = nullptr;
    for (const CauseChange& change : changes) {
        // Skipping what shrank or stood still keeps the unsigned subtraction below from wrapping,
        // for this entry and for `most`, which is set only from entries that pass.
        if (change.after_lateness_cycles <= change.before_lateness_cycles) {
            continue;
        }
        const std::uint64_t growth = change.after_lateness_cycles - change.before_lateness_cycles;
        // On equal growth the smaller name wins, so the result does not depend on the order of
        // `changes`.
        if (most == nullptr || growth > most->after_lateness_cycles - most->before_lateness_cycles ||
            (growth == most->after_lateness_cycles - most->before_lateness_cycles && change.name < most->name)) {
            most = &change;
        }
    }
    return most;
}

// Ranks by the size of the change in either direction, so a cause that shrank by 10 comes before
// one that grew by 7. compare_profiles leaves causes and kernels in name order; this order is for
// ranking them afterwards.
bool by_change_of_lateness(const CauseChange& a, const CauseChange& b) noexcept {
    const std::uint64_t change_a = magnitude(a.before_lateness_cycles, a.after_lateness_cycles);
    const std::uint64_t change_b = magnitude(b.before_lateness_cycles, b.after_lateness_cycles);
    return change_a != change_b ? change_a > change_b : a.name < b.name;
}

// The tile and phase counts are taken from the inputs, since the matched lists hold the entries of
// both sides: tiles 2, 9 before and 2, 5 after give three changes, though each side has two.
ProfileComparison compare_profiles(const ProfileSummary& before, const ProfileSummary& after) {
    return ProfileComparison{.before_clock_hz = before.clock_hz,
                             .after_clock_hz = after.clock_hz,
                             .before = before.board,
                             .after = after.board,
                             .before_run_cycles = before.run_cycles,
                             .after_run_cycles = after.run_cycles,
                             .before_imbalance_cycles = before.imbalance_cycles,
                             .after_imbalance_cycles = after.imbalance_cycles,
                             .phases = match_phases(before, after),
                             .operations = match_operations(before, after),
                             .synchronizations = match_synchronizations(before, after),
                             .causes = match_causes(before.causes, after.causes),
                             .kernels = match_causes(before.kernels, after.kernels),
                             .tiles = match_tiles(before, after),
                             .before_tiles = before.tiles.size(),
                             .after_tiles = after.tiles.size(),
                             .before_phases = before.phases.size(),
                             .after_phases = after.phases.size()};
}

}  // namespace korv_analysis
