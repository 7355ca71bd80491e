#include "zlib_deflate.hpp"

#include <korv_runtime/error.hpp>

#include <zlib.h>

#include <new>

namespace korv_view::detail {

std::string zlib_compress(std::span<const std::uint8_t> bytes, Compression compression) {
    uLongf size = compressBound(bytes.size());
    std::string compressed(size, '\0');
    const int level = compression == Compression::Fast ? Z_BEST_SPEED : Z_DEFAULT_COMPRESSION;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): zlib takes bytes
    const int status = compress2(reinterpret_cast<Bytef*>(compressed.data()), &size, bytes.data(), bytes.size(), level);
    if (status == Z_MEM_ERROR) {
        throw std::bad_alloc();
    }
    if (status != Z_OK) {  // compressBound leaves room for any input
        throw korv_runtime::InternalError("zlib could not compress: status " + std::to_string(status));
    }
    compressed.resize(size);
    return compressed;
}

std::uint32_t crc32_of(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    // Chunks are far below 4 GiB; crc32_z takes any size.
    return static_cast<std::uint32_t>(crc32_z(crc, bytes.data(), bytes.size()));
}

}  // namespace korv_view::detail
