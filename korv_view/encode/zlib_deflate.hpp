#pragma once

// Compression with the system's zlib (internal to korv_view), for the PNG
// images and the compressed figures of the HTML report.

#include <cstdint>
#include <span>
#include <string>

namespace korv_view::detail {

// How hard to try: zlib's fastest level for the large figures, its default
// for images (flat areas, which any level shrinks well).
enum class Compression { Fast, Default };

// `bytes` as one zlib stream (RFC 1950: a deflate stream with its header and
// Adler-32), which PNG's IDAT and the browser's DecompressionStream("deflate")
// both read. Throws std::bad_alloc when zlib runs out of memory.
std::string zlib_compress(std::span<const std::uint8_t> bytes, Compression compression);

// The CRC-32 that PNG chunks carry, over `bytes`, continuing from `crc`.
std::uint32_t crc32_of(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

}  // namespace korv_view::detail
