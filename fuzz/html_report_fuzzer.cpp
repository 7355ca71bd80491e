// Writes the HTML report of a run derived from the input, alone or compared
// with a second run, with or without a memory profile, with labels and a
// number of table rows from the input; a run's clock or its matrix may be
// spoiled. Every input gives exactly the documented error with nothing
// written, or a page of well-formed UTF-8 that a real XML parser reads back,
// that reaches nothing outside itself, has a memory section exactly with a
// memory profile, a change section and the waiting's change exactly with a
// baseline, and the findings and the waiting always.

#include "fuzz_checks.hpp"
#include "report_input.hpp"

#include <korv_analysis/phase_tile_cycles.hpp>
#include <korv_view/html_report.hpp>
#include <korv_view/profile_summary.hpp>

#include <pugixml.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using korv_fuzz::check;

// A run as the page takes it, from a report the summary accepts.
struct Run {
    korv_analysis::ProfileSummary summary;
    korv_analysis::PhaseTileCycles cycles;
    std::optional<korv_package::memory_profile::MemoryProfile> memory;
    std::vector<std::pair<std::string, std::string>> labels;

    korv_view::ReportRun view() const {
        return {.summary = summary, .cycles = cycles, .memory = memory ? &*memory : nullptr, .labels = labels};
    }
};

// What the input spoils of a run, and the error that gives, or none.
std::optional<std::string> spoil(FuzzedDataProvider& input, Run& run) {
    constexpr const char* mismatch = "the phase-by-tile cycles do not match the summary";
    switch (input.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            run.summary.clock_hz = 0;
            return "profile clock rate is zero";
        case 1:
            if (!run.cycles.tiles.empty()) {
                run.cycles.tiles.back() += 1 + input.ConsumeIntegralInRange<std::uint32_t>(0, 6);
                return mismatch;
            }
            return std::nullopt;
        case 2:
            if (!run.cycles.cells.empty()) {
                run.cycles.cells.pop_back();
                return mismatch;
            }
            return std::nullopt;
        case 3:
            if (!run.cycles.phases.empty()) {
                run.cycles.phases.pop_back();
                return mismatch;
            }
            return std::nullopt;
        default: return std::nullopt;
    }
}

Run run_from(FuzzedDataProvider& input) {
    korv_package::ProfileReport report = korv_fuzz::report_from(input);
    report.clock_hz = std::max<std::uint64_t>(report.clock_hz, 1);
    std::ranges::sort(report.tiles, {}, &korv_package::TileProfile::physical_tile);
    const auto [end, last] = std::ranges::unique(report.tiles, {}, &korv_package::TileProfile::physical_tile);
    report.tiles.erase(end, last);
    Run run{.summary = korv_analysis::summarize_profile(report).value(),
            .cycles = korv_analysis::phase_tile_cycles(report).value(),
            .memory = std::nullopt,
            .labels = {}};
    for (auto n = input.ConsumeIntegralInRange<int>(0, 2); n > 0; --n) {
        run.labels.emplace_back(korv_fuzz::hostile_text(input), korv_fuzz::hostile_text(input));
    }
    if (input.ConsumeBool()) {
        run.memory = korv_fuzz::memory_from(input);
    }
    return run;
}

// Nothing outside the page: every reference a data: URI or a link to an
// element of the page itself, no element that loads or frames another
// document, no script from elsewhere.
void check_self_contained(const pugi::xml_node& node, const pugi::xml_node& page) {
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() != pugi::node_element) {
            continue;
        }
        const std::string_view name = child.name();
        check(name != "link" && name != "iframe" && name != "object" && name != "embed" && name != "base");
        for (const pugi::xml_attribute& attribute : child.attributes()) {
            const std::string_view key = attribute.name();
            const std::string_view value = attribute.value();
            if (name == "a" && key == "href" && value.starts_with('#')) {
                const std::string_view id = value.substr(1);
                check(static_cast<bool>(page.find_node([&](const pugi::xml_node& target) {
                    return std::string_view(target.attribute("id").value()) == id;
                })));
            } else if (key == "src" || key == "href" || key == "action" || key == "srcset") {
                check(name != "script" && value.starts_with("data:"));
            }
        }
        check_self_contained(child, page);
    }
}

bool has_section(const pugi::xml_document& page, const char* id) {
    return static_cast<bool>(page.find_node([&](const pugi::xml_node& node) {
        return std::string_view(node.name()) == "section" && std::string_view(node.attribute("id").value()) == id;
    }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    Run run = run_from(input);
    std::optional<Run> baseline;
    if (input.ConsumeBool()) {
        baseline = run_from(input);
    }
    const auto top = input.ConsumeIntegralInRange<std::size_t>(0, 25);
    // The run is checked before its baseline.
    std::optional<std::string> error = spoil(input, run);
    if (baseline) {
        const std::optional<std::string> baseline_error = spoil(input, *baseline);
        error = error ? error : baseline_error;
    }
    const korv_view::ReportRun baseline_view = baseline ? baseline->view() : run.view();
    const korv_view::HtmlReportOptions options{.baseline = baseline ? &baseline_view : nullptr, .top = top};

    std::ostringstream out;
    const auto written = korv_view::write_html_report(run.view(), out, options);
    if (error) {
        check(!written && written.error().message() == *error && out.str().empty());
        return 0;
    }
    check(written.has_value());
    const std::string page = out.str();
    check(korv_fuzz::is_valid_utf8(page));
    pugi::xml_document document;
    check(document.load_buffer(page.data(), page.size(), pugi::parse_default | pugi::parse_doctype).status ==
          pugi::status_ok);
    check(std::string_view(document.document_element().name()) == "html");
    check_self_contained(document, document);
    check(has_section(document, "memory") == run.memory.has_value());
    check(has_section(document, "change") == baseline.has_value());
    check(has_section(document, "findings") && has_section(document, "waiting") &&
          has_section(document, "waiting-changes") == baseline.has_value());
    return 0;
}
