// The korv command run as a process, as a shell runs it, on real saved
// profiles: its outputs read back and compared with what the library writes
// for the same records, and its exit statuses.

#include "process_runner_test_support.hpp"

#include <korv_analysis/phase_tile_cycles.hpp>
#include <korv_store/saved_profile.hpp>
#include <korv_testing/records.hpp>
#include <korv_view/html_report.hpp>
#include <korv_view/memory_map.hpp>
#include <korv_view/profile_comparison.hpp>
#include <korv_view/profile_summary.hpp>
#include <korv_view/trace_export.hpp>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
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

namespace korv_cli {
namespace {

namespace fs = std::filesystem;
using korv_cli::testing::ProcessOptions;
using korv_cli::testing::ProcessResult;
using korv_cli::testing::run_process;
using korv_package::CycleSample;
using korv_package::ProfileReport;
using korv_package::ProfileStepKind;
using korv_package::memory_profile::MemoryProfile;
using korv_package::memory_profile::MemoryRegion;
using korv_package::memory_profile::TileMemory;
using korv_store::SavedProfile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Builds one sample whose local index and epoch are 0 and whose kernel is "k", so samples differ
// only in what the arguments give. The two cycle values are stored as passed: start may be greater
// than end, which is how a sample across the wrap of the 32-bit counter looks.
CycleSample sample(ProfileStepKind kind, std::uint32_t phase, std::string operation, std::uint32_t start,
                   std::uint32_t end, std::vector<korv_package::ProfileMetadata> metadata = {}) {
    return {.step = {.local_index = 0, .phase = phase, .epoch = 0, .operation = std::move(operation), .kind = kind,
                     .kernel = "k", .metadata = std::move(metadata)},
            .start_cycle = start,
            .end_cycle = end};
}

// Three tiles at 1 GHz: tile 5 is the slowest in every phase and starts
// first, so the run is its 400 + 200 + `softmax_cycles` cycles long; both
// tiles' counters wrap, tile 9's first 256 cycles after tile 5's; tile 12 has
// no samples.
ProfileReport board(std::uint32_t softmax_cycles = 400) {
    constexpr auto compute = ProfileStepKind::Compute;
    constexpr auto exchange = ProfileStepKind::Exchange;
    // The lengths follow from subtraction modulo 2^32. On tile 5, 0xFFFFFF90 - 0xFFFFFE00 is 400,
    // and 0x58 - 0xFFFFFF90 wraps to 0xC8, which is 200. Tile 9 takes 336, 144 and 256 cycles, 736
    // in all. The quotes inside the "note" value make a trace parse as JSON only if they are
    // escaped. Other tests depend on these figures, so a change here moves their expected texts as
    // well.
    return {.clock_hz = 1'000'000'000,
            .tiles = {{.physical_tile = 5,
                       .samples = {sample(compute, 0, "matmul", 0xFFFFFE00, 0xFFFFFF90,
                                          korv_testing::entries({{"rows", "64"}, {"note", "a \"quoted\" value"}})),
                                   sample(exchange, 1, "", 0xFFFFFF90, 0x58),
                                   sample(compute, 2, "softmax", 0x58, 0x58 + softmax_cycles)}},
                      {.physical_tile = 9,
                       .samples = {sample(compute, 0, "matmul", 0xFFFFFF00, 0x50, korv_testing::entries({{"rows", "32"}})),
                                   sample(exchange, 1, "", 0x50, 0xE0),
                                   sample(compute, 2, "softmax", 0xE0, 0x1E0)}},
                      {.physical_tile = 12, .samples = {}}}};
}

// The category, tensor and lifetime are the same for each region, so only address, size and name
// tell two regions apart.
MemoryRegion region(std::uint32_t address, std::uint32_t size, std::string name) {
    return {.address = address, .size = size, .category = "home", .name = std::move(name), .tensor = {3},
            .live_from = 0, .live_until = 4};
}

// The logical numbers 0, 1 and 2 stand for the physical tiles 5, 9 and 12 of board(). The two
// numberings differ on purpose of the tests: a command that mixed them up would name or draw
// another tile. On tile 5 the second region starts at base + 0x400, exactly where the first ends,
// and tile 12 has none.
MemoryProfile memory() {
    constexpr std::uint32_t base = 0x4c000;
    return {.memory_base = base,
            .memory_size = 0x1000,
            .tiles = {TileMemory{.logical_tile = 0, .physical_tile = 5,
                                 .regions = {region(base, 0x400, "weights"), region(base + 0x400, 0x200, "act")}},
                      TileMemory{.logical_tile = 1, .physical_tile = 9, .regions = {region(base, 0x800, "weights")}},
                      TileMemory{.logical_tile = 2, .physical_tile = 12, .regions = {}}}};
}

// Holds all three parts, so it serves each subcommand. Tests that need a part to be absent save a
// profile of their own.
SavedProfile full_profile() {
    return {.report = board(), .memory = memory(), .labels = {{"program", "korv_command_test"}, {"run", "before"}}};
}

// Returns the bytes unchanged, thanks to binary mode. A file that cannot be opened gives an empty
// string rather than a failure, so a caller notices it only through its own comparison or parse.
std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    // Through the stream buffer rather than istreambuf_iterator, which g++ 12
    // at -O3 reports as a possible null dereference.
    std::ostringstream bytes;
    bytes << file.rdbuf();
    // Calling str() on the moved stream hands over its buffer instead of copying it.
    return std::move(bytes).str();
}

// Splits at newlines and drops them. A final newline adds no empty line, so "a\nb\n" gives two
// lines, while an empty line in the middle is kept. Empty text gives an empty vector, on which
// back() or an index must not be used.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// An empty tile list stands for every tile and an empty optional for every phase. A phase range
// includes both its ends, so {2, 2} is phase 2 alone.
korv_view::TraceExportOptions trace_options(std::vector<std::uint32_t> tiles, bool metadata,
                                            std::optional<std::pair<std::uint32_t, std::uint32_t>> phases) {
    return {.tiles = std::move(tiles), .metadata = metadata, .phases = phases};
}

// Produces the expected trace in this process, from the report in memory, while the command has to
// get the same result from the saved file.
std::string library_trace(const ProfileReport& report, const korv_view::TraceExportOptions& options, bool speedscope) {
    std::ostringstream out;
    const auto written = speedscope ? korv_view::write_speedscope_json(report, out, options)
                                    : korv_view::write_trace_event_json(report, out, options);
    // The streamed message is evaluated only when the check fails, so error() is not called on a
    // successful result. The same pattern guards the other error() calls in these tests.
    EXPECT_TRUE(written.has_value()) << written.error().message();
    return out.str();
}

// The document as pugixml reads it and writes it back, to compare two SVGs
// as XML rather than as bytes.
std::string parsed_svg(const std::string& svg) {
    // With its default options pugixml drops comments and whitespace-only text between elements,
    // so indentation does not count in the comparison. Element order, attribute order and values
    // still do.
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_string(svg.c_str());
    // A failed parse is reported but does not end the function, because a fatal gtest assertion
    // can stand only in a function that returns void. The name check that follows also rejects
    // input that parses to something other than an SVG.
    EXPECT_TRUE(parsed) << parsed.description();
    EXPECT_STREQ(document.document_element().name(), "svg");
    std::ostringstream out;
    document.save(out);
    return out.str();
}

// Gives each test its own scratch directory holding one complete profile, board.korvprof, and the
// helpers to run the command there. As gtest makes a new fixture object for each test, files left
// by one test are not seen by the next.
class KorvCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "korv_command_test_XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
        // buffer, and dir_ can be set from name only after the call. The directory it makes is
        // open to its owner alone, which is why its permissions are widened next.
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        dir_ = name;
        // Readable by the unprivileged user of the unwritable-directory test.
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        // Has to come after dir_ is set, since save() puts the file there.
        full_ = save("board.korvprof", full_profile());
    }

    void TearDown() override {
        std::error_code ignored;
        // The overload with an error code does not throw, so a directory that cannot be removed
        // does not turn a passed test into a failed one.
        fs::remove_all(dir_, ignored);
    }

    // Writes a profile under the given name in the scratch directory and returns its full path. A
    // failure is recorded without stopping the test, since the function returns a value; what
    // reads the file afterwards then fails too.
    fs::path save(const std::string& name, const SavedProfile& profile) {
        const fs::path path = dir_ / name;
        const auto saved = korv_store::save_profile(path, profile);
        EXPECT_TRUE(saved.has_value()) << saved.error().message();
        return path;
    }

    // Runs the program under test with these arguments after its own path and returns its status
    // and captured outputs. The list is taken by value so that its strings can be moved into the
    // command line.
    static ProcessResult korv(std::vector<std::string> arguments, const ProcessOptions& options = {}) {
        // Built by appending: g++ 12 at -O3 reports inserting a string at the
        // front as a possible null dereference.
        std::vector<std::string> command;
        command.reserve(arguments.size() + 1);
        command.emplace_back(KORV_EXECUTABLE);
        for (std::string& argument : arguments) {
            command.push_back(std::move(argument));
        }
        return run_process(command, options);
    }

    // Names in the scratch directory, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        // Looks at one level only and includes names that start with a dot, so a temporary file
        // left beside an output shows up in the result. A subdirectory appears as its own name,
        // without its contents.
        for (const auto& entry : fs::directory_iterator(dir_)) {
            found.push_back(entry.path().filename().string());
        }
        // The iterator's order is unspecified; sorting lets tests compare the list with
        // ElementsAre or with an earlier list.
        std::ranges::sort(found);
        return found;
    }

    fs::path dir_;
    // The path of board.korvprof, which holds full_profile(). Tests compare the command's output
    // with library results computed afresh from board() and memory(), so the file must keep that
    // content.
    fs::path full_;
};

