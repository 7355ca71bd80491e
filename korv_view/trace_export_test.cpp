/*
 * Exports small hand-made reports and checks what comes out. The helpers build steps, samples and
 * tiles, run the export, and pick out events or timestamps. Structure is compared as parsed JSON,
 * while timestamps are compared as the text written, because parsed numbers would hide missing
 * digits and tiny rounding differences. The failure tests compare the error message and also look
 * at the stream, which must stay empty when the report or the options are refused.
 */
#include <korv_view/trace_export.hpp>

#include <korv_package/profile_report.hpp>
#include <korv_package/profile_step.hpp>
#include <korv_testing/result_matchers.hpp>

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korv_view {
namespace {

using korv_package::CycleSample;
using korv_package::ProfileMetadata;
using korv_package::ProfileReport;
using korv_package::ProfileStep;
using korv_package::ProfileStepKind;
using korv_package::TileProfile;
using korv_testing::IsErrorWithMessage;
using korv_testing::Succeeded;
using nlohmann::json;
using nlohmann::ordered_json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr std::uint64_t one_ghz = 1'000'000'000;  // one cycle per nanosecond

// The numbers are zero and the kernel is empty unless a test sets them afterwards. Expected args
// in the tests below rely on these values.
ProfileStep step(std::string operation = {}, ProfileStepKind kind = ProfileStepKind::Compute,
                 std::vector<ProfileMetadata> metadata = {}) {
    return {.local_index = 0, .phase = 0, .epoch = 0, .operation = std::move(operation), .kind = kind,
            .kernel = {}, .metadata = std::move(metadata)};
}

// start and end are raw 32-bit counters, so an end below its start is a valid sample that runs
// across the wrap.
CycleSample sample(std::uint32_t start, std::uint32_t end, ProfileStep profile_step = step()) {
    return {.step = std::move(profile_step), .start_cycle = start, .end_cycle = end};
}

TileProfile tile(std::uint32_t physical, std::vector<CycleSample> samples) {
    return {.physical_tile = physical, .samples = std::move(samples)};
}

std::string export_text(const ProfileReport& report, const TraceExportOptions& options = {}) {
    std::ostringstream out;
    // EXPECT, not ASSERT, since ASSERT needs a function returning void. After a failure the text
    // written so far is still returned.
    EXPECT_THAT(write_trace_event_json(report, out, options), Succeeded());
    return out.str();
}

json export_json(const ProfileReport& report, const TraceExportOptions& options = {}) {
    // parse throws on malformed text, so a test that calls this also checks that the output is
    // JSON.
    return json::parse(export_text(report, options));
}

// The events of one phase type ("B", "E", "M", or "BE" for both), in order.
std::vector<json> events_of(const json& document, std::string_view phases) {
    std::vector<json> found;
    for (const json& event : document.at("traceEvents")) {
        // A search for the event's own letter in the wanted ones: "E" is found in "BE" but not in
        // "M". An event without "ph" makes at() throw, which fails the test.
        if (phases.find(event.at("ph").get<std::string>()) != std::string_view::npos) {
            found.push_back(event);
        }
    }
    return found;
}

// The text of every "ts" in the document, in order, as written: a real
// parser's event stream shows each number's own text.
class TimestampTexts : public nlohmann::json_sax<json> {
public:
    std::vector<std::string> texts;

    // The handlers return true to let the parser go on; false would stop it.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    // The parser calls this for numbers with a fraction or an exponent, and passes their text
    // unchanged. A timestamp written as plain 0 would go to number_unsigned instead, be missing
    // from texts, and so fail the comparison.
    bool number_float(number_float_t, const string_t& text) override {
        if (last_key_ == "ts") {
            texts.push_back(text);
        }
        return true;
    }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t& key) override {
        // The latest key is enough, without tracking depth: a "ts" value is a plain number that
        // follows its key directly, so no other key can come between.
        last_key_ = key;
        return true;
    }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        ADD_FAILURE() << error.what();
        return false;
    }

private:
    std::string last_key_;
};

std::vector<std::string> timestamps(const ProfileReport& report, const TraceExportOptions& options = {}) {
    TimestampTexts sax;
    // The result is not looked at, because parse_error has already recorded a failure for
    // malformed text.
    json::sax_parse(export_text(report, options), &sax);
    return sax.texts;
}

