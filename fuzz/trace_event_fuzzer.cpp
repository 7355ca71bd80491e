// Writes the Trace Event timeline of a report derived from the input, with
// options from it. Every input gives exactly the documented error with
// nothing written, or one JSON document that a real parser reads back: every
// exported sample as a begin and an end event on its tile's thread, in time
// order, each end matching its begin, and a name for every exported thread.

#include "fuzz_checks.hpp"
#include "report_input.hpp"
#include "trace_input.hpp"

#include <korv_view/trace_export.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using korv_fuzz::check;
    FuzzedDataProvider input(data, size);
    const korv_package::ProfileReport report = korv_fuzz::report_from(input);
    const auto [options, error] = korv_fuzz::trace_options(input, report);
    std::ostringstream out;
    const auto written = korv_view::write_trace_event_json(report, out, options);
    if (error) {
        check(!written && written.error().message() == *error && out.str().empty());
        return 0;
    }
    check(written.has_value());
    const nlohmann::json document = nlohmann::json::parse(out.str());  // throws, and so fails, on anything malformed
    std::size_t expected_events = 0;
    std::set<std::uint32_t> expected_threads;
    for (const korv_package::TileProfile& tile : report.tiles) {
        if (korv_fuzz::exports(options, tile)) {
            expected_events += 2 * static_cast<std::size_t>(std::ranges::count_if(
                                       tile.samples, [&](const auto& sample) { return korv_fuzz::writes(options, sample); }));
            expected_threads.insert(tile.physical_tile);
        }
    }
    std::size_t events = 0;
    std::set<std::uint32_t> threads;
    std::map<std::uint32_t, const nlohmann::json*> open;  // per thread, the begin event awaiting its end
    std::map<std::uint32_t, double> last_ts;
    for (const nlohmann::json& event : document.at("traceEvents")) {
        const std::string phase = event.at("ph");
        const auto tid = event.contains("tid") ? event.at("tid").get<std::uint32_t>() : 0U;
        if (phase == "M") {
            if (event.at("name") == "thread_name") {
                threads.insert(tid);
            }
            continue;
        }
        ++events;
        const double ts = event.at("ts");
        check(!last_ts.contains(tid) || last_ts[tid] <= ts);
        last_ts[tid] = ts;
        if (phase == "B") {
            check(!open.contains(tid));
            open[tid] = &event;
        } else {
            check(phase == "E" && open.contains(tid));
            check(open[tid]->at("name") == event.at("name") && open[tid]->at("args") == event.at("args"));
            open.erase(tid);
        }
    }
    check(open.empty() && events == expected_events && threads == expected_threads);
    return 0;
}
