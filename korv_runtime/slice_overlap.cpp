/*
 * Builds the search structure behind the overlap queries: the slices sorted by start, and a tree
 * that holds the largest end below each node.
 */
#include "slice_overlap.hpp"

#include <algorithm>
#include <bit>

namespace korv_runtime::slice_overlap {

void SliceOverlapIndex::assign(std::span<const Slice> slices) {
    slices_.assign(slices.begin(), slices.end());
    std::ranges::sort(slices_, {}, &Slice::start);
    leaves_ = std::bit_ceil(std::max<std::size_t>(slices_.size(), 1));
    // Three slices give four leaves at nodes 4 to 7, with node 7 left at 0; no slices still give
    // one leaf, so the root exists.
    max_end_.assign(2 * leaves_, 0);
    for (std::size_t i = 0; i < slices_.size(); ++i) {
        max_end_[leaves_ + i] = slices_[i].end;
    }
    // Runs from high to low so that both children are final before their parent.
    for (std::size_t node = leaves_ - 1; node >= 1; --node) {
        max_end_[node] = std::max(max_end_[2 * node], max_end_[2 * node + 1]);
    }
}

std::size_t SliceOverlapIndex::starts_below(std::uint32_t end) const {
    const auto first_not_below = std::ranges::lower_bound(slices_, end, {}, &Slice::start);
    return static_cast<std::size_t>(first_not_below - slices_.begin());
}

}  // namespace korv_runtime::slice_overlap
