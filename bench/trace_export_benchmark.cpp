// Writing a full board's profile report (1472 tiles x 1000 samples, with the
// metadata the profile builders attach) as a timeline trace, to a stream that
// discards its bytes:
// - write_trace_event_json, streaming;
// - the same document built as a nlohmann::json and dumped to the stream,
//   what a user would write otherwise;
// - the floor: the finished document's bytes written to the stream;
// - write_speedscope_json, the same timeline in speedscope's format, beside
//   its own floor; both writers report both files' sizes (the speedscope
//   file should be at most a fifth of the Trace Event file with metadata).
// And the heap each streaming writer uses at 10, 100 and 1000 samples per
// tile (a counting operator new), which should not grow with the report.
//
//   build/release/bin/korv_trace_export_benchmark

#include "heap_count.hpp"
#include "transformer_board_report.hpp"

#include <korv_exchange/topology.hpp>
#include <korv_package/profile_report.hpp>
#include <korv_package/profile_step.hpp>
#include <korv_view/trace_export.hpp>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>


namespace {

using korv_bench::heap;
using korv_bench::HeapCount;

using korv_package::CycleSample;
using korv_package::ProfileReport;
using korv_package::ProfileStep;
using korv_package::TileProfile;

constexpr std::size_t full_samples = 1000;
constexpr std::uint64_t clock_hz = korv_bench::transformer::board_clock_hz;

// Takes every byte into a small buffer and drops it, as writing to /dev/null
// through a buffered stream would, without the system calls.
class DiscardBuffer : public std::streambuf {
public:
    DiscardBuffer() { reset(); }

protected:
    int_type overflow(int_type c) override {
        reset();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            sputc(traits_type::to_char_type(c));
        }
        return traits_type::not_eof(c);
    }

private:
    void reset() { setp(buffer_.data(), buffer_.data() + buffer_.size()); }

    std::array<char, 8192> buffer_{};
};

using korv_bench::transformer::make_report;

const ProfileReport& report_with(std::size_t samples_per_tile) {
    static std::map<std::size_t, ProfileReport> reports;
    auto found = reports.find(samples_per_tile);
    if (found == reports.end()) {
        found = reports.emplace(samples_per_tile, make_report(samples_per_tile)).first;
    }
    return found->second;
}

// Each streaming writer's output, kept for the floors and the sizes.
template <auto write>
const std::string& written() {
    static const std::string document = [] {
        std::ostringstream out;
        if (!write(report_with(full_samples), out, korv_view::TraceExportOptions{})) {
            std::abort();
        }
        return std::move(out).str();
    }();
    return document;
}

const std::string& written_document() {
    return written<korv_view::write_trace_event_json>();
}

const std::string& written_speedscope() {
    return written<korv_view::write_speedscope_json>();
}

// Items are samples; bytes are those of `document`, the file written.
void set_counters(benchmark::State& state, const ProfileReport& report, const std::string& document) {
    std::size_t samples = 0;
    for (const TileProfile& tile : report.tiles) {
        samples += tile.samples.size();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document.size()));
    state.counters["trace_event_file_bytes"] = static_cast<double>(written_document().size());
    state.counters["speedscope_file_bytes"] = static_cast<double>(written_speedscope().size());
}

void set_counters(benchmark::State& state, const ProfileReport& report) {
    set_counters(state, report, written_document());
}

void streaming_writer(benchmark::State& state) {
    const ProfileReport& report = report_with(full_samples);
    DiscardBuffer discard;
    std::ostream out(&discard);
    for (auto _ : state) {
        if (!korv_view::write_trace_event_json(report, out)) {
            state.SkipWithError("trace export failed");
        }
    }
    set_counters(state, report);
}