// Pins the layout of the document: the naming events for the board and its tiles come before the
// first sample.
TEST(TraceExportTest, NamesTheBoardAndEveryExportedTileFirst) {
    const ProfileReport report{.clock_hz = 1'330'000'000,
                               .tiles = {tile(7, {sample(10, 20)}), tile(2, {}), tile(40, {sample(12, 13)})}};
    const json document = export_json(report);
    EXPECT_EQ(document.at("displayTimeUnit"), "ns");
    EXPECT_EQ(document.at("otherData").at("clock_hz"), 1'330'000'000U);

    const json& events = document.at("traceEvents");
    // One event for the board, two naming events for each of three tiles, and a begin and an end
    // for each of two samples: 11 in all.
    ASSERT_EQ(events.size(), 1 + 2 * 3 + 2 * 2U);
    EXPECT_EQ(events[0], json::parse(R"({"ph":"M","pid":1,"name":"process_name","args":{"name":"board"}})"));
    // In report order; the tile without samples is named too.
    const std::uint32_t tiles[] = {7, 2, 40};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::uint32_t physical = tiles[i];
        // The events of tile i lie at 1 + 2 * i and 2 + 2 * i, so tile 2, the second listed, has
        // events 3 and 4. Objects compare without regard to member order.
        EXPECT_EQ(events[1 + 2 * i],
                  (json{{"ph", "M"}, {"pid", 1}, {"tid", physical}, {"name", "thread_name"},
                        {"args", {{"name", "tile " + std::to_string(physical)}}}}));
        EXPECT_EQ(events[2 + 2 * i],
                  (json{{"ph", "M"}, {"pid", 1}, {"tid", physical}, {"name", "thread_sort_index"},
                        {"args", {{"sort_index", physical}}}}));
    }
    std::vector<std::uint32_t> sample_tids;
    for (const json& event : events_of(document, "BE")) {
        EXPECT_EQ(event.at("pid"), 1);
        sample_tids.push_back(event.at("tid").get<std::uint32_t>());
    }
    // Tile 2 has no samples and so no begin or end event, though it was named above.
    EXPECT_THAT(sample_tids, ElementsAre(7, 7, 40, 40));
}

// Four samples, one of each kind, lie back to back on one tile; the first has its fields filled in
// and the others keep the defaults.
TEST(TraceExportTest, WritesABeginAndAnEndPerSampleWithNameCategoryAndArgs) {
    ProfileStep gemm = step("gemm block 3", ProfileStepKind::Compute,
                            {{"role", "lhs"}, {"shape", "64x64x64"}});
    gemm.local_index = 4;
    gemm.phase = 9;
    gemm.epoch = 2;
    gemm.kernel = "gemm_f32";
    const ProfileReport report{
        .clock_hz = one_ghz,
        .tiles = {tile(3, {sample(1000, 3000, gemm), sample(3000, 3500, step({}, ProfileStepKind::Synchronization)),
                           sample(3500, 3600, step({}, ProfileStepKind::Exchange)),
                           sample(3600, 3700, step({}, ProfileStepKind::Idle))})}};
    const json document = export_json(report);
    const std::vector<json> events = events_of(document, "BE");
    ASSERT_EQ(events.size(), 8U);
    const json gemm_args = {{"kernel", "gemm_f32"}, {"local_index", 4}, {"phase", 9}, {"epoch", 2},
                            {"role", "lhs"},        {"shape", "64x64x64"}};
    // The first start, counter 1000, is time 0. The end at 3000 lies 2000 cycles later, which at 1
    // GHz is 2000 ns, or 2.0 microseconds.
    EXPECT_EQ(events[0], (json{{"ph", "B"}, {"pid", 1}, {"tid", 3}, {"ts", 0.0}, {"name", "gemm block 3"},
                               {"cat", "Compute"}, {"args", gemm_args}}));
    EXPECT_EQ(events[1],
              (json{{"ph", "E"}, {"pid", 1}, {"tid", 3}, {"ts", 2.0}, {"name", "gemm block 3"}, {"args", gemm_args}}));

    // Steps without an operation go by their kind; the end of one comes before the begin of the next.
    const std::string kinds[] = {"Compute", "Synchronization", "Exchange", "Idle"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(events[2 * i].at("ph"), "B");
        EXPECT_EQ(events[2 * i + 1].at("ph"), "E");
        EXPECT_EQ(events[2 * i].at("cat"), kinds[i]);
        // The category stands on the begin event only; the args, in contrast, are repeated on the
        // end event.
        EXPECT_FALSE(events[2 * i + 1].contains("cat"));
        // The first sample has an operation and is named after it, as checked above, so the
        // fallback to the kind's name starts at 1.
        if (i > 0) {
            EXPECT_EQ(events[2 * i].at("name"), kinds[i]);
            EXPECT_EQ(events[2 * i + 1].at("name"), kinds[i]);
            EXPECT_EQ(events[2 * i].at("args"), events[2 * i + 1].at("args"));
        }
    }
}

