// The korv command's --json outputs, run as a process on saved profiles: each
// document parses back, equals what the library writes for the same records
// and agrees with the text output beside it.

#include "process_runner_test_support.hpp"

#include <korv_store/saved_profile.hpp>
#include <korv_view/profile_comparison.hpp>
#include <korv_view/profile_json.hpp>
#include <korv_view/profile_summary.hpp>

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#ifndef KORV_EXECUTABLE
#error "KORV_EXECUTABLE must name the korv program under test"
#endif

namespace korv_cli::json_output_test {
namespace {

namespace fs = std::filesystem;
using korv_cli::testing::ProcessResult;
using korv_package::CycleSample;
using korv_package::ProfileReport;
using korv_package::ProfileStepKind;
using korv_store::SavedProfile;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ordered = nlohmann::ordered_json;
using Labels = std::map<std::string, std::string>;

// Builds small profiles in memory, saves them to a scratch directory and runs the korv executable
// on them as a child process. What korv prints is checked in two ways: byte for byte against the
// library's JSON writers, fed with the same records, and figure by figure against the text output
// of the same command. The expected side rebuilds its reports with board() instead of reading the
// files, so the arguments used there must match those the fixture saves. The remaining tests cover
// labels, exit statuses and a profile that holds nothing.
CycleSample sample(ProfileStepKind kind, std::uint32_t phase, std::string operation, std::uint32_t start,
                   std::uint32_t end) {
    return {.step = {.local_index = 0, .phase = phase, .epoch = 0, .operation = std::move(operation), .kind = kind,
                     .kernel = "k", .metadata = {}},
            .start_cycle = start,
            .end_cycle = end};
}

// Two supersteps on three tiles at 1 GHz: tile 5 computes longer in phase 0,
// so tile 9 waits for it at phase 1's synchronization; tile 12 has no samples.
// `softmax_cycles` is tile 5's last step.
ProfileReport board(std::uint32_t softmax_cycles) {
    constexpr auto compute = ProfileStepKind::Compute;
    constexpr auto sync = ProfileStepKind::Synchronization;
    constexpr auto exchange = ProfileStepKind::Exchange;
    // Tile 5's last step starts at cycle 700, so it ends at 1100 for board(400) and at 1120 for
    // board(420). Both lie past tile 9's end at 1000, so the argument moves the last cycle of the
    // whole report. Tile 9 synchronizes from 300 to 620, while tile 5 arrives only at 500.
    return {.clock_hz = 1'000'000'000,
            .tiles = {{.physical_tile = 5,
                       .samples = {sample(compute, 0, "matmul", 100, 500), sample(sync, 1, "", 500, 520),
                                   sample(exchange, 1, "", 520, 700),
                                   sample(compute, 2, "softmax", 700, 700 + softmax_cycles)}},
                      {.physical_tile = 9,
                       .samples = {sample(compute, 0, "matmul", 0, 300), sample(sync, 1, "", 300, 620),
                                   sample(exchange, 1, "", 620, 800), sample(compute, 2, "softmax", 800, 1000)}},
                      {.physical_tile = 12, .samples = {}}}};
}

// One tile's memory: two regions in a 4 KiB window.
korv_package::memory_profile::MemoryProfile memory() {
    using korv_package::memory_profile::MemoryRegion;
    constexpr std::uint32_t base = 0x4c000;
    const auto region = [](std::uint32_t address, std::uint32_t size, std::string name) {
        return MemoryRegion{.address = address, .size = size, .category = "home", .name = std::move(name),
                            .tensor = {3}, .live_from = 0, .live_until = 4};
    };
    // The regions lie back to back: weights from 0x4c000 to 0x4c400, act from there to 0x4c600,
    // inside a window that ends at 0x4d000. The info test spells out these bounds and the counts,
    // so change both together.
    return {.memory_base = base,
            .memory_size = 0x1000,
            .tiles = {{.logical_tile = 0, .physical_tile = 5,
                       .regions = {region(base, 0x400, "weights"), region(base + 0x400, 0x200, "act")}}}};
}

// Saved with the first profile only. The map keeps its keys sorted, which matters because
// ordered_json compares objects with their key order.
const Labels file_labels{{"commit", "from-the-file"}, {"program", "json_output_test"}};

// Reads in binary mode, so that comparing two results compares the exact bytes. A file that cannot
// be opened gives an empty string, not an error.
std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return std::move(bytes).str();
}

// Splits at newlines and drops them. A final newline adds no empty line, so "a\n" and "a" both
// give one line, and empty text gives none; check for that before calling back() on the result.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// ASSERT macros need a void function, so a failure is recorded with EXPECT and an empty summary
// returned; the caller goes on without touching a missing value.
korv_analysis::ProfileSummary summary_of(const ProfileReport& report) {
    auto summary = korv_analysis::summarize_profile(report);
    EXPECT_TRUE(summary.has_value()) << summary.error().message();
    return summary.value_or(korv_analysis::ProfileSummary{});
}

// What the library writes for the same records.
std::string library_summary(const ProfileReport& report, const Labels& labels) {
    std::ostringstream out;
    EXPECT_TRUE(korv_view::write_profile_summary_json(summary_of(report), out, labels).has_value());
    return out.str();
}

// Compares the 400 and 420 cycle boards in the order in which the tests pass before_ and after_ to
// diff. Without a gate, the expected document has no gate member.
std::string library_comparison(const std::optional<korv_view::GateVerdict>& gate) {
    std::ostringstream out;
    const auto comparison = korv_analysis::compare_profiles(summary_of(board(400)), summary_of(board(420)));
    EXPECT_TRUE(korv_view::write_profile_comparison_json(comparison, out, gate).has_value());
    return out.str();
}

// A document of the command: it parses, with its keys in the library's order.
ordered parsed(const ProcessResult& result) {
    // The exit status is left to the caller, because a failed gate exits with 3 and still prints a
    // whole document. Malformed JSON makes parse throw, which GoogleTest reports as a failure of
    // the test.
    EXPECT_THAT(result.err, IsEmpty());
    EXPECT_EQ(lines_of(result.out).size(), 1U) << "one document on one line";
    return ordered::parse(result.out);
}

// Gives each test its own directory with two freshly saved profiles, so no test sees files changed
// by another.
class JsonOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs this writable string, and
        // dir_ can be set only after the call. A failed assertion here keeps the test body from
        // running.
        std::string name = (fs::temp_directory_path() / "korv_json_output_test_XXXXXX").string();
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        dir_ = name;
        // Only the first profile carries memory and labels. The second differs from it in the
        // length of tile 5's last step and leaves both out.
        before_ = save("before.korvprof", {.report = board(400), .memory = memory(), .labels = file_labels});
        after_ = save("after.korvprof", {.report = board(420), .memory = {}, .labels = {}});
    }

    // The error_code overload reports a failed removal through its argument instead of throwing,
    // so leftover files do not fail a test.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Returns the path even when saving failed; the failure is already recorded, and the korv run
    // that follows then shows its own error.
    fs::path save(const std::string& name, const SavedProfile& profile) {
        const fs::path path = dir_ / name;
        const auto saved = korv_store::save_profile(path, profile);
        EXPECT_TRUE(saved.has_value()) << saved.error().message();
        return path;
    }

    // Puts the program's path in front of the arguments, since the process runner takes the whole
    // command line as one list.
    static ProcessResult korv(std::vector<std::string> arguments) {
        std::vector<std::string> command;
        command.reserve(arguments.size() + 1);
        command.emplace_back(KORV_EXECUTABLE);
        for (std::string& argument : arguments) {
            command.push_back(std::move(argument));
        }
        return korv_cli::testing::run_process(command);
    }

    fs::path dir_;
    fs::path before_;
    fs::path after_;
};

