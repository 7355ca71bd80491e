// Writes the timeline of a saved profile from the input's bytes straight from
// the file, and from the loaded report: the input's length picks the format
// (odd: speedscope's, even: Trace Event with metadata). Streaming gives what
// loading and then writing gives: loading's error for a file that does not
// load, "PATH holds no profile report" for one without a report, the
// writer's own error for a report it refuses, and otherwise the same bytes.

#include "fuzz_checks.hpp"
#include "saved_file.hpp"

#include <korv_analysis/timeline_source.hpp>
#include <korv_package/profile_report.hpp>
#include <korv_store/saved_profile.hpp>
#include <korv_store/saved_profile_timeline.hpp>
#include <korv_view/trace_export.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using korv_fuzz::check;
    static const korv_fuzz::ScratchFile file("saved_timeline_fuzzer");
    file.write(data, size);
    const bool speedscope = size % 2 == 1;
    const auto write = [&](korv_analysis::TimelineSource& source, std::ostream& out) {
        return speedscope ? korv_view::write_speedscope_json_from(source, out)
                          : korv_view::write_trace_event_json_from(source, out);
    };
    std::ostringstream streamed_out;
    const auto streamed = korv_store::read_saved_timeline(
        file.path(), [&](korv_analysis::TimelineSource& source) { return write(source, streamed_out); });
    const auto loaded = korv_store::load_profile(file.path());
    if (!loaded) {
        check(!streamed && streamed.error() == loaded.error());
        return 0;
    }
    const std::optional<korv_package::ProfileReport>& loaded_report = loaded->report;
    if (!loaded_report.has_value()) {
        check(!streamed && streamed.error().message() == file.path().string() + " holds no profile report");
        return 0;
    }
    korv_analysis::ReportTimeline report(*loaded_report);
    std::ostringstream loaded_out;
    const auto written = write(report, loaded_out);
    if (!written) {
        check(!streamed && streamed.error() == written.error());
        return 0;
    }
    check(streamed && streamed_out.str() == loaded_out.str());
    return 0;
}