// Each case gives raw counters and the exact timestamps expected, so the wrap of the counter, the
// shared origin and the rounding are checked together with the three decimals.
TEST(TraceExportTest, PlacesCountersOnOneAxisInMicroseconds) {
    struct Case {
        std::string_view name;
        ProfileReport report;
        std::vector<std::string> expected;  // every begin and end "ts", in document order
    };
    // The highest counter value; one cycle later the counter is 0 again.
    constexpr std::uint32_t top = 0xFFFFFFFF;
    // In the first case the origin is top - 15. The second sample runs from top - 7 to 8, which is
    // 16 cycles across the wrap, so it ends at 8 + 16 = 24 ns. The third starts at 4, below the 8
    // before it, and is taken as lying past another wrap: 24 + 4294967292 = 4294967316 ns, written
    // as 4294967.316. Between tiles, 0xFFFFFF00 to 0x10 is 0x110, or 272 cycles.
    const Case cases[] = {
        {"wrap inside a tile: 16 cycles to the top, 8 past it",
         {.clock_hz = one_ghz, .tiles = {tile(0, {sample(top - 15, top - 7), sample(top - 7, 8), sample(4, 5)})}},
         {"0.000", "0.008", "0.008", "0.024", "4294967.316", "4294967.317"}},
        {"wrap between tiles: the second starts 0x110 cycles later, past the top",
         {.clock_hz = one_ghz, .tiles = {tile(0, {sample(0xFFFFFF00, 0xFFFFFF10)}), tile(1, {sample(0x10, 0x20)})}},
         {"0.000", "0.016", "0.272", "0.288"}},
        {"the earliest tile is time 0, wherever it is listed",
         {.clock_hz = one_ghz, .tiles = {tile(0, {sample(0x10, 0x20)}), tile(1, {}), tile(2, {sample(0xFFFFFF00, 0xFFFFFF01)})}},
         {"0.272", "0.288", "0.000", "0.001"}},
        {"boundary samples share their counter's text",
         {.clock_hz = 1'330'000'000, .tiles = {tile(5, {sample(100, 1430), sample(1430, 2760), sample(2760, 2760)})}},
         {"0.000", "1.000", "1.000", "2.000", "2.000", "2.000"}},
        {"a clock that does not divide 10^9 rounds to the nearest nanosecond",
         {.clock_hz = 3, .tiles = {tile(0, {sample(10, 11), sample(11, 12)})}},
         {"0.000", "333333.333", "333333.333", "666666.667"}},
        {"halves round up",
         {.clock_hz = 2'000'000'000, .tiles = {tile(0, {sample(0, 1), sample(2, 3)})}},
         {"0.000", "0.001", "0.001", "0.002"}},
        {"realistic clock, one second in",
         {.clock_hz = 1'330'000'000, .tiles = {tile(0, {sample(0, 1'330'000'000)})}},
         {"0.000", "1000000.000"}},
    };
    // The rounding cases by hand: at 3 Hz two cycles are 666666666.67 ns, written as 666666.667.
    // At 2 GHz cycles 1, 2 and 3 are 0.5, 1 and 1.5 ns, which become 1, 1 and 2.
    for (const Case& c : cases) {
        EXPECT_THAT(timestamps(c.report), ElementsAreArray(c.expected)) << c.name;
    }
}

