/*
 * Builds the sentence that describes one finding. finding_text puts the cycle cost and its two
 * shares into wording chosen by the finding's kind, then adds the synchronization count and, if
 * there are any, the causes from causes_text. All cycle counts pass through grouped, while tile
 * numbers and synchronization counts are printed plain.
 */
#include "finding_text.hpp"

#include "report_text.hpp"

#include <cstddef>

namespace korv_view::detail {

std::string grouped(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string text;
    text.reserve(digits.size() + (digits.size() / 3));
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three: for 1234 that is
        // at i = 1, giving "1,234". Without the test on i, 796643 would begin with a comma.
        if (i != 0 && (digits.size() - i) % 3 == 0) {
            text += ',';
        }
        text += digits[i];
    }
    return text;
}

std::string cause_text(std::string_view cause) {
    return cause.empty() ? std::string("(no busy step)") : std::string(cause);
}

namespace {

// "a (1,234 cycles at 3), b (...)": the finding's causes.
std::string causes_text(const korv_analysis::Finding& finding) {
    std::string text;
    for (const korv_analysis::CauseSummary& cause : finding.operations) {
        if (!text.empty()) {
            text += ", ";
        }
        text += cause_text(cause.name) + " (" + grouped(cause.lateness_cycles) + " cycles at " +
                std::to_string(cause.synchronizations) + ')';
    }
    return text;
}

}  // namespace

std::string finding_text(const korv_analysis::Finding& finding, const korv_analysis::ProfileSummary& summary) {
    const std::string cost = grouped(finding.cycles) + " cycles (" + share_text(finding.cycles, summary.run_cycles) +
                             " of the run, " + share_text(finding.cycles, summary.imbalance_cycles) +
                             " of the imbalance cost)";
    const std::string of_all = " of " + std::to_string(summary.synchronizations.size());
    // Every kind other than Imbalance takes the tile wording, which reads physical_tile and leaves
    // `kernel` unused.
    const bool imbalance = finding.kind == korv_analysis::FindingKind::Imbalance;
    std::string text = imbalance ? "kernel " + finding.kernel + ": the board waited " + cost + " for its slowest tile at "
                                 : "tile " + std::to_string(finding.physical_tile) + ": the board waited " + cost +
                                       " for it at ";
    // Both openings end in "at ", so the count has to follow directly.
    text += std::to_string(finding.synchronizations) + of_all + " synchronizations";
    if (!finding.operations.empty()) {  // a made-up finding may name none
        text += (imbalance ? "; costliest: " : ", where it ran ") + causes_text(finding);
    }
    return text;
}

}  // namespace korv_view::detail
