// `korv memory` and the memory of `korv diff`, run as a process on saved
// profiles: the text and the JSON document are the library's for the same
// records and agree with each other, the gates decide at the boundary and
// their verdict is the last line, and two memory-only files compare.

#include "command_test_support.hpp"

#include <korv_analysis/memory_comparison.hpp>
#include <korv_analysis/memory_summary.hpp>
#include <korv_store/saved_profile.hpp>
#include <korv_view/memory_json.hpp>
#include <korv_view/memory_summary_text.hpp>

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ios>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace korv_cli::memory_command_test {
namespace {

namespace fs = std::filesystem;
using korv_cli::testing::ProcessResult;
using korv_package::memory_profile::MemoryProfile;
using korv_package::memory_profile::MemoryRegion;
using korv_package::memory_profile::TileMemory;
using korv_store::SavedProfile;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ordered = nlohmann::ordered_json;

// Start of the window and of each tile's weights; the activations begin 2000 bytes later, at
// 0x4c7d0.
constexpr std::uint32_t base = 0x4c000;
constexpr std::size_t to_the_end = korv_analysis::live_to_the_end;

MemoryRegion region(std::uint32_t address, std::uint32_t size, std::string name, std::size_t from, std::size_t until) {
    return {.address = address, .size = size, .category = "home", .name = std::move(name), .tensor = {},
            .live_from = from, .live_until = until};
}

// A 4000-byte window. Physical tile 9 (logical 1) peaks at moment 2 with
// `peak` bytes: its weights, always live, and the activations live from 2 to
// 5; physical tile 5 (logical 0) holds 1000 bytes.
MemoryProfile memory(std::uint32_t peak) {
    // `peak` must be at least 2000, as the size of the activations is an unsigned difference. With
    // 3060 they take 1060 bytes, so tile 9 holds 2000 + 1060 = 3060 live bytes at its peak, 76.5 %
    // of the window, against 25 % for tile 5.
    return {.memory_base = base,
            .memory_size = 4000,
            .tiles = {TileMemory{.logical_tile = 0, .physical_tile = 5,
                                 .regions = {region(base, 1000, "weights", 0, to_the_end)}},
                      TileMemory{.logical_tile = 1, .physical_tile = 9,
                                 .regions = {region(base, 2000, "weights", 0, to_the_end),
                                             region(base + 2000, peak - 2000, "act", 2, 5)}}}};
}

// getline takes the final newline as the end of a line, not the start of an empty one, so back()
// of the result is the last printed line, the one the gate tests compare. Empty text gives no
// lines, and back() must not be called on that.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Saves two memory-only profiles in a scratch directory before each test, runs the program on them
// as a separate process, and rebuilds the same records in memory through `summary`, so that
// printed output can be held against what the library gives directly.
class KorvMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        before_ = save("before.korvprof", memory(3000));
        after_ = save("after.korvprof", memory(3060));  // +2 % exactly
    }

    // Leaves the report empty, which makes the file a memory-only one, and stores one label that
    // the JSON documents must carry on.
    fs::path save(const std::string& name, const MemoryProfile& profile) {
        const fs::path path = dir_ / name;
        const auto saved = korv_store::save_profile(
            path, SavedProfile{.report = {}, .memory = profile, .labels = {{"program", "memory_test"}}});
        // Not an ASSERT, which cannot be used in a function that returns a value. The message
        // after << is evaluated only when the check fails, so error() is not called on a success.
        EXPECT_TRUE(saved.has_value()) << saved.error().message();
        return path;
    }

    static ProcessResult korv(const std::vector<std::string>& arguments) { return korv_cli::testing::run_korv(arguments); }

    // Summarizes the records without going through a file; `tile` has the meaning of --tile, and
    // none asks for the fullest.
    static korv_analysis::MemorySummary summary(std::uint32_t peak, std::optional<std::uint16_t> tile = {}) {
        auto summarized = korv_analysis::summarize_memory(memory(peak), tile);
        EXPECT_TRUE(summarized.has_value());
        return summarized.value();
    }

    // Declared before `dir_`, which is initialized from it: members are built in declaration
    // order.
    korv_cli::testing::ScratchDirectory scratch_{"korv_memory_test"};
    fs::path dir_ = scratch_.path();
    fs::path before_;
    fs::path after_;
};