// Metadata keys must not clash with the fixed fields or with each other, and must keep the order
// of the entries.
TEST(TraceExportTest, KeysEveryMetadataEntryUniquely) {
    struct Case {
        std::string_view name;
        std::vector<ProfileMetadata> metadata;
        std::vector<std::pair<std::string, std::string>> expected;  // after the four fixed fields
    };
    std::vector<ProfileMetadata> distinct;
    std::vector<std::pair<std::string, std::string>> distinct_keys;
    // Twenty names are more than the sixteen that are compared pair by pair, so the last two cases
    // go through the sorted check.
    for (int i = 0; i < 20; ++i) {
        distinct.push_back({"entry_" + std::to_string(i), std::to_string(i)});
        distinct_keys.emplace_back("entry_" + std::to_string(i), std::to_string(i));
    }
    std::vector<ProfileMetadata> many_with_repeat = distinct;
    // The repeat comes last, far from the first "entry_3"; sorting brings the two together, and
    // the entry is then keyed by the first free suffix.
    many_with_repeat.push_back({"entry_3", "again"});
    std::vector<std::pair<std::string, std::string>> many_with_repeat_keys = distinct_keys;
    many_with_repeat_keys.emplace_back("entry_3#2", "again");

    // A key counts as taken wherever it came from. "epoch#2" is an entry's own name and keeps it,
    // so the later "epoch" has to move on to "epoch#3". In the reverse order, the second "x" has
    // already been given "x#2", so an entry really named "x#2" gets a suffix of its own and
    // becomes "x#2#2". The bytes 0x80 and 0xFF are both ill-formed and become the same replacement
    // character, so those two names clash only after the repair.
    const Case cases[] = {
        {"distinct names", {{"b", "1"}, {"a", "2"}}, {{"b", "1"}, {"a", "2"}}},
        {"a repeated name", {{"x", "1"}, {"x", "2"}, {"x", "3"}}, {{"x", "1"}, {"x#2", "2"}, {"x#3", "3"}}},
        {"names of the fixed fields", {{"phase", "p"}, {"kernel", "k"}, {"epoch#2", "e"}, {"epoch", "f"}},
         {{"phase#2", "p"}, {"kernel#2", "k"}, {"epoch#2", "e"}, {"epoch#3", "f"}}},
        {"a suffix taken before it is needed", {{"x", "1"}, {"x#2", "2"}, {"x", "3"}},
         {{"x", "1"}, {"x#2", "2"}, {"x#3", "3"}}},
        {"a suffixed name after a suffix was made", {{"x", "1"}, {"x", "2"}, {"x#2", "3"}},
         {{"x", "1"}, {"x#2", "2"}, {"x#2#2", "3"}}},
        {"names equal once repaired", {{"a\x80", "1"}, {"a\xFF", "2"}},
         {{"a\xEF\xBF\xBD", "1"}, {"a\xEF\xBF\xBD#2", "2"}}},
        {"many distinct names", distinct, distinct_keys},
        {"many names, one repeated", many_with_repeat, many_with_repeat_keys},
    };
    for (const Case& c : cases) {
        const ProfileReport report{.clock_hz = one_ghz, .tiles = {tile(0, {sample(0, 1, step("op", ProfileStepKind::Compute, c.metadata))})}};
        // An ordered object compares its members in sequence, so this also requires the fixed
        // fields to come first and the metadata to follow in list order.
        ordered_json expected = {{"kernel", ""}, {"local_index", 0}, {"phase", 0}, {"epoch", 0}};
        for (const auto& [key, value] : c.expected) {
            expected[key] = value;
        }
        // Read in order, so that a key written twice shows as a lost entry.
        const ordered_json document = ordered_json::parse(export_text(report));
        const ordered_json& events = document.at("traceEvents");
        ASSERT_EQ(events.size(), 5U) << c.name;  // the board, the tile's name and sort index, begin, end
        EXPECT_EQ(events[3].at("args"), expected) << c.name;
        EXPECT_EQ(events[4].at("args"), expected) << c.name;
    }
}

TEST(TraceExportTest, LeavesTheMetadataOutOfALightTrace) {
    const ProfileReport report{
        .clock_hz = one_ghz,
        .tiles = {tile(0, {sample(0, 1, step("op", ProfileStepKind::Compute, {{"phase", "p"}, {"a", "b"}}))})}};
    // The args must equal the four fixed fields exactly, so neither "a" nor the "phase#2" that a
    // full trace would show may appear. The fixed "phase" keeps its number.
    for (const json& event : events_of(export_json(report, {.tiles = {}, .metadata = false}), "BE")) {
        EXPECT_EQ(event.at("args"), (json{{"kernel", ""}, {"local_index", 0}, {"phase", 0}, {"epoch", 0}}));
    }
}

