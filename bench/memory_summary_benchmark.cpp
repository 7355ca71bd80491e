// The memory summary (`korv memory`) on the example's full board: 1472 tiles
// with the allocator's placement of the board example's program, 400,768
// regions at 200 phases and about four times as many at 800, beside the
// floor:
// - summarize_saved_memory: the streamed reader, through the file's region
//   rows (what `korv memory` does; aim: at most 1.5x the floor);
// - floor_region_rows: the floor of any reader that tells a damaged row as
//   loading does: every column of the region rows stepped with one prepared
//   statement, their texts looked up by id in the file's texts read first;
// - load_then_summarize: load_profile_memory, then summarize_memory (what
//   reading the whole memory profile, as `korv memory-map` does, costs);
// - summarize_memory: the summary of the profile in memory;
// - streamed_peak_heap, loaded_peak_heap: the peak heap of one summary (a
//   counting operator new, plus SQLite's own high-water mark); the streamed
//   one should not grow with the regions (aim: at most 32 MB, within 10 %
//   from 200 to 800 phases).
// Before timing, each board's streamed summary is checked against the loaded
// one. Counters: the board's regions, its distinct liveness moments (the
// tally keeps one entry per moment) and its names.
//
//   build/release/bin/korv_memory_summary_benchmark
// Files go to $TMPDIR (default /tmp) and are removed at the end.

#include "heap_count.hpp"

#include "../examples/board_stages.hpp"

#include <korv_analysis/memory_summary.hpp>
#include <korv_package/memory_profile.hpp>
#include <korv_runtime/allocator_memory_profile.hpp>
#include <korv_store/saved_profile.hpp>
#include <korv_store/saved_profile_summary.hpp>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

using korv_bench::heap;
using korv_bench::HeapCount;
using korv_package::memory_profile::MemoryProfile;

constexpr std::uint16_t board_tiles = 1472;

std::filesystem::path file_name(std::size_t phases) {
    return std::filesystem::temp_directory_path() /
           ("korv_memory_summary_benchmark_" + std::to_string(phases) + ".korvprof");
}

// The example board's memory profile at `phases`; one kept at a time.
const MemoryProfile& profile_of(std::size_t phases) {
    static std::size_t made_for = 0;
    static MemoryProfile profile;
    if (made_for != phases) {
        profile = {};
        const korv_example::BoardOptions options{.trace_path = {}, .tiles = board_tiles, .phases = phases, .change = {}};
        auto made = korv_runtime::allocator_memory_profile(korv_example::board_graph(options));
        if (!made) {
            throw std::runtime_error(made.error().message());
        }
        profile = std::move(*made);
        made_for = phases;
    }
    return profile;
}

struct BoardFile {
    std::filesystem::path path;
    std::size_t regions = 0;
    std::size_t moments = 0;
    std::size_t names = 0;
    bool streamed_equals_loaded = false;
};

// The board's file at `phases` (a memory profile and labels, as a compiled
// program leaves it before a run), saved once and checked once.
const BoardFile& board_file(std::size_t phases) {
    static std::map<std::size_t, BoardFile> files;
    auto [found, added] = files.try_emplace(phases);
    if (added) {
        BoardFile& file = found->second;
        file.path = file_name(phases);
        const MemoryProfile& profile = profile_of(phases);
        const korv_store::SavedProfile board{
            .report = std::nullopt,
            .memory = profile,
            .labels = {{"program", "korv_memory_summary_benchmark"}, {"phases", std::to_string(phases)}}};
        if (auto saved = korv_store::save_profile(file.path, board); !saved) {
            throw std::runtime_error(saved.error().message());
        }
        for (const auto& tile : profile.tiles) {
            file.regions += tile.regions.size();
        }
        const auto loaded = korv_analysis::summarize_memory(profile);
        const auto streamed = korv_store::summarize_saved_memory(file.path);
        file.streamed_equals_loaded = loaded && streamed && streamed->summary == *loaded;
        file.moments = loaded ? loaded->liveness.size() : 0;
        file.names = loaded ? loaded->names.size() : 0;
    }
    return found->second;
}

void remove_board_files() {
    for (const std::size_t phases : {std::size_t{200}, std::size_t{800}}) {
        std::error_code ignored;
        std::filesystem::remove(file_name(phases), ignored);
    }
}

// The board's file for the benchmark's argument, or none (and the benchmark
// skipped) when its streamed summary is not the loaded one.
const BoardFile* board_for(benchmark::State& state) {
    const BoardFile& file = board_file(static_cast<std::size_t>(state.range(0)));
    if (!file.streamed_equals_loaded) {
        state.SkipWithError("the streamed summary is not the loaded one");
        return nullptr;
    }
    return &file;
}

void set_counters(benchmark::State& state, const BoardFile& file) {
    state.counters["regions"] = static_cast<double>(file.regions);
    state.counters["moments"] = static_cast<double>(file.moments);
    state.counters["names"] = static_cast<double>(file.names);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(file.regions));
}

