/*
 * Builds the report's tables, embedded pictures and time texts on top of the HTML writer. A
 * table's columns decide the class of its header cells and, by position, of the cells in each row,
 * so the two line up. Pictures are carried inside the page as data URIs, and cycle counts become
 * time at the page's one clock rate.
 */
#include "html_report_page.hpp"

#include "encode/base64.hpp"
#include <korv_analysis/counter_timeline.hpp>

#include <limits>

namespace korv_view::detail {
namespace {

// Saturates instead of wrapping: 2^64 cycles becomes 2^64 - 1, where a plain cast would give 0.
std::uint64_t clamped(Wide cycles) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    return cycles > most ? most : static_cast<std::uint64_t>(cycles);
}

}  // namespace

void TableRows::add(std::initializer_list<Cell> cells, std::optional<Bar> bar) {
    html_.element("tr", {}, [&] {
        std::size_t column = 0;
        for (const Cell& cell : cells) {
            // A cell beyond the declared columns counts as text rather than reading past their
            // end.
            const bool numeric = column < columns_.size() && columns_[column].numeric;
            ++column;
            html_.text_element("td", {{"class", numeric ? "n" : "t"}}, cell.text);
        }
        // A row without a bar gets no cell for it, even when the table head has a bar column.
        if (bar) {
            html_.element("td", {{"class", "bar"}}, [&] {
                html_.element("svg", {{"width", 120.0}, {"height", 10.0}, {"aria-hidden", "true"}}, [&] {
                    // A fraction of 0.25 draws 30 of the 120 units; 1.3 is held to 120 and a
                    // negative one to 0.
                    html_.empty_element("rect", {{"class", bar->kind},
                                                 {"width", std::clamp(bar->fraction, 0.0, 1.0) * 120},
                                                 {"height", 10.0}});
                });
            });
        }
    });
}

void ReportPage::table_head(const TableOptions& options, std::initializer_list<Column> columns) {
    html_.text_element("caption", {}, options.caption);
    html_.element("thead", {}, [&] {
        html_.element("tr", {}, [&] {
            for (const Column& column : columns) {
                html_.text_element("th", {{"scope", "col"}, {"class", column.numeric ? "n" : "t"}}, column.header);
            }
            if (!options.bar_header.empty()) {
                html_.text_element("th", {{"scope", "col"}, {"class", "bar"}}, options.bar_header);
            }
        });
    });
}

void ReportPage::png(std::string_view id, const IndexedImage& image, std::span<const Rgb8> palette,
                     std::string_view alt, double width, double height) {
    std::string uri = "data:image/png;base64,";
    append_base64(uri, encode_png(image, palette));
    html_.empty_element("img", {{"id", id},
                                {"class", "grid"},
                                {"src", uri},
                                {"alt", alt},
                                {"width", width},
                                {"height", height}});
}

std::string ReportPage::time_of(Wide cycles) const { return time_text(korv_analysis::cycles_to_ns(clamped(cycles), clock_hz_)); }

std::string ReportPage::cycles_and_time(Wide cycles) const {
    // The count is printed exactly; only the time is clamped. At 1 GHz, 6456 gives "6456 cycles
    // (6.456 µs)".
    return decimal(cycles) + " cycles (" + time_of(cycles) + ")";
}

}  // namespace korv_view::detail
