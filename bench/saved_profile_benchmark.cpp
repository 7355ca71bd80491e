// Saving and loading a full board's profile (1472 tiles x 1000 samples, with
// the metadata the profile builders attach, and a memory profile of 64 regions
// per tile) as a saved profile file, beside the floors:
// - save_floor: as many rows as the step view has, its integer columns only,
//   inserted into an empty file through one prepared statement in one
//   transaction, with the same file handling as save_profile (no journal,
//   one flush at the end);
// - load_floor: stepping through those rows with one prepared query, plus a
//   deep copy of the ProfileReport.
// Counters: the file's bytes per sample, and saving's peak heap at 100 and
// 1000 samples per tile (a counting operator new for this program's and the
// library's allocations; SQLite's own high-water mark for its page cache),
// which should not grow with the samples beyond the interned texts and lists.
//
//   build/release/bin/korv_saved_profile_benchmark
// Files go to $TMPDIR (default /tmp).

#include "heap_count.hpp"
#include "transformer_board_report.hpp"

#include <korv_exchange/topology.hpp>
#include <korv_package/memory_profile.hpp>
#include <korv_package/profile_report.hpp>
#include <korv_package/profile_step.hpp>
#include <korv_runtime/allocator_memory_profile.hpp>
#include <korv_runtime/executable_graph.hpp>
#include <korv_store/saved_profile.hpp>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>


