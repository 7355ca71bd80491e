/*
 * Prepares text for a terminal and lays rows out as aligned columns. Width means code points
 * throughout: text_width counts them, truncated_text cuts by them, and TextTable::write sizes,
 * narrows and pads its columns with both. write does not replace control characters, so text that
 * may hold them has to pass through terminal_text before it becomes a cell.
 */
#include <korv_view/encode/text_table.hpp>

#include <korv_analysis/utf8.hpp>

#include <algorithm>

namespace korv_view::detail {
namespace {

using korv_analysis::for_each_utf8_run;
using korv_analysis::replacement_character;

constexpr std::string_view ellipsis = "\xE2\x80\xA6";  // U+2026
constexpr std::string_view separator = "  ";

// Continuation bytes have the form 10xxxxxx, so counting the other bytes counts code points: in C3
// A9 only C3 counts.
bool is_continuation(char byte) noexcept { return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U; }

// Appends a well-formed run with its control characters replaced.
void append_printable(std::string& out, std::string_view run) {
    for (std::size_t i = 0; i < run.size(); ++i) {
        const auto byte = static_cast<unsigned char>(run[i]);
        if (byte < 0x20 || byte == 0x7F) {
            out += replacement_character;
        } else if (byte == 0xC2 && static_cast<unsigned char>(run[i + 1]) < 0xA0) {
            out += replacement_character;  // U+0080..U+009F; the run holds the whole sequence
            // Consumes the second byte as well, so C2 9B yields one U+FFFD and leaves no stray
            // continuation byte behind.
            ++i;
        } else {
            out += run[i];
        }
    }
}

}  // namespace

std::string terminal_text(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for_each_utf8_run(
        raw, [&](std::string_view run) { append_printable(out, run); }, [&] { out += replacement_character; });
    return out;
}

// Wide and combining characters count as one each, so this is not the number of terminal cells
// they fill.
std::size_t text_width(std::string_view text) noexcept {
    return static_cast<std::size_t>(std::ranges::count_if(text, [](char byte) { return !is_continuation(byte); }));
}

std::string truncated_text(std::string_view text, std::size_t width) {
    if (text_width(text) <= width) {
        return std::string(text);
    }
    // Keep `width - 1` code points around the ellipsis: the start, and a third
    // of them from the end, where names that share a start differ.
    const std::size_t kept = width - 1;
    // For "abcdef" at width 5, kept is 4, tail 1 and head 3, giving "abc…f". Text that does not
    // fit needs a width of at least 1, since the unsigned width - 1 would wrap.
    const std::size_t tail = kept / 3;
    const std::size_t head = kept - tail;
    // The byte where code point `index` starts (text.size() past the last).
    const auto start_of = [&](std::size_t index) {
        std::size_t seen = 0;
        for (std::size_t at = 0; at < text.size(); ++at) {
            // `seen` grows only on bytes that start a code point, because the && skips the
            // increment for continuation bytes.
            if (!is_continuation(text[at]) && seen++ == index) {
                return at;
            }
        }
        return text.size();
    };
    std::string out(text.substr(0, start_of(head)));
    out += ellipsis;
    // With a tail of 0, start_of returns text.size() and nothing is added after the ellipsis.
    out += text.substr(start_of(text_width(text) - tail));
    return out;
}

void TextTable::add_row(std::vector<std::string> cells) {
    // Short rows gain empty cells and long ones lose their extra cells, so write can index each
    // row by column.
    cells.resize(columns_.size());
    rows_.push_back(std::move(cells));
}

void TextTable::write(std::string& out, std::size_t max_width, std::optional<std::size_t> narrowed,
                      std::optional<std::size_t> then_narrowed) const {
    std::vector<std::size_t> widths;
    widths.reserve(columns_.size());
    for (const TextColumn& column : columns_) {
        // Starting from the header's width keeps a column from being narrower than its header
        // before any cut.
        widths.push_back(text_width(column.header));
    }
    for (const std::vector<std::string>& row : rows_) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], text_width(row[i]));
        }
    }
    std::size_t natural_width = 0;
    for (const std::size_t width : widths) {
        natural_width += width;
    }
    // The guard stops widths.size() - 1 from wrapping when the table has no columns.
    natural_width += widths.empty() ? 0 : separator.size() * (widths.size() - 1);
    // The first column gives up as much of the excess as it can; the second is cut only by what
    // remains, since natural_width shrinks with each cut.
    for (const std::optional<std::size_t> column : {narrowed, then_narrowed}) {
        if (column && natural_width > max_width) {
            std::size_t& width = widths.at(*column);
            const std::size_t least = std::max<std::size_t>(1, text_width(columns_[*column].header));
            // The smaller of the excess and what the column can spare. A column of 18 under a
            // 4-wide header, in a line of 29 limited to 20, loses min(9, 14) = 9. The inner min
            // keeps the subtraction from wrapping when an empty column is narrower than `least`.
            const std::size_t cut = std::min(natural_width - max_width, width - std::min(width, least));
            width -= cut;
            natural_width -= cut;
        }
    }

    const auto write_line = [&](auto&& cell_at) {
        const std::size_t line_start = out.size();
        for (std::size_t i = 0; i < widths.size(); ++i) {
            if (i != 0) {
                out += separator;
            }
            const std::string cell = truncated_text(cell_at(i), widths[i]);
            // truncated_text returns at most widths[i] code points, so this difference cannot
            // wrap.
            const std::string padding(widths[i] - text_width(cell), ' ');
            if (columns_[i].align == Align::Right) {
                out += padding;
                out += cell;
            } else {
                out += cell;
                out += padding;
            }
        }
        // The search covers all of `out`, so on a blank line it may land in earlier output;
        // comparing with line_start keeps that output whole and leaves just the newline.
        const std::size_t last = out.find_last_not_of(' ');
        out.resize(last == std::string::npos || last < line_start ? line_start : last + 1);
        out += '\n';
    };
    write_line([&](std::size_t i) -> std::string_view { return columns_[i].header; });
    for (const std::vector<std::string>& row : rows_) {
        write_line([&](std::size_t i) -> std::string_view { return row[i]; });
    }
}

}  // namespace korv_view::detail