TEST_F(KorvMemoryTest, PrintsTheLibrarysReportAndDocument) {
    struct Case {
        std::vector<std::string> options;
        std::optional<std::uint16_t> tile;
        std::size_t top;
    };
    // The first case leaves out --top and expects the report for 10 rows, pinning the command's
    // default; the second picks the tile that is not the fullest.
    for (const Case& c : std::vector<Case>{{{}, {}, 10}, {{"--tile", "5", "--top", "1"}, 5, 1}}) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        std::vector<std::string> arguments{"memory", after_.string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProcessResult text = korv(arguments);
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_THAT(text.err, IsEmpty());
        std::ostringstream expected;
        ASSERT_TRUE(korv_view::write_memory_summary(summary(3060, c.tile), expected, c.top).has_value());
        EXPECT_EQ(text.out, expected.str());

        // The other options stay in place, so the document is asked for the same tile. --top is
        // still accepted but has no counterpart in the call that writes the expected document.
        arguments.emplace_back("--json");
        const ProcessResult json = korv(arguments);
        ASSERT_EQ(json.status, 0) << json.err;
        std::ostringstream document;
        ASSERT_TRUE(korv_view::write_memory_summary_json(summary(3060, c.tile), document,
                                                         {{"program", "memory_test"}})
                        .has_value());
        // ordered_json keeps keys in the order written and compares them in it, so a changed key
        // order fails while whitespace does not matter.
        EXPECT_EQ(ordered::parse(json.out), ordered::parse(document.str()));
    }
}

TEST_F(KorvMemoryTest, TheDocumentAgreesWithTheText) {
    const ProcessResult json = korv({"memory", after_.string(), "--json", "--label", "build=7"});
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json document = nlohmann::json::parse(json.out);
    EXPECT_EQ(document["format"], "korv memory");
    // The label given on the command line joins the one saved in the file. Plain json sorts its
    // keys, so their order plays no part here.
    EXPECT_EQ(document["labels"], (nlohmann::json{{"build", "7"}, {"program", "memory_test"}}));
    const nlohmann::json& peak = document["peak"];
    EXPECT_EQ(peak["physical_tile"], 9);
    const std::string text = korv({"memory", after_.string()}).out;
    // Built from the document's own numbers, so that text and JSON are held to each other.
    // Headroom is what the peak leaves of the window: 4000 - 3060 = 940 bytes.
    const std::string fullest = "fullest tile: logical " + peak["logical_tile"].dump() + ", physical " +
                                peak["physical_tile"].dump() + ", peak " + peak["peak_live_bytes"].dump() +
                                " live bytes (76.5 % of the window)\nat moment " + peak["peak_moment"].dump() +
                                "; headroom " + std::to_string(4000 - peak["peak_live_bytes"].get<int>()) + " bytes";
    EXPECT_THAT(text, HasSubstr(fullest + "\n"));
    // Each region live at the peak is a row: its name first, its size and address in it.
    const std::vector<std::string> lines = lines_of(text);
    for (const nlohmann::json& live : peak["regions"]) {
        std::ostringstream address;
        address << "0x" << std::hex << live["address"].get<std::uint32_t>();
        // Columns are set apart by at least two spaces, and the padding in the searches makes name
        // and size match a whole cell: a size of 1060 is not found inside a longer number.
        const bool listed = std::ranges::any_of(lines, [&](const std::string& line) {
            return line.starts_with(live["name"].get<std::string>() + "  ") &&
                   line.find("  " + live["size"].dump() + "  ") != std::string::npos &&
                   line.find(address.str()) != std::string::npos;
        });
        EXPECT_TRUE(listed) << live.dump();
    }
    // The weights of both tiles are live throughout, 1000 + 2000 = 3000 bytes; the activations are
    // not and stay out of the sum.
    EXPECT_THAT(text, HasSubstr("summed over 2 tiles: " + document["always_live_bytes"].dump() + " bytes\n"));
    EXPECT_EQ(document["tiles"].size(), 2U);
    EXPECT_FALSE(document.contains("gate"));
}