TEST(TraceExportTest, EscapesTextsAndReplacesIllFormedUtf8) {
    // The operation ends in 0xC3, a lead byte with nothing after it. The metadata value holds 0xE2
    // 0x82, the first two bytes of a sequence of three.
    ProfileStep odd = step("say \"hi\"\\\n\x01\xC3", ProfileStepKind::Compute, {{"tab\tname", "bad \xE2\x82 end"}});
    odd.kernel = "k\xFF";
    const ProfileReport report{.clock_hz = one_ghz, .tiles = {tile(0, {sample(0, 1, std::move(odd))})}};
    const json begin = events_of(export_json(report), "B").at(0);
    EXPECT_EQ(begin.at("name"), "say \"hi\"\\\n\x01\xEF\xBF\xBD");
    EXPECT_EQ(begin.at("args").at("kernel"), "k\xEF\xBF\xBD");
    // The cut sequence of two bytes becomes one replacement character, not two. The tab in the
    // name is well-formed text and comes back unchanged after escaping.
    EXPECT_EQ(begin.at("args").at("tab\tname"), "bad \xEF\xBF\xBD end");
}

// A tile filter works as a set: it decides which tiles are written, while the report decides their
// order.
TEST(TraceExportTest, ExportsTheChosenTilesInReportOrder) {
    const ProfileReport report{.clock_hz = one_ghz,
                               .tiles = {tile(3, {sample(100, 110)}), tile(4, {sample(0, 1)}), tile(5, {sample(150, 160)}),
                                         tile(6, {})}};
    // A repeat counts once; tile 4 starts earliest but is not exported, so tile 3 is time 0.
    const TraceExportOptions options{.tiles = {5, 6, 3, 5}, .metadata = true};
    const json document = export_json(report, options);
    std::vector<std::string> thread_names;
    for (const json& event : events_of(document, "M")) {
        if (event.at("name") == "thread_name") {
            thread_names.push_back(event.at("args").at("name").get<std::string>());
        }
    }
    // Tile 6 has no samples but was asked for, so it is named; tile 4 was not and does not appear.
    EXPECT_THAT(thread_names, ElementsAre("tile 3", "tile 5", "tile 6"));
    std::vector<std::uint32_t> tids;
    for (const json& event : events_of(document, "BE")) {
        tids.push_back(event.at("tid").get<std::uint32_t>());
    }
    EXPECT_THAT(tids, ElementsAre(3, 3, 5, 5));
    // Counted from 100, the start of tile 3: 110 is 10 ns, 150 is 50 ns and 160 is 60 ns. With
    // tile 4 as the origin, the first would have been 0.100.
    EXPECT_THAT(timestamps(report, options), ElementsAre("0.000", "0.010", "0.050", "0.060"));
}

TEST(TraceExportTest, WritesAnEmptyReportAsTheBoardAlone) {
    const json document = export_json({.clock_hz = one_ghz, .tiles = {}});
    // A report without tiles is no error; the event that names the process is all there is.
    ASSERT_EQ(document.at("traceEvents").size(), 1U);
    EXPECT_EQ(document.at("traceEvents")[0].at("name"), "process_name");
}

ProfileStep phase_step(std::string operation, std::uint32_t phase) {
    ProfileStep made = step(std::move(operation));
    made.phase = phase;
    return made;
}

