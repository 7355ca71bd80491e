/*
 * Tests the JSON writers by parsing their output with nlohmann's ordered JSON and comparing it
 * with trees built by hand. A shared summary with one or two records per list supplies the
 * figures, and two helpers write a document to a string and check that the write succeeded. The
 * expected trees are compared in dumped form, so key order and number format count as well as
 * values. The last test writes to buffers with limited room and expects the error message of the
 * document in question.
 */
#include <korv_view/profile_json.hpp>

#include <korv_testing/result_matchers.hpp>

#include "text_report_reader.hpp"

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ios>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace korv_view::profile_json_test {
namespace {

using korv_analysis::PhaseSummary;
using korv_analysis::ProfileComparison;
using korv_analysis::ProfileSummary;
using korv_analysis::compare_profiles;

using korv_package::ProfileStepKind;
using korv_testing::IsErrorWithMessage;
using korv_testing::Succeeded;
// Keeps the keys in the document's order, and compares that order too.
using ordered = nlohmann::ordered_json;

// 18446744073709551615, the largest figure a 64-bit counter can hold. A writer that went through a
// signed type or a double would not reproduce it.
constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();

// One of each record, every figure different, so that a field written under
// another's key shows; some beyond 2^53, where a double would round them.
ProfileSummary small_summary() {
    // Designated initializers must follow the order in which the members are declared, so this
    // list follows the structs and not the document: a phase has its tiles fifth here but second
    // in the JSON.
    return {.clock_hz = 1'330'000'000,
            .board = {.compute = 11, .idle = 12, .synchronization = 13, .exchange = max64},
            .tiles = {{.physical_tile = 903,
                       .cycles = {.compute = 21, .idle = 22, .synchronization = 23, .exchange = 24},
                       .span_cycles = 25,
                       .gap_cycles = 26,
                       .last_arrivals = 27,
                       .lateness_cycles = 28}},
            .phases = {{.phase = 67,
                        .longest_cycles = 31,
                        .longest_tile = 903,
                        .mean_cycles = 32,
                        .tiles = 33,
                        .wait_cycles = 34,
                        .operation = "layer 8 \"mlp\" up"}},
            .operations = {{.name = "softmax", .kind = ProfileStepKind::Idle, .cycles = 41, .samples = 42}},
            .synchronizations = {{.phase = 68,
                                  .ordinal = 1,
                                  .tiles = 51,
                                  .first_arrival = 52,
                                  .last_arrival = 53,
                                  .mean_arrival = 54,
                                  .release = 55,
                                  .last_tile = 56,
                                  .wait_cycles = 57,
                                  .lateness_cycles = 9'007'199'254'740'993,
                                  .cause = "layer 4",
                                  .cause_kernel = "gemm"}},
            .run_cycles = 9'007'199'254'740'995,
            .imbalance_cycles = 62,
            .causes = {{.name = "layer 4", .synchronizations = 1, .lateness_cycles = 62, .tiles = 1}},
            .kernels = {{.name = "gemm", .synchronizations = 1, .lateness_cycles = 62, .tiles = 1}},
            .findings = {{.kind = korv_analysis::FindingKind::Imbalance, .kernel = "gemm", .physical_tile = 0,
                          .cycles = 62, .synchronizations = 1,
                          .operations = {{.name = "layer 4", .synchronizations = 1, .lateness_cycles = 62,
                                          .tiles = 1}}},
                         {.kind = korv_analysis::FindingKind::Straggler, .kernel = "", .physical_tile = 903,
                          .cycles = 28, .synchronizations = 27, .operations = {}}}};
}

// EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used in a
// function that returns a string. After a failed write the caller therefore still gets whatever
// text was produced.
std::string summary_json(const ProfileSummary& summary, const std::map<std::string, std::string>& labels) {
    std::ostringstream out;
    EXPECT_THAT(write_profile_summary_json(summary, out, labels), Succeeded());
    return out.str();
}

// Leaves the memory argument at its default, which is why the expected comparisons all end in a
// null "memory".
std::string comparison_json(const ProfileComparison& comparison, const std::optional<GateVerdict>& gate) {
    std::ostringstream out;
    EXPECT_THAT(write_profile_comparison_json(comparison, out, gate), Succeeded());
    return out.str();
}

// nlohmann reads a braced list as an object when every element is a pair that starts with a
// string, so this gives an object with its keys in the listed order.
ordered kinds(std::uint64_t compute_cycles, std::uint64_t idle_cycles, std::uint64_t sync_cycles,
              std::uint64_t exchange_cycles) {
    return {{"compute", compute_cycles},
            {"idle", idle_cycles},
            {"synchronization", sync_cycles},
            {"exchange", exchange_cycles}};
}

// Expected form of the phase in small_summary, shared by the summary and comparison tests. The
// quotes inside the operation name check escaping: written raw, they would end the string early
// and the document would not parse.
const ordered small_phase = {{"phase", 67},        {"tiles", 33},       {"longest_cycles", 31},
                             {"longest_tile", 903}, {"mean_cycles", 32}, {"wait_cycles", 34},
                             {"operation", "layer 8 \"mlp\" up"}};

TEST(ProfileJsonTest, WritesTheSummaryWithEveryKeyInItsPlace) {
    // The labels are given with commit first and expected with branch first, since the std::map
    // parameter sorts them.
    const std::string text = summary_json(small_summary(), {{"commit", "3f2a9c1"}, {"branch", "main"}});
    // Fatal, because the next check computes size() - 1, which would wrap around on an empty
    // string. That check then finds the first newline at the last position, so none can stand
    // inside the document.
    ASSERT_TRUE(text.ends_with("}\n")) << "one document, one line";
    EXPECT_EQ(text.find('\n'), text.size() - 1);
    // The extra braces around a record make a list of one: the outer list holds an object and not
    // a string-led pair, so nlohmann takes it as an array. The percentages in the finding texts
    // follow from the figures: 62 of 62 imbalance cycles is 100.0 %, 28 of 62 is 45.2 %, and
    // either one against a run of about 9 * 10^15 cycles rounds to 0.0 %.
    const ordered expected = {
        {"format", "korv summary"},
        {"version", 1},
        {"labels", {{"branch", "main"}, {"commit", "3f2a9c1"}}},
        {"clock_hz", 1'330'000'000},
        {"run_cycles", 9'007'199'254'740'995ULL},
        {"imbalance_cycles", 62},
        {"board", kinds(11, 12, 13, max64)},
        {"tiles",
         {{{"physical_tile", 903},
           {"cycles", kinds(21, 22, 23, 24)},
           {"span_cycles", 25},
           {"gap_cycles", 26},
           {"last_arrivals", 27},
           {"lateness_cycles", 28}}}},
        {"phases", {small_phase}},
        {"synchronizations",
         {{{"phase", 68},
           {"ordinal", 1},
           {"tiles", 51},
           {"first_arrival", 52},
           {"last_arrival", 53},
           {"mean_arrival", 54},
           {"release", 55},
           {"last_tile", 56},
           {"wait_cycles", 57},
           {"lateness_cycles", 9'007'199'254'740'993ULL},
           {"cause", "layer 4"},
           {"cause_kernel", "gemm"}}}},
        {"operations", {{{"name", "softmax"}, {"kind", "Idle"}, {"cycles", 41}, {"samples", 42}}}},
        {"causes", {{{"operation", "layer 4"}, {"synchronizations", 1}, {"lateness_cycles", 62}, {"tiles", 1}}}},
        {"kernels", {{{"kernel", "gemm"}, {"synchronizations", 1}, {"lateness_cycles", 62}, {"tiles", 1}}}},
        {"findings",
         {{{"kind", "imbalance"},
           {"kernel", "gemm"},
           {"cycles", 62},
           {"synchronizations", 1},
           {"text", "kernel gemm: the board waited 62 cycles (0.0 % of the run, 100.0 % of the imbalance cost) "
                    "for its slowest tile at 1 of 1 synchronizations; costliest: layer 4 (62 cycles at 1)"}},
          {{"kind", "straggler"},
           {"tile", 903},
           {"cycles", 28},
           {"synchronizations", 27},
           {"text", "tile 903: the board waited 28 cycles (0.0 % of the run, 45.2 % of the imbalance cost) "
                    "for it at 27 of 1 synchronizations"}}}},
    };
    const ordered parsed = ordered::parse(text);
    EXPECT_EQ(parsed, expected) << text;
    // The dump is stricter than the comparison above for numbers as well: nlohmann treats 1 and
    // 1.0 as equal, but they dump as different text, so a count written as a floating-point number
    // fails here.
    EXPECT_EQ(parsed.dump(), expected.dump()) << "keys in the same order";
    // Exact integers: written as digits, read back as 64-bit integers.
    EXPECT_TRUE(parsed["run_cycles"].is_number_unsigned());
    // Read back as an integer on purpose. As a double the value would round up to 2^64, and the
    // run length 9007199254740995 would turn into 9007199254740996.
    EXPECT_EQ(parsed["board"]["exchange"].get<std::uint64_t>(), max64);
}

TEST(ProfileJsonTest, NamesEveryKindAndListsEveryRecord) {
    ProfileSummary summary = small_summary();
    summary.tiles.assign(1472, summary.tiles.front());
    summary.phases.assign(700, summary.phases.front());
    summary.synchronizations.assign(350, summary.synchronizations.front());
    summary.operations.clear();
    // The four steps differ only in kind, and the names expected at the end follow this loop, so
    // the test also shows that operations are written in list order and equal names are not
    // merged.
    for (const ProfileStepKind kind : {ProfileStepKind::Exchange, ProfileStepKind::Compute,
                                       ProfileStepKind::Synchronization, ProfileStepKind::Idle}) {
        summary.operations.push_back({.name = "step", .kind = kind, .cycles = 1, .samples = 1});
    }
    const ordered parsed = ordered::parse(summary_json(summary, {}));
    // No labels must give an empty object; null or a missing key would fail.
    EXPECT_EQ(parsed["labels"], ordered::object());
    // The three counts differ from one another, so a list written under another's key shows, and
    // identical records must each get an entry.
    EXPECT_EQ(parsed["tiles"].size(), 1472U);
    EXPECT_EQ(parsed["phases"].size(), 700U);
    EXPECT_EQ(parsed["synchronizations"].size(), 350U);
    std::vector<std::string> names;
    for (const ordered& operation : parsed["operations"]) {
        names.push_back(operation["kind"].get<std::string>());
    }
    EXPECT_THAT(names, ::testing::ElementsAre("Exchange", "Compute", "Synchronization", "Idle"));
}

TEST(ProfileJsonTest, WritesTheComparisonWithPhasesMissingOnOneSideAsNull) {
    const PhaseSummary phase = small_summary().phases.front();
    // Built by hand and not by compare_profiles, so that each side can be left out at will. The
    // second phase change says 68 while the phase inside it says 67, which shows that the outer
    // key comes from the change and the inner one from its side. The kernel with an empty name
    // must keep its entry.
    const ProfileComparison comparison{
        .before_clock_hz = 1,
        .after_clock_hz = 2,
        .before = {.compute = 3, .idle = 4, .synchronization = 5, .exchange = 6},
        .after = {.compute = 7, .idle = 8, .synchronization = 9, .exchange = 10},
        .before_run_cycles = 11,
        .after_run_cycles = 12,
        .before_imbalance_cycles = 13,
        .after_imbalance_cycles = 14,
        .phases = {{.phase = 67, .before = phase, .after = std::nullopt},
                   {.phase = 68, .before = std::nullopt, .after = phase}},
        .operations = {{.name = "gelu",
                        .kind = ProfileStepKind::Compute,
                        .before_cycles = 15,
                        .after_cycles = 16,
                        .before_samples = 17,
                        .after_samples = 0}},
        .synchronizations = {{.phase = 68, .ordinal = 1, .before = std::nullopt,
                              .after = small_summary().synchronizations.front()}},
        .causes = {{.name = "layer 4", .before_lateness_cycles = 0, .after_lateness_cycles = 62,
                    .before_synchronizations = 0, .after_synchronizations = 1}},
        .kernels = {{.name = "", .before_lateness_cycles = 5, .after_lateness_cycles = 0,
                     .before_synchronizations = 1, .after_synchronizations = 0}},
        .tiles = {{.physical_tile = 3, .before = korv_analysis::KindCycles{.compute = 1, .idle = 2, .synchronization = 3, .exchange = 4},
                   .after = std::nullopt}}};
    // Builds the expected object for one run. The parameters come in the order clock, run length,
    // imbalance, and the calls below use six different numbers, so figures swapped between keys or
    // between runs show.
    const auto run = [](std::uint64_t clock, std::uint64_t length, std::uint64_t imbalance, const ordered& board) {
        return ordered{{"clock_hz", clock}, {"run_cycles", length}, {"imbalance_cycles", imbalance}, {"board", board}};
    };
    // The "after" side of the synchronization is taken from a summary document instead of being
    // spelled out: the summary test already checks those members, and here it only matters that
    // the comparison writes the same object.
    ordered expected = {
        {"format", "korv comparison"},
        {"version", 1},
        {"before", run(1, 11, 13, kinds(3, 4, 5, 6))},
        {"after", run(2, 12, 14, kinds(7, 8, 9, 10))},
        {"phases",
         {{{"phase", 67}, {"before", small_phase}, {"after", nullptr}},
          {{"phase", 68}, {"before", nullptr}, {"after", small_phase}}}},
        {"operations",
         {{{"name", "gelu"},
           {"kind", "Compute"},
           {"before_cycles", 15},
           {"after_cycles", 16},
           {"before_samples", 17},
           {"after_samples", 0}}}},
        {"causes",
         {{{"operation", "layer 4"},
           {"before_lateness_cycles", 0},
           {"after_lateness_cycles", 62},
           {"before_synchronizations", 0},
           {"after_synchronizations", 1}}}},
        {"kernels",
         {{{"kernel", ""},
           {"before_lateness_cycles", 5},
           {"after_lateness_cycles", 0},
           {"before_synchronizations", 1},
           {"after_synchronizations", 0}}}},
        {"synchronizations",
         {{{"phase", 68},
           {"ordinal", 1},
           {"before", nullptr},
           {"after", ordered::parse(summary_json(small_summary(), {}))["synchronizations"][0]}}}},
        {"tiles", {{{"physical_tile", 3}, {"before", kinds(1, 2, 3, 4)}, {"after", nullptr}}}},
    };
    // Without memory profiles, "memory" is null and last.
    const std::string without_gate = comparison_json(comparison, std::nullopt);
    // A new key in an ordered object is appended, so assigning "memory" to a copy puts it last,
    // where the writer puts it.
    ordered expected_without = expected;
    expected_without["memory"] = nullptr;
    EXPECT_EQ(ordered::parse(without_gate).dump(), expected_without.dump()) << without_gate;

    // Both verdicts are tried, since a writer with a fixed "passed" would get through with only
    // one.
    for (const bool passed : {true, false}) {
        ordered expected_with = expected;
        // Must be assigned before "memory": the order of these two assignments is the key order
        // that the dump compares.
        expected_with["gate"] = {{"allowed_percent", "0.1"}, {"passed", passed}};
        expected_with["memory"] = nullptr;
        const std::string with_gate =
            comparison_json(comparison, GateVerdict{.allowed_percent = "0.1", .passed = passed});
        EXPECT_EQ(ordered::parse(with_gate).dump(), expected_with.dump()) << with_gate;
    }
}

// The stream fails before the document, inside it, or at the newline that
// ends it; as a stream that sets its state and as one that throws.
TEST(ProfileJsonTest, ReportsAFailingStream) {
    const ProfileSummary summary = small_summary();
    // Comparing a summary with itself is enough here, since this test looks at the error and not
    // at the content.
    const ProfileComparison comparison = compare_profiles(summary, summary);
    // The sizes are measured and not written down, so size - 1 remains one byte short when the
    // format grows. The byte that no longer fits is the final newline.
    const std::size_t summary_size = summary_json(summary, {}).size();
    const std::size_t comparison_size = comparison_json(comparison, std::nullopt).size();
    for (const bool throws : {false, true}) {
        // Room 0 refuses the first byte and room 100 runs out inside the object. The last value
        // holds the whole object and fails only if the newline is checked as well.
        for (const std::size_t room : {std::size_t{0}, std::size_t{100}, summary_size - 1}) {
            SCOPED_TRACE(testing::Message() << "room " << room << (throws ? ", throwing" : ""));
            // The stream keeps a pointer to this buffer, so the buffer is declared first and
            // outlives it.
            text_report::FullBuffer full(room);
            std::ostream out(&full);
            if (throws) {
                // With badbit in the mask the stream throws when that bit is set. The writer has
                // to turn this into the same error Result; an exception that escaped would fail
                // the test.
                out.exceptions(std::ios_base::badbit);
            }
            // The size was measured with an empty label map, and the labels are left to their
            // default here. The two must give documents of equal length for the last room to end
            // at the newline.
            EXPECT_THAT(write_profile_summary_json(summary, out), IsErrorWithMessage("summary output failed"));
        }
        // Only the two ends are tried for the comparison, the first byte and the closing newline,
        // each with and without exceptions.
        for (const std::size_t room : {std::size_t{0}, comparison_size - 1}) {
            text_report::FullBuffer full(room);
            std::ostream out(&full);
            if (throws) {
                out.exceptions(std::ios_base::badbit);
            }
            EXPECT_THAT(write_profile_comparison_json(comparison, out), IsErrorWithMessage("comparison output failed"));
        }
    }
}

}  // namespace
}  // namespace korv_view::profile_json_test
