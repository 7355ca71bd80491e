#pragma once

// What every target checks of what it is given back: a failed check aborts,
// which libFuzzer reports with the input that did it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace korv_fuzz {

inline void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Well-formed UTF-8: shortest forms only, no surrogates, nothing past
// U+10FFFF. (Checked here rather than by a JSON library's dump, which costs
// more than the writer being checked.)
inline bool is_valid_utf8(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0U) == 0x80U; };
    for (std::size_t i = 0; i < text.size();) {
        const std::uint8_t lead = byte(i);
        if (lead < 0x80U) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t low = 0;  // the least code point of this length
        std::uint32_t point = 0;
        if ((lead & 0xE0U) == 0xC0U) {
            length = 2, low = 0x80, point = lead & 0x1FU;
        } else if ((lead & 0xF0U) == 0xE0U) {
            length = 3, low = 0x800, point = lead & 0x0FU;
        } else if ((lead & 0xF8U) == 0xF0U) {
            length = 4, low = 0x10000, point = lead & 0x07U;
        } else {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if (!continuation(i + k)) {
                return false;
            }
            point = (point << 6U) | (byte(i + k) & 0x3FU);
        }
        if (point < low || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// A terminal text as its readers take it: well-formed UTF-8, every line at
// most `width` characters (code points, not bytes) wide and none ending in a
// space.
inline bool is_terminal_text(std::string_view text, std::size_t width) {
    if (!is_valid_utf8(text)) {
        return false;
    }
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            if (i > 0 && text[i - 1] == ' ') {
                return false;
            }
            characters = 0;
        } else if ((static_cast<std::uint8_t>(c) & 0xC0U) != 0x80U && ++characters > width) {
            return false;
        }
    }
    return text.empty() || text.back() != ' ';
}

}  // namespace korv_fuzz
