// The HTML report of a full board (1472 tiles, 1000 samples a tile with
// metadata) at 200 and 500 phases, beside its floor: computing what it draws
// from (summarize_profile and phase_tile_cycles of the same report). The
// page's size is the counter page_bytes. The board is full_board_report.hpp's
// with its phases spread over the given number.

#include "full_board_report.hpp"

#include <korv_analysis/phase_tile_cycles.hpp>
#include <korv_view/html_report.hpp>
#include <korv_view/profile_summary.hpp>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <streambuf>

namespace {

using korv_package::ProfileReport;

constexpr std::size_t samples_per_tile = 1000;

// The board's 500 phases (two samples each) mapped onto `phases`.
const ProfileReport& report_with(std::size_t phases) {
    static std::map<std::size_t, ProfileReport> reports;
    auto found = reports.find(phases);
    if (found == reports.end()) {
        ProfileReport report = korv_bench::make_full_board_report(samples_per_tile);
        const std::size_t board_phases = samples_per_tile / 2;
        for (korv_package::TileProfile& tile : report.tiles) {
            for (korv_package::CycleSample& sample : tile.samples) {
                sample.step.phase = static_cast<std::uint32_t>(std::size_t{sample.step.phase} * phases / board_phases);
            }
        }
        found = reports.emplace(phases, std::move(report)).first;
    }
    return found->second;
}

// Counts what it is given and keeps nothing, so that the page's bytes cost
// no memory traffic beyond the writer's own.
class CountingBuffer : public std::streambuf {
public:
    std::size_t bytes() const noexcept { return bytes_; }

protected:
    std::streamsize xsputn(const char*, std::streamsize count) override {
        bytes_ += static_cast<std::size_t>(count);
        return count;
    }
    int_type overflow(int_type ch) override {
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            ++bytes_;
        }
        return ch;
    }

private:
    std::size_t bytes_ = 0;
};

void inputs(benchmark::State& state) {
    const ProfileReport& report = report_with(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto summary = korv_analysis::summarize_profile(report);
        auto cycles = korv_analysis::phase_tile_cycles(report);
        benchmark::DoNotOptimize(summary);
        benchmark::DoNotOptimize(cycles);
    }
}

void page(benchmark::State& state) {
    const ProfileReport& report = report_with(static_cast<std::size_t>(state.range(0)));
    const korv_analysis::ProfileSummary summary = korv_analysis::summarize_profile(report).value();
    const korv_analysis::PhaseTileCycles cycles = korv_analysis::phase_tile_cycles(report).value();
    const korv_view::ReportRun run{.summary = summary, .cycles = cycles, .memory = nullptr,
                                   .labels = {{"board", "full"}}};
    std::size_t bytes = 0;
    for (auto _ : state) {
        CountingBuffer counted;
        std::ostream out(&counted);
        benchmark::DoNotOptimize(korv_view::write_html_report(run, out));
        bytes = counted.bytes();
    }
    state.counters["page_bytes"] = static_cast<double>(bytes);
}

void comparison_page(benchmark::State& state) {
    const ProfileReport& report = report_with(static_cast<std::size_t>(state.range(0)));
    const korv_analysis::ProfileSummary summary = korv_analysis::summarize_profile(report).value();
    const korv_analysis::PhaseTileCycles cycles = korv_analysis::phase_tile_cycles(report).value();
    const korv_view::ReportRun run{.summary = summary, .cycles = cycles, .memory = nullptr, .labels = {}};
    std::size_t bytes = 0;
    for (auto _ : state) {
        CountingBuffer counted;
        std::ostream out(&counted);
        benchmark::DoNotOptimize(korv_view::write_html_report(run, out, {.baseline = &run, .top = 20}));
        bytes = counted.bytes();
    }
    state.counters["page_bytes"] = static_cast<double>(bytes);
}

}  // namespace

BENCHMARK(inputs)
    ->Name("floor_summarize_profile_and_phase_tile_cycles/phases")
    ->Arg(200)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(page)->Name("write_html_report/phases")->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(comparison_page)
    ->Name("write_html_report_comparison/phases")
    ->Arg(200)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