namespace {

using korv_bench::heap;
using korv_bench::HeapCount;

using korv_compiler::Allocation;
using korv_compiler::AllocationKind;
using korv_package::CycleSample;
using korv_package::ProfileReport;
using korv_package::TileProfile;
using korv_package::memory_profile::MemoryProfile;

constexpr std::uint16_t board_tiles = korv_bench::transformer::board_tile_count;
constexpr std::size_t full_samples = 1000;
constexpr std::size_t regions_per_tile = 64;

using korv_bench::transformer::make_report;

// `regions_per_tile` allocations on every tile (as in the memory map's
// benchmark): a quarter resident to the end, the rest live for a few moments.
MemoryProfile make_memory() {
    korv_runtime::ExecutableGraph graph{};
    graph.schedule.tile_count = board_tiles;
    for (std::uint16_t tile = 0; tile < board_tiles; ++tile) {
        std::uint32_t offset = 0;
        for (std::size_t i = 0; i < regions_per_tile; ++i) {
            const auto size = static_cast<std::uint32_t>(256 * (1 + (std::size_t{tile} * 7 + i * 13) % 16));
            const bool resident = i % 4 == 0;
            Allocation allocation{.tensor = {tile * regions_per_tile + i},
                                  .tile = tile,
                                  .address = korv_runtime::profile_memory_base + offset,
                                  .size = size,
                                  .live_from = resident ? 0 : i,
                                  .live_until = resident ? std::numeric_limits<std::size_t>::max() : i + 1 + (i * 5 + tile) % 9,
                                  .kind = AllocationKind::Home{}};
            if (i % 3 == 2) {
                allocation.kind = AllocationKind::ExchangeStaging{.phase = i};
            }
            graph.schedule.allocations.push_back(allocation);
            offset = (offset + size) % (korv_runtime::profile_memory_size - 4096);
        }
    }
    auto profile = korv_runtime::allocator_memory_profile(graph);
    if (!profile) {
        throw std::runtime_error(profile.error().message());
    }
    return std::move(*profile);
}

// The board at `samples_per_tile`; one kept at a time, the full board being large.
const korv_store::SavedProfile& board_with(std::size_t samples_per_tile) {
    static std::size_t made_for = 0;
    static korv_store::SavedProfile board;
    if (made_for != samples_per_tile) {
        board = {};
        board.report = make_report(samples_per_tile);
        board.memory = make_memory();
        board.labels = {{"program", "korv_saved_profile_benchmark"}, {"samples", std::to_string(samples_per_tile)}};
        made_for = samples_per_tile;
    }
    return board;
}

const ProfileReport& report_of(const korv_store::SavedProfile& board) {
    if (!board.report) {
        throw std::logic_error("the board has no report");
    }
    return *board.report;
}

std::size_t sample_count(const ProfileReport& report) {
    std::size_t samples = 0;
    for (const TileProfile& tile : report.tiles) {
        samples += tile.samples.size();
    }
    return samples;
}

// A file in $TMPDIR, removed when the benchmark is done with it.
class ScratchFile {
public:
    explicit ScratchFile(const char* name) : path_(std::filesystem::temp_directory_path() / name) {}
    ~ScratchFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ScratchFile(ScratchFile&&) = delete;
    ScratchFile& operator=(ScratchFile&&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

void fail(benchmark::State& state, const std::string& message) {
    state.SkipWithError(message.c_str());
}

void set_counters(benchmark::State& state, const ProfileReport& report, const std::filesystem::path& file) {
    const std::size_t samples = sample_count(report);
    state.counters["samples"] = static_cast<double>(samples);
    state.counters["bytes_per_sample"] = static_cast<double>(std::filesystem::file_size(file)) / static_cast<double>(samples);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples));
}

void save_profile_full_board(benchmark::State& state) {
    const korv_store::SavedProfile& board = board_with(full_samples);
    const ScratchFile file("korv_saved_profile_benchmark.korvprof");
    const std::filesystem::path& path = file.path();
    for (auto _ : state) {
        if (auto saved = korv_store::save_profile(path, board); !saved) {
            fail(state, saved.error().message());
            return;
        }
    }
    set_counters(state, report_of(board), path);
}

// The floor's file: one table of the step view's twelve integer columns.
void write_floor_file(const ProfileReport& report, const std::filesystem::path& path) {
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
              sqlite3_exec(db,
                           "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA locking_mode = EXCLUSIVE; "
                           "BEGIN; CREATE TABLE step(step_id INTEGER PRIMARY KEY, tile_id INTEGER, physical_tile "
                           "INTEGER, sample INTEGER, local_index INTEGER, phase INTEGER, epoch INTEGER, start_cycle "
                           "INTEGER, end_cycle INTEGER, cycles INTEGER, ts_ns INTEGER, dur_ns INTEGER)",
                           nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, "INSERT INTO step VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)", -1,
                                 &insert, nullptr) == SQLITE_OK;
    std::int64_t step_id = 0;
    for (std::size_t tile = 0; ok && tile < report.tiles.size(); ++tile) {
        const TileProfile& profile = report.tiles[tile];
        std::int64_t time = 0;  // stands in for the board's time axis: same magnitudes
        for (std::size_t sample = 0; ok && sample < profile.samples.size(); ++sample) {
            const CycleSample& s = profile.samples[sample];
            const std::uint32_t cycles = s.end_cycle - s.start_cycle;
            const std::int64_t values[] = {step_id++,  static_cast<std::int64_t>(tile), profile.physical_tile,
                                           static_cast<std::int64_t>(sample), s.step.local_index, s.step.phase,
                                           s.step.epoch, s.start_cycle, s.end_cycle, cycles, time, cycles * 3 / 4};
            for (int column = 0; column < 12; ++column) {
                sqlite3_bind_int64(insert, column + 1, values[column]);
            }
            ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
            time += cycles * 3 / 4;
        }
    }
    sqlite3_finalize(insert);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    ok = sqlite3_close(db) == SQLITE_OK && ok;
    // save_profile's one flush.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ok = ok && descriptor >= 0 && ::fsync(descriptor) == 0;
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    if (!ok) {
        throw std::runtime_error("cannot write the floor's file " + path.string());
    }
}

void save_floor(benchmark::State& state) {
    const korv_store::SavedProfile& board = board_with(full_samples);
    const ScratchFile file("korv_saved_profile_benchmark_floor.db");
    const std::filesystem::path& path = file.path();
    for (auto _ : state) {
        write_floor_file(report_of(board), path);
    }
    set_counters(state, report_of(board), path);
}

void load_profile_full_board(benchmark::State& state) {
    const korv_store::SavedProfile& board = board_with(full_samples);
    const ScratchFile file("korv_saved_profile_benchmark.korvprof");
    const std::filesystem::path& path = file.path();
    if (auto saved = korv_store::save_profile(path, board); !saved) {
        fail(state, saved.error().message());
        return;
    }
    for (auto _ : state) {
        auto loaded = korv_store::load_profile(path);
        if (!loaded) {
            fail(state, loaded.error().message());
            return;
        }
        benchmark::DoNotOptimize(loaded);
    }
    set_counters(state, report_of(board), path);
}

void load_floor(benchmark::State& state) {
    const korv_store::SavedProfile& board = board_with(full_samples);
    const ScratchFile file("korv_saved_profile_benchmark_floor.db");
    const std::filesystem::path& path = file.path();
    write_floor_file(report_of(board), path);
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_stmt* select = nullptr;
        std::int64_t sum = 0;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db, "SELECT * FROM step ORDER BY step_id", -1, &select, nullptr) != SQLITE_OK) {
            fail(state, "cannot read the floor's file");
            sqlite3_close(db);
            return;
        }
        while (sqlite3_step(select) == SQLITE_ROW) {
            for (int column = 0; column < 12; ++column) {
                sum += sqlite3_column_int64(select, column);
            }
        }
        sqlite3_finalize(select);
        sqlite3_close(db);
        ProfileReport copy = report_of(board);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(copy);
    }
    set_counters(state, report_of(board), path);
}

// Peak heap of one save, less what was live before it.
void save_peak_heap(benchmark::State& state) {
    const korv_store::SavedProfile& board = board_with(static_cast<std::size_t>(state.range(0)));
    const ScratchFile file("korv_saved_profile_benchmark_heap.korvprof");
    const std::filesystem::path& path = file.path();
    std::uint64_t peak = 0;
    sqlite3_int64 sqlite_peak = 0;
    for (auto _ : state) {
        const HeapCount before = heap;
        heap.peak = heap.live;
        sqlite3_memory_highwater(1);
        if (auto saved = korv_store::save_profile(path, board); !saved) {
            fail(state, saved.error().message());
            return;
        }
        peak = std::max(peak, heap.peak - before.live);
        sqlite_peak = std::max(sqlite_peak, sqlite3_memory_highwater(0));
    }
    set_counters(state, report_of(board), path);
    state.counters["peak_heap_bytes"] = static_cast<double>(peak);
    state.counters["sqlite_peak_bytes"] = static_cast<double>(sqlite_peak);
}

}  // namespace

BENCHMARK(save_floor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(save_profile_full_board)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(load_floor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(load_profile_full_board)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(save_peak_heap)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
