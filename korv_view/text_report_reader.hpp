#pragma once

// The plain-text reports read back, for the tests: sections split at blank
// lines, each a title, a table's header and rows of cells (two or more spaces
// apart), and any notes after the table; and a stream that fills up.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korv_view::text_report {

struct Cell {
    std::string text;
    std::size_t start;  // in code points
    std::size_t end;
};

inline std::size_t code_points(std::string_view text) {
    std::size_t count = 0;
    for (const char byte : text) {
        count += (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U ? 1 : 0;
    }
    return count;
}

inline std::vector<Cell> cells_of(std::string_view line) {
    std::vector<Cell> cells;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') {
            ++i;
        }
        if (i == line.size()) {
            break;
        }
        const std::size_t end = std::min(line.find("  ", i), line.size());
        const std::size_t start = code_points(line.substr(0, i));
        cells.push_back({std::string(line.substr(i, end - i)), start, start + code_points(line.substr(i, end - i))});
        i = end;
    }
    return cells;
}

struct Section {
    std::string title;
    std::vector<std::string> lines;  // header and rows
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> notes;  // from the first line whose cells do not match the header's
};

inline std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        EXPECT_NE(end, std::string_view::npos) << "every line ends in a newline";
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

// Sections by the start of their title, up to " (" or the end.
inline std::map<std::string, Section> sections_of(const std::string& report) {
    std::map<std::string, Section> sections;
    Section* current = nullptr;
    std::size_t header_cells = 0;
    for (const std::string& line : lines_of(report)) {
        if (line.empty()) {
            current = nullptr;
        } else if (current == nullptr) {
            current = &sections[line.substr(0, line.find(" ("))];
            current->title = line;
        } else if (current->lines.empty()) {
            current->lines.push_back(line);
            header_cells = cells_of(line).size();
        } else if (!current->notes.empty() || cells_of(line).size() != header_cells) {
            current->notes.push_back(line);
        } else {
            current->lines.push_back(line);
            std::vector<std::string> row;
            for (Cell& cell : cells_of(line)) {
                row.push_back(std::move(cell.text));
            }
            current->rows.push_back(std::move(row));
        }
    }
    return sections;
}

// Takes `room` characters, then fails.
class FullBuffer : public std::streambuf {
public:
    explicit FullBuffer(std::size_t room) : room_(room) {}

protected:
    int_type overflow(int_type ch) override {
        if (room_ == 0 || traits_type::eq_int_type(ch, traits_type::eof())) {
            return traits_type::eof();
        }
        --room_;
        return ch;
    }

private:
    std::size_t room_;
};

}  // namespace korv_view::text_report
