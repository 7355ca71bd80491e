// Writes the speedscope timeline of a report derived from the input, with
// options from it. Every input gives exactly the documented error with
// nothing written, or a document that a real parser reads back and that
// speedscope's importer takes: each frame name once, a profile per exported
// tile in report order, and events in time order within the profile's span,
// each close matching the open frame on top.

#include "fuzz_checks.hpp"
#include "report_input.hpp"
#include "trace_input.hpp"

#include <korv_view/trace_export.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using korv_fuzz::check;
    FuzzedDataProvider input(data, size);
    const korv_package::ProfileReport report = korv_fuzz::report_from(input);
    const auto [options, error] = korv_fuzz::trace_options(input, report);
    std::ostringstream out;
    const auto written = korv_view::write_speedscope_json(report, out, options);
    if (error) {
        check(!written && written.error().message() == *error && out.str().empty());
        return 0;
    }
    check(written.has_value());
    const nlohmann::json document = nlohmann::json::parse(out.str());
    check(document.at("$schema") == "https://www.speedscope.app/file-format-schema.json" && document.contains("name"));
    const nlohmann::json& frames = document.at("shared").at("frames");
    std::set<std::string> names;
    for (const nlohmann::json& frame : frames) {
        check(names.insert(frame.at("name").get<std::string>()).second);
    }
    std::vector<const korv_package::TileProfile*> exported;
    for (const korv_package::TileProfile& tile : report.tiles) {
        if (korv_fuzz::exports(options, tile)) {
            exported.push_back(&tile);
        }
    }
    const nlohmann::json& profiles = document.at("profiles");
    check(profiles.size() == exported.size());
    for (std::size_t i = 0; i < exported.size(); ++i) {
        const nlohmann::json& profile = profiles[i];
        check(profile.at("name") == "tile " + std::to_string(exported[i]->physical_tile));
        const auto expected_events =
            2 * static_cast<std::size_t>(std::ranges::count_if(
                    exported[i]->samples, [&](const auto& sample) { return korv_fuzz::writes(options, sample); }));
        check(profile.at("events").size() == expected_events);
        // Past 2^64 ns an "at" reads as a double, still in order.
        double last = profile.at("startValue").get<double>();
        std::vector<std::size_t> stack;
        for (const nlohmann::json& event : profile.at("events")) {
            const auto frame = event.at("frame").get<std::size_t>();
            const double at = event.at("at").get<double>();
            check(frame < frames.size() && at >= last);
            last = at;
            if (event.at("type") == "O") {
                check(stack.empty());  // samples never overlap on a tile
                stack.push_back(frame);
            } else {
                check(event.at("type") == "C" && !stack.empty() && stack.back() == frame);
                stack.pop_back();
            }
        }
        check(stack.empty() && last <= profile.at("endValue").get<double>());
    }
    return 0;
}