TEST_F(KorvMemoryTest, TheFitGateDecidesExactlyAtTheBoundary) {
    // The fullest peak is 3060 of 4000 bytes: 76.5 % exactly.
    struct Case {
        std::string limit;
        int status;
        std::string verdict;
    };
    const std::string figures = "logical tile 1 (physical 9) peaks at 76.5 % of the window (3060 of 4000 bytes)";
    // The limits with 17 decimals differ from 76.5 by less than a double can hold, so they come
    // out right only if the command compares exactly. 150 shows that a limit above 100 is
    // accepted.
    const std::vector<Case> cases{
        {"76.5", 0, "memory check passed: " + figures + ", allowed 76.5 %"},
        {"76.50000000000000001", 0, "memory check passed: " + figures + ", allowed 76.50000000000000001 %"},
        {"76.49999999999999999", 3, "memory check FAILED: " + figures + ", allowed 76.49999999999999999 %"},
        {"25", 3, "memory check FAILED: " + figures + ", allowed 25 %"},
        {"150", 0, "memory check passed: " + figures + ", allowed 150 %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        const ProcessResult text = korv({"memory", after_.string(), "--fail-above", c.limit});
        EXPECT_EQ(text.status, c.status) << text.err;
        const std::vector<std::string> lines = lines_of(text.out);
        // Guards the index below: with fewer than two lines, size() - 2 would wrap around to a
        // huge number.
        ASSERT_GE(lines.size(), 2U);
        EXPECT_EQ(lines.back(), c.verdict);
        EXPECT_THAT(lines[lines.size() - 2], StartsWith("tiles over "));

        const ProcessResult json = korv({"memory", after_.string(), "--fail-above", c.limit, "--json"});
        EXPECT_EQ(json.status, c.status);
        const nlohmann::json gate = nlohmann::json::parse(json.out)["gate"];
        EXPECT_EQ(gate["passed"], c.status == 0);
    }
}

TEST_F(KorvMemoryTest, MemoryOnlyFilesCompareTheirMemoryAlone) {
    const ProcessResult text = korv({"diff", before_.string(), after_.string()});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_THAT(text.out, StartsWith("Profile comparison of memory alone: " + before_.string() +
                                     " holds no profile report, so no time is compared\n"));
    const korv_analysis::MemoryComparison comparison = korv_analysis::compare_memory(summary(3000), summary(3060));
    std::ostringstream section;
    ASSERT_TRUE(korv_view::write_memory_comparison(comparison, section).has_value());
    EXPECT_THAT(text.out, HasSubstr(section.str()));
    EXPECT_THAT(text.out, HasSubstr("after   logical 1, physical 9: 3060 bytes, 76.5 % of 4000\n"));

    const ProcessResult json = korv({"diff", before_.string(), after_.string(), "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    std::ostringstream expected;
    ASSERT_TRUE(korv_view::write_memory_only_comparison_json({.memory = &comparison, .gate = {}}, expected));
    const ordered document = ordered::parse(json.out);
    EXPECT_EQ(document, ordered::parse(expected.str()));
    // The parts that need a report are expected as null rather than left out, so a reader finds
    // the same keys in a memory-only document.
    for (const char* key : {"before", "after", "phases", "operations", "causes", "kernels", "synchronizations", "tiles"}) {
        EXPECT_TRUE(document[key].is_null()) << key;
    }
    EXPECT_EQ(document["memory"]["tiles"],
              ordered::parse(R"([{"logical_tile": 0, "before_peak": 1000, "after_peak": 1000},
                                 {"logical_tile": 1, "before_peak": 3000, "after_peak": 3060}])"));
}

TEST_F(KorvMemoryTest, TheGrowthGateFailsOnlyAboveTheAllowedGrowth) {
    struct Case {
        std::string limit;
        int status;
        std::string verdict;
    };
    const std::string change = "fullest peak +2.000 % of before (3000 -> 3060 bytes)";
    // The growth is 60 of 3000 bytes, exactly 2 %, so a limit of 2 passes and one that falls short
    // of it by 10^-17 fails.
    const std::vector<Case> cases{
        {"2", 0, "memory check passed: " + change + ", allowed +2 %"},
        {"1.99999999999999999", 3, "memory check FAILED: " + change + ", allowed +1.99999999999999999 %"},
        {"0", 3, "memory check FAILED: " + change + ", allowed +0 %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        const ProcessResult text = korv({"diff", before_.string(), after_.string(), "--fail-if-memory-grows", c.limit});
        EXPECT_EQ(text.status, c.status) << text.err;
        EXPECT_EQ(lines_of(text.out).back(), c.verdict);
        const ProcessResult json =
            korv({"diff", before_.string(), after_.string(), "--fail-if-memory-grows", c.limit, "--json"});
        EXPECT_EQ(json.status, c.status);
        // allowed_percent is a string, which keeps the digits as given; as a JSON number read into
        // a double, 1.99999999999999999 would turn into 2.
        EXPECT_EQ(nlohmann::json::parse(json.out)["memory_gate"],
                  (nlohmann::json{{"allowed_percent", c.limit == "2" || c.limit == "0" ? c.limit : "1.99999999999999999"},
                                  {"passed", c.status == 0}}));
    }
    // Smaller is never a failure.
    const ProcessResult smaller = korv({"diff", after_.string(), before_.string(), "--fail-if-memory-grows", "0"});
    EXPECT_EQ(smaller.status, 0);
    // With the files swapped the change is -60 of 3060 bytes, or -1.961 %, and even a limit of 0
    // lets it through.
    EXPECT_THAT(lines_of(smaller.out).back(), StartsWith("memory check passed: fullest peak -1.961 %"));
}

}  // namespace
}  // namespace korv_cli::memory_command_test
