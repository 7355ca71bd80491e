// Writes the seed files of the saved-profile targets into a directory: small
// profiles saved by this library (a few tiles and phases, counters that wrap,
// metadata, labels, a memory profile, each record alone, the report's error
// cases) and damaged copies of one (a table or column dropped, a value out
// of its field's range or of another type, a reference that leads nowhere,
// another format version or journal mode, the file cut off or a page
// overwritten), so that fuzzing starts at the readers' deepest checks rather
// than at the file's header. Usage: make_saved_seeds <directory>

#include <korv_store/saved_profile.hpp>

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using korv_package::CycleSample;
using korv_package::ProfileReport;
using korv_package::ProfileStepKind;
using korv_package::memory_profile::MemoryProfile;

[[noreturn]] void fail(const std::string& what) {
    std::cerr << "make_saved_seeds: " << what << '\n';
    std::exit(1);
}

// `tiles` tiles from physical `first_tile`, `phases` phases of compute,
// synchronization and exchange each; every counter starts just below 2^32,
// so that it wraps within the run.
ProfileReport board(std::uint32_t tiles, std::uint32_t phases, std::uint32_t first_tile = 4) {
    ProfileReport report{.clock_hz = 1'330'000'000, .tiles = {}};
    for (std::uint32_t t = 0; t < tiles; ++t) {
        korv_package::TileProfile tile{.physical_tile = first_tile + t, .samples = {}};
        std::uint32_t clock = 0xFFFFF000U - (t * 64);
        for (std::uint32_t p = 0; p < phases; ++p) {
            const auto add = [&](ProfileStepKind kind, const char* operation, std::uint32_t cycles,
                                 std::vector<korv_package::ProfileMetadata> metadata) {
                const std::uint32_t start = clock;
                clock += cycles;
                tile.samples.push_back(CycleSample{
                    .step = {.local_index = static_cast<std::uint32_t>(tile.samples.size()),
                             .phase = p,
                             .epoch = p / 2,
                             .operation = operation,
                             .kind = kind,
                             .kernel = kind == ProfileStepKind::Compute ? "gemm_f32" : "",
                             .metadata = std::move(metadata)},
                    .start_cycle = start,
                    .end_cycle = clock});
            };
            add(ProfileStepKind::Compute, "layer", 900 + (t * 40) + (p * 7), {{"layer", std::to_string(p)}});
            add(ProfileStepKind::Synchronization, "", 100 + (t == 0 ? 300 : 0), {});
            add(ProfileStepKind::Exchange, "exchange", 50, {{"output_block_row", "0"}, {"label", "x"}});
            if (p % 2 == 1) {
                add(ProfileStepKind::Idle, "", 20, {});
            }
        }
        report.tiles.push_back(std::move(tile));
    }
    return report;
}

MemoryProfile memory(std::uint16_t tiles) {
    MemoryProfile profile{.memory_base = 0x4000'0000, .memory_size = 0x1000, .tiles = {}};
    for (std::uint16_t t = 0; t < tiles; ++t) {
        profile.tiles.push_back({.logical_tile = t,
                                 .physical_tile = static_cast<std::uint16_t>(4 + t),
                                 .regions = {{.address = 0x4000'0000, .size = 0x400, .category = "tensor",
                                              .name = "weights", .tensor = 3, .live_from = 0, .live_until = 2},
                                             {.address = 0x4000'0400, .size = 0x200, .category = "scratch",
                                              .name = "", .tensor = std::nullopt, .live_from = 1,
                                              .live_until = std::numeric_limits<std::size_t>::max()},
                                             {.address = 0x4000'0f00, .size = 0x300, .category = "tensor",
                                              .name = "past the end", .tensor = 0, .live_from = 2,
                                              .live_until = 3}}});
    }
    return profile;
}

void run_sql(const fs::path& path, const char* sql) {
    sqlite3* db = nullptr;
    char* message = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        fail(path.string() + ": " + (message != nullptr ? message : sqlite3_errmsg(db)));
    }
    sqlite3_close(db);
}

// Saved as the library saves, then rewritten with pages of 512 bytes: the
// same records in a fifth of the bytes, so that more of the fuzzer's changes
// land in the records rather than in empty space.
void save(const fs::path& path, const korv_store::SavedProfile& profile) {
    if (const auto saved = korv_store::save_profile(path, profile); !saved) {
        fail(saved.error().message());
    }
    run_sql(path, "PRAGMA page_size = 512; VACUUM");
}

// A copy of `from` at `to` with `sql` run on it.
void damaged(const fs::path& from, const fs::path& to, const char* sql) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    run_sql(to, sql);
}

