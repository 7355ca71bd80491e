#pragma once

// The memory summary, and the memory part of a comparison, as JSON: every
// list whole, every count and moment an exact JSON integer, keys in a fixed
// order; tiles named by "logical_tile" and "physical_tile", or by a key that
// says which number it is.

#include <korv_analysis/memory_comparison.hpp>
#include <korv_analysis/memory_summary.hpp>
#include <korv_runtime/error.hpp>
#include <korv_view/profile_json.hpp>

#include <iosfwd>
#include <map>
#include <optional>
#include <string>

namespace korv_view {

// {"format": "korv memory", "version": 1, "labels", "base", "size",
// "always_live_bytes", "tiles", "liveness", "peak", "categories", "names"}
// and, when `gate` is given (the fit gate's verdict), "gate":
// {"allowed_percent", "passed"}. Fails with "memory output failed" when the
// stream does.
korv_runtime::Result<void> write_memory_summary_json(const korv_analysis::MemorySummary& summary, std::ostream& out,
                                                     const std::map<std::string, std::string>& labels = {},
                                                     const std::optional<GateVerdict>& gate = std::nullopt);

// The comparison document of two files of which one holds no profile report:
// {"format": "korv comparison", "version": 1, "before": null, "after": null,
// "phases": null, "operations": null} and the memory members below. Fails
// with "comparison output failed" when the stream does.
korv_runtime::Result<void> write_memory_only_comparison_json(const MemoryMembers& memory, std::ostream& out);

}  // namespace korv_view
