// Cost of memory_use and of the memory map's SVG (written to a stream that
// discards it) on the memory profile of a full board, 1472 tiles with 64 and
// with 128 regions each. Linear cost means about 2x from one to the other
// (each tile's regions are sorted, so a little more).
//
// Floors, the least any implementation must do:
//   read_every_region: one pass over every region's fields;
//   discard_document_bytes: handing a document of the same size to the stream.

#include <korv_runtime/allocator_memory_profile.hpp>
#include <korv_view/memory_map.hpp>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <utility>

namespace {

using korv_compiler::Allocation;
using korv_compiler::AllocationKind;
using korv_package::memory_profile::MemoryProfile;
using korv_package::memory_profile::MemoryRegion;
using korv_package::memory_profile::TileMemory;

constexpr std::uint16_t tiles = 1472;

// `regions_per_tile` allocations on every tile: a quarter resident to the end,
// the rest live for a few moments each; every third one a staging buffer.
// Sizes vary from 256 bytes to 4 KiB; addresses are packed, wrapping inside
// the window.
korv_runtime::ExecutableGraph full_board_graph(std::size_t regions_per_tile) {
    korv_runtime::ExecutableGraph graph{};
    graph.schedule.tile_count = tiles;
    graph.schedule.allocations.reserve(tiles * regions_per_tile);
    for (std::uint16_t tile = 0; tile < tiles; ++tile) {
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
    return graph;
}

// The profile of the full board at `regions_per_tile`, built once per size.
const MemoryProfile& profile_of(std::size_t regions_per_tile) {
    static std::map<std::size_t, MemoryProfile> profiles;
    auto found = profiles.find(regions_per_tile);
    if (found == profiles.end()) {
        auto profile = korv_runtime::allocator_memory_profile(full_board_graph(regions_per_tile));
        if (!profile) {
            throw std::runtime_error(profile.error().message());
        }
        found = profiles.emplace(regions_per_tile, std::move(*profile)).first;
    }
    return found->second;
}

// Takes every byte and keeps only the count.
class DiscardingBuffer : public std::streambuf {
public:
    std::size_t bytes() const { return bytes_; }

protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            ++bytes_;
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* /*text*/, std::streamsize count) override {
        bytes_ += static_cast<std::size_t>(count);
        return count;
    }

private:
    std::size_t bytes_ = 0;
};

void set_counters(benchmark::State& state, const MemoryProfile& profile) {
    std::size_t regions = 0;
    for (const TileMemory& tile : profile.tiles) {
        regions += tile.regions.size();
    }
    state.counters["regions"] = static_cast<double>(regions);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(regions));
}

void memory_use_full_board(benchmark::State& state) {
    const MemoryProfile& profile = profile_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto uses = korv_analysis::memory_use(profile);
        benchmark::DoNotOptimize(uses);
    }
    set_counters(state, profile);
}

void read_every_region(benchmark::State& state) {
    const MemoryProfile& profile = profile_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (const TileMemory& tile : profile.tiles) {
            for (const MemoryRegion& region : tile.regions) {
                sum += region.address + region.size + region.live_from + region.live_until;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    set_counters(state, profile);
}

void memory_map_svg_full_board(benchmark::State& state) {
    const MemoryProfile& profile = profile_of(static_cast<std::size_t>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        DiscardingBuffer buffer;
        std::ostream out(&buffer);
        auto written = korv_view::write_memory_map_svg(profile, out);
        benchmark::DoNotOptimize(written);
        bytes = buffer.bytes();
    }
    set_counters(state, profile);
    state.counters["document_bytes"] = static_cast<double>(bytes);
}

void discard_document_bytes(benchmark::State& state) {
    const MemoryProfile& profile = profile_of(static_cast<std::size_t>(state.range(0)));
    DiscardingBuffer measure;
    std::ostream measured(&measure);
    if (!korv_view::write_memory_map_svg(profile, measured)) {
        state.SkipWithError("the memory map failed");
        return;
    }
    // The same number of bytes, handed over in pieces of a typical element's size.
    const std::string piece(64, 'x');
    const std::size_t pieces = measure.bytes() / piece.size();
    for (auto _ : state) {
        DiscardingBuffer buffer;
        std::ostream out(&buffer);
        for (std::size_t i = 0; i < pieces; ++i) {
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        }
        benchmark::DoNotOptimize(buffer.bytes());
    }
    state.counters["document_bytes"] = static_cast<double>(measure.bytes());
}

BENCHMARK(read_every_region)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);
BENCHMARK(memory_use_full_board)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);
BENCHMARK(discard_document_bytes)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);
BENCHMARK(memory_map_svg_full_board)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
