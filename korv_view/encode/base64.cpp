/*
 * Turns each three bytes into four characters of six bits each and pads a shorter last group with
 * '=', writing straight into the grown output string.
 */
#include "base64.hpp"

#include <cstddef>
#include <cstdint>

namespace korv_view::detail {

void append_base64(std::string& out, std::string_view bytes) {
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t start = out.size();
    // Sized once for every started group, so `to` stays valid: 4 bytes need (4 + 2) / 3 * 4 = 8
    // characters.
    out.resize(start + (bytes.size() + 2) / 3 * 4);
    char* to = out.data() + start;
    // Without the unsigned char step, bytes from 0x80 up could be sign-extended and spoil the
    // group.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (byte(i) << 16U) | (byte(i + 1) << 8U) | byte(i + 2);
        *to++ = alphabet[group >> 18U];
        *to++ = alphabet[(group >> 12U) & 63U];
        *to++ = alphabet[(group >> 6U) & 63U];
        *to++ = alphabet[group & 63U];
    }
    if (const std::size_t rest = bytes.size() - i; rest != 0) {
        // Absent bytes count as zero bits: the single byte "M" (0x4D) gives "TQ==".
        const std::uint32_t group = (byte(i) << 16U) | (rest == 2 ? byte(i + 1) << 8U : 0U);
        *to++ = alphabet[group >> 18U];
        *to++ = alphabet[(group >> 12U) & 63U];
        *to++ = rest == 2 ? alphabet[(group >> 6U) & 63U] : '=';
        *to = '=';
    }
}

}  // namespace korv_view::detail
