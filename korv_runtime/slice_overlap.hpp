#pragma once

// Overlap queries between an allocation's bytes and the binding slices on one
// tile. Internal to korv_runtime.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korv_runtime::slice_overlap {

inline constexpr std::uint32_t address_limit = 0xFFFFFFFF;

// address + size, saturating at 0xffffffff instead of wrapping.
constexpr std::uint32_t saturating_end(std::uint32_t address, std::uint64_t size) {
    const std::uint64_t clamped = size < address_limit ? size : address_limit;
    const std::uint64_t end = address + clamped;  // below 2^33: no wrap
    return end < address_limit ? static_cast<std::uint32_t>(end) : address_limit;
}

// Bytes [start, end) of one binding slice; `binding` is the binding's position
// in the combined binding list.
struct Slice {
    std::uint32_t start;
    std::uint32_t end;
    std::size_t binding;
};

// The slices of one tile, sorted by start, under a max-of-end tree, so that a
// query visits only the slices that overlap (plus O(log n) tree nodes for each
// of them and for the query itself) rather than every slice on the tile.
class SliceOverlapIndex {
public:
    // Replaces the indexed slices; reuses the index's storage.
    void assign(std::span<const Slice> slices);

    // Calls visit(slice) for each slice with start < end and begin < slice.end,
    // the overlap of half-open ranges, in no particular order.
    template <class Visit>
    void for_each_overlapping(std::uint32_t begin, std::uint32_t end, const Visit& visit) const {
        const std::size_t limit = starts_below(end);
        if (limit != 0) {
            visit_node(1, 0, leaves_, limit, begin, visit);
        }
    }

private:
    // Number of slices whose start is below `end`: a prefix of slices_.
    std::size_t starts_below(std::uint32_t end) const;

    template <class Visit>
    void visit_node(std::size_t node, std::size_t first, std::size_t last, std::size_t limit, std::uint32_t begin,
                    Visit& visit) const {
        if (first >= limit || max_end_[node] <= begin) {
            return;
        }
        if (last - first == 1) {
            visit(slices_[first]);
            return;
        }
        const std::size_t middle = first + (last - first) / 2;
        visit_node(2 * node, first, middle, limit, begin, visit);
        visit_node(2 * node + 1, middle, last, limit, begin, visit);
    }

    std::vector<Slice> slices_;
    std::size_t leaves_ = 0;  // slices_.size() rounded up to a power of two
    // Heap-ordered tree over the leaves; node 1 is the root. Leaves past the
    // last slice hold 0, which no query accepts (max_end <= begin).
    std::vector<std::uint32_t> max_end_;
};

}  // namespace korv_runtime::slice_overlap
