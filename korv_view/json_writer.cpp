#include "json_writer.hpp"

#include "utf8.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ios>

namespace korv_view::detail {

namespace {

// Whether a byte of well-formed UTF-8 must be escaped in a JSON string.
constexpr bool needs_escape(unsigned char byte) noexcept {
    return byte < 0x20 || byte == '"' || byte == '\\';
}

// The escape of such a byte: two-character forms where JSON has them.
std::string_view escape_of(unsigned char byte, std::array<char, 6>& spelled) noexcept {
    switch (byte) {
        case '"': return "\\\"";
        case '\\': return "\\\\";
        case '\b': return "\\b";
        case '\f': return "\\f";
        case '\n': return "\\n";
        case '\r': return "\\r";
        case '\t': return "\\t";
        default: break;
    }
    constexpr std::string_view hex = "0123456789abcdef";
    spelled = {'\\', 'u', '0', '0', hex[byte >> 4U], hex[byte & 0xFU]};
    return {spelled.data(), spelled.size()};
}

constexpr std::uint64_t bytes_of(unsigned char byte) noexcept { return 0x0101010101010101ULL * byte; }

// Whether each of the eight bytes of `word` is ASCII that needs no escape:
// no control character, quote or backslash, nothing past 0x7F. Each test is
// exact for the word as a whole (a borrow only runs on past a byte that
// matched), which is all the caller asks.
constexpr bool is_plain_word(std::uint64_t word) noexcept {
    constexpr std::uint64_t high = bytes_of(0x80);
    constexpr std::uint64_t ones = bytes_of(0x01);
    const auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & high; };
    const std::uint64_t below_space = (word - bytes_of(0x20)) & ~word & high;
    return ((word & high) | below_space | has_zero(word ^ bytes_of('"')) | has_zero(word ^ bytes_of('\\'))) == 0;
}

}  // namespace

// Copies the plain ASCII start of `text` to `out` (room for all of it), up
// to the first byte that needs more; gives its length.
std::size_t JsonOutput::plain_prefix(std::string_view text, char* out) noexcept {
    std::size_t plain = 0;
    while (plain + 8 <= text.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + plain, sizeof word);
        if (!is_plain_word(word)) {
            break;
        }
        std::memcpy(out + plain, &word, sizeof word);
        plain += 8;
    }
    while (plain < text.size()) {
        const auto byte = static_cast<unsigned char>(text[plain]);
        if (byte >= 0x80 || needs_escape(byte)) {
            break;
        }
        out[plain] = text[plain];
        ++plain;
    }
    return plain;
}

JsonOutput::JsonOutput(std::ostream& out) noexcept : out_(&out) {}

JsonOutput::JsonOutput(std::string& text) noexcept : text_(&text) {}

void JsonOutput::put_in_pieces(std::string_view text) {
    while (text.size() > buffer_.size() - used_) {
        const std::size_t room = buffer_.size() - used_;
        std::memcpy(buffer_.data() + used_, text.data(), room);
        used_ += room;
        text.remove_prefix(room);
        drain();
    }
    std::memcpy(buffer_.data() + used_, text.data(), text.size());
    used_ += text.size();
}

void JsonOutput::put_string(std::string_view text) {
    // Most texts are short and plain ASCII: copied straight into the buffer,
    // eight bytes at a time, quotes included. The first byte that needs more
    // sends the rest through the UTF-8 repair and the escaper.
    if (text.size() + 2 > buffer_.size() - used_) {
        drain();
    }
    std::size_t plain = 0;
    if (text.size() + 2 <= buffer_.size() - used_) {
        char* const out = buffer_.data() + used_;
        *out = '"';
        plain = plain_prefix(text, out + 1);
        used_ += plain + 1;
        if (plain == text.size()) {
            buffer_[used_++] = '"';
            return;
        }
    } else {
        put('"');
    }
    for_each_utf8_run(
        text.substr(plain), [this](std::string_view run) { put_escaped(run); },
        [this] { put(replacement_character); });
    put('"');
}

void JsonOutput::put_escaped(std::string_view valid_utf8) {
    constexpr std::size_t longest_escape = 6;  // \u00XX
    if (valid_utf8.size() <= (buffer_.size() - used_) / longest_escape) {
        // Room for the worst case: one pass straight into the buffer, which
        // for the short texts of a trace beats finding stretches to copy.
        char* out = buffer_.data() + used_;
        for (const char c : valid_utf8) {
            const auto byte = static_cast<unsigned char>(c);
            if (!needs_escape(byte)) {
                *out++ = c;
                continue;
            }
            std::array<char, longest_escape> spelled{};
            const std::string_view escape = escape_of(byte, spelled);
            out = std::ranges::copy(escape, out).out;
        }
        used_ = static_cast<std::size_t>(out - buffer_.data());
        return;
    }
    // Copies the stretches between escapes whole.
    const auto* begin = valid_utf8.begin();
    const auto* const end = valid_utf8.end();
    while (begin != end) {
        const auto* special =
            std::find_if(begin, end, [](char c) { return needs_escape(static_cast<unsigned char>(c)); });
        put(std::string_view(begin, special));
        if (special == end) {
            break;
        }
        std::array<char, longest_escape> spelled{};
        put(escape_of(static_cast<unsigned char>(*special), spelled));
        begin = special + 1;
    }
}

void JsonOutput::put_number(std::uint64_t number) {
    constexpr std::size_t max_digits = 20;  // 2^64 - 1
    if (buffer_.size() - used_ < max_digits) {
        drain();
    }
    char* const start = buffer_.data() + used_;
    used_ += static_cast<std::size_t>(std::to_chars(start, start + max_digits, number).ptr - start);
}

void JsonOutput::drain() {
    if (text_ != nullptr) {
        text_->append(buffer_.data(), used_);
    } else if (!failed_ && used_ != 0) {
        out_->write(buffer_.data(), static_cast<std::streamsize>(used_));
        failed_ = !*out_;
    }
    used_ = 0;
}

bool JsonOutput::flush() {
    drain();
    if (out_ != nullptr && !failed_) {
        out_->flush();
        failed_ = !*out_;
    }
    return !failed_;
}

}  // namespace korv_view::detail