// A phase range hides samples without moving the rest: those written keep the times they have in
// the full trace.
TEST(TraceExportTest, WritesOnlyTheChosenPhasesWhereTheyLie) {
    // Tile 1 starts earliest; its first sample, the origin of its counters
    // and of the board's axis, is filtered out by most ranges.
    const ProfileReport report{
        .clock_hz = one_ghz,
        .tiles = {tile(1, {sample(0xFFFFFFF0, 0xFFFFFFF8, phase_step("a", 0)), sample(0xFFFFFFF8, 0x8, phase_step("b", 1)),
                           sample(0x8, 0x10, phase_step("c", 2))}),
                  tile(2, {sample(0xFFFFFFF4, 0xFFFFFFF6, phase_step("d", 1)), sample(0xFFFFFFF6, 0x20, phase_step("e", 3))})}};
    struct Case {
        std::string_view name;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> phases;
        std::vector<std::string> names;  // of the begin events, in order
        std::vector<std::string> ts;     // of the begin and end events
    };
    // The origin is 0xFFFFFFF0. "b" starts 8 cycles later and ends at 0x8, which is 24 cycles
    // after the origin and past the wrap. On tile 2, "d" starts at 4 and "e" runs from 6 to 48.
    // Choosing phase 1 leaves "b" at 0.008 and "d" at 0.004, although the sample at time 0 is not
    // written.
    const Case cases[] = {
        {"every phase", std::nullopt, {"a", "b", "c", "d", "e"},
         {"0.000", "0.008", "0.008", "0.024", "0.024", "0.032", "0.004", "0.006", "0.006", "0.048"}},
        {"one phase", std::pair{1U, 1U}, {"b", "d"}, {"0.008", "0.024", "0.004", "0.006"}},
        {"a range", std::pair{2U, 3U}, {"c", "e"}, {"0.024", "0.032", "0.006", "0.048"}},
    };
    for (const Case& c : cases) {
        const TraceExportOptions options{.tiles = {}, .metadata = true, .phases = c.phases};
        std::vector<std::string> names;
        for (const json& event : events_of(export_json(report, options), "B")) {
            names.push_back(event.at("name").get<std::string>());
        }
        EXPECT_THAT(names, ElementsAreArray(c.names)) << c.name;
        EXPECT_THAT(timestamps(report, options), ElementsAreArray(c.ts)) << c.name;
        // Both tiles stay named, with or without samples to show.
        EXPECT_EQ(events_of(export_json(report, options), "M").size(), 5U) << c.name;
    }
}

// A range that matches no sample is an error, not an empty trace, and the message tells which
// phases could have been chosen.
TEST(TraceExportTest, FailsOnAPhaseRangeThatSelectsNothing) {
    const ProfileReport report{
        .clock_hz = one_ghz,
        .tiles = {tile(1, {sample(0, 8, phase_step("a", 0)), sample(8, 16, phase_step("b", 2))}),
                  tile(2, {sample(0, 4, phase_step("c", 5))}), tile(3, {})}};
    struct Case {
        std::string_view name;
        TraceExportOptions options;
        std::string expected;
    };
    // The message gives the lowest and the highest phase of the exported tiles, not the gaps
    // between them. Phases 0, 2 and 5 read as 0-5, so the range 3-4 can lie inside and still
    // select nothing. With tile 2 alone the two ends are equal and a single 5 is printed.
    const Case cases[] = {
        {"past every phase", {.tiles = {}, .metadata = true, .phases = std::pair{6U, 9U}},
         "phase range 6-9 selects no samples: the exported tiles hold phases 0-5"},
        {"between the phases, without metadata", {.tiles = {}, .metadata = false, .phases = std::pair{3U, 4U}},
         "phase range 3-4 selects no samples: the exported tiles hold phases 0-5"},
        {"outside the phases of the tiles given", {.tiles = {2}, .metadata = true, .phases = std::pair{0U, 2U}},
         "phase range 0-2 selects no samples: the exported tiles hold phases 5"},
        {"a tile without samples", {.tiles = {3}, .metadata = true, .phases = std::pair{0U, 9U}},
         "phase range 0-9 selects no samples: the exported tiles hold no samples"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        EXPECT_THAT(write_trace_event_json(report, out, c.options), IsErrorWithMessage(c.expected)) << c.name;
        EXPECT_EQ(out.str(), "") << c.name << ": found before the first byte";
    }
    // One sample in the range is enough.
    std::ostringstream out;
    // Phase 5 is found on tile 2 alone; tiles 1 and 3 contribute nothing, and the export still
    // succeeds.
    EXPECT_THAT(write_trace_event_json(report, out, {.tiles = {}, .metadata = true, .phases = std::pair{5U, 5U}}),
                Succeeded());
}

// Covers requests refused up front, and which error is reported when a request is wrong in more
// than one way.
TEST(TraceExportTest, FailsBeforeWritingOnAnInvalidReportOrFilter) {
    struct Case {
        std::string_view name;
        ProfileReport report;
        std::vector<std::uint32_t> tiles;
        std::string expected;
        // Last and with a default, so that the cases without a phase range can leave it out.
        std::optional<std::pair<std::uint32_t, std::uint32_t>> phases = std::nullopt;
    };
    // The clock is checked before repeated tiles, and the tile filter before the phase range: the
    // last case has both a missing tile and the reversed range 1-0, and the tile is reported. In
    // the filter 2, 9, 7 two tiles are missing, and 9 is named because it comes first there.
    // Repeats are looked for in the whole report, so filtering on tile 2 does not hide tile 1
    // being listed twice.
    const Case cases[] = {
        {"zero clock, before the repeated tile", {.clock_hz = 0, .tiles = {tile(1, {}), tile(1, {})}}, {}, "profile clock rate is zero"},
        {"a tile listed twice", {.clock_hz = 1, .tiles = {tile(1, {}), tile(2, {}), tile(1, {})}}, {}, "profile report lists physical tile 1 twice"},
        {"a tile listed twice though not exported", {.clock_hz = 1, .tiles = {tile(1, {}), tile(2, {}), tile(1, {})}}, {2},
         "profile report lists physical tile 1 twice"},
        {"the first missing tile, in the filter's order", {.clock_hz = 1, .tiles = {tile(1, {}), tile(2, {})}}, {2, 9, 7},
         "physical tile 9 is not in the profile report; it holds physical tiles 1 to 2"},
        {"a filter over an empty report", {.clock_hz = 1, .tiles = {}}, {0}, "physical tile 0 is not in the profile report; it holds no tiles"},
        {"a phase range whose first phase lies past its last", {.clock_hz = 1, .tiles = {tile(1, {sample(0, 1)})}}, {},
         "phase range 5-3 is empty: its first phase lies past its last", std::pair{5U, 3U}},
        {"a missing tile, before the phase range", {.clock_hz = 1, .tiles = {tile(1, {})}}, {4},
         "physical tile 4 is not in the profile report; it holds physical tile 1", std::pair{1U, 0U}},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        EXPECT_THAT(write_trace_event_json(c.report, out, {.tiles = c.tiles, .metadata = true, .phases = c.phases}),
                    IsErrorWithMessage(c.expected))
            << c.name;
        EXPECT_EQ(out.str(), "") << c.name;
    }
}

// Takes the first `limit` bytes, then fails.
class LimitedBuffer : public std::streambuf {
public:
    explicit LimitedBuffer(std::size_t limit) : limit_(limit) {}
    // Public so that the test can read how far the output got.
    std::size_t taken = 0;

protected:
    // No put area is ever set, so a single character written to the stream comes here; eof tells
    // the stream that it failed.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()) || taken >= limit_) {
            return traits_type::eof();
        }
        ++taken;
        return c;
    }
    std::streamsize xsputn(const char*, std::streamsize count) override {
        // The difference cannot wrap below zero, because both functions keep taken at or under
        // limit_. With 60 of 100 bytes taken, a write of 64 takes 40 and returns 40; the short
        // count is what makes an ostream's write set badbit.
        const std::size_t take = std::min(limit_ - taken, static_cast<std::size_t>(count));
        taken += take;
        return static_cast<std::streamsize>(take);
    }

