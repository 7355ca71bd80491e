// Reading a saved profile without loading it, on a full board (1472 tiles,
// 500 phases, the metadata the profile builders attach, a memory profile)
// at 1000 and 4000 samples per tile, beside the floor:
// - read_profile_info: the file's small tables only (aim: at most 50 ms at
//   both sizes);
// - summarize_saved_profile against summarize_floor, which steps the step
//   rows' integer columns (tile, phase, kind, operation, start, cycles) with
//   one prepared statement and adds them up (aim: at most 1.5x the floor),
//   and summarize_floor_with_matrix, which also fills the phase-by-tile
//   matrix that every summary gives, and summarize_floor_every_column,
//   which steps all eleven columns of the step rows: what any reader that
//   tells a damaged row as loading does must at least fetch;
// - summarize_peak_heap: the peak heap of one summary (a counting operator
//   new for this program's and the library's allocations, plus SQLite's own
//   high-water mark), which should not grow with the samples (aim: within
//   10 % from 1000 to 4000 per tile, below 64 MB; the phase-by-tile matrix
//   alone is 1472 x 500 x 32 bytes = 23.5 MB).
//
//   build/release/bin/korv_saved_profile_summary_benchmark
// Files go to $TMPDIR (default /tmp) and are removed at the end.

#include "heap_count.hpp"
#include "transformer_board_report.hpp"

#include <korv_package/memory_profile.hpp>
#include <korv_package/profile_report.hpp>
#include <korv_store/saved_profile.hpp>
#include <korv_store/saved_profile_summary.hpp>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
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

constexpr std::uint32_t board_phases = 500;
constexpr std::size_t regions_per_tile = 16;

// The transformer board's steps, spread over `board_phases` phases whatever
// the samples per tile.
korv_package::ProfileReport make_report(std::size_t samples_per_tile) {
    korv_package::ProfileReport report = korv_bench::transformer::make_report(samples_per_tile);
    for (korv_package::TileProfile& tile : report.tiles) {
        for (std::size_t i = 0; i < tile.samples.size(); ++i) {
            tile.samples[i].step.phase = static_cast<std::uint32_t>(i * board_phases / samples_per_tile);
        }
    }
    return report;
}

korv_package::memory_profile::MemoryProfile make_memory() {
    namespace memory = korv_package::memory_profile;
    memory::MemoryProfile profile{.memory_base = 0x4C000, .memory_size = 0x9C000, .tiles = {}};
    for (std::uint16_t tile = 0; tile < korv_bench::transformer::board_tile_count; ++tile) {
        memory::TileMemory& regions =
            profile.tiles.emplace_back(memory::TileMemory{.logical_tile = tile, .physical_tile = tile, .regions = {}});
        for (std::uint32_t r = 0; r < regions_per_tile; ++r) {
            regions.regions.push_back(memory::MemoryRegion{.address = 0x4C000 + r * 0x1000,
                                                           .size = 0x800,
                                                           .category = r % 2 == 0 ? "weights" : "activations",
                                                           .name = "tensor " + std::to_string(r),
                                                           .tensor = r,
                                                           .live_from = r,
                                                           .live_until = r + 4});
        }
    }
    return profile;
}

// The board's file at `samples_per_tile`, saved once; the board itself is
// dropped as soon as it is saved (at 4000 samples per tile it takes gigabytes).
const std::filesystem::path& board_file(std::size_t samples_per_tile) {
    static std::map<std::size_t, std::filesystem::path> files;
    auto [found, added] = files.try_emplace(samples_per_tile);
    if (added) {
        found->second = std::filesystem::temp_directory_path() /
                        ("korv_saved_profile_summary_benchmark_" + std::to_string(samples_per_tile) + ".korvprof");
        korv_store::SavedProfile board;
        board.report = make_report(samples_per_tile);
        board.memory = make_memory();
        board.labels = {{"program", "korv_saved_profile_summary_benchmark"},
                        {"samples", std::to_string(samples_per_tile)}};
        if (auto saved = korv_store::save_profile(found->second, board); !saved) {
            throw std::runtime_error(saved.error().message());
        }
    }
    return found->second;
}

void remove_board_files() {
    for (const std::size_t samples : {std::size_t{1000}, std::size_t{4000}}) {
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::temp_directory_path() /
                                    ("korv_saved_profile_summary_benchmark_" + std::to_string(samples) + ".korvprof"),
                                ignored);
    }
}

void set_counters(benchmark::State& state, std::size_t samples_per_tile) {
    const auto samples = static_cast<std::int64_t>(samples_per_tile * korv_bench::transformer::board_tile_count);
    state.counters["samples"] = static_cast<double>(samples);
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(board_file(samples_per_tile)));
    state.SetItemsProcessed(state.iterations() * samples);
}