void summarize_saved_memory(benchmark::State& state) {
    const BoardFile* file = board_for(state);
    if (file == nullptr) {
        return;
    }
    for (auto _ : state) {
        auto summary = korv_store::summarize_saved_memory(file->path);
        if (!summary) {
            state.SkipWithError(summary.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(summary);
    }
    set_counters(state, *file);
}

// Every column of the region rows in file order, with one prepared
// statement; the texts, read first, looked up by their ids.
void floor_region_rows(benchmark::State& state) {
    const BoardFile* file = board_for(state);
    if (file == nullptr) {
        return;
    }
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_stmt* texts_select = nullptr;
        sqlite3_stmt* select = nullptr;
        bool ok = sqlite3_open_v2(file->path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) ==
                      SQLITE_OK &&
                  sqlite3_prepare_v2(db, "SELECT text_id, value FROM text_data ORDER BY text_id", -1, &texts_select,
                                     nullptr) == SQLITE_OK &&
                  sqlite3_prepare_v2(db,
                                     "SELECT region_id, memory_tile_id, address, size, category, name, tensor, "
                                     "live_from, live_until FROM memory_region_data ORDER BY region_id",
                                     -1, &select, nullptr) == SQLITE_OK;
        std::vector<std::string> texts;
        while (ok && sqlite3_step(texts_select) == SQLITE_ROW) {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(texts_select, 1));
            texts.emplace_back(bytes == nullptr ? "" : bytes,
                               static_cast<std::size_t>(sqlite3_column_bytes(texts_select, 1)));
        }
        std::int64_t sum = 0;
        while (ok && sqlite3_step(select) == SQLITE_ROW) {
            for (const int column : {0, 1, 2, 3, 6, 7, 8}) {
                sum += sqlite3_column_int64(select, column);
            }
            for (const int column : {4, 5}) {
                const auto id = static_cast<std::size_t>(sqlite3_column_int64(select, column));
                sum += static_cast<std::int64_t>(id < texts.size() ? texts[id].size() : 0);
            }
        }
        sqlite3_finalize(select);
        sqlite3_finalize(texts_select);
        sqlite3_close(db);
        if (!ok) {
            state.SkipWithError("cannot read the board's file");
            return;
        }
        benchmark::DoNotOptimize(sum);
    }
    set_counters(state, *file);
}

// The loaded memory profile, or none.
const MemoryProfile* memory_of(const korv_runtime::Result<korv_store::SavedProfileMemory>& loaded) {
    if (!loaded.has_value()) {
        return nullptr;
    }
    const korv_store::SavedProfileMemory& read = *loaded;
    return read.memory ? &*read.memory : nullptr;
}

void load_then_summarize(benchmark::State& state) {
    const BoardFile* file = board_for(state);
    if (file == nullptr) {
        return;
    }
    for (auto _ : state) {
        auto loaded = korv_store::load_profile_memory(file->path);
        const MemoryProfile* memory = memory_of(loaded);
        if (memory == nullptr) {
            state.SkipWithError("cannot load the board's memory profile");
            return;
        }
        auto summary = korv_analysis::summarize_memory(*memory);
        benchmark::DoNotOptimize(summary);
    }
    set_counters(state, *file);
}

void summarize_memory(benchmark::State& state) {
    const BoardFile* file = board_for(state);
    if (file == nullptr) {
        return;
    }
    const MemoryProfile& profile = profile_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto summary = korv_analysis::summarize_memory(profile);
        benchmark::DoNotOptimize(summary);
    }
    set_counters(state, *file);
}

// memory_use on the same profile: the tiles' sweeps alone, which the summary
// shares.
void memory_use(benchmark::State& state) {
    const BoardFile* file = board_for(state);
    if (file == nullptr) {
        return;
    }
    const MemoryProfile& profile = profile_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto uses = korv_analysis::memory_use(profile);
        benchmark::DoNotOptimize(uses);
    }
    set_counters(state, *file);
}

// Peak heap of one `read`, less what was live before it.
template <class Read>
void peak_heap(benchmark::State& state, Read read) {
    const BoardFile* file = board_for(state);
    if (file == nullptr) {
        return;
    }
    std::uint64_t peak = 0;
    sqlite3_int64 sqlite_peak = 0;
    for (auto _ : state) {
        const HeapCount before = heap;
        heap.peak = heap.live;
        sqlite3_memory_highwater(1);
        if (!read(file->path)) {
            state.SkipWithError("cannot summarize the board's file");
            return;
        }
        peak = std::max(peak, heap.peak - before.live);
        sqlite_peak = std::max(sqlite_peak, sqlite3_memory_highwater(0));
    }
    set_counters(state, *file);
    state.counters["peak_heap_bytes"] = static_cast<double>(peak);
    state.counters["sqlite_peak_bytes"] = static_cast<double>(sqlite_peak);
    state.counters["peak_bytes"] = static_cast<double>(peak) + static_cast<double>(sqlite_peak);
}

void streamed_peak_heap(benchmark::State& state) {
    peak_heap(state, [](const std::filesystem::path& path) { return korv_store::summarize_saved_memory(path).has_value(); });
}

void loaded_peak_heap(benchmark::State& state) {
    peak_heap(state, [](const std::filesystem::path& path) {
        const auto loaded = korv_store::load_profile_memory(path);
        const MemoryProfile* memory = memory_of(loaded);
        return memory != nullptr && korv_analysis::summarize_memory(*memory).has_value();
    });
}

}  // namespace

BENCHMARK(floor_region_rows)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(summarize_saved_memory)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(load_then_summarize)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(summarize_memory)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(memory_use)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(streamed_peak_heap)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(loaded_peak_heap)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    remove_board_files();
    return 0;
}
