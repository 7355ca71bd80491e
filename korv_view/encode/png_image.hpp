#pragma once

// PNG images of the report's grids (internal to korv_view): 8-bit indexed
// colour, one palette entry per colour of a scale, so that a board of
// 1472 tiles by 500 phases is one small image rather than 736,000 shapes.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korv_view::detail {

using Rgb8 = std::array<std::uint8_t, 3>;

// A picture of `width` by `height` pixels (each at least 1), row by row from
// the top; each pixel an index into `palette`.
struct IndexedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width * height indices

    std::uint8_t& at(std::uint32_t x, std::uint32_t y) { return pixels[(std::size_t{y} * width) + x]; }
};

// The PNG file of `image` with `palette` (1 to 256 colours, every index of
// the image within it). Throws korv_runtime::InternalError for an image
// without pixels, pixels that do not fill it, or an index past the palette.
std::string encode_png(const IndexedImage& image, std::span<const Rgb8> palette);

}  // namespace korv_view::detail
