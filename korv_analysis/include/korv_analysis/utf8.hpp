#pragma once

// UTF-8 validation: every text the views write, and every text a saved
// profile stores, goes through here, so a document stays well-formed whatever
// bytes a record holds. Kept below both so that they repair text alike.

#include <cstddef>
#include <string_view>

namespace korv_analysis {

// The replacement character U+FFFD in UTF-8.
inline constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0 when
// it starts with an ill-formed one; then `*ill_formed` is the length of its
// maximal ill-formed subpart (at least 1), which stands for one U+FFFD.
constexpr std::size_t utf8_sequence(std::string_view text, std::size_t* ill_formed) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned low = 0x80;  // the range of the second byte; later bytes are 80..BF
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;   // no overlong forms
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
    } else {
        *ill_formed = 1;
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const bool fits = i < text.size() && byte(i) >= (i == 1 ? low : 0x80) && byte(i) <= (i == 1 ? high : 0xBF);
        if (!fits) {
            *ill_formed = i;
            return 0;
        }
    }
    return length;
}

// Splits `text` into runs of well-formed UTF-8, each handed to
// `on_valid(std::string_view)`, and maximal ill-formed subparts, each
// reported by one `on_invalid()` call. Runs come in text order. The
// callbacks are taken by value, as the standard algorithms take theirs: each
// is called many times, so never forwarded.
template <class OnValid, class OnInvalid>
void for_each_utf8_run(std::string_view text, OnValid on_valid, OnInvalid on_invalid) {
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t ill_formed = 0;
        const std::size_t length = utf8_sequence(text.substr(i), &ill_formed);
        if (length != 0) {
            i += length;
            continue;
        }
        if (i != run) {
            on_valid(text.substr(run, i - run));
        }
        on_invalid();
        i += ill_formed;
        run = i;
    }
    if (i != run) {
        on_valid(text.substr(run, i - run));
    }
}

}  // namespace korv_analysis
