#pragma once

// Plain-text reports of memory (korv_analysis::summarize_memory and
// compare_memory work the figures out): does it fit, when is the fullest
// tile fullest and what is live then, what takes the space across the board;
// and, for two runs, how the peaks moved. Every tile is named by both its
// numbers, every figure says what it is of.

#include <korv_analysis/memory_comparison.hpp>
#include <korv_analysis/memory_summary.hpp>
#include <korv_runtime/error.hpp>

#include <cstddef>
#include <iosfwd>

namespace korv_view {

// The report of `korv memory`: the headline, the fullest tiles, what is live
// at the summary's peak (the fullest tile's, or the one asked for), the
// board's liveness at its highest moments, categories and names by bytes at
// the peaks, and the always-live bytes; `top` rows a table. Fails with
// "memory output failed" when the stream does.
korv_runtime::Result<void> write_memory_summary(const korv_analysis::MemorySummary& summary, std::ostream& out,
                                                std::size_t top = 10);

// The memory section of `korv diff`: the fullest peak before and after, the
// tiles whose peak changed most and the names whose bytes at the peaks
// changed most. Fails with "comparison output failed" when the stream does.
korv_runtime::Result<void> write_memory_comparison(const korv_analysis::MemoryComparison& comparison,
                                                   std::ostream& out, std::size_t top = 10);

}  // namespace korv_view
