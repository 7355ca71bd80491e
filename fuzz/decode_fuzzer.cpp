// Decodes a layout and a host result both derived from the input. Every input
// must give either a report that matches the counters byte for byte or one of
// the three documented errors, exactly when an independent wide-arithmetic
// check says so.

#include "fuzz_input.hpp"

#include <korv_runtime/profile_layout.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace {

using korv_package::ProfileStep;
using korv_runtime::ProfileLayout;
using korv_runtime::ProfileTileLayout;

// Aborts rather than throwing or returning false, since libFuzzer treats an abort as a crash and
// keeps the input.
void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Needs at + 4 <= bytes.size(), as span indexing does no checking of its own. Each byte is widened
// before its shift; a promoted int would overflow for a top byte of 128 or more. Bytes 01 02 00 00
// give 513.
std::uint32_t read_le(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8U |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16U | static_cast<std::uint32_t>(bytes[at + 3]) << 24U;
}

// The error decode must report, computed with 128-bit arithmetic.
std::optional<std::string_view> expected_error(const ProfileLayout& layout, std::size_t output_size) {
    // An offset equal to the size passes and leaves an area of zero bytes. Returning here also
    // keeps the subtraction below from wrapping.
    if (layout.output_offset > output_size) {
        return "profile output offset exceeds host result";
    }
    const unsigned __int128 area = output_size - layout.output_offset;
    // Tiles are tried in layout order and the first failure wins, so the message is the one for
    // the earliest bad tile.
    for (const ProfileTileLayout& tile : layout.tiles) {
        const unsigned __int128 n = tile.steps.size();
        // With boundary samples, neighbouring steps share a counter, so n steps take n + 1
        // counters of 4 bytes; otherwise each step has its own start and end. Three steps take 16
        // or 24 bytes, and no steps still take 4 bytes with boundary samples.
        const unsigned __int128 size = tile.boundary_samples ? (n + 1) * 4 : n * 8;
        if (size > SIZE_MAX) {
            return "profile sample size overflow";
        }
        // The sum is 128 bits wide, so an offset near SIZE_MAX cannot wrap round to a small end
        // that seems to fit. A tile of size zero still fails when its offset lies past the area.
        const unsigned __int128 end = tile.file_offset + size;
        if (end > SIZE_MAX || end > area) {
            return "profile tile range exceeds host result";
        }
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // The small range makes layouts that fit the host result likely, while edgy reaches the
    // overflow cases. Braced initializers run left to right, so an input always replays to the
    // same layout.
    ProfileLayout layout{.output_offset = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::size_t>(0, 64)
                                                              : korv_fuzz::edgy<std::size_t>(input),
                         .tiles = {}};
    const auto tile_count = input.ConsumeIntegralInRange<std::size_t>(0, 6);
    for (std::size_t t = 0; t < tile_count; ++t) {
        ProfileTileLayout tile{.physical_tile = input.ConsumeIntegral<std::uint32_t>(),
                               .file_offset = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::size_t>(0, 64)
                                                                  : korv_fuzz::edgy<std::size_t>(input),
                               .steps = {},
                               .boundary_samples = input.ConsumeBool()};
        const auto steps = input.ConsumeIntegralInRange<std::uint32_t>(0, 24);
        for (std::uint32_t i = 0; i < steps; ++i) {
            tile.steps.push_back(ProfileStep{.local_index = input.ConsumeIntegral<std::uint32_t>(),
                                             .phase = i,
                                             .epoch = 0,
                                             .operation = korv_fuzz::pick_text(input),
                                             .kind = korv_package::ProfileStepKind::Compute,
                                             .kernel = korv_fuzz::pick_text(input),
                                             .metadata = {{korv_fuzz::pick_text(input), korv_fuzz::pick_text(input)}}});
        }
        layout.tiles.push_back(std::move(tile));
    }
    const auto clock_hz = input.ConsumeIntegral<std::uint64_t>();
    // The host result is a separate allocation of exactly its size, so that
    // the address sanitizer catches a read one byte past its end.
    const std::vector<std::uint8_t> rest = input.ConsumeRemainingBytes<std::uint8_t>();
    const std::span<const std::uint8_t> output(rest);

    const auto report = layout.decode(output, clock_hz);
    const auto error = expected_error(layout, output.size());
    if (!report) {
        // The has_value test comes first because reading an empty optional is undefined.
        check(error.has_value() && report.error().message() == *error);
        return 0;
    }
    check(!error.has_value());
    check(report->clock_hz == clock_hz && report->tiles.size() == layout.tiles.size());
    // subspan requires an offset within the output, which the passed check for no expected error
    // guarantees.
    const auto area = output.subspan(layout.output_offset);
    for (std::size_t t = 0; t < layout.tiles.size(); ++t) {
        const ProfileTileLayout& tile = layout.tiles[t];
        const auto& decoded = report->tiles[t];
        // The sample count is compared before the loop below indexes samples by step.
        check(decoded.physical_tile == tile.physical_tile && decoded.samples.size() == tile.steps.size());
        for (std::size_t i = 0; i < tile.steps.size(); ++i) {
            // For a file offset of 8, step 2 starts at 16 with boundary samples and at 24 with
            // pairs. Its end is 4 bytes later either way; with boundary samples that is also the
            // start of step 3. The sum cannot wrap, as the tile's whole range was found to fit.
            const std::size_t start = tile.file_offset + (tile.boundary_samples ? 4 * i : 8 * i);
            check(decoded.samples[i].step == tile.steps[i]);
            check(decoded.samples[i].start_cycle == read_le(area, start));
            check(decoded.samples[i].end_cycle == read_le(area, start + 4));
        }
    }
    return 0;
}
