/*
 * Collects JSON text in a fixed buffer and passes it on to either a stream or a string, whichever
 * the constructor was given. The put functions fill the buffer from used_ on and call drain() when
 * room runs out. A stream failure is remembered in failed_, so writers need not check each call:
 * flush() reports it at the end.
 */
#include <korv_view/encode/json_writer.hpp>

#include <korv_analysis/utf8.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ios>

namespace korv_view::detail {

namespace {

// Whether a byte of well-formed UTF-8 must be escaped in a JSON string.
constexpr bool needs_escape(unsigned char byte) noexcept {
    // Bytes from 0x80 up pass unchanged, which keeps multi-byte characters whole.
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

}  // namespace

// Only the address is kept, so the stream must outlive this object.
JsonOutput::JsonOutput(std::ostream& out) noexcept : out_(&out) {}

// Text is appended to what the string already holds, and it arrives only when the buffer drains,
// so call flush() before reading it.
JsonOutput::JsonOutput(std::string& text) noexcept : text_(&text) {}

// Fills the buffer to the brim and drains it until the rest fits, so a text may be longer than the
// whole buffer.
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

// Writes the closing quote but not the opening one, which must already be out.
void JsonOutput::put_escaped_rest(std::string_view rest) {
    korv_analysis::for_each_utf8_run(
        rest, [this](std::string_view run) { put_escaped(run); }, [this] { put(korv_analysis::replacement_character); });
    put('"');
}

void JsonOutput::put_string_in_pieces(std::string_view text) {
    // Draining first means that the text and its two quotes are measured against the whole buffer.
    drain();
    if (text.size() + 2 <= buffer_.size() - used_) {
        put_string(text);
        return;
    }
    put('"');
    put_escaped_rest(text);
}

void JsonOutput::put_escaped(std::string_view valid_utf8) {
    constexpr std::size_t longest_escape = 6;  // \u00XX
    // Dividing the room cannot overflow, as multiplying the size could. With 600 bytes free, texts
    // of up to 100 bytes go this way.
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
        // The stretch is empty when two escapes follow each other.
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
    // The result needs no error check, since 20 digits hold every 64-bit number.
    used_ += static_cast<std::size_t>(std::to_chars(start, start + max_digits, number).ptr - start);
}

void JsonOutput::drain() {
    if (text_ != nullptr) {
        text_->append(buffer_.data(), used_);
    } else if (!failed_ && used_ != 0) {
        out_->write(buffer_.data(), static_cast<std::streamsize>(used_));
        failed_ = !*out_;
    }
    // Emptied even after a failure, when the bytes are dropped: otherwise put_in_pieces would
    // never find room and would loop forever.
    used_ = 0;
}

bool JsonOutput::flush() {
    drain();
    if (out_ != nullptr && !failed_) {
        // A stream may hold bytes back itself, so a failure can first show here and the state is
        // read again.
        out_->flush();
        failed_ = !*out_;
    }
    return !failed_;
}

}  // namespace korv_view::detail
