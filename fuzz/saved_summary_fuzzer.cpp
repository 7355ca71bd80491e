// Summarizes a saved profile from the input's bytes without loading it, and
// loads it. For a file that loads, the streamed summary equals the summary
// and matrix of the loaded report, errors included ("PATH holds no profile
// report" without one), and carries the loaded labels. For one that does
// not, the damage that stops loading lies in the report's tables or in the
// memory profile's: the streamed summary meets loading's error, or else the
// memory profile's reader does (while the streamed summary succeeds, or fails
// with another of loading's errors or the report's own).

#include "fuzz_checks.hpp"
#include "saved_file.hpp"

#include <korv_analysis/phase_tile_cycles.hpp>
#include <korv_analysis/profile_summary.hpp>
#include <korv_package/profile_report.hpp>
#include <korv_store/saved_profile.hpp>
#include <korv_store/saved_profile_summary.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {

// The errors of a report that the summary refuses, or of a file without one.
bool is_report_error(const std::string& message, const std::string& path) {
    return message == "profile clock rate is zero" ||
           (message.starts_with("profile report lists physical tile ") && message.ends_with(" twice")) ||
           message == path + " holds no profile report";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using korv_fuzz::check;
    static const korv_fuzz::ScratchFile file("saved_summary_fuzzer");
    file.write(data, size);
    const auto streamed = korv_store::summarize_saved_profile(file.path());
    const auto loaded = korv_store::load_profile(file.path());
    const std::string path = file.path().string();
    if (!loaded) {
        if (!streamed && streamed.error() == loaded.error()) {
            return 0;
        }
        check(streamed || korv_fuzz::is_load_error(streamed.error().message(), file.path()) ||
              is_report_error(streamed.error().message(), path));
        const auto memory = korv_store::load_profile_memory(file.path());
        check(!memory && memory.error() == loaded.error());
    } else if (const std::optional<korv_package::ProfileReport>& report = loaded->report; !report.has_value()) {
        check(!streamed && streamed.error().message() == path + " holds no profile report");
    } else {
        const auto summary = korv_analysis::summarize_profile(*report);
        const auto cycles = korv_analysis::phase_tile_cycles(*report);
        if (!summary) {
            check(!streamed && streamed.error() == summary.error());
        } else {
            check(streamed && cycles && streamed->summary == *summary && streamed->cycles == *cycles &&
                  streamed->labels == loaded->labels);
            // The causes' charges, read from the file, add up to its imbalance cost.
            std::uint64_t charged = 0;
            for (const korv_analysis::CauseSummary& cause : streamed->summary.causes) {
                charged += cause.lateness_cycles;
            }
            check(charged == streamed->summary.imbalance_cycles);
        }
    }
    return 0;
}
