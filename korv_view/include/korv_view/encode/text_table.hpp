#pragma once

// Plain-text tables for a terminal (internal to korv_view): columns two spaces
// apart, each as wide as its widest cell, and one text column narrowed, its
// cells cut, so that lines keep within a width. Widths count code points.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korv_view::detail {

// `raw` made safe to print: each maximal ill-formed UTF-8 subpart and each
// control character (C0, DEL, C1), which could break a line or steer the
// terminal, becomes U+FFFD.
std::string terminal_text(std::string_view raw);

// Code points in well-formed UTF-8 `text`.
std::size_t text_width(std::string_view text) noexcept;

// Well-formed UTF-8 `text` cut to at most `width` code points (at least 1)
// in its middle: when it is cut, its start, an ellipsis and the last third of
// what fits, so that names alike but for their end stay apart; never splits
// a sequence.
std::string truncated_text(std::string_view text, std::size_t width);

enum class Align { Left, Right };

struct TextColumn {
    std::string header;
    Align align;
};

class TextTable {
public:
    explicit TextTable(std::vector<TextColumn> columns) : columns_(std::move(columns)) {}

    // One cell per column, each well-formed UTF-8 without control characters.
    void add_row(std::vector<std::string> cells);

    std::size_t rows() const noexcept { return rows_.size(); }

    // Appends the header line and the rows to `out`, each line ending in '\n'
    // and without trailing spaces. Column `narrowed` (if any) is made narrower,
    // down to its header's width, while lines are longer than `max_width`;
    // then, if they still are, column `then_narrowed` (if any) the same way.
    void write(std::string& out, std::size_t max_width, std::optional<std::size_t> narrowed,
               std::optional<std::size_t> then_narrowed = {}) const;

private:
    std::vector<TextColumn> columns_;
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace korv_view::detail
