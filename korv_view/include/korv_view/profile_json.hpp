#pragma once

// The summary and the comparison as JSON documents, for programs rather than
// people: every list whole (no top N), every count an exact JSON integer,
// keys in a fixed order. A document's "version" changes only when a field
// changes its meaning or goes away; new fields may appear in any version.

#include <korv_analysis/memory_comparison.hpp>
#include <korv_runtime/error.hpp>
#include <korv_view/profile_comparison.hpp>
#include <korv_view/profile_summary.hpp>

#include <iosfwd>
#include <map>
#include <optional>
#include <string>

namespace korv_view {

// {"format": "korv summary", "version": 1, "labels", "clock_hz", "run_cycles",
// "imbalance_cycles", "board", "tiles", "phases", "synchronizations",
// "operations"}; `labels` are the run's (sorted by name, as the map holds them).
// Fails with "summary output failed" when the stream does.
korv_runtime::Result<void> write_profile_summary_json(const korv_analysis::ProfileSummary& summary, std::ostream& out,
                                                      const std::map<std::string, std::string>& labels = {});

// The regression gate's verdict, as the command that applied it decided it.
struct GateVerdict {
    std::string allowed_percent;  // the limit in percent, as a decimal text ("2", "0.5")
    bool passed;
    friend bool operator==(const GateVerdict&, const GateVerdict&) = default;
};

// The memory members of a comparison document (memory_json.cpp writes them):
// "memory", the two runs' memory or null when either file holds no memory
// profile; "memory_gate", only when the growth gate was applied.
struct MemoryMembers {
    const korv_analysis::MemoryComparison* memory = nullptr;
    std::optional<GateVerdict> gate;
};

// {"format": "korv comparison", "version": 1, "before", "after", "phases",
// "operations"}, when `gate` is given "gate": {"allowed_percent", "passed"},
// then the memory members. Fails with "comparison output failed" when the
// stream does.
korv_runtime::Result<void> write_profile_comparison_json(const korv_analysis::ProfileComparison& comparison, std::ostream& out,
                                                         const std::optional<GateVerdict>& gate = std::nullopt,
                                                         const MemoryMembers& memory = {});

namespace detail {
class JsonObject;
// Adds "memory" and, when given, "memory_gate" to a comparison document.
void write_memory_members(JsonObject& document, const MemoryMembers& memory);
}  // namespace detail

}  // namespace korv_view
