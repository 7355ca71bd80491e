/*
 * Tests the speedscope export by building small reports in memory, exporting them and reading the
 * JSON back, so that expectations rest on parsed values and not on the text's layout. The builders
 * nest: steps go into samples, samples into tiles, tiles into a report. A written document is
 * parsed and its events are replayed on a stack before a test looks at names and times, so a
 * broken nesting shows up even in tests about something else. Times are checked both against
 * hand-computed numbers and against the Trace Event export of the same report. Failure tests look
 * at the error message and at what reached the stream.
 */
#include <korv_view/trace_export.hpp>

#include <korv_package/profile_report.hpp>
#include <korv_package/profile_step.hpp>
#include <korv_testing/result_matchers.hpp>

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <spanstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korv_view::speedscope_export_test {
namespace {

using korv_package::CycleSample;
using korv_package::ProfileReport;
using korv_package::ProfileStep;
using korv_package::ProfileStepKind;
using korv_package::TileProfile;
using korv_testing::IsErrorWithMessage;
using korv_testing::Succeeded;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::StartsWith;

using PhaseRange = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

// At this rate the difference of two counters is also the time in nanoseconds, so expected times
// can be read straight off the samples.
constexpr std::uint64_t one_ghz = 1'000'000'000;  // one cycle per nanosecond

// Kernel and metadata are filled in for all steps, so a test can see that neither finds its way
// into a frame. An empty operation makes the export name the step by its kind.
ProfileStep step(std::string operation, std::uint32_t phase = 0, ProfileStepKind kind = ProfileStepKind::Compute) {
    return {.local_index = 0, .phase = phase, .epoch = 0, .operation = std::move(operation), .kind = kind,
            .kernel = "kernel", .metadata = {{"role", "lhs"}}};
}

// Start comes before end in the arguments, but nothing here enforces start <= end: tests pass a
// smaller end on purpose to stand for a counter that wrapped at 2^32.
CycleSample sample(std::uint32_t start, std::uint32_t end, ProfileStep profile_step = step("op")) {
    return {.step = std::move(profile_step), .start_cycle = start, .end_cycle = end};
}

// The samples stay in the order given, which is the order the counters are unwrapped in; sorting
// them here would undo the wrap tests.
TileProfile tile(std::uint32_t physical, std::vector<CycleSample> samples) {
    return {.physical_tile = physical, .samples = std::move(samples)};
}

// A failed export is recorded with EXPECT, not ASSERT, because ASSERT cannot be used in a function
// that returns a value. The text written so far is still returned, and a caller that parses it may
// then throw as well.
std::string speedscope_text(const ProfileReport& report, const TraceExportOptions& options = {}) {
    std::ostringstream out;
    EXPECT_THAT(write_speedscope_json(report, out, options), Succeeded());
    return out.str();
}

// Replays a profile's events as speedscope's evented importer does and
// returns what it finds wrong: times that go back, a close that does not
// match the frame on top, a frame left open, an index past the frames.
std::vector<std::string> import_problems(const json& document, const json& profile) {
    // Problems are collected instead of stopping at the first, so that one failure message shows
    // the whole picture of a broken profile.
    std::vector<std::string> problems;
    const std::size_t frame_count = document.at("shared").at("frames").size();
    std::vector<std::uint64_t> stack;
    // Starting from startValue and not from 0 makes an event that lies before the profile's own
    // start count as going back in time.
    std::uint64_t last = profile.at("startValue").get<std::uint64_t>();
    for (const json& event : profile.at("events")) {
        const auto frame = event.at("frame").get<std::uint64_t>();
        const auto at = event.at("at").get<std::uint64_t>();
        // The replay goes on after a bad index: the stack holds plain numbers and never looks a
        // frame up, so nothing is read out of range.
        if (frame >= frame_count) {
            problems.push_back("frame " + std::to_string(frame) + " is not in shared.frames");
        }
        // Equal times pass: samples that touch share a boundary, and an empty sample opens and
        // closes at the same time.
        if (at < last) {
            problems.push_back("event at " + std::to_string(at) + " after one at " + std::to_string(last));
        }
        last = at;
        // An open needs no check, as any frame may nest in another. The other branch also catches
        // an event type that is neither "O" nor "C". The test for an empty stack has to come
        // before back(), which is undefined on an empty vector.
        if (event.at("type") == "O") {
            stack.push_back(frame);
        } else if (event.at("type") != "C" || stack.empty() || stack.back() != frame) {
            problems.push_back("close of frame " + std::to_string(frame) + " that is not on top");
        } else {
            stack.pop_back();
        }
    }
    // Closes were matched one by one above, so what is left here was opened and never closed.
    if (!stack.empty()) {
        problems.emplace_back("frames left open");
    }
    // Comparing the last event is enough: had an earlier one been later than it, the order check
    // would already have reported that. With no events this compares startValue with endValue.
    if (last > profile.at("endValue").get<std::uint64_t>()) {
        problems.emplace_back("events past endValue");
    }
    return problems;
}

// The document read back; every profile must import cleanly.
json speedscope_json(const ProfileReport& report, const TraceExportOptions& options = {}) {
    // Malformed text makes parse throw, which GoogleTest reports as a failure of the running test.
    json document = json::parse(speedscope_text(report, options));
    for (const json& profile : document.at("profiles")) {
        EXPECT_THAT(import_problems(document, profile), IsEmpty()) << profile.at("name");
    }
    return document;
}

// A profile's events as (type, frame name, at).
struct Event {
    std::string type;
    std::string name;
    std::uint64_t at;
    // Lets ElementsAre compare whole events, so an expectation fixes type, name and time together.
    bool operator==(const Event&) const = default;
};

// Resolves frame numbers to names, so that expectations do not depend on how frames are numbered.
// Both lookups use at(), which throws on a missing key or an index past the frames.
std::vector<Event> events_of(const json& document, const json& profile) {
    const json& frames = document.at("shared").at("frames");
    std::vector<Event> events;
    for (const json& event : profile.at("events")) {
        events.push_back({event.at("type").get<std::string>(),
                          frames.at(event.at("frame").get<std::size_t>()).at("name").get<std::string>(),
                          event.at("at").get<std::uint64_t>()});
    }
    return events;
}

std::vector<std::string> frame_names(const json& document) {
    std::vector<std::string> names;
    for (const json& frame : document.at("shared").at("frames")) {
        names.push_back(frame.at("name").get<std::string>());
    }
    return names;
}

// Per tile, the Trace Event export's begin and end times in nanoseconds
// ("12.345" microseconds is 12345), in order.
std::map<std::uint32_t, std::vector<std::uint64_t>> trace_event_ns(const ProfileReport& report,
                                                                   const TraceExportOptions& options) {
    // The exact text of each "ts", from the parser's event stream.
    struct Timestamps : nlohmann::json_sax<json> {
        // Filled in document order, which is what lets the second pass below pair texts with
        // events by position alone.
        std::vector<std::string> texts;
        std::string last_key;
        bool null() override { return true; }
        bool boolean(bool) override { return true; }
        bool number_integer(number_integer_t) override { return true; }
        bool number_unsigned(number_unsigned_t) override { return true; }
        // The parser hands over the number's source text along with the double. The text is kept
        // because a double cannot hold every decimal fraction or large time exactly, and the
        // comparison is to the nanosecond. Numbers written without a fraction go to the integer
        // callbacks and are not collected.
        bool number_float(number_float_t, const string_t& text) override {
            if (last_key == "ts") {
                texts.push_back(text);
            }
            return true;
        }
        bool string(string_t&) override { return true; }
        bool binary(binary_t&) override { return true; }
        bool start_object(std::size_t) override { return true; }
        bool key(string_t& key) override {
            // A scalar value follows its key directly, so the last key seen is the one that a
            // number belongs to, without tracking depth.
            last_key = key;
            return true;
        }
        bool end_object() override { return true; }
        bool start_array(std::size_t) override { return true; }
        bool end_array() override { return true; }
        // Returning false ends the parse, and sax_parse then gives false, which the check below
        // reports.
        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
    };
    std::ostringstream out;
    EXPECT_THAT(write_trace_event_json(report, out, options), Succeeded());
    Timestamps sax;
    EXPECT_TRUE(json::sax_parse(out.str(), &sax));
    std::map<std::uint32_t, std::vector<std::uint64_t>> times;
    std::size_t next = 0;
    // The same text is parsed a second time as a tree: the callbacks have the exact digits but not
    // the event around them, and the tree has the event but only a double for its time.
    const json document = json::parse(out.str());
    for (const json& event : document.at("traceEvents")) {
        // Events with "ph" of "M" are metadata and are passed over without taking a text. The
        // pairing holds as long as the remaining events have one fractional "ts" apiece and the
        // metadata has none.
        if (event.at("ph") != "M") {
            std::string digits = sax.texts.at(next++);
            // With three decimals, dropping the point multiplies by 1000 exactly: "0.010" becomes
            // "0010", which stoull reads in base 10 as 10. A text without a point would make erase
            // throw.
            digits.erase(digits.find('.'), 1);
            // A tile gets an entry here on its first begin or end event, so a tile without samples
            // is absent from the map.
            times[event.at("tid").get<std::uint32_t>()].push_back(std::stoull(digits));
        }
    }
    return times;
}

// The earliest counter on the board is tile 7's 10, which becomes time 0; tile 40 starting at 12
// is therefore at 2, and tile 7 ending at 40 gives an end of 30. "gemm" occurs on two tiles and
// must still be one frame.
TEST(SpeedscopeExportTest, NamesEachFrameOnceAndGivesEachTileAProfile) {
    const ProfileReport report{
        .clock_hz = one_ghz,
        .tiles = {tile(7, {sample(10, 20, step("gemm")), sample(20, 25, step({}, 0, ProfileStepKind::Synchronization)),
                           sample(25, 40, step("gemm"))}),
                  tile(2, {}),
                  tile(40, {sample(12, 13, step("softmax")), sample(13, 14, step({}, 0, ProfileStepKind::Idle)),
                            sample(14, 15, step("gemm"))})}};
    const json document = speedscope_json(report);
    EXPECT_EQ(document.at("$schema"), "https://www.speedscope.app/file-format-schema.json");
    EXPECT_EQ(document.at("name"), "board");
    EXPECT_THAT(document.at("exporter").get<std::string>(), StartsWith("korv@"));
    EXPECT_EQ(document.at("activeProfileIndex"), 0);
    // In order of first use; steps without an operation go by their kind.
    EXPECT_THAT(frame_names(document), ElementsAre("gemm", "Synchronization", "softmax", "Idle"));
    for (const json& frame : document.at("shared").at("frames")) {
        EXPECT_EQ(frame.size(), 1U) << frame;  // the name alone: no args appended
    }

    const json& profiles = document.at("profiles");
    // ASSERT, because the loop and the checks below index the profiles; going on with fewer would
    // read past the array.
    ASSERT_EQ(profiles.size(), 3U);
    // The report's order is kept, not the numeric order: tile 2 comes after tile 7, and has a
    // profile although it has no samples.
    const std::string names[] = {"tile 7", "tile 2", "tile 40"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(profiles[i].at("type"), "evented");
        EXPECT_EQ(profiles[i].at("name"), names[i]);
        EXPECT_EQ(profiles[i].at("unit"), "nanoseconds");
        // One axis for the board: tile 7 starts first, tile 7 ends last.
        EXPECT_EQ(profiles[i].at("startValue"), 0);
        EXPECT_EQ(profiles[i].at("endValue"), 30);
    }
    // Where samples touch, the close comes before the next open at the same time. The other order
    // would nest the second frame in the first and break the replay.
    EXPECT_THAT(events_of(document, profiles[0]),
                ElementsAre(Event{"O", "gemm", 0}, Event{"C", "gemm", 10}, Event{"O", "Synchronization", 10},
                            Event{"C", "Synchronization", 15}, Event{"O", "gemm", 15}, Event{"C", "gemm", 30}));
    EXPECT_THAT(profiles[1].at("events"), IsEmpty());
    EXPECT_THAT(events_of(document, profiles[2]),
                ElementsAre(Event{"O", "softmax", 2}, Event{"C", "softmax", 3}, Event{"O", "Idle", 3},
                            Event{"C", "Idle", 4}, Event{"O", "gemm", 4}, Event{"C", "gemm", 5}));
}

// Uses the other exporter as the reference, so a trace and a speedscope profile of one report can
// be laid side by side. What matters is agreement to the nanosecond, including how fractions are
// rounded: at 1.33 GHz, 1330 cycles are exactly 1000 ns but a single cycle is not a whole number.
TEST(SpeedscopeExportTest, PlacesEventsAtTheTraceEventExportsTimes) {
    struct Case {
        std::string_view name;
        ProfileReport report;
        TraceExportOptions options;
    };
    constexpr std::uint32_t top = 0xFFFFFFFF;
    // In the first case the counters run from 0xFFFFFFF0 through the wrap to 8, which is 24 cycles
    // in; the last sample starts at 4, below that end, so it counts as another wrap and lies
    // almost 2^32 cycles later. In the tile filter case time 0 is counter 100, as tile 4's 0 is
    // not exported.
    const Case cases[] = {
        {"wrap inside a tile",
         {.clock_hz = one_ghz, .tiles = {tile(0, {sample(top - 15, top - 7), sample(top - 7, 8), sample(4, 5)})}}, {}},
        {"wrap between tiles, the earliest listed last",
         {.clock_hz = one_ghz, .tiles = {tile(0, {sample(0x10, 0x20)}), tile(1, {}), tile(2, {sample(0xFFFFFF00, 0xFFFFFF01)})}},
         {}},
        {"a clock that does not divide 10^9, boundaries shared",
         {.clock_hz = 1'330'000'000, .tiles = {tile(5, {sample(100, 1430), sample(1430, 2760), sample(2760, 2760)}),
                                               tile(6, {sample(7, 8), sample(9, 1'000'000)})}},
         {}},
        {"three cycles a second",
         {.clock_hz = 3, .tiles = {tile(0, {sample(10, 11), sample(11, 12)})}}, {}},
        {"chosen tiles: the earliest exported one is time 0",
         {.clock_hz = one_ghz, .tiles = {tile(3, {sample(100, 110)}), tile(4, {sample(0, 1)}), tile(5, {sample(150, 160)})}},
         {.tiles = {5, 3}, .metadata = true}},
        {"chosen phases: nothing moves",
         {.clock_hz = one_ghz,
          .tiles = {tile(3, {sample(100, 110, step("a", 0)), sample(110, 130, step("b", 1)), sample(130, 131, step("c", 2))}),
                    tile(4, {sample(90, 95, step("d", 2)), sample(95, 99, step("e", 1))})}},
         {.tiles = {}, .metadata = true, .phases = std::pair{1U, 1U}}},
    };
    for (const Case& c : cases) {
        const json document = speedscope_json(c.report, c.options);
        const std::map<std::uint32_t, std::vector<std::uint64_t>> expected = trace_event_ns(c.report, c.options);
        // Left unset until an event is seen, so that a start of 0 can be told from having no
        // events.
        std::optional<std::uint64_t> first;
        std::uint64_t last = 0;
        for (const json& profile : document.at("profiles")) {
            // Drops the five characters of "tile " and reads the number, which is the key of the
            // other export's map.
            const auto physical = static_cast<std::uint32_t>(std::stoul(profile.at("name").get<std::string>().substr(5)));
            std::vector<std::uint64_t> times;
            for (const json& event : profile.at("events")) {
                times.push_back(event.at("at").get<std::uint64_t>());
            }
            const auto found = expected.find(physical);
            // An absent map entry stands for a tile without events, so it is compared as an empty
            // list.
            EXPECT_THAT(times, ElementsAreArray(found == expected.end() ? std::vector<std::uint64_t>{} : found->second))
                << c.name << ", tile " << physical;
            if (!times.empty()) {
                // front() and back() are the earliest and latest times here, as the replay in
                // speedscope_json checks that times do not go back.
                first = std::min(first.value_or(times.front()), times.front());
                last = std::max(last, times.back());
            }
        }
        // A second pass is needed because the bounds cover the whole board and are known only once
        // all profiles have been read.
        for (const json& profile : document.at("profiles")) {
            EXPECT_EQ(profile.at("startValue"), first.value_or(0)) << c.name;
            EXPECT_EQ(profile.at("endValue"), last) << c.name;
        }
    }
}

// Traced: "back" runs from 100 to 50, which is 2^32 - 50 cycles. "before" starts at 40, below 50,
// so it lies 2^32 - 10 later, at 2 * 2^32 - 60, and lasts 20. "empty" starts where that ends and
// has no length, and "next" adds one cycle.
TEST(SpeedscopeExportTest, KeepsEventsInOrderAndNestedWhateverTheCounters) {
    // An end counter below its start and a start below the previous end are
    // wraps: each sample still closes before the next opens, later in time.
    const ProfileReport report{
        .clock_hz = one_ghz,
        .tiles = {tile(0, {sample(100, 50, step("back")), sample(40, 60, step("before")), sample(60, 60, step("empty")),
                           sample(60, 61, step("next"))})}};
    const json document = speedscope_json(report);  // replays the import
    // The shift is done in 64 bits; on a 32-bit operand, shifting by 32 would be undefined.
    constexpr std::uint64_t wrap = std::uint64_t{1} << 32U;
    EXPECT_THAT(events_of(document, document.at("profiles")[0]),
                ElementsAre(Event{"O", "back", 0}, Event{"C", "back", wrap - 50}, Event{"O", "before", 2 * wrap - 60},
                            Event{"C", "before", 2 * wrap - 40}, Event{"O", "empty", 2 * wrap - 40},
                            Event{"C", "empty", 2 * wrap - 40}, Event{"O", "next", 2 * wrap - 40},
                            Event{"C", "next", 2 * wrap - 39}));
}

// A sample from 10 to 5 lasts 2^32 - 5 cycles, and the next start, 10, is not below 5, so it
// follows 5 cycles later without a further wrap. The last end is 5 * 2^32 - 5 = 21474836475
// cycles, and at a second each that is about 2.1 * 10^19 ns, above the 64-bit limit of about 1.8 *
// 10^19.
TEST(SpeedscopeExportTest, WritesTimesPast64BitsExactly) {
    // One cycle a second, five wraps: past 2^64 nanoseconds.
    const ProfileReport report{.clock_hz = 1, .tiles = {tile(0, std::vector<CycleSample>(5, sample(10, 5)))}};
    // The text of every number, as written.
    struct Numbers : nlohmann::json_sax<json> {
        std::vector<std::string> at;
        std::string last_key;
        bool null() override { return true; }
        bool boolean(bool) override { return true; }
        bool number_integer(number_integer_t) override { return true; }
        // Takes the times that fit 64 bits; turning the integer back into text loses nothing.
        bool number_unsigned(number_unsigned_t value) override {
            record(std::to_string(value));
            return true;
        }
        // The parser reports an integer too large for 64 bits here, with its source text. The
        // double beside it would have rounded away the digits this test is about.
        bool number_float(number_float_t, const string_t& text) override {
            record(text);
            return true;
        }
        bool string(string_t&) override { return true; }
        bool binary(binary_t&) override { return true; }
        bool start_object(std::size_t) override { return true; }
        bool key(string_t& key) override {
            last_key = key;
            return true;
        }
        bool end_object() override { return true; }
        bool start_array(std::size_t) override { return true; }
        bool end_array() override { return true; }
        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
        void record(const std::string& text) {
            // The profile's end is written before its events, which puts it first in the list.
            // startValue is left out, as are the frame numbers.
            if (last_key == "at" || last_key == "endValue") {
                at.push_back(text);
            }
        }
    };
    Numbers sax;
    ASSERT_TRUE(json::sax_parse(speedscope_text(report), &sax));
    // Sample i (from 0) opens at i * 2^32 cycles and closes 5 cycles before the next.
    EXPECT_THAT(sax.at, ElementsAre("21474836475000000000",  // endValue
                                    "0", "4294967291000000000", "4294967296000000000", "8589934587000000000",
                                    "8589934592000000000", "12884901883000000000", "12884901888000000000",
                                    "17179869179000000000", "17179869184000000000", "21474836475000000000"));
}

// The bytes 0x80 and 0xFF are ill-formed alone and both become U+FFFD, the very character that the
// fourth name already holds in valid form. Three different byte strings thus end as one text and
// must share frame 1. The quote, backslash and control characters are valid UTF-8 and have to
// survive JSON escaping unchanged.
TEST(SpeedscopeExportTest, RepairsFrameNamesAndMergesNamesEqualOnceRepaired) {
    const ProfileReport report{
        .clock_hz = one_ghz,
        .tiles = {tile(0, {sample(0, 1, step("say \"hi\"\\\n\x01")), sample(1, 2, step("a\x80")),
                           sample(2, 3, step("a\xFF")), sample(3, 4, step("a\xEF\xBF\xBD")),
                           sample(4, 5, step("say \"hi\"\\\n\x01"))})}};
    const json document = speedscope_json(report);
    EXPECT_THAT(frame_names(document), ElementsAre("say \"hi\"\\\n\x01", "a\xEF\xBF\xBD"));
    std::vector<std::uint64_t> frames;
    for (const json& event : document.at("profiles")[0].at("events")) {
        frames.push_back(event.at("frame").get<std::uint64_t>());
    }
    // Numbers come in pairs, open and close. The last sample goes back to frame 0, so a repeated
    // name is found again after others were added.
    EXPECT_THAT(frames, ElementsAre(0, 0, 1, 1, 1, 1, 1, 1, 0, 0));
}

// Filtering by phase leaves the time axis alone: counter 90, the first of tile 4, stays time 0
// even when its sample is not written. For phase 1, tile 4's "e" opens at 95 - 90 = 5 and tile 3's
// "b" closes at 130 - 90 = 40.
TEST(SpeedscopeExportTest, WritesOnlyTheChosenPhasesAndTiles) {
    const ProfileReport report{
        .clock_hz = one_ghz,
        .tiles = {tile(3, {sample(100, 110, step("a", 0)), sample(110, 130, step("b", 1)), sample(130, 131, step("c", 2))}),
                  tile(4, {sample(90, 95, step("d", 2)), sample(95, 99, step("e", 1))}), tile(5, {})}};
    struct Case {
        std::string_view name;
        TraceExportOptions options;
        std::vector<std::string> profiles;
        std::vector<std::string> frames;
        std::uint64_t start;
        std::uint64_t end;
    };
    // The range 2 to 7 reaches past the highest phase in the report, which is accepted because one
    // sample falls inside it. Tiles that have nothing in the chosen phases keep a profile, and
    // names met only in skipped samples get no frame.
    const Case cases[] = {
        {"one phase", {.tiles = {}, .metadata = true, .phases = std::pair{1U, 1U}},
         {"tile 3", "tile 4", "tile 5"}, {"b", "e"}, 5, 40},
        {"a range, the tiles given", {.tiles = {4, 5}, .metadata = true, .phases = std::pair{2U, 7U}},
         {"tile 4", "tile 5"}, {"d"}, 0, 5},
        {"a tile with no sample", {.tiles = {5}, .metadata = true}, {"tile 5"}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        const json document = speedscope_json(report, c.options);
        std::vector<std::string> profiles;
        for (const json& profile : document.at("profiles")) {
            profiles.push_back(profile.at("name").get<std::string>());
            EXPECT_EQ(profile.at("startValue"), c.start) << c.name;
            EXPECT_EQ(profile.at("endValue"), c.end) << c.name;
        }
        EXPECT_THAT(profiles, ElementsAreArray(c.profiles)) << c.name;
        EXPECT_THAT(frame_names(document), ElementsAreArray(c.frames)) << c.name;
    }
}

// A report without tiles is valid when no phase range is asked for; the arrays are still present,
// just empty.
TEST(SpeedscopeExportTest, WritesAnEmptyReportAsANamedDocumentWithoutProfiles) {
    const json document = speedscope_json({.clock_hz = one_ghz, .tiles = {}});
    EXPECT_EQ(document.at("name"), "board");
    EXPECT_THAT(document.at("profiles"), IsEmpty());
    EXPECT_THAT(document.at("shared").at("frames"), IsEmpty());
    EXPECT_FALSE(document.contains("activeProfileIndex"));  // no profile to point at
}

// These errors are found before the first byte goes out, so a caller is not left with half a
// document. Checking the stream's text next to the message is what holds the export to that.
TEST(SpeedscopeExportTest, FailsBeforeWritingOnAnInvalidReportOrFilter) {
    struct Case {
        std::string_view name;
        ProfileReport report;
        TraceExportOptions options;
        std::string expected;
    };
    // Phases are named from the lowest to the highest held, so phases 2 and 0 read "0-2" though 1
    // does not occur, and a single phase is named alone. Tiles outside the filter do not count:
    // tile 3's phase 1 would satisfy the range 1-2, but only tile 4 is exported. Tiles without
    // samples are an error only together with a phase range.
    const Case cases[] = {
        {"zero clock, before the repeated tile", {.clock_hz = 0, .tiles = {tile(1, {}), tile(1, {})}}, {},
         "profile clock rate is zero"},
        {"a tile listed twice though not exported", {.clock_hz = 1, .tiles = {tile(1, {}), tile(2, {}), tile(1, {})}},
         {.tiles = {2}, .metadata = true}, "profile report lists physical tile 1 twice"},
        {"the first missing tile, in the filter's order", {.clock_hz = 1, .tiles = {tile(1, {}), tile(2, {})}},
         {.tiles = {2, 9, 7}, .metadata = true}, "physical tile 9 is not in the profile report; it holds physical tiles 1 to 2"},
        {"a phase range whose first phase lies past its last", {.clock_hz = 1, .tiles = {tile(1, {sample(0, 1)})}},
         {.tiles = {}, .metadata = true, .phases = std::pair{5U, 3U}},
         "phase range 5-3 is empty: its first phase lies past its last"},
        // A range that selects nothing names the phases the exported tiles hold.
        {"a range past every phase",
         {.clock_hz = 1, .tiles = {tile(3, {sample(0, 1, step("a", 2)), sample(1, 2, step("b", 0))}), tile(4, {})}},
         {.tiles = {}, .metadata = true, .phases = std::pair{3U, 9U}},
         "phase range 3-9 selects no samples: the exported tiles hold phases 0-2"},
        {"a range between the phases of the tiles given",
         {.clock_hz = 1, .tiles = {tile(3, {sample(0, 1, step("a", 1))}), tile(4, {sample(0, 1, step("b", 3))})}},
         {.tiles = {4}, .metadata = true, .phases = std::pair{1U, 2U}},
         "phase range 1-2 selects no samples: the exported tiles hold phases 3"},
        {"a range over tiles without samples", {.clock_hz = 1, .tiles = {tile(3, {})}},
         {.tiles = {}, .metadata = true, .phases = std::pair{0U, 0U}},
         "phase range 0-0 selects no samples: the exported tiles hold no samples"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        EXPECT_THAT(write_speedscope_json(c.report, out, c.options), IsErrorWithMessage(c.expected)) << c.name;
        EXPECT_EQ(out.str(), "") << c.name;
    }
}

TEST(SpeedscopeExportTest, ReportsAFailedStream) {
    // Two thousand samples give a document far larger than the small buffer used below, so the
    // stream is sure to fail partway.
    std::vector<CycleSample> samples;
    samples.reserve(2000);
    for (std::uint32_t i = 0; i < 2000; ++i) {
        samples.push_back(sample(i, i + 1));
    }
    const ProfileReport report{.clock_hz = one_ghz, .tiles = {tile(0, std::move(samples))}};

    std::ostringstream failed;
    // Stands for a stream that had failed before the call; the export has to notice it without
    // writing anything.
    failed.setstate(std::ios::badbit);
    EXPECT_THAT(write_speedscope_json(report, failed), IsErrorWithMessage("trace output failed"));
    EXPECT_EQ(failed.str(), "");

    std::array<char, 100> room{};
    // A span stream writes into the fixed array and cannot grow, so it fails once the 100
    // characters are used up, in the middle of the document.
    std::ospanstream full{std::span<char>(room)};
    EXPECT_THAT(write_speedscope_json(report, full), IsErrorWithMessage("trace output failed"));
    // span() covers the part written so far. A full 100 shows that the export had begun writing,
    // unlike the case above.
    EXPECT_EQ(full.span().size(), room.size());  // took what fitted

    // The report is checked first: its error wins over the stream's.
    EXPECT_THAT(write_speedscope_json({.clock_hz = 0, .tiles = {}}, failed), IsErrorWithMessage("profile clock rate is zero"));
}

}  // namespace
}  // namespace korv_view::speedscope_export_test
