// Writes PNG files: signature, IHDR, PLTE, one IDAT and IEND, each chunk with
// its CRC. Every row is stored with filter type 0 (none): an indexed picture
// of flat areas compresses well as it is.

#include "png_image.hpp"

#include "zlib_deflate.hpp"

#include <korv_runtime/error.hpp>

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace korv_view::detail {
namespace {

void append_u32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += static_cast<char>((value >> static_cast<unsigned>(shift)) & 0xFFU);
    }
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the same bytes, unsigned
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void append_chunk(std::string& out, std::string_view type, std::string_view data) {
    append_u32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t type_start = out.size();
    out += type;
    out += data;
    append_u32(out, crc32_of(bytes_of(std::string_view(out).substr(type_start))));
}

}  // namespace

std::string encode_png(const IndexedImage& image, std::span<const Rgb8> palette) {
    if (image.width == 0 || image.height == 0 || image.pixels.size() != std::size_t{image.width} * image.height) {
        throw korv_runtime::InternalError("a PNG image needs pixels, width times height of them");
    }
    if (palette.empty() || palette.size() > 256 ||
        std::ranges::any_of(image.pixels, [&](std::uint8_t index) { return index >= palette.size(); })) {
        throw korv_runtime::InternalError("a PNG image's pixels must lie within its palette of 1 to 256 colours");
    }
    std::string rows;
    rows.reserve(image.pixels.size() + image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        rows += '\0';  // filter type: none
        const auto row = std::span(image.pixels).subspan(std::size_t{y} * image.width, image.width);
        rows.append(row.begin(), row.end());
    }

    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    append_u32(header, image.width);
    append_u32(header, image.height);
    header += std::string_view("\x08\x03\x00\x00\x00", 5);  // 8 bits, indexed colour, deflate, no interlace
    append_chunk(png, "IHDR", header);
    std::string colours;
    for (const Rgb8& colour : palette) {
        colours.append(colour.begin(), colour.end());
    }
    append_chunk(png, "PLTE", colours);
    append_chunk(png, "IDAT", zlib_compress(bytes_of(rows), Compression::Default));
    append_chunk(png, "IEND", {});
    return png;
}

}  // namespace korv_view::detail