void read_profile_info(benchmark::State& state) {
    const auto samples = static_cast<std::size_t>(state.range(0));
    const std::filesystem::path& path = board_file(samples);
    for (auto _ : state) {
        auto info = korv_store::read_profile_info(path);
        if (!info) {
            state.SkipWithError(info.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(info);
    }
    set_counters(state, samples);
}

void summarize_saved_profile(benchmark::State& state) {
    const auto samples = static_cast<std::size_t>(state.range(0));
    const std::filesystem::path& path = board_file(samples);
    for (auto _ : state) {
        auto summary = korv_store::summarize_saved_profile(path);
        if (!summary) {
            state.SkipWithError(summary.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(summary);
    }
    set_counters(state, samples);
}

constexpr const char* integer_columns =
    "SELECT tile_id, phase, kind, operation, start_cycle, cycles FROM step_data ORDER BY step_id";
constexpr const char* every_column =
    "SELECT step_id, tile_id, local_index, phase, epoch, kind, operation, kernel, metadata, start_cycle, cycles "
    "FROM step_data ORDER BY step_id";

// Steps the step rows' `columns` (by default the integer columns a summary
// adds up: tile, phase, kind, operation, start, cycles) in file order with
// one prepared statement, calling `row` on each; false when the file cannot
// be read.
template <class Row>
bool step_integer_rows(const std::filesystem::path& path, Row row, const char* columns = integer_columns) {
    sqlite3* db = nullptr;
    sqlite3_stmt* select = nullptr;
    const bool opened =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, columns, -1, &select, nullptr) == SQLITE_OK;
    while (opened && sqlite3_step(select) == SQLITE_ROW) {
        row(select);
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return opened;
}

void summarize_floor(benchmark::State& state) {
    const auto samples = static_cast<std::size_t>(state.range(0));
    const std::filesystem::path& path = board_file(samples);
    for (auto _ : state) {
        std::int64_t sum = 0;
        const bool read = step_integer_rows(path, [&](sqlite3_stmt* select) {
            for (int column = 0; column < 6; ++column) {
                sum += sqlite3_column_int64(select, column);
            }
        });
        if (!read) {
            state.SkipWithError("cannot read the board's file");
            return;
        }
        benchmark::DoNotOptimize(sum);
    }
    set_counters(state, samples);
}

// summarize_floor over every column of the step rows.
void summarize_floor_every_column(benchmark::State& state) {
    const auto samples = static_cast<std::size_t>(state.range(0));
    const std::filesystem::path& path = board_file(samples);
    for (auto _ : state) {
        std::int64_t sum = 0;
        const bool read = step_integer_rows(
            path,
            [&](sqlite3_stmt* select) {
                for (int column = 0; column < 11; ++column) {
                    sum += sqlite3_column_int64(select, column);
                }
            },
            every_column);
        if (!read) {
            state.SkipWithError("cannot read the board's file");
            return;
        }
        benchmark::DoNotOptimize(sum);
    }
    set_counters(state, samples);
}

// summarize_floor plus the one output every summary must fill: the
// phase-by-tile matrix, fresh each time, each row's cycles added to its cell
// by kind (the board's phases are 0 to board_phases - 1, so a phase is its
// own column here).
void summarize_floor_with_matrix(benchmark::State& state) {
    const auto samples = static_cast<std::size_t>(state.range(0));
    const std::filesystem::path& path = board_file(samples);
    constexpr std::size_t tiles = korv_bench::transformer::board_tile_count;
    for (auto _ : state) {
        std::vector<std::array<std::uint64_t, 4>> cells(std::size_t{board_phases} * tiles);
        std::int64_t last_tile = -1;
        std::size_t tile = 0;
        std::int64_t sum = 0;
        const bool read = step_integer_rows(path, [&](sqlite3_stmt* select) {
            const std::int64_t tile_id = sqlite3_column_int64(select, 0);
            if (tile_id != last_tile) {
                tile = last_tile < 0 ? 0 : tile + 1;
                last_tile = tile_id;
            }
            const auto phase = static_cast<std::size_t>(sqlite3_column_int64(select, 1));
            const auto kind = static_cast<std::size_t>(sqlite3_column_int64(select, 2)) % 4;
            sum += sqlite3_column_int64(select, 3) + sqlite3_column_int64(select, 4);
            cells[((phase % board_phases) * tiles) + (tile % tiles)][kind] +=
                static_cast<std::uint64_t>(sqlite3_column_int64(select, 5));
        });
        if (!read) {
            state.SkipWithError("cannot read the board's file");
            return;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(cells.data());
    }
    set_counters(state, samples);
}

// Peak heap of one summary, less what was live before it.
void summarize_peak_heap(benchmark::State& state) {
    const auto samples = static_cast<std::size_t>(state.range(0));
    const std::filesystem::path& path = board_file(samples);
    std::uint64_t peak = 0;
    sqlite3_int64 sqlite_peak = 0;
    for (auto _ : state) {
        const HeapCount before = heap;
        heap.peak = heap.live;
        sqlite3_memory_highwater(1);
        {
            auto summary = korv_store::summarize_saved_profile(path);
            if (!summary) {
                state.SkipWithError(summary.error().message().c_str());
                return;
            }
        }
        peak = std::max(peak, heap.peak - before.live);
        sqlite_peak = std::max(sqlite_peak, sqlite3_memory_highwater(0));
    }
    set_counters(state, samples);
    state.counters["peak_heap_bytes"] = static_cast<double>(peak);
    state.counters["sqlite_peak_bytes"] = static_cast<double>(sqlite_peak);
    state.counters["peak_bytes"] = static_cast<double>(peak) + static_cast<double>(sqlite_peak);
}

}  // namespace

BENCHMARK(read_profile_info)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(summarize_floor)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(summarize_floor_every_column)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(summarize_floor_with_matrix)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(summarize_saved_profile)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(summarize_peak_heap)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(1);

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