private:
    std::size_t limit_;
};

// Two kinds of failure: a stream already bad before the export, and one that fails partway
// through.
TEST(TraceExportTest, ReportsAFailedStream) {
    std::vector<CycleSample> samples;
    samples.reserve(2000);
    // 2000 samples make 4000 events, far more than the 100 bytes the limited stream accepts below.
    for (std::uint32_t i = 0; i < 2000; ++i) {
        samples.push_back(sample(i, i + 1, step("op", ProfileStepKind::Compute, {{"some", "metadata"}})));
    }
    const ProfileReport report{.clock_hz = one_ghz, .tiles = {tile(0, std::move(samples))}};

    std::ostringstream failed;
    // With badbit set beforehand the stream takes nothing, and the export has to notice this by
    // itself, since streams do not throw by default.
    failed.setstate(std::ios::badbit);
    EXPECT_THAT(write_trace_event_json(report, failed), IsErrorWithMessage("trace output failed"));
    EXPECT_EQ(failed.str(), "");

    LimitedBuffer limited(100);
    std::ostream failing(&limited);
    EXPECT_THAT(write_trace_event_json(report, failing), IsErrorWithMessage("trace output failed"));
    // Exactly the limit: the output that fits is delivered, so the failure comes from the stream
    // running full and not from an earlier check.
    EXPECT_EQ(limited.taken, 100U);

    // The report is checked first: its error wins over the stream's.
    EXPECT_THAT(write_trace_event_json({.clock_hz = 0, .tiles = {}}, failed), IsErrorWithMessage("profile clock rate is zero"));
}

}  // namespace
}  // namespace korv_view