// What a user would write with nlohmann::json: the same events, one
// document, dumped. Its memory is released outside the timed part.
nlohmann::json nlohmann_document(const ProfileReport& report) {
    nlohmann::json events = nlohmann::json::array();
    events.push_back({{"ph", "M"}, {"pid", 1}, {"name", "process_name"}, {"args", {{"name", "board"}}}});
    for (const TileProfile& tile : report.tiles) {
        events.push_back({{"ph", "M"}, {"pid", 1}, {"tid", tile.physical_tile}, {"name", "thread_name"},
                          {"args", {{"name", "tile " + std::to_string(tile.physical_tile)}}}});
        events.push_back({{"ph", "M"}, {"pid", 1}, {"tid", tile.physical_tile}, {"name", "thread_sort_index"},
                          {"args", {{"sort_index", tile.physical_tile}}}});
    }
    // The same axis as the writer's: unwrapped counters, tiles against the first one.
    const std::uint32_t reference = report.tiles.front().samples.front().start_cycle;
    std::int64_t earliest = 0;
    for (const TileProfile& tile : report.tiles) {
        earliest = std::min<std::int64_t>(earliest, static_cast<std::int32_t>(tile.samples.front().start_cycle - reference));
    }
    for (const TileProfile& tile : report.tiles) {
        const std::uint32_t first = tile.samples.front().start_cycle;
        const auto origin = static_cast<std::uint64_t>(static_cast<std::int32_t>(first - reference) - earliest);
        std::uint64_t wrapped = 0;
        std::uint32_t last = first;
        const auto microseconds = [&](std::uint32_t counter) {
            if (counter < last) {
                wrapped += std::uint64_t{1} << 32U;
            }
            last = counter;
            const std::uint64_t cycles = origin + wrapped + counter - first;
            const std::uint64_t nanoseconds = (cycles * 1'000'000'000 + clock_hz / 2) / clock_hz;
            return static_cast<double>(nanoseconds) / 1000.0;
        };
        for (const CycleSample& sample : tile.samples) {
            const ProfileStep& step = sample.step;
            nlohmann::json args = {{"kernel", step.kernel}, {"local_index", step.local_index}, {"phase", step.phase},
                                   {"epoch", step.epoch}};
            for (const korv_package::ProfileMetadata& entry : step.metadata) {
                args[entry.name] = entry.value;
            }
            const std::string_view kind = korv_package::to_string(step.kind);
            const std::string name = step.operation.empty() ? std::string(kind) : step.operation;
            events.push_back({{"ph", "B"}, {"pid", 1}, {"tid", tile.physical_tile}, {"ts", microseconds(sample.start_cycle)},
                              {"name", name}, {"cat", kind}, {"args", args}});
            events.push_back({{"ph", "E"}, {"pid", 1}, {"tid", tile.physical_tile}, {"ts", microseconds(sample.end_cycle)},
                              {"name", name}, {"args", std::move(args)}});
        }
    }
    return {{"displayTimeUnit", "ns"}, {"otherData", {{"clock_hz", report.clock_hz}}}, {"traceEvents", std::move(events)}};
}

void nlohmann_build_and_dump(benchmark::State& state) {
    const ProfileReport& report = report_with(full_samples);
    DiscardBuffer discard;
    std::ostream out(&discard);
    std::optional<nlohmann::json> document;
    std::uint64_t peak = 0;
    for (auto _ : state) {
        const HeapCount before = heap;
        heap.peak = heap.live;
        document.emplace(nlohmann_document(report));
        out << *document;
        peak = std::max(peak, heap.peak - before.live);
        state.PauseTiming();
        document.reset();
        state.ResumeTiming();
    }
    set_counters(state, report);
    state.counters["peak_heap_bytes"] = static_cast<double>(peak);
}

// The least any writer must do: hand the document's bytes to the stream.
void floor_write_bytes(benchmark::State& state) {
    const std::string& document = written_document();
    DiscardBuffer discard;
    std::ostream out(&discard);
    for (auto _ : state) {
        out.write(document.data(), static_cast<std::streamsize>(document.size()));
    }
    set_counters(state, report_with(full_samples));
}

// The streaming writer's heap use for one export at a given report size.
void streaming_writer_heap(benchmark::State& state) {
    const ProfileReport& report = report_with(static_cast<std::size_t>(state.range(0)));
    DiscardBuffer discard;
    std::ostream out(&discard);
    std::uint64_t allocated = 0;
    std::uint64_t peak = 0;
    for (auto _ : state) {
        const HeapCount before = heap;
        heap.peak = heap.live;
        if (!korv_view::write_trace_event_json(report, out)) {
            state.SkipWithError("trace export failed");
        }
        allocated = heap.allocated - before.allocated;
        peak = heap.peak - before.live;
    }
    state.counters["allocated_bytes"] = static_cast<double>(allocated);
    state.counters["peak_heap_bytes"] = static_cast<double>(peak);
}

void speedscope_writer(benchmark::State& state) {
    const ProfileReport& report = report_with(full_samples);
    DiscardBuffer discard;
    std::ostream out(&discard);
    for (auto _ : state) {
        if (!korv_view::write_speedscope_json(report, out)) {
            state.SkipWithError("speedscope export failed");
        }
    }
    set_counters(state, report, written_speedscope());
}

void floor_write_speedscope_bytes(benchmark::State& state) {
    const std::string& document = written_speedscope();
    DiscardBuffer discard;
    std::ostream out(&discard);
    for (auto _ : state) {
        out.write(document.data(), static_cast<std::streamsize>(document.size()));
    }
    set_counters(state, report_with(full_samples), document);
}

void speedscope_writer_heap(benchmark::State& state) {
    const ProfileReport& report = report_with(static_cast<std::size_t>(state.range(0)));
    DiscardBuffer discard;
    std::ostream out(&discard);
    std::uint64_t allocated = 0;
    std::uint64_t peak = 0;
    for (auto _ : state) {
        const HeapCount before = heap;
        heap.peak = heap.live;
        if (!korv_view::write_speedscope_json(report, out)) {
            state.SkipWithError("speedscope export failed");
        }
        allocated = heap.allocated - before.allocated;
        peak = heap.peak - before.live;
    }
    state.counters["allocated_bytes"] = static_cast<double>(allocated);
    state.counters["peak_heap_bytes"] = static_cast<double>(peak);
}

BENCHMARK(streaming_writer)->Unit(benchmark::kMillisecond)->MinTime(3.0);
// One iteration holds gigabytes; a few repetitions are enough.
BENCHMARK(nlohmann_build_and_dump)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(floor_write_bytes)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(streaming_writer_heap)->ArgName("samples_per_tile")->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(speedscope_writer)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(floor_write_speedscope_bytes)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(speedscope_writer_heap)->ArgName("samples_per_tile")->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // Freed memory stays in the process, so that the timed runs reuse it
    // instead of waiting for the kernel to hand out fresh pages.
    mallopt(M_TRIM_THRESHOLD, -1);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // The reports and the floors' bytes are made before anything is timed.
    written_document();
    written_speedscope();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