// A copy of `from` at `to` with its bytes changed by `change`.
template <class Change>
void rewritten(const fs::path& from, const fs::path& to, Change change) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    change(bytes);
    std::ofstream(to, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fail("usage: make_saved_seeds <directory>");
    }
    const fs::path dir = argv[1];
    fs::create_directories(dir);
    const std::map<std::string, std::string> labels{{"program", "demo"}, {"run", "3"}, {"commit", "\xC3\xA9t\xE9"}};

    save(dir / "board.korvprof", {.report = board(3, 3), .memory = memory(2), .labels = labels});
    save(dir / "report_only.korvprof", {.report = board(2, 4), .memory = std::nullopt, .labels = {}});
    save(dir / "memory_only.korvprof", {.report = std::nullopt, .memory = memory(3), .labels = labels});
    save(dir / "nothing.korvprof", {});
    ProfileReport stopped = board(2, 2);
    stopped.clock_hz = 0;
    save(dir / "clock_zero.korvprof", {.report = stopped, .memory = std::nullopt, .labels = {}});
    ProfileReport twice = board(3, 1);
    twice.tiles[2].physical_tile = twice.tiles[0].physical_tile;
    std::swap(twice.tiles[0], twice.tiles[1]);
    save(dir / "tile_twice.korvprof", {.report = twice, .memory = memory(1), .labels = {}});
    ProfileReport edges = board(1, 1, std::numeric_limits<std::uint32_t>::max());
    edges.clock_hz = std::numeric_limits<std::uint64_t>::max();
    edges.tiles[0].samples[0].start_cycle = std::numeric_limits<std::uint32_t>::max();
    edges.tiles[0].samples[0].end_cycle = 0;
    edges.tiles[0].samples[0].step.local_index = std::numeric_limits<std::uint32_t>::max();
    save(dir / "largest_values.korvprof", {.report = edges, .memory = std::nullopt, .labels = {}});

    const fs::path good = dir / "board.korvprof";
    const std::pair<const char*, const char*> damages[] = {
        {"no_step_table", "DROP VIEW step_metadata; DROP VIEW step; DROP TABLE step_data"},
        {"no_region_table", "DROP VIEW memory_region; DROP TABLE memory_region_data"},
        {"no_span_column", "ALTER TABLE tile_data DROP COLUMN span_cycles"},
        {"kind_out_of_range", "UPDATE step_data SET kind = 9 WHERE step_id = 2"},
        {"phase_negative", "UPDATE step_data SET phase = -1 WHERE step_id = 3"},
        {"cycles_as_real", "UPDATE step_data SET cycles = 1.5 WHERE step_id = 1"},
        {"text_missing", "DELETE FROM text_data WHERE text_id = (SELECT MAX(text_id) FROM text_data)"},
        {"tile_dangling", "UPDATE step_data SET tile_id = 77 WHERE step_id = 1"},
        {"steps_overlap_tiles", "UPDATE tile_data SET step_count = step_count + 1 WHERE tile_id = 1"},
        {"span_as_text", "UPDATE tile_data SET span_cycles = 'x'"},
        {"clock_as_text", "UPDATE profile_data SET clock_hz = 'fast'"},
        {"memory_size_too_large", "UPDATE profile_data SET memory_size = 4294967296"},
        {"region_dangling", "UPDATE memory_region_data SET memory_tile_id = 9 WHERE region_id = 1"},
        {"metadata_list_dangling", "UPDATE step_data SET metadata = 999 WHERE step_id = 1"},
        {"label_as_blob", "UPDATE label_data SET value = x'FF00' WHERE key = 'run'"},
        {"version_2", "PRAGMA user_version = 2"},
        {"other_application", "PRAGMA application_id = 1"},
        {"wal_mode", "PRAGMA journal_mode = WAL"},
    };
    for (const auto& [name, sql] : damages) {
        damaged(good, dir / (std::string("damaged_") + name + ".korvprof"), sql);
    }
    rewritten(good, dir / "damaged_cut_in_half.korvprof", [](std::string& b) { b.resize(b.size() / 2); });
    rewritten(good, dir / "damaged_cut_in_header.korvprof", [](std::string& b) { b.resize(60); });
    rewritten(good, dir / "damaged_page_overwritten.korvprof", [](std::string& b) {
        constexpr std::size_t page = 512;
        for (std::size_t i = (2 * page) + 8; i < 3 * page && i < b.size(); ++i) {
            b[i] = static_cast<char>(0xA5);
        }
    });
    return 0;
}
