/*
 * Decides which parts of two saved runs can be compared, and loads, compares and judges their
 * memory. diff_parts comes first: it reads only each file's info and rejects pairs that leave
 * nothing to compare or a requested gate without data. memory_comparison then loads both
 * summaries, and its result feeds the gate and the text section. An absent comparison means memory
 * is left out, not that it is unchanged.
 */
#include "diff_memory.hpp"

#include "command_support.hpp"
#include "progress.hpp"

#include <korv_store/saved_profile_summary.hpp>
#include <korv_view/memory_summary_text.hpp>

#include <ostream>
#include <utility>

namespace korv_cli {
namespace {

// The progress object lives until the function returns, so it covers the whole load.
korv_runtime::Result<korv_analysis::MemorySummary> memory_of(const std::string& path, const GlobalOptions& global) {
    const Progress progress(progress_wanted(global.quiet), "loading " + path);
    auto saved = korv_store::summarize_saved_memory(path);
    if (!saved) {
        return std::unexpected(std::move(saved.error()));
    }
    return std::move(saved->summary);
}

}  // namespace

korv_runtime::Result<DiffParts> diff_parts(const std::string& before, const std::string& after, bool slowdown_gate,
                                           bool memory_gate, const GlobalOptions& global) {
    DiffParts parts;
    // BEFORE is visited first and a name already recorded is kept, so when both files lack a part,
    // BEFORE is the one named.
    for (const std::string* path : {&before, &after}) {
        const auto info = load_info(*path, global);
        if (!info) {
            return std::unexpected(info.error());
        }
        if (!info->report && !parts.without_report) {
            parts.without_report = *path;
        }
        if (!info->memory && !parts.without_memory) {
            parts.without_memory = *path;
        }
        parts.any_memory = parts.any_memory || info->memory.has_value();
    }
    const bool no_time = parts.without_report.has_value();
    const bool no_memory = parts.without_memory.has_value();
    // A missing report is fatal only if the time gate needs it or memory cannot be compared
    // either. If BEFORE holds only a report and AFTER only memory, no part is in both, and the
    // error names AFTER as lacking a report.
    if (no_time && (slowdown_gate || no_memory)) {
        return std::unexpected(korv_runtime::Error(*parts.without_report + " holds no profile report"));
    }
    if (no_memory && memory_gate) {
        return std::unexpected(korv_runtime::Error(*parts.without_memory + " holds no memory profile"));
    }
    return parts;
}

korv_runtime::Result<korv_analysis::MemoryComparison> memory_comparison(const std::string& before,
                                                                        const std::string& after,
                                                                        const GlobalOptions& global) {
    // The files load one after the other, and a failure in the first returns before the second is
    // opened.
    const auto before_memory = memory_of(before, global);
    if (!before_memory) {
        return std::unexpected(before_memory.error());
    }
    const auto after_memory = memory_of(after, global);
    if (!after_memory) {
        return std::unexpected(after_memory.error());
    }
    return korv_analysis::compare_memory(*before_memory, *after_memory);
}

bool memory_grew_too_much(const korv_analysis::MemoryComparison& comparison, Percentage limit) noexcept {
    // The slowdown test is reused with peak bytes in place of cycles, so both gates treat the
    // limit alike.
    return slower_than_allowed(comparison.before.peak_live_bytes, comparison.after.peak_live_bytes, limit);
}

std::optional<korv_view::GateVerdict> json_memory_gate(const std::optional<korv_analysis::MemoryComparison>& comparison,
                                                       const std::optional<Percentage>& limit) {
    if (!limit || !comparison) {
        return std::nullopt;
    }
    return korv_view::GateVerdict{.allowed_percent = percentage_text(*limit),
                                  .passed = !memory_grew_too_much(*comparison, *limit)};
}

korv_runtime::Result<void> write_memory_part(std::ostream& out, const DiffParts& parts,
                                             const std::optional<korv_analysis::MemoryComparison>& comparison,
                                             std::size_t top) {
    if (comparison) {
        return korv_view::write_memory_comparison(*comparison, out, top);
    }
    // One file has memory and the other does not, so the reader is told which one lacks it.
    if (parts.any_memory && parts.without_memory) {
        out << "\nMemory: " << *parts.without_memory << " holds no memory profile; memory is not compared\n";
    }
    return {};
}

}  // namespace korv_cli