// A usage error: one line naming the command, the option and the value, then
// the usage line, and status 2.
void expect_usage_error(const ProcessResult& result, const std::string& command, const std::string& option,
                        const std::string& value) {
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_THAT(result.out, IsEmpty());
    const std::vector<std::string> lines = lines_of(result.err);
    // Ends this helper before lines[0] and lines[1] are read from too short an output. It ends
    // only the helper, so a loop over cases goes on with the next one.
    ASSERT_GE(lines.size(), 2U) << result.err;
    // The colon makes the match exact about the command: "korv trace: ..." does not pass where
    // "korv" is expected, so an error of the main command and one of a subcommand are told apart.
    EXPECT_THAT(lines[0], StartsWith(command + ": "));
    EXPECT_THAT(lines[0], HasSubstr(option));
    EXPECT_THAT(lines[0], HasSubstr(value));
    EXPECT_THAT(lines[1], StartsWith("usage: " + command));
    // The usage line folded to 80 columns, as in --help.
    for (std::size_t i = 2; i < lines.size(); ++i) {
        EXPECT_THAT(lines[i], StartsWith("      ")) << result.err;
    }
}

TEST_F(KorvCommandTest, InfoSaysWhatTheFileHolds) {
    const ProcessResult result = korv({"info", full_.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.err, IsEmpty());
    // A multimap, because "label" occurs once for each label of the profile.
    std::multimap<std::string, std::string> facts;
    for (const std::string& line : lines_of(result.out)) {
        // Guards the substr(15) below, which throws when the line is shorter than 15 characters.
        ASSERT_GE(line.size(), 15U) << line;
        // The key ends at the first pair of spaces, so single spaces inside it are kept, as in
        // "clock rate". "memory window" has 13 characters and leaves exactly two spaces before
        // column 15. A line without such a pair becomes its own key, and the column check then
        // fails.
        const std::string key = line.substr(0, line.find("  "));
        EXPECT_EQ(line.find_first_not_of(' ', key.size()), 15U) << "values start in one column: " << line;
        facts.emplace(key, line.substr(15));
    }
    // Looks up a fact that must occur exactly once. When it does not, the count is reported and an
    // empty string returned, so the end iterator is not dereferenced and the remaining facts are
    // still checked.
    const auto one = [&](const std::string& key) {
        EXPECT_EQ(facts.count(key), 1U) << key;
        return facts.count(key) == 1 ? facts.find(key)->second : std::string();
    };
    EXPECT_EQ(one("file"), full_.string());
    EXPECT_EQ(one("format"), "korv profile, version 1");
    // A multimap keeps equal keys in the order they were inserted, so this also checks that the
    // labels are printed as program first, then run.
    const auto labels = facts.equal_range("label");
    EXPECT_THAT((std::vector<std::pair<const std::string, std::string>>(labels.first, labels.second)),
                ElementsAre(std::pair<const std::string, std::string>{"label", "program = korv_command_test"},
                            std::pair<const std::string, std::string>{"label", "run = before"}));
    EXPECT_EQ(one("clock rate"), "1000000000 Hz");
    // Tile 12 counts as a tile although it has no samples; tiles 5 and 9 have three each, which
    // makes the 6 below.
    EXPECT_EQ(one("tiles"), "3, 2 with samples");
    EXPECT_EQ(one("samples"), "6");
    // Tile 9's first counter, 2^32 - 256, lies 256 cycles after tile 5's,
    // and it ends at 256 + 736: tile 5 ends last, at 1000.
    EXPECT_EQ(one("run length"), "1.000 \xC2\xB5s, 1000 cycles");
    // The end is exclusive: 0x4c000 + 0x1000 is 0x4d000, and 0x1000 is 4096 bytes.
    EXPECT_EQ(one("memory window"), "0x4c000 to 0x4d000, 4096 bytes");
    // Two regions on tile 5, one on tile 9 and none on tile 12, which still counts among the three
    // tiles.
    EXPECT_EQ(one("memory tiles"), "3, 3 regions");
}

TEST_F(KorvCommandTest, InfoSaysWhatIsMissing) {
    // A default SavedProfile has neither report nor memory nor labels, yet it saves and loads; an
    // absent part is stated by info and is not an error.
    const fs::path bare = save("bare.korvprof", SavedProfile{});
    const ProcessResult result = korv({"info", bare.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = lines_of(result.out);
    // The key is "labels" when there are none and "label" for each one present. The padding again
    // brings the value to column 15.
    EXPECT_THAT(lines, ::testing::Contains("labels         none"));
    EXPECT_THAT(lines, ::testing::Contains("report         none"));
    EXPECT_THAT(lines, ::testing::Contains("memory         none"));
}

TEST_F(KorvCommandTest, SummaryIsTheLibrarysReport) {
    const auto summary = korv_analysis::summarize_profile(board());
    ASSERT_TRUE(summary.has_value());
    // The first round leaves --top out and the second passes 1. Together with value_or(10) below,
    // the first fixes the command's default at 10 rows.
    for (const std::optional<std::size_t> top : {std::optional<std::size_t>{}, std::optional<std::size_t>{1}}) {
        std::ostringstream expected;
        ASSERT_TRUE(korv_view::write_profile_summary(*summary, expected, top.value_or(10)).has_value());
        std::vector<std::string> arguments{"summary", full_.string()};
        if (top) {
            arguments.insert(arguments.end(), {"--top", std::to_string(*top)});
        }
        const ProcessResult result = korv(arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_THAT(result.err, IsEmpty());
        EXPECT_EQ(result.out, expected.str());
        // Keeps the equality above from being satisfied by two reports that both lack the
        // operations.
        EXPECT_THAT(result.out, HasSubstr("matmul"));
    }
}

TEST_F(KorvCommandTest, TraceWritesWhatTheLibraryWritesForEachOption) {
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        // What the arguments must amount to when the library is called directly. "9,5-5" has to
        // become {9, 5}: a range of one tile is that tile, and the order given is kept. A repeated
        // --tiles adds to the list rather than replacing it, and "--phases 2" means 2 to 2.
        korv_view::TraceExportOptions options;
        bool speedscope;
    };
    // The first case and "trace-event named" expect the same document, which fixes trace-event as
    // the default format. Tile 12 is asked for in one case although it has no samples: next to
    // tiles that have some, it is accepted.
    const std::vector<Case> cases{
        {"every tile", {}, trace_options({}, true, {}), false},
        {"named tiles", {"--tiles", "9,5-5"}, trace_options({9, 5}, true, {}), false},
        {"repeated lists", {"--tiles", "5", "--tiles", "9,12"}, trace_options({5, 9, 12}, true, {}), false},
        {"phases", {"--phases", "1-2"}, trace_options({}, true, {{1, 2}}), false},
        {"one phase", {"--phases", "2"}, trace_options({}, true, {{2, 2}}), false},
        {"no metadata", {"--no-metadata"}, trace_options({}, false, {}), false},
        {"trace-event named", {"--format", "trace-event"}, trace_options({}, true, {}), false},
        {"speedscope", {"--format", "speedscope"}, trace_options({}, true, {}), true},
        {"speedscope, a tile and a phase",
         {"--format", "speedscope", "--tiles", "9", "--phases", "0-0", "--no-metadata"},
         trace_options({9}, false, {{0, 0}}),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same path serves every case, so from the second case on the command also has to
        // replace a file that exists.
        const fs::path output = dir_ / "trace.json";
        std::vector<std::string> arguments{"trace", full_.string(), "-o", output.string()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProcessResult result = korv(arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_THAT(result.out, IsEmpty());
        EXPECT_THAT(result.err, IsEmpty());
        // parse() throws on text that is not valid JSON, which fails the test. Comparing parsed
        // documents ignores spacing and the order of keys, but not the order of array elements.
        const nlohmann::json written = nlohmann::json::parse(read_file(output));
        EXPECT_EQ(written, nlohmann::json::parse(library_trace(board(), c.options, c.speedscope)));
        // A check that does not go through library_trace(): only the speedscope document has a
        // top-level "shared", so the format is confirmed from the file itself.
        EXPECT_EQ(written.contains("shared"), c.speedscope);
    }
}

TEST_F(KorvCommandTest, DashWritesToStandardOutput) {
    const ProcessResult result = korv({"trace", full_.string(), "-o", "-", "--format", "speedscope"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(nlohmann::json::parse(result.out), nlohmann::json::parse(library_trace(board(), trace_options({}, true, {}), true)));
    // With "-" as the output, nothing is added beside the profile in the scratch directory.
    EXPECT_THAT(names(), ElementsAre("board.korvprof"));

    const ProcessResult map = korv({"memory-map", full_.string(), "-o", "-"});
    ASSERT_EQ(map.status, 0) << map.err;
    std::ostringstream expected;
    // Called without options, which stands for a map without detailed tiles, as when --detail is
    // not given.
    ASSERT_TRUE(korv_view::write_memory_map_svg(memory(), expected).has_value());
    EXPECT_EQ(parsed_svg(map.out), parsed_svg(expected.str()));
}

TEST_F(KorvCommandTest, MemoryMapWritesWhatTheLibraryWrites) {
    struct Case {
        std::vector<std::string> arguments;
        // Logical tile numbers, since the library's option takes those. "12,5,9,9" becomes {2, 0,
        // 1}: each physical tile is translated, the order is kept and the second 9 adds nothing.
        std::vector<std::uint16_t> detail;
    };
    // --detail names physical tiles (12, 5, 9), the map draws logical ones.
    for (const Case& c : std::vector<Case>{{{}, {}}, {{"--detail", "12,5,9,9"}, {2, 0, 1}}}) {
        const fs::path output = dir_ / "memory.svg";
        std::vector<std::string> arguments{"memory-map", full_.string(), "-o", output.string()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProcessResult result = korv(arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        std::ostringstream expected;
        ASSERT_TRUE(korv_view::write_memory_map_svg(memory(), expected, {.detail_tiles = c.detail}).has_value());
        EXPECT_EQ(parsed_svg(read_file(output)), parsed_svg(expected.str()));
    }
}

TEST_F(KorvCommandTest, AWrittenFileHasTheModeOfANewFile) {
    const fs::path output = dir_ / "trace.json";
    // The expected modes are 0644, 0640 and 0666. The output of one round is still there in the
    // next, so the later rounds also show that a replaced file gets the mode of a new one instead
    // of keeping its old mode.
    for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{0}}) {
        const mode_t saved = ::umask(mask);  // the child inherits it
        // The mask is put back right after this run, ahead of the ASSERT that could leave the
        // test. It belongs to the whole process, so otherwise later tests would create their files
        // under it.
        const ProcessResult result = korv({"trace", full_.string(), "-o", output.string()});
        ::umask(saved);
        ASSERT_EQ(result.status, 0) << result.err;
        struct stat status {};
        ASSERT_EQ(::stat(output.c_str(), &status), 0);
        // Masking with 0777 removes the file type bits that st_mode also carries.
        EXPECT_EQ(status.st_mode & 0777U, 0666U & ~mask) << std::oct << mask;
    }
}

TEST_F(KorvCommandTest, UsageErrorsNameTheOptionAndTheValue) {
    const std::string file = full_.string();
    // option and value are texts looked for in the first line of the error. value may therefore
    // also be a piece of the message, such as "required" or "17 decimals", where there is no
    // offending value to quote.
    struct Case {
        std::vector<std::string> arguments;
        std::string command;
        std::string option;
        std::string value;
    };
    // The numeric cases sit just outside the accepted ranges: 4294967296 is 2^32, one more than a
    // 32-bit tile or phase can be, and 65536 is one more than a 16-bit tile. A range must not run
    // backwards, a list must not have an empty item, and counts and percentages are plain
    // decimals, so "0x10" and "1e2" are refused. "-1" and "-2" must be reported as bad values of
    // the option before them, not as unknown options.
    const std::vector<Case> cases{
        {{"trace", file, "-o", "x.json", "--bogus"}, "korv trace", "--bogus", "--bogus"},
        {{"frobnicate"}, "korv", "frobnicate", "frobnicate"},
        {{"reprot", file}, "korv", "reprot", "did you mean 'report'?"},
        // A mistyped -o: the stray option is named, not the missing one.
        {{"report", file, "-0", "x.html"}, "korv report", "-0", "unknown option -0"},
        {{"trace", file}, "korv trace", "--output", "required"},
        {{"trace", file, "-o", "x.json", "--tiles", "0-4294967296"}, "korv trace", "--tiles", "4294967296"},
        {{"trace", file, "-o", "x.json", "--tiles", "3-1"}, "korv trace", "--tiles", "3-1"},
        {{"trace", file, "-o", "x.json", "--tiles", "1,,2"}, "korv trace", "--tiles", "1,,2"},
        {{"trace", file, "-o", "x.json", "--phases", "7-3"}, "korv trace", "--phases", "7-3"},
        {{"trace", file, "-o", "x.json", "--phases", "0-4294967296"}, "korv trace", "--phases", "4294967296"},
        {{"trace", file, "-o", "x.json", "--format", "json"}, "korv trace", "--format", "json"},
        {{"memory-map", file, "-o", "x.svg", "--detail", "65536"}, "korv memory-map", "--detail", "65536"},
        {{"memory-map", file, "-o", "x.svg", "--detail", "0-65536"}, "korv memory-map", "--detail", "0-65536"},
        {{"memory", file, "--tile", "65536"}, "korv memory", "--tile", "65536"},
        {{"memory", file, "--tile", "-1"}, "korv memory", "--tile", "-1"},
        {{"memory", file, "--fail-above", "1e2"}, "korv memory", "--fail-above", "1e2"},
        {{"memory", file, "--fail-above", "0.000000000000000001"}, "korv memory", "--fail-above", "17 decimals"},
        {{"memory", file, "--label", "a=b"}, "korv memory", "--label", "--json"},
        {{"diff", file, file, "--fail-if-memory-grows", "-2"}, "korv diff", "--fail-if-memory-grows", "-2"},
        {{"summary", file, "--top", "-1"}, "korv summary", "--top", "-1"},
        {{"summary", file, "--top", "0x10"}, "korv summary", "--top", "0x10"},
        {{"diff", file, file, "--fail-if-slower", "1e2"}, "korv diff", "--fail-if-slower", "1e2"},
        {{"diff", file, file, "--fail-if-slower", "-2"}, "korv diff", "--fail-if-slower", "-2"},
        {{"diff", file}, "korv diff", "AFTER", "required"},
        {{"report", file}, "korv report", "--output", "required"},
        {{"report", file, "-o", "x.html", "--top", "ten"}, "korv report", "--top", "ten"},
        {{"report", file, "-o", "x.html", "--baseline"}, "korv report", "--baseline", "missing"},
    };
    for (const Case& c : cases) {
        // Names the case in a failure, as expect_usage_error() reports its own lines rather than
        // the arguments.
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        expect_usage_error(korv(c.arguments), c.command, c.option, c.value);
    }
    EXPECT_THAT(names(), ElementsAre("board.korvprof"));
}

TEST_F(KorvCommandTest, FailuresGiveTheLibrarysMessageAndStatus1) {
    const fs::path missing = dir_ / "missing.korvprof";
    const fs::path text = dir_ / "notes.txt";
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the command or load_error() reads it.
    std::ofstream(text) << "not a profile\n";
    const fs::path damaged = dir_ / "damaged.korvprof";
    {
        const std::string bytes = read_file(full_);
        // The first half of a valid file starts as a profile does but stops early, so it fails in
        // another way than notes.txt, which is not one from its first byte.
        std::ofstream(damaged, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    const fs::path no_memory = save("report_only.korvprof", SavedProfile{.report = board(), .memory = {}, .labels = {}});
    const fs::path no_report = save("memory_only.korvprof", SavedProfile{.report = {}, .memory = memory(), .labels = {}});
    ProfileReport stopped_clock = board();
    // The report is otherwise complete and can be saved. The zero clock rate is an error only for
    // the commands that have to work with it.
    stopped_clock.clock_hz = 0;
    const fs::path zero_clock = save("zero_clock.korvprof", SavedProfile{.report = stopped_clock, .memory = {}, .labels = {}});
    // Gets the expected text by loading the same file through the library, so the test holds no
    // copy of its messages. It also checks that the load does fail; the string returned on success
    // only gives the lambda a value.
    const auto load_error = [](const fs::path& path) {
        const auto loaded = korv_store::load_profile(path);
        EXPECT_FALSE(loaded.has_value()) << path;
        return loaded ? std::string() : loaded.error().message();
    };
    // Is not created beforehand, so a file that a failed command leaves under this name changes
    // the directory listing.
    const fs::path output = dir_ / "out.json";
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // When several tiles of a list are absent, the message names the first: 77 for
    // "5,77-4294967295" and 1 for "5,1-65535". A phase range may reach past the phases present,
    // but it must select at least one sample, so "0-9" fails only because tile 12 has none. For
    // two files the message names the one that lacks the part.
    const std::vector<Case> cases{
        {{"info", missing.string()}, load_error(missing)},
        {{"summary", text.string()}, load_error(text)},
        {{"trace", damaged.string(), "-o", output.string()}, load_error(damaged)},
        {{"diff", full_.string(), missing.string()}, load_error(missing)},
        {{"memory-map", no_memory.string(), "-o", output.string()}, no_memory.string() + " holds no memory profile"},
        {{"summary", no_report.string()}, no_report.string() + " holds no profile report"},
        {{"trace", no_report.string(), "-o", output.string()}, no_report.string() + " holds no profile report"},
        // Two files compare their memory alone; a gate on what one lacks, or
        // nothing in common to compare, is an error naming the file.
        {{"diff", no_report.string(), full_.string(), "--fail-if-slower", "1"},
         no_report.string() + " holds no profile report"},
        {{"diff", full_.string(), no_memory.string(), "--fail-if-memory-grows", "1"},
         no_memory.string() + " holds no memory profile"},
        {{"diff", no_report.string(), no_memory.string()}, no_report.string() + " holds no profile report"},
        {{"memory", no_memory.string()}, no_memory.string() + " holds no memory profile"},
        {{"memory", text.string()}, load_error(text)},
        {{"memory", full_.string(), "--tile", "77"},
         "the memory profile has no physical tile 77; it holds physical tiles 5 to 12"},
        {{"summary", zero_clock.string()}, "profile clock rate is zero"},
        {{"trace", zero_clock.string(), "-o", output.string(), "--format", "speedscope"}, "profile clock rate is zero"},
        {{"diff", full_.string(), zero_clock.string()}, "profile clock rate is zero"},
        {{"report", no_report.string(), "-o", output.string()}, no_report.string() + " holds no profile report"},
        {{"report", full_.string(), "-o", output.string(), "--baseline", no_report.string()},
         no_report.string() + " holds no profile report"},
        {{"report", full_.string(), "-o", output.string(), "--baseline", missing.string()}, load_error(missing)},
        {{"report", zero_clock.string(), "-o", output.string()}, "profile clock rate is zero"},
        {{"trace", full_.string(), "-o", output.string(), "--tiles", "5,77-4294967295"},
         "physical tile 77 is not in the profile report; it holds physical tiles 5 to 12"},
        {{"trace", full_.string(), "-o", output.string(), "--phases", "500-600"},
         "phase range 500-600 selects no samples: the exported tiles hold phases 0-2"},
        {{"trace", full_.string(), "-o", output.string(), "--phases", "3", "--format", "speedscope"},
         "phase range 3-3 selects no samples: the exported tiles hold phases 0-2"},
        {{"trace", full_.string(), "-o", output.string(), "--phases", "0-9", "--tiles", "12"},
         "phase range 0-9 selects no samples: the exported tiles hold no samples"},
        {{"memory-map", full_.string(), "-o", output.string(), "--detail", "5,1-65535"},
         "the memory profile has no physical tile 1; it holds physical tiles 5 to 12"},
        {{"trace", full_.string(), "-o", (dir_ / "nowhere" / "out.json").string()},
         "cannot write " + (dir_ / "nowhere" / "out.json").string() + ": No such file or directory"},
        {{"trace", full_.string(), "-o", dir_.string()}, "cannot write " + dir_.string() + ": Is a directory"},
    };
    // Taken after all the input files are saved, so that a difference later can come only from the
    // command.
    const std::vector<std::string> before = names();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const ProcessResult result = korv(c.arguments);
        EXPECT_EQ(result.status, 1);
        // The whole error output is compared, so a second line or a usage text fails too. The
        // prefix is "korv: " for every subcommand here, unlike usage errors, which name the
        // subcommand.
        EXPECT_EQ(result.err, "korv: " + c.message + "\n");
        EXPECT_THAT(result.out, IsEmpty());
        EXPECT_EQ(names(), before) << "nothing written, nothing left behind";
    }
}

TEST_F(KorvCommandTest, AFailedCommandLeavesAnExistingFileAsItWas) {
    const fs::path output = dir_ / "trace.json";
    std::ofstream(output) << "the previous trace";
    const ProcessResult result = korv({"trace", full_.string(), "-o", output.string(), "--tiles", "77"});
    EXPECT_EQ(result.status, 1);
    // Tile 77 does not exist, so the run fails after an output was named. The old text must
    // survive whole, not emptied or partly overwritten.
    EXPECT_EQ(read_file(output), "the previous trace");
    EXPECT_THAT(names(), ElementsAre("board.korvprof", "trace.json"));

    // And a successful one replaces it whole.
    ASSERT_EQ(korv({"trace", full_.string(), "-o", output.string()}).status, 0);
    EXPECT_EQ(nlohmann::json::parse(read_file(output)), nlohmann::json::parse(library_trace(board(), trace_options({}, true, {}), false)));
    // The same two names as after the failure: replacing the file leaves no temporary one behind.
    EXPECT_THAT(names(), ElementsAre("board.korvprof", "trace.json"));
}

// -o through a symbolic link writes the file it points to, replaced as any
// output is, and keeps the link.
TEST_F(KorvCommandTest, AnOutputThroughALinkWritesTheFileItPointsTo) {
    fs::create_directory(dir_ / "traces");
    const fs::path file = dir_ / "traces" / "trace.json";
    const fs::path link = dir_ / "latest.json";
    std::ofstream(file) << "the previous trace";
    // The target is relative, so it is resolved from the directory of the link and not from the
    // one the command runs in. A command that read the link and used its text as it stands would
    // write elsewhere.
    fs::create_symlink("traces/trace.json", link);

    EXPECT_EQ(korv({"trace", full_.string(), "-o", link.string(), "--tiles", "77"}).status, 1);
    EXPECT_EQ(read_file(file), "the previous trace") << "a failed write leaves it as it was";

    const ProcessResult written = korv({"trace", full_.string(), "-o", link.string()});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_TRUE(fs::is_symlink(link));
    // The text of the link is unchanged too: it has not been rewritten as an absolute path.
    EXPECT_EQ(fs::read_symlink(link), "traces/trace.json");
    EXPECT_EQ(nlohmann::json::parse(read_file(file)),
              nlohmann::json::parse(library_trace(board(), trace_options({}, true, {}), false)));
    // names() does not look into subdirectories, so this covers the directory of the link, and the
    // count below covers that of the file it points to.
    EXPECT_THAT(names(), ElementsAre("board.korvprof", "latest.json", "traces"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "traces"), fs::directory_iterator{}), 1)
        << "no temporary file left beside the file";
}

TEST_F(KorvCommandTest, AnOutputBelowARegularFileFails) {
    const fs::path file = dir_ / "file";
    std::ofstream(file) << "x";
    // Uses a regular file as if it were a directory, which the system refuses with "Not a
    // directory" rather than with the "No such file or directory" of a missing one.
    const fs::path output = file / "trace.json";
    const ProcessResult result = korv({"trace", full_.string(), "-o", output.string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "korv: cannot write " + output.string() + ": Not a directory\n");
    EXPECT_THAT(names(), ElementsAre("board.korvprof", "file"));
}

// As root a read-only directory stops no write, so the command runs as
// `nobody` there (setpriv, from util-linux).
TEST_F(KorvCommandTest, AnUnwritableDirectoryGetsNoFileAndKeepsItsOwn) {
    const fs::path locked = dir_ / "locked";
    fs::create_directory(locked);
    const fs::path existing = locked / "trace.json";
    std::ofstream(existing) << "the previous trace";
    // Leaves reading and entering the directory to everybody and writing to nobody. Creating,
    // renaming or removing an entry needs write permission on the directory, so neither a new file
    // nor a replacement can be put there.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // The command may run as another user, who must be able to read the profile. Otherwise it
    // would fail on its input and the test would not reach the output.
    fs::permissions(full_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::vector<std::string> command;
    // Only root needs the change of user. For others the prefix stays empty and the program runs
    // directly.
    if (::geteuid() == 0) {
        command = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
    }
    command.emplace_back(KORV_EXECUTABLE);
    // One output that exists and one that does not: both must give the same message, since both
    // need an entry to be made in the directory.
    for (const fs::path& output : {existing, locked / "new.json"}) {
        std::vector<std::string> arguments = command;
        arguments.insert(arguments.end(), {"trace", full_.string(), "-o", output.string()});
        const ProcessResult result = run_process(arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "korv: cannot write " + output.string() + ": Permission denied\n");
    }
    EXPECT_EQ(read_file(existing), "the previous trace");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(locked)) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_THAT(left, ElementsAre("trace.json"));
    // Gives the write permission back, because TearDown() could not empty the directory without it
    // when run by an ordinary user. The checks above are EXPECTs, so a failed one does not skip
    // this line.
    fs::permissions(locked, fs::perms::owner_all);
}

TEST_F(KorvCommandTest, AFailingStandardOutputIsAFailure) {
    struct Case {
        std::vector<std::string> arguments;
    };
    const std::string file = full_.string();
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"trace", file, "-o", "-"},
                                                                       {"memory-map", file, "-o", "-"},
                                                                       {"info", file},
                                                                       {"summary", file},
                                                                       {"diff", file, file},
                                                                       {"--version"}}) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        // Linux accepts opening /dev/full and fails writes to it with "No space left on device".
        // Short outputs may sit in a buffer until the end, so the command passes only if it also
        // notices a failure when that buffer is flushed.
        const ProcessResult result = korv(arguments, {.environment = {}, .stdout_path = "/dev/full"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "korv: cannot write standard output: No space left on device\n");
    }
    // A device named as the output is written in place, never replaced.
    const ProcessResult result = korv({"trace", file, "-o", "/dev/full"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "korv: cannot write /dev/full: No space left on device\n");
    // The same path through a device that accepts everything, so that an output which is a device
    // is not refused as such.
    EXPECT_EQ(korv({"trace", file, "-o", "/dev/null"}).status, 0);
    struct stat status {};
    ASSERT_EQ(::stat("/dev/null", &status), 0);
    // Writing to a temporary file and renaming it over the name would have left a regular file
    // here, at least when the tests run as root.
    EXPECT_TRUE(S_ISCHR(status.st_mode));
}

TEST_F(KorvCommandTest, QuietGoesBeforeOrAfterTheSubcommand) {
    // The option is accepted by korv itself and after the subcommand's own arguments, in its long
    // and its short form.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--quiet", "info", full_.string()}, {"info", full_.string(), "--quiet"}, {"-q", "info", full_.string()}}) {
        const ProcessResult result = korv(arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        // Quiet does not suppress what was asked for: the output of info still begins with its
        // "file" line.
        EXPECT_THAT(result.out, StartsWith("file"));
    }
}

TEST_F(KorvCommandTest, VersionAndHelp) {
    const ProcessResult version = korv({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("korv ") + KORV_VERSION + "\n");
    // The empty name stands for korv's own help, without a subcommand.
    for (const std::string command : {"", "info", "summary", "trace", "memory", "memory-map", "diff", "report"}) {
        const ProcessResult help = korv(command.empty() ? std::vector<std::string>{"--help"}
                                                        : std::vector<std::string>{command, "--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_THAT(help.out, HasSubstr(command.empty() ? "usage: korv " : "usage: korv " + command));
        EXPECT_THAT(help.err, IsEmpty());
        // The options and their descriptions fit an 80-column terminal.
        for (const std::string& line : lines_of(help.out)) {
            // Usage lines are exempt from the limit. For the others size() counts bytes, so a
            // character outside ASCII counts for more than one column.
            if (!line.starts_with("usage: ")) {
                EXPECT_LE(line.size(), 80U) << line;
            }
        }
    }
    const ProcessResult none = korv({});
    // No arguments at all is a usage error, so the text goes to the error output and the status is
    // 2, whereas --help prints to standard output and gives 0.
    EXPECT_EQ(none.status, 2);
    EXPECT_THAT(none.err, HasSubstr("korv: a command is required: info, summary"));
    EXPECT_THAT(none.err, HasSubstr("usage: korv "));
}

// A command that reads part of a file says so, and where to read all of it.
TEST_F(KorvCommandTest, HelpSaysWhatOfTheFileEachCommandReads) {
    // Searched for as one piece, so the help has to print the sentence on a single line; a folded
    // one would not match.
    const std::string in_part = "Reads only the parts of the file it needs; korv check FILE reads all of it.";
    for (const std::string command : {"info", "summary", "trace", "memory", "memory-map", "diff", "report"}) {
        EXPECT_THAT(korv({command, "--help"}).out, HasSubstr(in_part)) << command;
    }
    // The two comparisons take their runs in opposite orders, and each help says so.
    EXPECT_THAT(korv({"diff", "--help"}).out, HasSubstr("korv report AFTER --baseline BEFORE"));
    // The newline is part of the expected text, which fixes where this paragraph of the help
    // breaks.
    EXPECT_THAT(korv({"report", "--help"}).out, HasSubstr("the other way round from\nkorv diff BEFORE AFTER"));
    const ProcessResult check = korv({"check", "--help"});
    EXPECT_EQ(check.status, 0);
    EXPECT_THAT(check.out, HasSubstr("usage: korv check FILE"));
    EXPECT_THAT(check.out, HasSubstr("Read all of a saved profile"));
    // check reads the whole file, so the sentence about reading only parts would be false in its
    // help.
    EXPECT_THAT(check.out, ::testing::Not(HasSubstr(in_part)));
}

// Before: a run of 400 + 200 + 400 = 1000 cycles; after: the softmax phase
// takes 420 cycles, so 1020, exactly 2 % more.
class KorvDiffTest : public KorvCommandTest {
protected:
    void SetUp() override {
        // The base comes first: it creates the directory in which save() puts the second file and
        // writes the profile used as the before run.
        KorvCommandTest::SetUp();
        after_ = save("after.korvprof", SavedProfile{.report = board(420), .memory = {}, .labels = {}});
        const auto before = korv_analysis::summarize_profile(board());
        const auto after = korv_analysis::summarize_profile(board(420));
        // Both results are dereferenced on the next line, which needs them to hold a value.
        ASSERT_TRUE(before && after);
        comparison_ = korv_analysis::compare_profiles(*before, *after);
        // The texts expected in the tests below, such as +2.000 % and +20, rest on these two
        // lengths. If board() changes, this fails first and shows why. Tile 9 still ends at 992,
        // so tile 5 alone sets both lengths.
        ASSERT_EQ(comparison_.before_run_cycles, 1000U);
        ASSERT_EQ(comparison_.after_run_cycles, 1020U);
    }

    // The after run holds no memory profile, which the report says last.
    std::string library_report(std::size_t top = 10) const {
        std::ostringstream out;
        EXPECT_TRUE(korv_view::write_profile_comparison(comparison_, out, top).has_value());
        // The command adds this line itself after the library's comparison. It depends only on the
        // after file having no memory profile, as the before file has one.
        return out.str() + "\nMemory: " + after_.string() + " holds no memory profile; memory is not compared\n";
    }

    fs::path after_;
    // The comparison from before to after. The tests that run the command the other way round
    // cannot use it and check single lines instead.
    korv_analysis::ProfileComparison comparison_{};
};

TEST_F(KorvDiffTest, PrintsTheLibrarysComparison) {
    const ProcessResult result = korv({"diff", full_.string(), after_.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, library_report());
    EXPECT_THAT(result.out, HasSubstr("softmax"));
    const ProcessResult top = korv({"diff", full_.string(), after_.string(), "--top", "1"});
    // --top reaches the library as the row limit, while the line about memory stays at the end.
    EXPECT_EQ(top.out, library_report(1));
}

// The page of a saved run as the library writes it from the same figures.
std::string library_page(const SavedProfile& after, const SavedProfile* before, std::size_t top) {
    // Keeps the two analyses of one run together, so that the run handed to the page writer is
    // built from them in one place for the after run and the baseline alike.
    struct Figures {
        korv_analysis::ProfileSummary summary;
        korv_analysis::PhaseTileCycles cycles;
        korv_view::ReportRun run(const SavedProfile& profile) const {
            return {.summary = summary,
                    .cycles = cycles,
                    .memory = profile.memory ? &*profile.memory : nullptr,
                    .labels = {profile.labels.begin(), profile.labels.end()}};
        }
    };
    // Needs a profile with a report. value() throws if an analysis fails, which ends the test with
    // an error instead of comparing a page made from nothing.
    const auto figures = [](const SavedProfile& profile) {
        return Figures{.summary = korv_analysis::summarize_profile(*profile.report).value(),
                       .cycles = korv_analysis::phase_tile_cycles(*profile.report).value()};
    };
    const Figures after_figures = figures(after);
    // Both optionals are declared outside the block that fills them, so the figures and the run
    // made from them still exist when the page is written and the address of the baseline is used.
    std::optional<Figures> before_figures;
    std::optional<korv_view::ReportRun> baseline;
    if (before != nullptr) {
        before_figures = figures(*before);
        baseline.emplace(before_figures->run(*before));
    }
    std::ostringstream out;
    EXPECT_TRUE(korv_view::write_html_report(after_figures.run(after), out,
                                             {.baseline = baseline ? &*baseline : nullptr, .top = top})
                    .has_value());
    return out.str();
}

TEST_F(KorvDiffTest, ReportWritesTheLibrarysPageOfARunAndOfAComparison) {
    const SavedProfile after{.report = board(420), .memory = {}, .labels = {}};
    const fs::path page = dir_ / "report.html";
    const ProcessResult run = korv({"report", full_.string(), "-o", page.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, IsEmpty());
    // Bytes are compared here, not parsed content. The 20 is the command's default for --top,
    // twice that of diff and summary.
    EXPECT_EQ(read_file(page), library_page(full_profile(), nullptr, 20));

    const ProcessResult compared =
        korv({"report", after_.string(), "--baseline", full_.string(), "-o", page.string(), "--top", "1"});
    ASSERT_EQ(compared.status, 0) << compared.err;
    // Passed by address to library_page(), so it needs a name and has to live through the call.
    const SavedProfile before = full_profile();
    const std::string text = read_file(page);
    // The saved after run is the positional file and the before run is given with --baseline, the
    // reverse of diff. Swapping them would change the page.
    EXPECT_EQ(text, library_page(after, &before, 1));
    // The headline's figures are `korv diff`'s.
    EXPECT_THAT(text, HasSubstr("Run length: 1000 before, 1020 after, +20 (+2.0 % of before)."));

    const ProcessResult standard_output = korv({"report", full_.string(), "-o", "-"});
    // The page on standard output is the same as in the file, with no text added around it.
    EXPECT_EQ(standard_output.out, library_page(full_profile(), nullptr, 20));
}

TEST_F(KorvDiffTest, TheGateFailsOnlyAboveTheAllowedGrowth) {
    struct Case {
        std::string limit;
        int status;
        std::string verdict;
    };
    // The growth is (1020 - 1000) / 1000, which is 2 %, printed with three decimals.
    const std::string change = "run length +2.000 % of before (1000 -> 1020)";
    // A growth equal to the limit passes, so 2 succeeds while 1.999 fails. The limit is printed
    // without trailing zeros: "2.000" appears as +2 %. A failed check has status 3, which a caller
    // can tell from an error (1) and from wrong usage (2).
    const std::vector<Case> cases{
        {"2", 0, "regression check passed: " + change + ", allowed +2 %"},
        {"2.000", 0, "regression check passed: " + change + ", allowed +2 %"},
        {"10", 0, "regression check passed: " + change + ", allowed +10 %"},
        {"1.999", 3, "regression check FAILED: " + change + ", allowed +1.999 %"},
        {"0.5", 3, "regression check FAILED: " + change + ", allowed +0.5 %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        const ProcessResult result = korv({"diff", full_.string(), after_.string(), "--fail-if-slower", c.limit});
        EXPECT_EQ(result.status, c.status) << result.err;
        // The verdict is a result and not an error, so it goes to standard output even when the
        // check fails.
        EXPECT_THAT(result.err, IsEmpty());
        const std::vector<std::string> lines = lines_of(result.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.verdict);
        // The gate adds exactly one line after the usual report and changes nothing in it.
        EXPECT_EQ(result.out, library_report() + c.verdict + "\n");
    }
    // Faster is never a regression.
    const ProcessResult faster = korv({"diff", after_.string(), full_.string(), "--fail-if-slower", "0"});
    EXPECT_EQ(faster.status, 0);
    // Here the before run has 1020 cycles and the after run 1000: -20 / 1020 is -1.961 %. The
    // share is of the before run, so it is not the 2 % of the other direction with its sign
    // changed.
    EXPECT_THAT(lines_of(faster.out).back(), StartsWith("regression check passed: run length -1.961 %"));
}

TEST_F(KorvDiffTest, AnEmptyBeforeRunFailsOnlyWhenTheAfterRunHasLength) {
    ProfileReport empty = board();
    // The tiles and the clock rate stay, only the samples go. The report is therefore present and
    // valid, with a run length of 0.
    for (auto& tile : empty.tiles) {
        tile.samples.clear();
    }
    const fs::path nothing = save("nothing.korvprof", SavedProfile{.report = empty, .memory = {}, .labels = {}});
    // No percentage of 0 exists, so any growth from it counts as above the limit, even a limit of
    // 1000 %. The verdict then gives the two lengths instead of a share.
    const ProcessResult grew = korv({"diff", nothing.string(), full_.string(), "--fail-if-slower", "1000"});
    EXPECT_EQ(grew.status, 3);
    EXPECT_EQ(lines_of(grew.out).back(),
              "regression check FAILED: run length 0 -> 1000 (before is 0), allowed +1000 %");
    // From 0 to 0 nothing grew, so even a limit of 0 passes, by the same rule that lets a growth
    // equal to the limit pass.
    const ProcessResult same = korv({"diff", nothing.string(), nothing.string(), "--fail-if-slower", "0"});
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(lines_of(same.out).back(), "regression check passed: run length 0 -> 0 (before is 0), allowed +0 %");
}

// The progress line, seen through a pseudo-terminal: `script` (util-linux)
// runs the command with its stdout and stderr on one.
TEST_F(KorvCommandTest, ProgressShowsOnATerminalOnly) {
    const fs::path output = dir_ / "trace.json";
    // script hands the command to a shell, so the paths are put in single quotes to keep spaces in
    // them together; a path with a single quote in it would break this. The options go before the
    // subcommand. -e makes script return the status of the command, without which the status
    // checks below would say nothing about korv, and /dev/null takes the typescript.
    const auto in_terminal = [&](const std::string& options) {
        const std::string command = std::string("'") + KORV_EXECUTABLE + "' " + options + " trace '" +
                                    full_.string() + "' -o '" + output.string() + "'";
        return run_process({"script", "-qec", command, "/dev/null"},
                           {.environment = {"KORV_PROGRESS_DELAY_MS=0"}, .stdout_path = {}});
    };
    const ProcessResult shown = in_terminal("");
    // Standard output is shown first in the message, because on a terminal the command's errors
    // arrive there as well.
    ASSERT_EQ(shown.status, 0) << shown.out << shown.err;
    EXPECT_THAT(shown.out, HasSubstr("\rloading " + full_.string() + ": "));
    EXPECT_THAT(shown.out, HasSubstr("\rwriting " + output.string() + ": "));
    EXPECT_THAT(shown.out, HasSubstr("\rwriting " + output.string() + ": 0 % of rows, 0.0 MB, ")) << "the trace's share of the file's rows";
    EXPECT_THAT(shown.out, ::testing::EndsWith("\r\x1b[K")) << "the line is cleared at the end";

    const ProcessResult quiet = in_terminal("--quiet");
    ASSERT_EQ(quiet.status, 0) << quiet.out;
    // On the terminal both streams of the command arrive in this output, so it being empty covers
    // the two.
    EXPECT_THAT(quiet.out, IsEmpty());

    // Through pipes: nothing, even with no delay.
    const ProcessResult piped =
        korv({"trace", full_.string(), "-o", output.string()}, {.environment = {"KORV_PROGRESS_DELAY_MS=0"}, .stdout_path = {}});
    // Shows that silence through pipes comes from the missing terminal: the delay is 0 as above
    // and --quiet is not given.
    EXPECT_EQ(piped.status, 0);
    EXPECT_THAT(piped.err, IsEmpty());
    EXPECT_THAT(piped.out, IsEmpty());
}

// Each progress line ends cleared ("\r\x1b[K" alone; a drawn line has text
// between the two): one "loading" line for each file, then the "writing" one.
TEST_F(KorvCommandTest, ReportLoadsEachFileOnce) {
    // The same content under another name, so that the two "loading" lines can be told apart.
    const fs::path before = save("before.korvprof", full_profile());
    const fs::path output = dir_ / "report.html";
    const std::string command = std::string("'") + KORV_EXECUTABLE + "' report '" + full_.string() + "' -o '" +
                                output.string() + "' --baseline '" + before.string() + "'";
    const ProcessResult shown = run_process({"script", "-qec", command, "/dev/null"},
                                            {.environment = {"KORV_PROGRESS_DELAY_MS=0"}, .stdout_path = {}});
    ASSERT_EQ(shown.status, 0) << shown.out;
    std::size_t cleared = 0;
    // Counts the places where a carriage return is followed directly by the erase sequence. A
    // redrawn line has its text between them and does not match, however often progress is
    // updated.
    for (std::size_t at = shown.out.find("\r\x1b[K"); at != std::string::npos; at = shown.out.find("\r\x1b[K", at + 1)) {
        ++cleared;
    }
    // Two files loaded and one page written. Loading a file a second time, for instance once for
    // each analysis, would make it four.
    EXPECT_EQ(cleared, 3U) << shown.out;
    EXPECT_THAT(shown.out, HasSubstr("\rloading " + before.string() + ": "));
    EXPECT_THAT(shown.out, HasSubstr("\rloading " + full_.string() + ": "));
    EXPECT_THAT(shown.out, HasSubstr("\rwriting " + output.string() + ": "));
}

}  // namespace
}  // namespace korv_cli
