/*
 * Checks encode_png by reading its output back through libpng. decode turns the PNG bytes into
 * plain size, palette and index values, and two tests compare these with the image that went in,
 * once for a small grid and once for a full 256-colour palette. The last test feeds images whose
 * size, pixels and palette disagree and expects InternalError.
 */
#include "png_image.hpp"

#include <korv_runtime/error.hpp>

#include <png.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace korv_view::detail {
namespace {

struct Decoded {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int colour_type = -1;
    std::vector<Rgb8> palette;
    std::vector<std::uint8_t> pixels;  // palette indices, row by row
};

// Reads `png` with libpng, which checks every chunk's CRC and the zlib stream.
Decoded decode(const std::string& png) {
    // libpng's simplified reader needs a zeroed struct with its version set before the first call.
    // Size and palette count are valid only once begin_read has parsed the header.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_NE(png_image_begin_read_from_memory(&image, png.data(), png.size()), 0) << image.message;
    Decoded decoded{.width = image.width, .height = image.height, .colour_type = -1, .palette = {}, .pixels = {}};
    const png_uint_32 colours = image.colormap_entries;
    // Read as indices into a colour map of RGB entries.
    image.format = PNG_FORMAT_RGB_COLORMAP;
    // Both size macros depend on image.format, so the format is set first. A colour-mapped format
    // takes one byte per pixel and three per map entry: 5 by 3 pixels with 3 colours need 15 and 9
    // bytes.
    decoded.pixels.resize(PNG_IMAGE_SIZE(image));
    std::vector<std::uint8_t> map(PNG_IMAGE_COLORMAP_SIZE(image));
    // A row stride of 0 means tightly packed rows, so the buffer compares directly with
    // IndexedImage::pixels.
    EXPECT_NE(png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, map.data()), 0) << image.message;
    for (png_uint_32 i = 0; i < colours; ++i) {
        decoded.palette.push_back({map[std::size_t{3} * i], map[(std::size_t{3} * i) + 1], map[(std::size_t{3} * i) + 2]});
    }
    // The type is read from the file itself because image.format now holds the requested output
    // layout. Offset 25 is 8 signature bytes, 4 each for length, chunk name, width and height, and
    // 1 for bit depth.
    decoded.colour_type = static_cast<unsigned char>(png[25]);  // IHDR's colour type byte
    png_image_free(&image);
    return decoded;
}

TEST(PngImage, DecodesToTheSamePixelsAndPalette) {
    const std::vector<Rgb8> palette = {{255, 255, 255}, {200, 10, 20}, {0, 114, 178}};
    IndexedImage image{.width = 5, .height = 3, .pixels = {0, 1, 2, 1, 0,  //
                                                           2, 2, 2, 2, 2,  //
                                                           1, 0, 0, 0, 1}};
    const Decoded decoded = decode(encode_png(image, palette));
    EXPECT_EQ(decoded.width, 5U);
    EXPECT_EQ(decoded.height, 3U);
    EXPECT_EQ(decoded.colour_type, 3);  // indexed colour, as written
    EXPECT_EQ(decoded.palette, palette);
    EXPECT_EQ(decoded.pixels, image.pixels);
}

TEST(PngImage, ALargeGridRoundTrips) {
    std::vector<Rgb8> palette;
    palette.reserve(256);
    for (int i = 0; i < 256; ++i) {
        palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 7});
    }
    IndexedImage image{.width = 500, .height = 300, .pixels = {}};
    image.pixels.reserve(std::size_t{image.width} * image.height);
    for (std::uint32_t i = 0; i < image.width * image.height; ++i) {
        // The 32-bit product wraps and its top byte is kept, so each index lies in 0..255 and fits
        // the palette: i = 1 gives 158, i = 2 gives 60.
        image.pixels.push_back(static_cast<std::uint8_t>((i * 2654435761U) >> 24U));
    }
    const Decoded decoded = decode(encode_png(image, palette));
    EXPECT_EQ(decoded.palette, palette);
    EXPECT_EQ(decoded.pixels, image.pixels);
}

TEST(PngImage, RefusesWhatNoPngHolds) {
    const std::vector<Rgb8> two = {{0, 0, 0}, {255, 255, 255}};
    // No pixels is the right count for 0 by 3, so the zero width alone is at fault here. The next
    // two images hold 3 pixels where 4 are needed, and index 2 where two colours allow only 0 and
    // 1.
    const IndexedImage empty{.width = 0, .height = 3, .pixels = {}};
    const IndexedImage short_of_pixels{.width = 2, .height = 2, .pixels = {0, 1, 0}};
    const IndexedImage past_the_palette{.width = 2, .height = 1, .pixels = {0, 2}};
    EXPECT_THROW((void)encode_png(empty, two), korv_runtime::InternalError);
    EXPECT_THROW((void)encode_png(short_of_pixels, two), korv_runtime::InternalError);
    EXPECT_THROW((void)encode_png(past_the_palette, two), korv_runtime::InternalError);
    EXPECT_THROW((void)encode_png(IndexedImage{.width = 1, .height = 1, .pixels = {0}}, {}), korv_runtime::InternalError);
}

}  // namespace
}  // namespace korv_view::detail
