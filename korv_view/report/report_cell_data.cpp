/*
 * Packs planes of 64-bit figures into bytes, compresses them as one stream and returns it in
 * base64 with the byte width of each plane. Both entry points take a plane's largest figure first,
 * append the plane at that width to one byte vector, then hand bytes and widths to a shared last
 * step. The stream has no separators, so a reader needs the widths and the plane length to find
 * where a plane starts.
 */
#include "report_cell_data.hpp"

#include "encode/base64.hpp"
#include "encode/zlib_deflate.hpp"

#include <algorithm>
#include <array>

namespace korv_view::detail {
namespace {

using korv_analysis::KindCycles;
using korv_analysis::PhaseTileCycles;

// Counts bytes up to the highest one in use: 255 gives 1, 256 gives 2. 0 gives 0, so an all-zero
// plane adds no bytes.
unsigned width_of(std::uint64_t largest) {
    unsigned width = 0;
    for (; largest != 0; largest >>= 8U) {
        ++width;
    }
    return width;
}

// Appends a plane of `count` figures that `figure(i)` gives, `width` bytes each.
template <class Figure>
void append_plane(std::vector<std::uint8_t>& bytes, std::size_t count, unsigned width, Figure figure) {
    for (unsigned b = 0; b < width; ++b) {
        const std::size_t start = bytes.size();
        bytes.resize(start + count);
        for (std::size_t i = 0; i < count; ++i) {
            // The figures 1 and 258 at width 2 become 1, 2, then 0, 1.
            bytes[start + i] = static_cast<std::uint8_t>(figure(i) >> (8U * b));
        }
    }
}

EncodedFigures finished(const std::vector<std::uint8_t>& bytes, std::vector<unsigned> widths) {
    EncodedFigures encoded{.base64 = {}, .widths = std::move(widths)};
    append_base64(encoded.base64, zlib_compress(bytes, Compression::Fast));
    return encoded;
}

}  // namespace

EncodedFigures encoded_figures(std::span<const std::uint64_t> values, std::size_t plane_size) {
    // A plane size of 0 gives no planes, which avoids the division and an empty plane that has no
    // maximum.
    const std::size_t planes = plane_size == 0 ? 0 : values.size() / plane_size;
    std::vector<std::uint8_t> bytes;
    std::vector<unsigned> widths;
    for (std::size_t p = 0; p < planes; ++p) {
        const auto plane = values.subspan(p * plane_size, plane_size);
        widths.push_back(width_of(std::ranges::max(plane)));
        append_plane(bytes, plane_size, widths.back(), [&](std::size_t i) { return plane[i]; });
    }
    return finished(bytes, std::move(widths));
}

EncodedFigures encoded_cells(const PhaseTileCycles& cycles) {
    constexpr std::array planes = {&KindCycles::compute, &KindCycles::idle, &KindCycles::synchronization,
                                   &KindCycles::exchange};
    std::vector<std::uint8_t> bytes;
    std::vector<unsigned> widths;
    for (const auto plane : planes) {
        std::uint64_t largest = 0;
        for (const KindCycles& cell : cycles.cells) {
            largest = std::max(largest, cell.*plane);
        }
        widths.push_back(width_of(largest));
        append_plane(bytes, cycles.cells.size(), widths.back(), [&](std::size_t i) { return cycles.cells[i].*plane; });
    }
    return finished(bytes, std::move(widths));
}

}  // namespace korv_view::detail
