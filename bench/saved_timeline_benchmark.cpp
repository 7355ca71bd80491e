// `korv trace` on a saved profile, inside one process: a full board's file
// (1472 tiles, the transformer board's steps and metadata over 700 phases,
// a memory profile) at 300 and 1050 samples per tile, the sizes of the
// example's board at 200 and 700 phases, written to a stream that discards
// its bytes:
// - streamed_trace_event, streamed_speedscope: read_saved_timeline feeding
//   the writers straight from the rows (what `korv trace` does);
// - load_then_trace_event, load_then_speedscope: load_profile, then the
//   writer on the report (what `korv trace` did before);
// - summary: summarize_saved_profile on the same file, which reads every
//   step row too (aim: streamed_trace_event at most 4x it at 1050);
// - floor_step_rows: the floor of any reader that tells a damaged row as
//   loading does: every column of the step rows stepped with one prepared
//   statement, nothing written;
// - streamed_peak_heap: the peak heap of one streamed export (a counting
//   operator new, plus SQLite's own high-water mark), which should not grow
//   with the samples.
//
//   build/release/bin/korv_saved_timeline_benchmark
// Files go to $TMPDIR (default /tmp) and are removed at the end.

#include "heap_count.hpp"
#include "transformer_board_report.hpp"

#include <korv_package/memory_profile.hpp>
#include <korv_package/profile_report.hpp>
#include <korv_store/saved_profile.hpp>
#include <korv_store/saved_profile_summary.hpp>
#include <korv_store/saved_profile_timeline.hpp>
#include <korv_analysis/timeline_source.hpp>
#include <korv_view/trace_export.hpp>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <system_error>

namespace {

using korv_bench::heap;
using korv_bench::HeapCount;

constexpr std::uint32_t board_phases = 700;
constexpr std::size_t regions_per_tile = 16;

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

std::filesystem::path file_name(std::size_t samples_per_tile) {
    return std::filesystem::temp_directory_path() /
           ("korv_saved_timeline_benchmark_" + std::to_string(samples_per_tile) + ".korvprof");
}

// The board's file at `samples_per_tile`, saved once; the board is dropped
// once saved.
const std::filesystem::path& board_file(std::size_t samples_per_tile) {
    static std::map<std::size_t, std::filesystem::path> files;
    auto [found, added] = files.try_emplace(samples_per_tile, file_name(samples_per_tile));
    if (added) {
        korv_store::SavedProfile board;
        board.report = korv_bench::transformer::make_report(samples_per_tile);
        for (korv_package::TileProfile& tile : board.report->tiles) {
            for (std::size_t i = 0; i < tile.samples.size(); ++i) {
                tile.samples[i].step.phase = static_cast<std::uint32_t>(i * board_phases / samples_per_tile);
            }
        }
        namespace memory = korv_package::memory_profile;
        board.memory = memory::MemoryProfile{.memory_base = 0x4C000, .memory_size = 0x9C000, .tiles = {}};
        for (std::uint16_t tile = 0; tile < korv_bench::transformer::board_tile_count; ++tile) {
            memory::TileMemory& regions = board.memory->tiles.emplace_back(
                memory::TileMemory{.logical_tile = tile, .physical_tile = tile, .regions = {}});
            for (std::uint32_t r = 0; r < regions_per_tile; ++r) {
                regions.regions.push_back({.address = 0x4C000 + r * 0x1000, .size = 0x800,
                                           .category = r % 2 == 0 ? "weights" : "activations",
                                           .name = "tensor " + std::to_string(r), .tensor = r, .live_from = r,
                                           .live_until = r + 4});
            }
        }
        if (auto saved = korv_store::save_profile(found->second, board); !saved) {
            throw std::runtime_error(saved.error().message());
        }
    }
    return found->second;
}

void set_counters(benchmark::State& state, std::size_t samples_per_tile) {
    const auto samples = static_cast<std::int64_t>(samples_per_tile * korv_bench::transformer::board_tile_count);
    state.counters["samples"] = static_cast<double>(samples);
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(board_file(samples_per_tile)));
    state.SetItemsProcessed(state.iterations() * samples);
}

enum class Format { TraceEvent, Speedscope };

korv_runtime::Result<void> streamed(const std::filesystem::path& path, std::ostream& out, Format format) {
    return korv_store::read_saved_timeline(path, [&](korv_analysis::TimelineSource& source) {
        return format == Format::Speedscope ? korv_view::write_speedscope_json_from(source, out)
                                            : korv_view::write_trace_event_json_from(source, out);
    });
}