TEST_F(JsonOutputTest, SummaryIsTheLibrarysDocumentWithEveryListWhole) {
    const auto summary = summary_of(board(400));
    // The document must come out the same with and without --top 1: the option must not shorten a
    // list in JSON.
    for (const std::vector<std::string>& top : {std::vector<std::string>{}, std::vector<std::string>{"--top", "1"}}) {
        std::vector<std::string> arguments{"summary", before_.string(), "--json"};
        arguments.insert(arguments.end(), top.begin(), top.end());
        const ProcessResult result = korv(arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        const ordered document = parsed(result);
        EXPECT_EQ(result.out, library_summary(board(400), file_labels));
        EXPECT_EQ(document["labels"], ordered(file_labels));
        // Tile 12 counts although it has no samples. The byte comparison above would still hold if
        // the library's writer itself cut a list short, so the sizes are also checked against the
        // summary's own lists.
        EXPECT_EQ(document["tiles"].size(), 3U);
        EXPECT_EQ(document["phases"].size(), summary.phases.size());
        EXPECT_EQ(document["operations"].size(), summary.operations.size());
        EXPECT_EQ(document["synchronizations"].size(), summary.synchronizations.size());
    }
}

// The headline figures as the text's table "The run" and the gate's verdict
// line show them.
TEST_F(JsonOutputTest, TheDocumentsFiguresAreTheTexts) {
    const ordered summary = parsed(korv({"summary", before_.string(), "--json"}));
    // The row lambda below yields 0 for a missing or unreadable figure, so a zero in the document
    // could match by accident; both figures must be positive first.
    ASSERT_GT(summary["run_cycles"].get<std::uint64_t>(), 0U);
    ASSERT_GT(summary["imbalance_cycles"].get<std::uint64_t>(), 0U);
    const std::vector<std::string> text = lines_of(korv({"summary", before_.string()}).out);
    // Takes the first line that starts with the label and reads the number after it, skipping the
    // padding. When there is no such line, it records a failure and reads from an empty string
    // instead of dereferencing the end iterator.
    const auto row = [&](const std::string& figure) {
        const auto found =
            std::ranges::find_if(text, [&](const std::string& line) { return line.starts_with(figure); });
        EXPECT_NE(found, text.end()) << figure;
        std::istringstream cells(found == text.end() ? std::string() : found->substr(figure.size()));
        std::uint64_t cycles = 0;
        cells >> cycles;
        return cycles;
    };
    EXPECT_EQ(row("run length "), summary["run_cycles"].get<std::uint64_t>());
    EXPECT_EQ(row("imbalance cost "), summary["imbalance_cycles"].get<std::uint64_t>());
    // The findings open the text as the document words them, and each
    // kernel's charged lateness is its row in "Waiting by kernel".
    const auto findings = std::ranges::find_if(text, [](const std::string& line) {
        return line.starts_with("What to look at first");
    });
    // Must stop the test here, since the lines below read the line after the heading. The heading
    // has to be among the first twelve lines.
    ASSERT_NE(findings, text.end());
    EXPECT_LT(findings - text.begin(), 12);
    ASSERT_FALSE(summary["findings"].empty());
    const std::string sentence = summary["findings"][0]["text"].get<std::string>();
    // Only the first 40 characters are compared, so a text line that breaks after them still
    // matches; a shorter sentence is compared whole.
    EXPECT_TRUE((findings + 1)->starts_with("1. " + sentence.substr(0, 40))) << *(findings + 1);
    ASSERT_FALSE(summary["kernels"].empty());
    for (const ordered& kernel : summary["kernels"]) {
        if (!kernel["kernel"].get<std::string>().empty()) {
            std::istringstream cells(
                [&] {
                    // The search starts at the findings heading, so a line above it that happens
                    // to begin with the kernel's name is not taken for its row. The space after
                    // the name keeps "k" from matching a longer name.
                    const auto found = std::ranges::find_if(findings, text.end(), [&](const std::string& line) {
                        return line.starts_with(kernel["kernel"].get<std::string>() + ' ');
                    });
                    return found == text.end() ? std::string() : *found;
                }());
            std::string name;
            std::uint64_t synchronizations = 0;
            std::uint64_t tiles = 0;
            std::uint64_t lateness = 0;
            // The columns are read in order, so tiles is there only to step over its cell on the
            // way to the lateness.
            cells >> name >> synchronizations >> tiles >> lateness;
            EXPECT_EQ(lateness, kernel["lateness_cycles"].get<std::uint64_t>()) << name;
            EXPECT_EQ(synchronizations, kernel["synchronizations"].get<std::uint64_t>()) << name;
        }
    }

    const ordered comparison = parsed(korv({"diff", before_.string(), after_.string(), "--json"}));
    // A limit of 0 serves only to make diff print its verdict line; whether the gate passes is not
    // checked here.
    const ProcessResult gated = korv({"diff", before_.string(), after_.string(), "--fail-if-slower", "0"});
    EXPECT_THAT(lines_of(gated.out).back(),
                HasSubstr("(" + std::to_string(comparison["before"]["run_cycles"].get<std::uint64_t>()) + " -> " +
                          std::to_string(comparison["after"]["run_cycles"].get<std::uint64_t>()) + ")"));
    EXPECT_EQ(comparison["before"]["run_cycles"], summary["run_cycles"]);
}

TEST_F(JsonOutputTest, LabelsGoIntoTheDocumentOnly) {
    const std::string file_before = read_file(before_);
    const ProcessResult result = korv({"summary", before_.string(), "--json", "--label", "commit=3f2a9c1",
                                       "--label", "branch=main", "--label=query=a=b"});
    ASSERT_EQ(result.status, 0) << result.err;
    // commit from the command line replaces the file's "from-the-file", program is kept from the
    // file, and query is split at its first equals sign, which leaves "a=b" as the value.
    const Labels expected{
        {"branch", "main"}, {"commit", "3f2a9c1"}, {"program", "json_output_test"}, {"query", "a=b"}};
    EXPECT_EQ(parsed(result)["labels"], ordered(expected));
    EXPECT_EQ(result.out, library_summary(board(400), expected));
    EXPECT_EQ(read_file(before_), file_before) << "the saved file keeps its labels";
}

TEST_F(JsonOutputTest, AMalformedLabelIsAUsageError) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // In order: no equals sign, an empty key, a key given twice, and a label without --json. Each
    // must exit with 2, print nothing to standard output and show the usage line.
    const std::vector<Case> cases{
        {{"--json", "--label", "commit"}, "--label: 'commit': expected KEY=VALUE"},
        {{"--json", "--label", "=3f2a9c1"}, "--label: '=3f2a9c1': expected KEY=VALUE"},
        {{"--json", "--label", "commit=a", "--label", "commit=b"}, "the label commit is given twice"},
        {{"--label", "commit=a"}, "--label requires --json"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"summary", before_.string()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProcessResult result = korv(arguments);
        EXPECT_EQ(result.status, 2) << c.message;
        EXPECT_THAT(result.out, IsEmpty());
        EXPECT_THAT(result.err, HasSubstr(c.message));
        EXPECT_THAT(result.err, HasSubstr("usage: korv summary"));
    }
}

// The gate's verdict in the document is the text's, and so is the status.
TEST_F(JsonOutputTest, DiffCarriesTheGatesVerdictOnlyWhenAskedFor) {
    const ProcessResult plain = korv({"diff", before_.string(), after_.string(), "--json"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_FALSE(parsed(plain).contains("gate"));
    EXPECT_EQ(plain.out, library_comparison(std::nullopt));

    // "2.000" is there because the verdict shows it as "2", while the other limits are shown as
    // typed.
    for (const std::string limit : {"0", "2.000", "10", "1000"}) {
        SCOPED_TRACE(limit);
        const ProcessResult text = korv({"diff", before_.string(), after_.string(), "--fail-if-slower", limit});
        const ProcessResult json = korv({"diff", before_.string(), after_.string(), "--fail-if-slower", limit,
                                         "--json"});
        ASSERT_FALSE(lines_of(text.out).empty());
        const bool text_passed = lines_of(text.out).back().starts_with("regression check passed: ");
        // Also checks the failing wording, so that a last line that is no verdict at all is not
        // taken for a failed gate.
        EXPECT_THAT(lines_of(text.out).back(), StartsWith(text_passed ? "regression check passed: "
                                                                      : "regression check FAILED: "));
        const ordered document = parsed(json);
        ASSERT_TRUE(document.contains("gate")) << json.out;
        // The text run decides what is expected, so no pass or fail is fixed per limit; the
        // document, both exit statuses and the library's output must all agree with it.
        EXPECT_EQ(document["gate"]["passed"], text_passed);
        EXPECT_EQ(json.status, text_passed ? 0 : 3);
        EXPECT_EQ(json.status, text.status);
        // The limit as the text verdict shows it.
        const std::string shown = limit == "2.000" ? "2" : limit;
        EXPECT_THAT(lines_of(text.out).back(), ::testing::EndsWith("allowed +" + shown + " %"));
        EXPECT_EQ(json.out, library_comparison(korv_view::GateVerdict{.allowed_percent = shown,
                                                                      .passed = text_passed}));
    }
}

TEST_F(JsonOutputTest, InfoGivesTheTextsFactsAndNullForWhatIsMissing) {
    const ProcessResult text = korv({"info", before_.string()});
    const ProcessResult json = korv({"info", before_.string(), "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const ordered document = parsed(json);
    const std::vector<std::string> keys{"format",  "version", "file",       "labels", "clock_hz",
                                        "tiles",   "tiles_with_samples",    "samples", "run_cycles",
                                        "memory"};
    std::vector<std::string> found;
    for (const auto& [key, value] : document.items()) {
        found.push_back(key);
    }
    // items() walks an ordered document in the order it was written, so an added, missing or moved
    // key fails this comparison.
    EXPECT_EQ(found, keys);
    EXPECT_EQ(document["format"], "korv info");
    EXPECT_EQ(document["version"], 1);
    EXPECT_EQ(document["file"], before_.string());
    EXPECT_EQ(document["labels"], ordered(file_labels));
    const std::uint64_t run_cycles = document["run_cycles"].get<std::uint64_t>();
    EXPECT_THAT(text.out, HasSubstr(", " + std::to_string(run_cycles) + " cycles\n"));
    EXPECT_THAT(text.out, HasSubstr("tiles          3, 2 with samples\n"));
    EXPECT_EQ(document["tiles"], 3);
    EXPECT_EQ(document["tiles_with_samples"], 2);
    // Four samples on tile 5 and four on tile 9; tile 12 has none, hence three tiles but two with
    // samples.
    EXPECT_EQ(document["samples"], 8);
    EXPECT_EQ(document["clock_hz"], 1'000'000'000);
    EXPECT_THAT(text.out, HasSubstr("memory window  0x4c000 to 0x4d000, 4096 bytes\nmemory tiles   1, 2 regions\n"));
    // The text gives the window's end, 0x4c000 + 4096 = 0x4d000, where the document gives its
    // size.
    EXPECT_EQ(document["memory"], ordered({{"base", 0x4c000}, {"size", 4096}, {"tiles", 1}, {"regions", 2}}));
    EXPECT_EQ(run_cycles, summary_of(board(400)).run_cycles) << "info and summary give the same run length";

    // A profile with no report, memory or labels is still valid input: info exits with 0, and its
    // labels are an empty object, not null.
    const fs::path bare = save("bare.korvprof", SavedProfile{});
    EXPECT_THAT(korv({"info", bare.string()}).out, HasSubstr("report         none\n"));
    const ProcessResult nothing = korv({"info", bare.string(), "--json"});
    ASSERT_EQ(nothing.status, 0) << nothing.err;
    const ordered empty = parsed(nothing);
    for (const std::string key : {"clock_hz", "tiles", "tiles_with_samples", "samples", "run_cycles", "memory"}) {
        EXPECT_TRUE(empty[key].is_null()) << key;
    }
    EXPECT_EQ(empty["labels"], ordered::object());
}

}  // namespace
}  // namespace korv_cli::json_output_test
