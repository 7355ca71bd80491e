/*
 * Writes figures back to back as variable-length integers, then compresses the bytes and encodes
 * them in base64. A figure ends at its first byte without the high bit, so no lengths are stored,
 * and a reader of the cells needs their count to split the four planes.
 */
#include "report_cell_data.hpp"

#include "base64.hpp"
#include "zlib_deflate.hpp"

#include <array>
#include <cstddef>
#include <vector>

namespace korv_view::detail {
namespace {

// 300 becomes 0xAC, 0x02. 0 still takes one byte, and the largest 64-bit value takes ten.
void append_varint(std::vector<std::uint8_t>& out, std::uint64_t value) {
    while (value >= 0x80U) {
        out.push_back(static_cast<std::uint8_t>((value & 0x7FU) | 0x80U));
        value >>= 7U;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

std::string encoded(const std::vector<std::uint8_t>& bytes) {
    const std::string compressed = zlib_compress(bytes, Compression::Fast);
    std::string text;
    append_base64(text, compressed);
    return text;
}

}  // namespace

std::string encoded_figures(std::span<const std::uint64_t> values) {
    std::vector<std::uint8_t> bytes;
    // Only a starting capacity; longer figures make the vector grow.
    bytes.reserve(values.size() * 2);
    for (const std::uint64_t value : values) {
        append_varint(bytes, value);
    }
    return encoded(bytes);
}

std::string encoded_cells(const PhaseTileCycles& cycles) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(cycles.cells.size() * 6);
    constexpr std::array planes = {&KindCycles::compute, &KindCycles::idle, &KindCycles::synchronization,
                                   &KindCycles::exchange};
    for (const auto plane : planes) {
        for (const KindCycles& cell : cycles.cells) {
            append_varint(bytes, cell.*plane);
        }
    }
    return encoded(bytes);
}

}  // namespace korv_view::detail