template <Format format>
void streamed_export(benchmark::State& state) {
    const auto samples = static_cast<std::size_t>(state.range(0));
    const std::filesystem::path& path = board_file(samples);
    DiscardBuffer discard;
    std::ostream out(&discard);
    for (auto _ : state) {
        if (auto written = streamed(path, out, format); !written) {
            state.SkipWithError(written.error().message().c_str());
            return;
        }
    }
    set_counters(state, samples);
}

template <Format format>
void load_then_export(benchmark::State& state) {
    const auto samples = static_cast<std::size_t>(state.range(0));
    const std::filesystem::path& path = board_file(samples);
    DiscardBuffer discard;
    std::ostream out(&discard);
    for (auto _ : state) {
        auto loaded = korv_store::load_profile(path);
        if (!loaded || !loaded->report) {
            state.SkipWithError("cannot load the board's file");
            return;
        }
        const korv_package::ProfileReport& report = *loaded->report;  // NOLINT(bugprone-unchecked-optional-access)
        const auto written = format == Format::Speedscope ? korv_view::write_speedscope_json(report, out)
                                                          : korv_view::write_trace_event_json(report, out);
        if (!written) {
            state.SkipWithError(written.error().message().c_str());
            return;
        }
    }
    set_counters(state, samples);
}

void summary(benchmark::State& state) {
    const auto samples = static_cast<std::size_t>(state.range(0));
    const std::filesystem::path& path = board_file(samples);
    for (auto _ : state) {
        auto summarized = korv_store::summarize_saved_profile(path);
        if (!summarized) {
            state.SkipWithError(summarized.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(summarized);
    }
    set_counters(state, samples);
}

void floor_step_rows(benchmark::State& state) {
    const auto samples = static_cast<std::size_t>(state.range(0));
    const std::filesystem::path& path = board_file(samples);
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_stmt* select = nullptr;
        const bool opened =
            sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db,
                               "SELECT step_id, tile_id, local_index, phase, epoch, kind, operation, kernel, metadata, "
                               "start_cycle, cycles FROM step_data ORDER BY step_id",
                               -1, &select, nullptr) == SQLITE_OK;
        std::int64_t sum = 0;
        while (opened && sqlite3_step(select) == SQLITE_ROW) {
            for (int column = 0; column < 11; ++column) {
                sum += sqlite3_column_int64(select, column);
            }
        }
        sqlite3_finalize(select);
        sqlite3_close(db);
        if (!opened) {
            state.SkipWithError("cannot read the board's file");
            return;
        }
        benchmark::DoNotOptimize(sum);
    }
    set_counters(state, samples);
}

// Peak heap of one streamed export, less what was live before it.
template <Format format>
void streamed_peak_heap(benchmark::State& state) {
    const auto samples = static_cast<std::size_t>(state.range(0));
    const std::filesystem::path& path = board_file(samples);
    DiscardBuffer discard;
    std::ostream out(&discard);
    std::uint64_t peak = 0;
    sqlite3_int64 sqlite_peak = 0;
    for (auto _ : state) {
        const HeapCount before = heap;
        heap.peak = heap.live;
        sqlite3_memory_highwater(1);
        if (auto written = streamed(path, out, format); !written) {
            state.SkipWithError(written.error().message().c_str());
            return;
        }
        peak = heap.peak - before.live;
        sqlite_peak = sqlite3_memory_highwater(0);
    }
    state.counters["peak_heap_bytes"] = static_cast<double>(peak);
    state.counters["sqlite_peak_bytes"] = static_cast<double>(sqlite_peak);
    set_counters(state, samples);
}

void sizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("samples_per_tile")->Arg(300)->Arg(1050)->Unit(benchmark::kMillisecond);
}

BENCHMARK(streamed_export<Format::TraceEvent>)->Name("streamed_trace_event")->Apply(sizes);
BENCHMARK(streamed_export<Format::Speedscope>)->Name("streamed_speedscope")->Apply(sizes);
BENCHMARK(load_then_export<Format::TraceEvent>)->Name("load_then_trace_event")->Apply(sizes);
BENCHMARK(load_then_export<Format::Speedscope>)->Name("load_then_speedscope")->Apply(sizes);
BENCHMARK(summary)->Apply(sizes);
BENCHMARK(floor_step_rows)->Apply(sizes);
BENCHMARK(streamed_peak_heap<Format::TraceEvent>)->Name("streamed_peak_heap_trace_event")->Apply(sizes)->Iterations(1);
BENCHMARK(streamed_peak_heap<Format::Speedscope>)->Name("streamed_peak_heap_speedscope")->Apply(sizes)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const std::size_t samples : {std::size_t{300}, std::size_t{1050}}) {
        std::error_code ignored;
        std::filesystem::remove(file_name(samples), ignored);
    }
    return 0;
}
