#pragma once

// The building blocks of the HTML report (internal to korv_view): sections,
// figures with captions, tables with header cells, PNG images inline, and
// the report's numbers as the text reports print them.

#include "html_writer.hpp"
#include "png_image.hpp"
#include "report_text.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace korv_view::detail {

struct Column {
    std::string_view header;
    bool numeric = true;  // right-aligned, sorted as a number
};

struct Cell {
    std::string text;
};

// A bar drawn in a row's last cell: `fraction` (0 to 1) of its width, in the
// colour of CSS class `kind`.
struct Bar {
    double fraction;
    std::string_view kind;
};

class TableRows {
public:
    explicit TableRows(HtmlWriter& html, std::span<const Column> columns) noexcept : html_(html), columns_(columns) {}
    // One cell per column (the bar column, if any, excepted).
    void add(std::initializer_list<Cell> cells, std::optional<Bar> bar = {});

private:
    HtmlWriter& html_;
    std::span<const Column> columns_;
};

struct TableOptions {
    std::string_view id;
    std::string_view caption;
    bool sortable = false;
    // A last column of bars, under this header; none when empty. (Initialized
    // so that g++ accepts designated initializers that leave it out.)
    std::string_view bar_header = {};  // NOLINT(readability-redundant-member-init)
};

class ReportPage {
public:
    ReportPage(std::ostream& out, std::uint64_t clock_hz) noexcept : out_(out), html_(out), clock_hz_(clock_hz) {}

    HtmlWriter& html() noexcept { return html_; }
    std::ostream& out() noexcept { return out_; }

    // <section id><h2>title</h2>body</section>
    template <class Body>
    void section(std::string_view id, std::string_view title, Body&& body) {
        html_.block("section", {{"id", id}}, [&] {
            html_.text_element("h2", {}, title);
            std::forward<Body>(body)();
        });
    }

    // <figure>body<figcaption>caption</figcaption></figure>
    template <class Body>
    void figure(std::string_view caption, Body&& body) {
        html_.block("figure", {}, [&] {
            std::forward<Body>(body)();
            html_.text_element("figcaption", {}, caption);
        });
    }

    // <table> with its caption, a header row and the rows `fill(TableRows&)` adds.
    template <class Fill>
    void table(const TableOptions& options, std::initializer_list<Column> columns, const Fill& fill) {
        html_.block("table", {{"id", options.id}, {"class", options.sortable ? "sortable" : "plain"}}, [&] {
            table_head(options, columns);
            html_.element("tbody", {}, [&] {
                TableRows rows(html_, std::span(columns.begin(), columns.size()));
                fill(rows);
            });
        });
    }

    // <details id><summary>summary</summary>body</details>: content that
    // folds away (a table of every phase) so that the page reads from the
    // top; the style sheet and script open it when the page is printed.
    template <class Body>
    void folded(std::string_view id, std::string_view summary, Body&& body) {
        html_.block("details", {{"id", id}}, [&] {
            html_.text_element("summary", {}, summary);
            std::forward<Body>(body)();
        });
    }

    void paragraph(std::string_view text) { html_.block("p", {}, [&] { html_.text(text); }); }

    // An <img> of `image` as a PNG data: URI, shown `width` by `height` CSS
    // pixels (pixelated, so that every cell stays sharp).
    void png(std::string_view id, const IndexedImage& image, std::span<const Rgb8> palette, std::string_view alt,
             double width, double height);

    // "<n> cycles (<time>)" at the page's clock.
    std::string cycles_and_time(Wide cycles) const;
    std::string time_of(Wide cycles) const;

private:
    void table_head(const TableOptions& options, std::initializer_list<Column> columns);

    std::ostream& out_;
    HtmlWriter html_;
    std::uint64_t clock_hz_;
};

}  // namespace korv_view::detail
