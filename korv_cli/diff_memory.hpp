#pragma once

// The memory part of `korv diff`: which parts of two saved runs compare,
// the memory comparison when both hold a memory profile, and the growth
// gate (--fail-if-memory-grows PCT) on the fullest peak.

#include "command.hpp"
#include "slowdown_gate.hpp"

#include <korv_analysis/memory_comparison.hpp>
#include <korv_runtime/error.hpp>
#include <korv_view/profile_json.hpp>

#include <iosfwd>
#include <optional>
#include <string>

namespace korv_cli {

// What the two files hold that compares, from their small tables: each
// part is compared when both files hold it.
struct DiffParts {
    std::optional<std::string> without_report;  // the first file without a profile report, if any
    std::optional<std::string> without_memory;  // the first file without a memory profile, if any
    bool any_memory = false;                    // at least one file holds a memory profile
};

// Errors: the files' own ("cannot open PATH: ..."); with `slowdown_gate`, a
// file without a profile report ("PATH holds no profile report"); with
// `memory_gate`, one without a memory profile ("PATH holds no memory
// profile"); and the first of those when nothing compares.
korv_runtime::Result<DiffParts> diff_parts(const std::string& before, const std::string& after, bool slowdown_gate,
                                           bool memory_gate, const GlobalOptions& global);

// The memory of both files compared, read tile by tile through their rows.
korv_runtime::Result<korv_analysis::MemoryComparison> memory_comparison(const std::string& before,
                                                                        const std::string& after,
                                                                        const GlobalOptions& global);

bool memory_grew_too_much(const korv_analysis::MemoryComparison& comparison, Percentage limit) noexcept;

// The growth gate's verdict for the JSON document.
std::optional<korv_view::GateVerdict> json_memory_gate(const std::optional<korv_analysis::MemoryComparison>& comparison,
                                                       const std::optional<Percentage>& limit);

// The text report's memory part: the section, or the line that says why
// memory is not compared (nothing when neither file holds memory).
korv_runtime::Result<void> write_memory_part(std::ostream& out, const DiffParts& parts,
                                             const std::optional<korv_analysis::MemoryComparison>& comparison,
                                             std::size_t top);

}  // namespace korv_cli
